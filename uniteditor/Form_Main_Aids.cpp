// The main window's smaller commands: the selection rectangle and pixel grid
// overlays, the View switches, the grid options, File > Clear, the planar
// texture mapping from the view, the two circle tools and the About box.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "uniteditor/Form_About.h"
#include "uniteditor/Form_Main.h"
#include "uniteditor/Form_Options.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

constexpr TColorARGB RubberBandColor = 0x80FF0000u;  // half-transparent red
constexpr float RubberBandDepth = 0.0f;              // in front of everything
constexpr int32_t RubberBandVertices = 4;
// The rectangle's two halves in both windings, so culling never hides it.
constexpr int32_t RubberBandTriangles[][3] = {{0, 1, 3}, {1, 2, 3}, {1, 0, 3}, {2, 1, 3}};

constexpr float GridDepth = 1.0f;  // the far plane: the model hides the grid

constexpr int32_t CirclePasses = 11;
constexpr size_t CircleMinPoints = 3;

constexpr float BoxStartMin = 1e20f;
constexpr float BoxStartMax = -1e20f;

using TPointList = std::vector<TPointQD*>;

TPointList SelectedPoints() {
  TPointList points;
  for (TPointQD* p = PointNextSelected(nullptr); p; p = PointNextSelected(p)) points.push_back(p);
  return points;
}

TVector3 MeanPosition(const TPointList& points) {
  TVector3 sum{0.0f, 0.0f, 0.0f};
  for (const TPointQD* p : points) {
    sum.x += p->Pos.x;
    sum.y += p->Pos.y;
    sum.z += p->Pos.z;
  }
  const float n = static_cast<float>(points.size());
  return {sum.x / n, sum.y / n, sum.z / n};
}

float PlaneDistance(const TVector3& p, const TVector3& c) {
  return std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y));
}

// One pass of "Move point by circle": every point onto the circle of the
// mean x-y distance about the mean position, in its own z plane. A point at
// the centre has no direction to move in and stays.
void MoveOntoCircle(const TPointList& points) {
  const TVector3 c = MeanPosition(points);
  float radius = 0.0f;
  for (const TPointQD* p : points) radius += PlaneDistance(p->Pos, c);
  radius /= static_cast<float>(points.size());
  for (TPointQD* p : points) {
    const float d = PlaneDistance(p->Pos, c);
    if (d == 0.0f) continue;
    p->SetPos({c.x + (p->Pos.x - c.x) / d * radius, c.y + (p->Pos.y - c.y) / d * radius, p->Pos.z});
  }
}

// One pass of "Rotate point by circle": the points, sorted by their angle about
// the mean position (equal angles keep selection order), are spread evenly
// around it, each keeping its own x-y distance and z.
void SpreadAroundCircle(const TPointList& points) {
  const TVector3 c = MeanPosition(points);
  struct TAngled {
    float Angle;
    TPointQD* Point;
  };
  std::vector<TAngled> order;
  order.reserve(points.size());
  for (TPointQD* p : points)
    order.push_back({AngleDeg(std::atan2(-(p->Pos.y - c.y), p->Pos.x - c.x)), p});
  std::stable_sort(order.begin(), order.end(),
                   [](const TAngled& a, const TAngled& b) { return a.Angle < b.Angle; });
  const float step = 2.0f * std::numbers::pi_v<float> / static_cast<float>(points.size());
  float a = 0.0f;
  for (const TAngled& entry : order) {
    TPointQD* p = entry.Point;
    const float r = PlaneDistance(p->Pos, c);
    p->SetPos({c.x + r * std::sin(a), c.y - r * std::cos(a), p->Pos.z});
    a += step;
  }
}

bool AllCornersSelected(const TTriangleQD& triangle) {
  for (const TTriPoint& corner : triangle.Corners)
    if (!corner.Point || !corner.Point->Selected) return false;
  return true;
}

}  // namespace

// ---- Selection rectangle ------------------------------------------------------------

void TFormMain::FreeRubberBand() {
  if (FRubberObj) Obj3DDelete(FRubberObj);
  FRubberObj = nullptr;
}

void TFormMain::UpdateRubberBand() {
  if (!FRubberBand) {
    FreeRubberBand();
    return;
  }
  if (!FRubberObj) {
    FRubberObj = Obj3DAdd();
    FRubberObj->CreateVertexBuffer(RubberBandVertices);
    for (const auto& t : RubberBandTriangles) FRubberObj->AddTriangle(t[0], t[1], t[2], u"");
  }
  const auto left = static_cast<float>(FRubberRect.Left);
  const auto top = static_cast<float>(FRubberRect.Top);
  const auto right = static_cast<float>(FRubberRect.Right);
  const auto bottom = static_cast<float>(FRubberRect.Bottom);
  FRubberObj->Lock();
  Obj3DVertex(RubberBandColor, *FRubberObj->Vertex(0), left, top, RubberBandDepth, 0.0f, 0.0f);
  Obj3DVertex(RubberBandColor, *FRubberObj->Vertex(1), right, top, RubberBandDepth, 0.0f, 0.0f);
  Obj3DVertex(RubberBandColor, *FRubberObj->Vertex(2), right, bottom, RubberBandDepth, 0.0f, 0.0f);
  Obj3DVertex(RubberBandColor, *FRubberObj->Vertex(3), left, bottom, RubberBandDepth, 0.0f, 0.0f);
  FRubberObj->Unlock();
}

