// The triangles' draw order, built over a screen index of the sample pixels.
//
// The order is made from sample lists: for every sample pixel, the triangles
// its ray hits, nearest first. Testing every ray against every triangle costs
// the square of the triangle count; here each triangle is tested only against
// the samples whose pixels lie where the ray test could accept it (its reach,
// Reach.h), found in the index of the sample pixels (SampleIndex.h), with
// room for every rounding the test in Singles can make, so that the lists
// come out exactly as the full test gives them (DrawOrderLiteral.cpp). The
// casting (Cast.h) gives the lists, the choice loop (Choice.h) the order; the
// arrays come from memory kept from one build to the next (KeptMemory.h).
#include <cmath>
#include <cstdint>
#include <limits>

#include "uniteditor/UnitView.h"
#include "uniteditor/draworder/Cast.h"
#include "uniteditor/draworder/Choice.h"
#include "uniteditor/draworder/DrawOrder.h"
#include "uniteditor/draworder/Geometry.h"
#include "uniteditor/draworder/KeptMemory.h"
#include "uniteditor/draworder/SampleIndex.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace draworder {

namespace {

constexpr float SampleStep = 0.48f;  // samples at 0.48 and 0.96 of the way to each corner
// Twice the screen area (square pixels) below which a triangle shows nothing:
// seen edge-on, or with its corners on one line.
constexpr double MinDoubleScreenArea = 0.01;

// A coordinate beyond the pixels' range (a point on or next to the eye's
// plane projects millions of views away, or is no number) lies outside the
// view whichever value it gets: it takes the nearest end of the range, and
// no number takes the lower end.
int32_t NearestPixel(float viewCoordinate, float centre) {
  const double pixel = std::nearbyint(static_cast<double>(viewCoordinate) + centre);
  if (!(pixel >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(pixel <= std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(pixel);
}

TSamplePixel PixelOf(const TVector3& view) {
  return {NearestPixel(view.x, ViewCenterX), NearestPixel(view.y, ViewCenterY)};
}

// How far the position lies in front of the eye, along the view direction.
float ViewDepth(const TVector3& pos) {
  return pos.x * ViewMatrix._13 + pos.y * ViewMatrix._23 + pos.z * ViewMatrix._33 + ViewMatrix._43;
}

// The order itself; every array it takes goes back to the kept memory when it returns.
void OrderTriangles() {
  DrawList.clear();
  Array<TTriangleQD*> triangles = NewArray<TTriangleQD*>();
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next)
    if (t->HasAllPoints()) triangles.push_back(t);
  if (triangles.empty()) return;

  Array<TSamplePixel> pixels = NewArray<TSamplePixel>(triangles.size() * DrawOrderSampleCount);
  Array<Corners> corners = NewArray<Corners>(triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i) {
    DrawOrderSamplePixels(*triangles[i], &pixels[i * DrawOrderSampleCount]);
    for (int32_t c = 0; c < CornerCount; ++c) corners[i].pos[c] = triangles[i]->Corners[c].Point->Pos;
  }
  const TRayBasis basis = CurrentRayBasis();
  const SamplePixels samplePixels(pixels);
  SampleLists lists = ListsOf(CastSamples(triangles, corners, samplePixels, basis), samplePixels);
  ChooseOrder(lists, triangles);
}

}  // namespace

}  // namespace draworder

using draworder::CornerCount;
using draworder::PixelOf;
using draworder::ViewDepth;

void DrawOrderSamplePixels(const TTriangleQD& triangle, TSamplePixel* pixels) {
  const TVector3& p0 = triangle.Corners[0].Point->ViewPos;
  const TVector3& p1 = triangle.Corners[1].Point->ViewPos;
  const TVector3& p2 = triangle.Corners[2].Point->ViewPos;
  const TVector3 c{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3, (p0.z + p1.z + p2.z) / 3};
  int32_t k = 0;
  pixels[k++] = PixelOf(c);
  for (float f = draworder::SampleStep; f < 1.0f; f += draworder::SampleStep)
    for (const TVector3* p : {&p0, &p1, &p2})
      pixels[k++] = PixelOf(draworder::Add(c, draworder::Scale(draworder::Sub(*p, c), f)));
}

bool DrawOrderShowsOnScreen(const TTriangleQD& triangle) {
  for (const TTriPoint& corner : triangle.Corners)
    if (!(ViewDepth(corner.Point->Pos) > 0)) return false;
  const TVector3& a = triangle.Corners[0].Point->ViewPos;
  const TVector3& b = triangle.Corners[1].Point->ViewPos;
  const TVector3& c = triangle.Corners[2].Point->ViewPos;
  const double doubleArea = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                            (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
  return std::fabs(doubleArea) > draworder::MinDoubleScreenArea;
}

float DrawOrderMeanDepth(const TTriangleQD& triangle) {
  float sum = 0;
  for (const TTriPoint& corner : triangle.Corners) sum += corner.Point->ViewPos.z;
  return sum / CornerCount;
}

void BuildDrawOrder() {
  draworder::OrderTriangles();
  draworder::EndKeptBuild();
}