// ---- Pixel grid ------------------------------------------------------------------------

void TFormMain::FreeGridOverlay() {
  if (FGridObj) Obj3DDelete(FGridObj);
  FGridObj = nullptr;
}

void TFormMain::BuildGridOverlay() {
  FreeGridOverlay();
  if (!MM_View_ShowGrid->Checked()) return;
  FGridObj = Obj3DAdd();
  const int32_t width = Panel3D->Width();
  const int32_t height = Panel3D->Height();
  const int32_t nV = width / GridSize + 1;
  const int32_t nH = height / GridSize + 1;
  const auto spacing = static_cast<float>(GridSize);
  FGridObj->CreateVertexBuffer(2 * nV + 2 * nH);
  FGridObj->Lock();
  float x = ViewCenterX - static_cast<float>(nV / 2 * GridSize);
  for (int32_t i = 0; i < nV; ++i, x += spacing) {
    Obj3DVertex(GridColorV, *FGridObj->Vertex(2 * i), x, 0.0f, GridDepth, 0.0f, 0.0f);
    Obj3DVertex(GridColorV, *FGridObj->Vertex(2 * i + 1), x, static_cast<float>(height), GridDepth,
                0.0f, 0.0f);
    FGridObj->AddLine(2 * i, 2 * i + 1);
  }
  float y = ViewCenterY - static_cast<float>(nH / 2 * GridSize);
  for (int32_t j = 0; j < nH; ++j, y += spacing) {
    const int32_t first = 2 * nV + 2 * j;
    Obj3DVertex(GridColorH, *FGridObj->Vertex(first), 0.0f, y, GridDepth, 0.0f, 0.0f);
    Obj3DVertex(GridColorH, *FGridObj->Vertex(first + 1), static_cast<float>(width), y, GridDepth,
                0.0f, 0.0f);
    FGridObj->AddLine(first, first + 1);
  }
  FGridObj->Unlock();
}

// ---- View menu and options ---------------------------------------------------------------

void TFormMain::MM_View_ShowPointClick(TObject*) {
  MM_View_ShowPoint->SetChecked(!MM_View_ShowPoint->Checked());
  ShowPointChecked = MM_View_ShowPoint->Checked();
  PointUpdateAll();
  RenderFrame();
}

void TFormMain::MM_View_ShowGridClick(TObject*) {
  MM_View_ShowGrid->SetChecked(!MM_View_ShowGrid->Checked());
  BuildGridOverlay();
  RenderFrame();
}

void TFormMain::MM_View_BindingGridClick(TObject*) {
  MM_View_BindingGrid->SetChecked(!MM_View_BindingGrid->Checked());
}

// The new grid shows from the next frame on.
void TFormMain::MM_Options_OptionsClick(TObject*) {
  if (FormOptions->ShowModal() == mrOk) BuildGridOverlay();
}

// Discards the unit without asking.
void TFormMain::MM_File_ClearClick(TObject*) {
  ClearDocument();
  CurrentFileName.clear();
  BuildDrawOrder();
  SetTime(0);
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
  RenderFrame();
  UpdateInfo();
  UpdateCaption();
}

// ---- Texture mapping from the view ------------------------------------------------------

void TFormMain::MapTexFromView() {
  float minX = BoxStartMin, minY = BoxStartMin;
  float maxX = BoxStartMax, maxY = BoxStartMax;
  for (TPointQD* p = PointNextSelected(nullptr); p; p = PointNextSelected(p)) {
    minX = std::min(minX, p->ViewPos.x);
    maxX = std::max(maxX, p->ViewPos.x);
    minY = std::min(minY, p->ViewPos.y);
    maxY = std::max(maxY, p->ViewPos.y);
  }
  // A box without width (or height) has no scale to map by: that coordinate
  // keeps its value.
  const float width = maxX - minX;
  const float height = maxY - minY;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    if (!AllCornersSelected(*t)) continue;
    for (TTriPoint& corner : t->Corners) {
      if (width > 0.0f) corner.U = (corner.Point->ViewPos.x - minX) / width;
      if (height > 0.0f) corner.V = (corner.Point->ViewPos.y - minY) / height;
    }
  }
}

// ---- Circle tools ---------------------------------------------------------------------------

void TFormMain::MM_Edit_MovePointCircleClick(TObject*) {
  for (int32_t pass = 0; pass < CirclePasses; ++pass) {
    const TPointList points = SelectedPoints();
    if (points.size() < CircleMinPoints) return;
    MoveOntoCircle(points);
  }
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
  BuildDrawOrder();
  RenderFrame();
}

void TFormMain::MM_Edit_RotatePointCircleClick(TObject*) {
  for (int32_t pass = 0; pass < CirclePasses; ++pass) {
    const TPointList points = SelectedPoints();
    if (points.size() < CircleMinPoints) return;
    SpreadAroundCircle(points);
  }
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
  BuildDrawOrder();
  RenderFrame();
}

// ---- About -------------------------------------------------------------------------------------

void TFormMain::About2Click(TObject*) { FormAbout->ShowModal(); }

float AngleDeg(float x) {
  float a = static_cast<float>(static_cast<double>(x) * 180.0 / std::numbers::pi);
  if (a < 0.0f) a += 360.0f;
  while (a >= 360.0f) a -= 360.0f;
  while (a < 0.0f) a += 360.0f;
  return a;
}
