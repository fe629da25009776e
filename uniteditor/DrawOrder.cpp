// The triangles' draw order over a screen index of the sample pixels.
//
// The order is made from sample lists: for every sample pixel, the triangles
// its ray hits, nearest first. Testing every ray against every triangle costs
// the square of the triangle count; here each triangle is tested only against
// the samples whose pixels lie where the ray test could accept it. That place
// is found in double precision with room for every rounding the test in
// Singles can make, so that the lists come out exactly as the full test gives
// them (DrawOrderLiteral.cpp):
//
// - The test's barycentric weights err by at most about
//   16 eps (|orig - p0| + |e|) |e| / |det|, with det = (ray direction) . N and
//   N the triangle's normal (twice its area long), |det| = |N| alpha for a ray
//   at slant alpha to the plane. A ray whose weights pass meets the plane near
//   the triangle, so its slant is at least about (distance of the plane from
//   the eye) / (distance of the triangle): the weights of such rays err by a
//   known slack, and an accepted ray passes through the triangle grown by
//   three times that slack about its centre. Its projection, a quarter pixel
//   wider, is the footprint.
// - Where that slack would pass 0.1 (a plane through or near the eye), the
//   footprint is grown by 30 % and the rays nearer the plane than slant alpha0
//   (where the error reaches 0.1) lie in a band along the line where the
//   plane meets the screen at infinity; the band is indexed too.
// - A grown triangle wholly behind the eye (by more than the test's error in
//   the distance) is met only in its band.
// - A triangle that crosses the eye's plane (the camera moved in through the
//   unit) has a projection without bounds, and one with no area to speak of
//   (its corners on a line, a point used twice) or with values out of range
//   has no slant to go by. Its region follows from the test's own
//   inequalities in the ray's direction, with the errors their Singles can
//   make and with how far the build's rays lie from the exact directions
//   through their pixels: the part of the screen its front part covers; for
//   a triangle without area a thin strip along the line where the plane
//   through the eye and its corners crosses the screen, all of it, or nothing
//   when its determinant cannot reach the test's least or its distance cannot
//   come out a positive number. Where these values too are out of range, it
//   is tested everywhere.
//
// The sample pixels are found in a bitmap of their rows and columns (one bit
// a pixel, over the pixels' box, or the view and half a view around it when
// the pixels spread much further); footprints that reach beyond a cut-down
// bitmap search strips of rows instead, made only where pixels lie, so that
// pixels spread over millions of rows cost no more than close ones.
//
// The samples on one pixel share their sample list, sorted once, equal
// distances in triangle order. The choice loop then takes the triangles off
// the lists with front pointers and a heap of the lists whose front nothing
// covers, and the triangles no sample sees are placed by the running maximum
// of the listed depths. The arrays come from memory kept from one build to
// the next; what a build leaves unused goes back.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <memory_resource>
#include <new>
#include <vector>

#include "uniteditor/DrawOrder.h"
#include "uniteditor/ScreenPolygon.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace {

using draworder::PixelBox;
using draworder::PolygonRows;
using draworder::ScreenPoint;
using draworder::ScreenPolygon;

// Memory the draw order keeps from one build to the next: its arrays are
// large, and taking them from the system anew for every build (page by page)
// costs more than the work done in them. A block that a whole build left
// unused goes back, so that after a build of unusual size the memory shrinks
// to what the builds that follow need. GUI thread only.
class KeptMemory final : public std::pmr::memory_resource {
public:
  ~KeptMemory() override {
    for (const Block& b : mFree) Release(b);
  }

  // The end of a build: every array of it has been freed.
  void EndBuild() {
    std::erase_if(mFree, [](Block& b) {
      const bool unused = !b.usedInBuild;
      if (unused) Release(b);
      b.usedInBuild = false;
      return unused;
    });
  }

private:
  static constexpr size_t Alignment = 64;
  struct Block {
    void* start;
    size_t size;
    bool usedInBuild;
  };

  static void Release(const Block& b) { ::operator delete(b.start, std::align_val_t{Alignment}); }

  void* do_allocate(size_t bytes, size_t) override {
    auto best = mFree.end();
    for (auto b = mFree.begin(); b != mFree.end(); ++b)
      if (b->size >= bytes && (best == mFree.end() || b->size < best->size)) best = b;
    if (best != mFree.end() && best->size <= 4 * bytes + 4096) {
      const Block taken = *best;
      mFree.erase(best);
      mUsed.push_back({taken.start, taken.size, true});
      return taken.start;
    }
    const size_t size = std::bit_ceil(std::max<size_t>(bytes, 64));
    void* start = ::operator new(size, std::align_val_t{Alignment});
    mUsed.push_back({start, size, true});
    return start;
  }

  void do_deallocate(void* p, size_t, size_t) override {
    const auto b = std::find_if(mUsed.begin(), mUsed.end(), [&](const Block& u) { return u.start == p; });
    mFree.push_back(*b);
    mUsed.erase(b);
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::vector<Block> mUsed;
  std::vector<Block> mFree;
};

KeptMemory& Memory() {
  static KeptMemory memory;
  return memory;
}

std::pmr::memory_resource* Kept() { return &Memory(); }

template <class T>
using Array = std::pmr::vector<T>;

template <class T>
Array<T> NewArray(size_t size = 0, const T& value = T()) {
  return Array<T>(size, value, Kept());
}

constexpr float SampleStep = 0.48f;  // samples at 0.48 and 0.96 of the way to each corner
constexpr int32_t CornerCount = 3;
// Twice the screen area (square pixels) below which a triangle shows nothing:
// seen edge-on, or with its corners on one line.
constexpr double MinDoubleScreenArea = 0.01;

// ---- The samples ------------------------------------------------------------------

TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3 Add(const TVector3& a, const TVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVector3 Scale(const TVector3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }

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

// ---- Geometry in double precision -----------------------------------------------------

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec ToVec(const TVector3& v) { return {v.x, v.y, v.z}; }
Vec Minus(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }

constexpr double SingleEpsilon = 0x1p-24;
constexpr double WeightErrorFactor = 16;  // bounds the rounding of the test's weights, with room
constexpr double WeightSlack = 0.1;       // weights off by more than this need the band
// Around footprints and bands: the rays' own rounding (about 0.002 pixels at
// the edge of the view), with room.
constexpr double PixelMargin = 0.25;
constexpr double RelativePixelMargin = 1e-5;
// Around a region's edges: their rounding in double precision, with room.
constexpr double RegionRoom = 1e-9;

// The camera as the rays see it, in double precision: the eye the rays start
// at, the view axes, and how a pixel's offset from the centre turns into a
// view direction (x kx, y ky, 1).
struct ViewFrame {
  Vec eye, right, down, forward;
  double kx = 0, ky = 0, centreX = 0, centreY = 0;
};

ViewFrame CurrentFrame(const TRayBasis& basis) {
  ViewFrame f;
  f.eye = ToVec(RayThrough(basis, 0, 0).Origin);
  f.right = {ViewMatrix._11, ViewMatrix._21, ViewMatrix._31};
  f.down = {ViewMatrix._12, ViewMatrix._22, ViewMatrix._32};
  f.forward = {ViewMatrix._13, ViewMatrix._23, ViewMatrix._33};
  f.kx = static_cast<double>(ProjMatrix._34) / ProjMatrix._11;
  f.ky = static_cast<double>(ProjMatrix._34) / ProjMatrix._22;
  f.centreX = ViewCenterX;
  f.centreY = ViewCenterY;
  return f;
}

Vec InView(const ViewFrame& f, const Vec& world) {
  const Vec d = Minus(world, f.eye);
  return {Dot(d, f.right), Dot(d, f.down), Dot(d, f.forward)};
}

ScreenPoint OnScreen(const ViewFrame& f, const Vec& view) {
  return {view.x / (view.z * f.kx) + f.centreX, view.y / (view.z * f.ky) + f.centreY};
}


// Where a triangle's ray test can accept a ray.
struct Reach {
  enum Kind { Nowhere, Indexed, Everywhere, Region } kind = Everywhere;
  bool hasFootprint = false;
  ScreenPoint footprint[CornerCount];
  double margin = 0;
  bool hasBand = false;
  double a = 0, b = 0, c = 0, halfWidth = 0;  // |a x + b y + c| <= halfWidth, in pixels
  std::optional<ScreenPolygon> region;         // Region: where the rounding can let rays through
};

bool Finite(double v) { return std::isfinite(v); }

// Is there a whole number from left to right (both well within the range of
// int64_t)? A region's rows mostly hold none, and this costs no call.
bool HoldsColumn(double left, double right) {
  const auto below = static_cast<int64_t>(right);  // towards zero
  const int64_t floorRight = static_cast<double>(below) > right ? below - 1 : below;
  return static_cast<double>(floorRight) >= left;
}

// std::popcount without the call it takes where the processor's own count
// may not be assumed.
uint32_t BitCount(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<uint32_t>((v * 0x0101010101010101u) >> 56);
}

// The band where the ray meets the triangle's plane at a slant below alpha0;
// false when the band misses every sample.
bool BandOf(const ViewFrame& f, const Vec& normal, double alpha0, const PixelBox& box, Reach& r) {
  const Vec n{Dot(normal, f.right), Dot(normal, f.down), Dot(normal, f.forward)};
  const double a = f.kx * n.x;
  const double b = f.ky * n.y;
  const double reachX = std::max(std::fabs(box.left - f.centreX), std::fabs(box.right - f.centreX));
  const double reachY = std::max(std::fabs(box.top - f.centreY), std::fabs(box.bottom - f.centreY));
  const double longestRay = std::hypot(f.kx * reachX, f.ky * reachY, 1.0);
  r.a = a;
  r.b = b;
  r.c = n.z - a * f.centreX - b * f.centreY;
  r.halfWidth = alpha0 * Norm(normal) * longestRay +
                std::hypot(a, b) * (PixelMargin + RelativePixelMargin * (reachX + reachY));
  if (!Finite(r.a) || !Finite(r.b) || !Finite(r.c) || !Finite(r.halfWidth)) {
    r.kind = Reach::Everywhere;
    return false;
  }
  bool above = true, below = true;
  for (double x : {box.left, box.right})
    for (double y : {box.top, box.bottom}) {
      const double v = r.a * x + r.b * y + r.c;
      above = above && v > r.halfWidth;
      below = below && v < -r.halfWidth;
    }
  return !(above || below);
}

// A triangle's corner positions, gathered once for the whole build.
struct Corners {
  TVector3 pos[CornerCount];
};

// ---- The ray test -------------------------------------------------------------------

constexpr float LeastDeterminant = 0.0001f;  // RayTriangle's: a smaller one misses

// RayHitDistance for the rays of one build, which all start at the eye: what
// depends only on the triangle and the eye is worked out once per triangle,
// the rest per ray, each value by the same Single operations in the same
// order as RayTriangle's, so that every ray gets the same answer and the
// same distance.
class EyeRayTest {
public:
  EyeRayTest(const TVector3& eye, const Corners& c)
      : mOrders{{eye, c.pos[1], c.pos[0], c.pos[2]}, {eye, c.pos[0], c.pos[1], c.pos[2]}} {}

  // The triangle seen from either side, as RayHitDistance tries it.
  __attribute__((always_inline)) bool Hit(const TVector3& direction, float& t) const {
    return (mOrders[0].Hit(direction, t) || mOrders[1].Hit(direction, t)) && t > 0;
  }

private:
  // RayTriangle's one-sided test with the corners in one order.
  class CornerOrder {
  public:
    CornerOrder(const TVector3& eye, const TVector3& p0, const TVector3& p1, const TVector3& p2)
        : mE1(Sub(p1, p0)), mE2(Sub(p2, p0)), mS(Sub(eye, p0)) {
      V3Cross(mS, mE1, mQ);
      mDistanceTimesDet = V3Dot(mE2, mQ);
    }

    bool Hit(const TVector3& direction, float& t) const {
      TVector3 p;
      V3Cross(direction, mE2, p);
      const float det = V3Dot(mE1, p);
      if (det < LeastDeterminant) return false;
      const float u = V3Dot(mS, p);
      if (u < 0.0f || u > det) return false;
      const float v = V3Dot(direction, mQ);
      if (v < 0.0f || u + v > det) return false;
      t = mDistanceTimesDet * static_cast<float>(1.0 / static_cast<double>(det));
      return std::isfinite(t);
    }

  private:
    TVector3 mE1, mE2, mS, mQ;
    float mDistanceTimesDet = 0;
  };

  CornerOrder mOrders[2];  // corners 1, 0, 2, then 0, 1, 2
};

class SamplePixels;

// How far, at most, the directions of the build's rays (Singles of unit
// length) lie from the frame's exact directions through their pixels, worked
// out over all the sample pixels when first asked for.
class RayDeviation {
public:
  RayDeviation(const ViewFrame& f, const SamplePixels& pixels, const Array<TVector3>& directions)
      : mFrame(f), mPixels(pixels), mDirections(directions) {}

  double Get();

private:
  const ViewFrame& mFrame;
  const SamplePixels& mPixels;
  const Array<TVector3>& mDirections;
  double mMost = -1;
};

// Where the ray test can accept a ray although the triangle has no area to
// speak of (a corner point used twice, three points on a line) or crosses the
// eye's plane: there the analysis by the plane's slant or by the projected
// corners fails, but the test's own inequalities still hold. With the test's Single values E1, E2 and S of one corner order (S from
// its first corner to the eye) and the ray's direction D, the test computes
// det = D . (E2 x E1), u = D . (E2 x S) and v = D . (S x E1), each with an
// error below 16 eps times the product of the two lengths (at most 5 sqrt 2
// eps for a direction of unit length, with room). An accepted ray has
// det >= 0.0001, u >= 0, v >= 0 and u + v <= det within those errors: four
// half-spaces of directions, each moved out by how far the rays' directions
// are off the exact ones, which the screen cuts in four half-planes. A
// triangle without area can so be met all along the line where the plane
// through the eye and its corners crosses the screen, however short it is;
// one whose determinant cannot reach 0.0001 is met nowhere. An order whose t
// cannot come out positive adds nothing. The region is the hull of both
// orders'; Everywhere when a value is out of range. Out of line: few
// triangles need it, and ReachOf runs for every one.
__attribute__((noinline)) Reach RegionReach(const ViewFrame& f, const TVector3& eye, const Corners& corners,
                                           const PixelBox& box, RayDeviation& deviation) {
  Reach r;  // Everywhere
  const double reachX = std::max(std::fabs(box.left - f.centreX), std::fabs(box.right - f.centreX));
  const double reachY = std::max(std::fabs(box.top - f.centreY), std::fabs(box.bottom - f.centreY));
  // The longest (x kx, y ky, 1) of a sample pixel, with room for the frame's axes.
  const double longestRay = std::hypot(f.kx * reachX, f.ky * reachY, 1.0) * (1 + 1e-6);
  // The pixels whose directions D of unit length may have D . n >= bound.
  const auto cut = [&](ScreenPolygon& region, const Vec& n, double bound) {
    const double exact = bound - deviation.Get() * Norm(n);  // for the exact direction through the pixel
    const double least = exact > 0 ? exact * (1 - 1e-6) : exact * longestRay;  // for (x kx, y ky, 1)
    const double a = f.kx * Dot(n, f.right);
    const double b = f.ky * Dot(n, f.down);
    const double c = Dot(n, f.forward) - a * f.centreX - b * f.centreY - least;
    if (!Finite(a) || !Finite(b) || !Finite(c)) return false;
    region.Cut(a, b, c);
    return true;
  };
  constexpr int32_t orders[2][CornerCount] = {{1, 0, 2}, {0, 1, 2}};
  for (const auto& order : orders) {
    const TVector3& p0 = corners.pos[order[0]];
    const TVector3 e1 = Sub(corners.pos[order[1]], p0), e2 = Sub(corners.pos[order[2]], p0), s = Sub(eye, p0);
    TVector3 q;
    V3Cross(s, e1, q);
    const float distanceTimesDet = V3Dot(e2, q);  // t has its sign
    if (!(distanceTimesDet > 0) || !std::isfinite(distanceTimesDet)) continue;
    const Vec E1 = ToVec(e1), E2 = ToVec(e2), S = ToVec(s);
    const double error = WeightErrorFactor * SingleEpsilon;
    const double detError = error * Norm(E1) * Norm(E2);
    const double uError = error * Norm(E2) * Norm(S);
    const double vError = error * Norm(S) * Norm(E1);
    const Vec det = Cross(E2, E1), u = Cross(E2, S), v = Cross(S, E1);
    const Vec w = Cross(Minus(E2, S), Minus(E1, S));  // det - u - v
    const double leastDet = LeastDeterminant - detError;
    if (!Finite(leastDet) || !Finite(Norm(det))) return r;
    if (leastDet > Norm(det) * (1 + 1e-6)) continue;  // no direction reaches the least determinant
    const double wError = detError + uError + vError + 2 * SingleEpsilon * (Norm(det) + detError);
    ScreenPolygon region(box);
    if (!cut(region, det, leastDet) || !cut(region, u, -uError) || !cut(region, v, -vError) || !cut(region, w, -wError))
      return r;
    if (region.Empty()) continue;
    if (r.region) region.Join(*r.region);
    r.region = region;
  }
  r.kind = !r.region ? Reach::Nowhere : r.region->Lost() ? Reach::Everywhere : Reach::Region;
  return r;
}

Reach ReachOf(const ViewFrame& f, const TVector3& eye, const Corners& corners, const PixelBox& box,
              RayDeviation& deviation) {
  Reach r;
  Vec p[CornerCount];
  for (int32_t c = 0; c < CornerCount; ++c) p[c] = ToVec(corners.pos[c]);
  const Vec normal = Cross(Minus(p[1], p[0]), Minus(p[2], p[0]));
  const double doubleArea = Norm(normal);
  double farthest = 0, longestEdge = 0;
  for (int32_t c = 0; c < CornerCount; ++c) {
    farthest = std::max(farthest, Norm(Minus(p[c], f.eye)));
    longestEdge = std::max(longestEdge, Norm(Minus(p[(c + 1) % CornerCount], p[c])));
  }
  // Every way out returns r, so that it is made where the caller keeps it.
  if (!(doubleArea > 0) || !Finite(doubleArea) || !Finite(farthest)) {
    r = RegionReach(f, eye, corners, box, deviation);
    return r;
  }
  // The weights of a ray at slant alpha to the plane err by at most
  // weightError / alpha. A ray the weights can pass meets the plane near the
  // triangle, so its slant is at least about eyeToPlane / farthest.
  const double weightError = WeightErrorFactor * SingleEpsilon * (farthest + longestEdge) * longestEdge / doubleArea;
  const double eyeToPlane = std::fabs(Dot(normal, Minus(p[0], f.eye))) / doubleArea;
  const double leastSlant = (eyeToPlane - 2 * weightError * longestEdge) / (farthest + longestEdge);
  double slack = WeightSlack;
  double alpha0 = 0;  // rays at a slant below this lie in the band
  if (leastSlant > 0 && weightError <= WeightSlack * leastSlant) {
    slack = weightError / leastSlant;
  } else {
    alpha0 = weightError / WeightSlack;
    if (!(alpha0 < 1)) {  // every ray would lie in the band
      r = RegionReach(f, eye, corners, box, deviation);
      return r;
    }
  }
  const double growth = 1 + 3 * slack;

  const Vec centre{(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3,
                   (p[0].z + p[1].z + p[2].z) / 3};
  Vec grown[CornerCount];
  double nearest = std::numeric_limits<double>::infinity();
  double deepest = -nearest;
  for (int32_t c = 0; c < CornerCount; ++c) {
    const Vec world{centre.x + growth * (p[c].x - centre.x), centre.y + growth * (p[c].y - centre.y),
                    centre.z + growth * (p[c].z - centre.z)};
    grown[c] = InView(f, world);
    nearest = std::min(nearest, grown[c].z);
    deepest = std::max(deepest, grown[c].z);
  }
  r.kind = Reach::Indexed;
  if (nearest > 1e-6 * farthest) {
    double reach = 0;
    for (int32_t c = 0; c < CornerCount; ++c) {
      r.footprint[c] = OnScreen(f, grown[c]);
      reach = std::max({reach, std::fabs(r.footprint[c].x - f.centreX), std::fabs(r.footprint[c].y - f.centreY)});
    }
    r.margin = PixelMargin + RelativePixelMargin * reach;
    r.hasFootprint = Finite(reach);
    if (!r.hasFootprint) r.kind = Reach::Everywhere;
  } else if (!(deepest < -2 * slack * longestEdge)) {  // the test's error in the distance
    // It crosses the eye's plane: its projection has no bounds, but the rays
    // that can meet it still lie within the test's own inequalities.
    r = RegionReach(f, eye, corners, box, deviation);
    return r;
  }
  if (r.kind == Reach::Indexed && alpha0 > 0) r.hasBand = BandOf(f, normal, alpha0, box, r);
  if (r.kind == Reach::Everywhere) return r;
  if (r.kind == Reach::Indexed && !r.hasFootprint && !r.hasBand) r.kind = Reach::Nowhere;
  return r;
}

// The x range of a screen triangle within a band of rows, from its edges'
// slopes taken once.
class TriangleSpans {
public:
  explicit TriangleSpans(const ScreenPoint (&t)[CornerCount]) {
    for (int32_t c = 0; c < CornerCount; ++c) {
      const ScreenPoint& p = t[c];
      const ScreenPoint& q = t[(c + 1) % CornerCount];
      Edge& e = mEdges[c];
      const bool upward = p.y <= q.y;
      e.top = upward ? p : q;
      e.bottom = upward ? q : p;
      e.slope = e.bottom.y > e.top.y ? (e.bottom.x - e.top.x) / (e.bottom.y - e.top.y) : 0;
    }
  }

  // The x range within the rows from y0 to y1; false when there is none.
  bool Within(double y0, double y1, double& left, double& right) const {
    left = std::numeric_limits<double>::infinity();
    right = -left;
    for (const Edge& e : mEdges) {
      const double from = std::max(y0, e.top.y);
      const double to = std::min(y1, e.bottom.y);
      if (from > to) continue;
      for (double y : {from, to}) {
        const double x = e.bottom.y > e.top.y ? e.top.x + (y - e.top.y) * e.slope : (y == from ? e.top.x : e.bottom.x);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    return left <= right;
  }

private:
  struct Edge {
    ScreenPoint top, bottom;
    double slope = 0;
  };
  Edge mEdges[CornerCount];
};

// ---- The screen index of the samples --------------------------------------------------

// The distinct sample pixels in strips of rows, sorted by strip, then
// column, each pixel with the samples that lie on it. The strips are a few
// sample spacings high, so that a triangle's footprint meets few of them.
class SamplePixels {
public:
  explicit SamplePixels(const Array<TSamplePixel>& samples) {
    Array<uint32_t> order = SortedByRowAndColumn(samples);
    mX.reserve(order.size());
    mY.reserve(order.size());
    mSampleStart.reserve(order.size() + 1);
    for (size_t k = 0; k < order.size(); ++k) {
      const TSamplePixel& p = samples[order[k]];
      if (k == 0 || p.x != mX.back() || p.y != mY.back()) {
        mX.push_back(p.x);
        mY.push_back(p.y);
        mSampleStart.push_back(static_cast<uint32_t>(k));
      }
    }
    mSampleStart.push_back(static_cast<uint32_t>(order.size()));
    mSamples = std::move(order);
  }

  size_t Count() const { return mX.size(); }
  size_t SampleCount() const { return mSamples.size(); }
  TSamplePixel Pixel(uint32_t pixel) const { return {mX[pixel], mY[pixel]}; }
  // The samples on pixel number pixel.
  const uint32_t* SamplesBegin(uint32_t pixel) const { return &mSamples[mSampleStart[pixel]]; }
  const uint32_t* SamplesEnd(uint32_t pixel) const { return &mSamples[0] + mSampleStart[pixel + 1]; }

  // Calls visit(pixel number) for each pixel from row y0 to row y1 that lies
  // within span(y from, y to, left, right) of its strip and that accept(x, y)
  // takes.
  template <class Span, class Accept, class Visit>
  void ForEach(double y0, double y1, Span&& span, Accept&& accept, Visit&& visit) const {
    if (!mStripsBuilt) BuildStrips();  // only builds whose footprints PixelBits cannot hold need them
    if (!(y0 <= y1) || mStripNumber.empty()) return;
    const auto top = static_cast<double>(mTop);
    const double first = std::floor((std::max(y0, top) - top) / mStripHeight);
    const auto firstStrip = std::lower_bound(mStripNumber.begin(), mStripNumber.end(), first,
                                             [](int64_t strip, double f) { return static_cast<double>(strip) < f; });
    for (auto strip = static_cast<size_t>(firstStrip - mStripNumber.begin()); strip < mStripNumber.size(); ++strip) {
      const double stripTop = top + static_cast<double>(mStripNumber[strip]) * mStripHeight;
      if (stripTop > y1) break;
      const double from = std::max(y0, stripTop);
      const double to = std::min(y1, stripTop + mStripHeight - 1);
      double left = 0, right = 0;
      if (from > to || !span(from, to, left, right)) continue;
      const auto begin = mStripX.begin() + mStripStart[strip];
      const auto end = mStripX.begin() + mStripStart[strip + 1];
      for (auto at = std::lower_bound(begin, end, Clamp(std::ceil(left))); at != end && *at <= right; ++at) {
        const uint32_t pixel = mStripPixel[static_cast<size_t>(at - mStripX.begin())];
        if (mY[pixel] >= y0 && mY[pixel] <= y1 && accept(mX[pixel], mY[pixel])) visit(pixel);
      }
    }
  }

private:
  static int32_t Clamp(double v) {
    if (!(v > INT32_MIN)) return INT32_MIN;
    if (!(v < INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
  }

  // The strips: about two sample spacings of the middle 80 % of the pixels
  // high, so that pixels far out do not coarsen them. Only the strips that
  // hold a pixel are kept, so that pixels spread over millions of rows (a
  // corner next to the eye's plane) cost no more than close ones.
  void BuildStrips() const {
    mStripsBuilt = true;
    if (mX.empty()) return;
    Array<int32_t> xs(mX, Kept()), ys(mY, Kept());
    const auto percentile = [](Array<int32_t>& v, double f) {
      auto at = v.begin() + static_cast<ptrdiff_t>(f * static_cast<double>(v.size() - 1));
      std::nth_element(v.begin(), at, v.end());
      return static_cast<double>(*at);
    };
    const double width = percentile(xs, 0.9) - percentile(xs, 0.1) + 1;
    const double height = percentile(ys, 0.9) - percentile(ys, 0.1) + 1;
    const double spacing = std::sqrt(width * height / (0.8 * static_cast<double>(mX.size())));
    mStripHeight = std::clamp(static_cast<int32_t>(std::lround(2 * spacing)), 1, 64);
    mTop = mY.front();  // the pixels come in row, then column order

    // Each strip's pixels are one run of them; within it they go by column.
    const size_t count = mX.size();
    mStripPixel.resize(count);
    for (uint32_t k = 0; k < count; ++k) mStripPixel[k] = k;
    const auto stripOf = [&](size_t k) { return (int64_t{mY[k]} - mTop) / mStripHeight; };
    for (size_t begin = 0; begin < count;) {
      const int64_t strip = stripOf(begin);
      size_t end = begin + 1;
      while (end < count && stripOf(end) == strip) ++end;
      std::sort(mStripPixel.begin() + static_cast<ptrdiff_t>(begin), mStripPixel.begin() + static_cast<ptrdiff_t>(end),
                [&](uint32_t a, uint32_t b) { return mX[a] != mX[b] ? mX[a] < mX[b] : a < b; });
      mStripNumber.push_back(strip);
      mStripStart.push_back(static_cast<uint32_t>(begin));
      begin = end;
    }
    mStripStart.push_back(static_cast<uint32_t>(count));
    mStripX.resize(count);
    for (size_t k = 0; k < count; ++k) mStripX[k] = mX[mStripPixel[k]];
  }

  // Counting sorts by column, then by row, when the pixels span a modest
  // range; a comparison sort otherwise.
  static Array<uint32_t> SortedByRowAndColumn(const Array<TSamplePixel>& pixels) {
    Array<uint32_t> order = NewArray<uint32_t>(pixels.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    if (pixels.empty()) return order;
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const TSamplePixel& p : pixels) {
      minX = std::min<int64_t>(minX, p.x);
      maxX = std::max<int64_t>(maxX, p.x);
      minY = std::min<int64_t>(minY, p.y);
      maxY = std::max<int64_t>(maxY, p.y);
    }
    const auto limit = static_cast<int64_t>(4 * pixels.size() + 4096);
    if (maxX - minX >= limit || maxY - minY >= limit) {
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const TSamplePixel& p = pixels[a];
        const TSamplePixel& q = pixels[b];
        return p.y != q.y ? p.y < q.y : p.x < q.x;
      });
      return order;
    }
    Array<uint32_t> sorted = NewArray<uint32_t>(order.size());
    const auto pass = [&](auto key, int64_t range) {
      Array<uint32_t> start = NewArray<uint32_t>(static_cast<size_t>(range) + 2, 0);
      for (uint32_t i : order) ++start[key(pixels[i]) + 1];
      for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
      for (uint32_t i : order) sorted[start[key(pixels[i])]++] = i;
      order.swap(sorted);
    };
    pass([&](const TSamplePixel& p) { return static_cast<size_t>(p.x - minX); }, maxX - minX);
    pass([&](const TSamplePixel& p) { return static_cast<size_t>(p.y - minY); }, maxY - minY);
    return order;
  }

  Array<int32_t> mX{Kept()}, mY{Kept()};   // per pixel: its column and row
  Array<uint32_t> mSampleStart{Kept()};    // per pixel: its first sample in mSamples
  Array<uint32_t> mSamples{Kept()};
  // The strips that hold a pixel, built when first asked for.
  mutable bool mStripsBuilt = false;
  mutable int32_t mStripHeight = 1;
  mutable int64_t mTop = 0;
  mutable Array<int64_t> mStripNumber{Kept()};   // per strip: its rows are mTop + number x height on
  mutable Array<uint32_t> mStripStart{Kept()};   // per strip: its first entry in mStripX
  mutable Array<int32_t> mStripX{Kept()};        // the pixels' columns, strip by strip
  mutable Array<uint32_t> mStripPixel{Kept()};   // and their numbers

  friend class PixelBits;
};

double RayDeviation::Get() {
  if (mMost < 0) {
    mMost = 0;
    for (uint32_t k = 0; k < mPixels.Count(); ++k) {
      const TSamplePixel p = mPixels.Pixel(k);
      const double x = mFrame.kx * (p.x - mFrame.centreX), y = mFrame.ky * (p.y - mFrame.centreY);
      const Vec exact{x * mFrame.right.x + y * mFrame.down.x + mFrame.forward.x,
                      x * mFrame.right.y + y * mFrame.down.y + mFrame.forward.y,
                      x * mFrame.right.z + y * mFrame.down.z + mFrame.forward.z};
      const double length = Norm(exact);
      const Vec d = ToVec(mDirections[k]);
      const double off = Norm(Vec{d.x - exact.x / length, d.y - exact.y / length, d.z - exact.z / length});
      mMost = Finite(off) ? std::max(mMost, off) : std::numeric_limits<double>::infinity();
    }
    mMost = mMost * (1 + 1e-6) + 1e-15;  // room for this sum's own rounding
  }
  return mMost;
}

// The sample pixels of a box of rows and columns as one bit each, row after
// row: the pixels of a footprint within the box are found row by row from
// the row's span, 64 columns at a time, and numbered by the bits before them.
// The box is the pixels' own, cut down to the view and half a view around it
// when the pixels spread so far that the bits would outnumber them many times.
class PixelBits {
public:
  PixelBits(const SamplePixels& pixels, const ViewFrame& frame) {
    if (pixels.mX.empty()) return;
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (size_t k = 0; k < pixels.mX.size(); ++k) {
      left = std::min<int64_t>(left, pixels.mX[k]);
      right = std::max<int64_t>(right, pixels.mX[k]);
      top = std::min<int64_t>(top, pixels.mY[k]);
      bottom = std::max<int64_t>(bottom, pixels.mY[k]);
    }
    const auto words = [](int64_t l, int64_t t, int64_t r, int64_t b) {
      return static_cast<double>((r - l) / 64 + 1) * static_cast<double>(b - t + 1);
    };
    const double most = 4.0 * static_cast<double>(pixels.mX.size()) + 65536;
    mWhole = words(left, top, right, bottom) <= most;
    if (!mWhole) {
      // The view is 2 centreX wide and 2 centreY high.
      left = std::max<int64_t>(left, static_cast<int64_t>(std::floor(-frame.centreX)));
      right = std::min<int64_t>(right, static_cast<int64_t>(std::ceil(3 * frame.centreX)));
      top = std::max<int64_t>(top, static_cast<int64_t>(std::floor(-frame.centreY)));
      bottom = std::min<int64_t>(bottom, static_cast<int64_t>(std::ceil(3 * frame.centreY)));
      if (left > right || top > bottom || words(left, top, right, bottom) > most) return;
    }
    mLeft = left;
    mTop = top;
    mRight = right;
    mBottom = bottom;
    mRowWords = static_cast<size_t>((right - left) / 64 + 1);
    const size_t total = mRowWords * static_cast<size_t>(bottom - top + 1);
    mBits.assign(total, 0);
    mFirst.assign(total, 0);
    for (size_t k = 0; k < pixels.mX.size(); ++k) {
      const int64_t x = pixels.mX[k], y = pixels.mY[k];
      if (x < left || x > right || y < top || y > bottom) continue;
      const size_t word = static_cast<size_t>(y - top) * mRowWords + static_cast<size_t>(x - left) / 64;
      if (!mBits[word]) mFirst[word] = static_cast<uint32_t>(k);  // the pixels come in row, then column order
      mBits[word] |= uint64_t{1} << ((x - left) % 64);
    }
    mUsable = true;
  }

  // Does the box hold every pixel of the rows y0 to y1 and the columns x0 to x1?
  bool Covers(double x0, double y0, double x1, double y1) const {
    if (mWhole) return mUsable;
    return mUsable && x0 >= static_cast<double>(mLeft) && x1 <= static_cast<double>(mRight) &&
           y0 >= static_cast<double>(mTop) && y1 <= static_cast<double>(mBottom);
  }

  // SamplePixels::ForEach for rows and spans that the box covers: the span of
  // a few rows at a time, then their bits.
  template <class Span, class Accept, class Visit>
  void ForEach(double y0, double y1, Span&& span, Accept&& accept, Visit&& visit) const {
    if (!(y0 <= y1) || y1 < static_cast<double>(mTop) || y0 > static_cast<double>(mBottom)) return;
    const int64_t last = std::min(mBottom, static_cast<int64_t>(std::floor(y1)));
    for (int64_t first = std::max(mTop, static_cast<int64_t>(std::ceil(y0))); first <= last; first += RowsPerSpan) {
      const int64_t end = std::min(last, first + RowsPerSpan - 1);
      double left = 0, right = 0;
      if (!span(static_cast<double>(first), static_cast<double>(end), left, right)) continue;
      for (int64_t y = first; y <= end; ++y) VisitRow(y, left, right, accept, visit);
    }
  }

  // Calls visit(pixel number) for every pixel of the rows y0 to y1 and the
  // columns x0 to x1 that narrow(y, left, right) keeps in its row: it cuts
  // [left, right] down for row y (false: nothing is left). The box must cover
  // the rows and columns.
  template <class Narrow, class Visit>
  __attribute__((always_inline)) void ForEachInRows(double x0, double y0, double x1, double y1, Narrow&& narrow,
                                                    Visit&& visit) const {
    if (!(y0 <= y1) || y1 < static_cast<double>(mTop) || y0 > static_cast<double>(mBottom)) return;
    const int64_t last = std::min(mBottom, static_cast<int64_t>(std::floor(y1)));
    for (int64_t y = std::max(mTop, static_cast<int64_t>(std::ceil(y0))); y <= last; ++y) {
      double left = x0, right = x1;
      if (narrow(static_cast<double>(y), left, right))
        VisitRow(y, left, right, [](double, double) { return true; }, visit);
    }
  }

  // Calls visit(pixel number) for every pixel of row y from left to right.
  template <class Visit>
  void ForEachInRow(int64_t y, double left, double right, Visit&& visit) const {
    if (y >= mTop && y <= mBottom) VisitRow(y, left, right, [](double, double) { return true; }, visit);
  }

private:
  // std::ceil and std::floor, without their call, of a value between the
  // box's first and last column.
  static int64_t Ceil(double v) {
    const auto i = static_cast<int64_t>(v);
    return static_cast<double>(i) < v ? i + 1 : i;
  }
  static int64_t Floor(double v) {
    const auto i = static_cast<int64_t>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
  }

  // The pixels of row y from left to right that accept(x, y) takes, cut to
  // the box in double precision (a span may reach far out, or be no number).
  template <class Accept, class Visit>
  __attribute__((always_inline)) void VisitRow(int64_t y, double left, double right, Accept&& accept,
                                               Visit&& visit) const {
    const double lo = std::max(left, static_cast<double>(mLeft));
    const double hi = std::min(right, static_cast<double>(mRight));
    if (!(lo <= hi)) return;
    const int64_t from = Ceil(lo) - mLeft;
    const int64_t to = Floor(hi) - mLeft;
    if (from > to) return;
    const size_t rowStart = static_cast<size_t>(y - mTop) * mRowWords;
    for (int64_t w = from / 64; w <= to / 64; ++w) {
      const size_t word = rowStart + static_cast<size_t>(w);
      uint64_t wanted = mBits[word];
      if (w == to / 64) wanted &= ~uint64_t{0} >> (63 - to % 64);
      // The pixels of a word are numbered in column order: the first one
      // wanted after those cut off in front of the span.
      uint32_t number = mFirst[word];
      if (w == from / 64 && from % 64 != 0) {
        const uint64_t before = ~uint64_t{0} << (from % 64);
        number += BitCount(wanted & ~before);
        wanted &= before;
      }
      for (; wanted; wanted &= wanted - 1, ++number)
        if (accept(static_cast<double>(mLeft + w * 64 + std::countr_zero(wanted)), static_cast<double>(y)))
          visit(number);
    }
  }

  static constexpr int64_t RowsPerSpan = 8;
  bool mUsable = false;
  bool mWhole = false;  // the box holds every pixel
  int64_t mLeft = 0, mTop = 0, mRight = -1, mBottom = -1;
  size_t mRowWords = 0;
  Array<uint64_t> mBits{Kept()};
  Array<uint32_t> mFirst{Kept()};  // per word: the number of its first pixel
};

// Is a pixel within the margin of a screen triangle? Each edge is pushed out
// by the margin times the square root of 2, which holds every point whose
// row and column both lie within the margin of the triangle.
class FootprintTest {
public:
  FootprintTest(const ScreenPoint (&t)[CornerCount], double margin) {
    const double turn = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
    mWhole = !(std::fabs(turn) > 0);
    const double side = turn > 0 ? 1 : -1;
    // The coordinates of the box within the margin around the triangle come
    // to at most this.
    double size = 0;
    for (const ScreenPoint& p : t) size = std::max(size, std::fabs(p.x) + std::fabs(p.y));
    size += 3 * margin;
    for (int32_t c = 0; c < CornerCount; ++c) {
      const ScreenPoint& p = t[c];
      const ScreenPoint& q = t[(c + 1) % CornerCount];
      const double dx = q.x - p.x, dy = q.y - p.y;
      const double length = std::sqrt(dx * dx + dy * dy);  // std::hypot's care for range costs more here
      if (!(length > 0)) {
        mWhole = true;
        continue;
      }
      // Inside: nx x + ny y >= limit.
      mNx[c] = -(q.y - p.y) * side / length;
      mNy[c] = (q.x - p.x) * side / length;
      mLimit[c] = mNx[c] * p.x + mNy[c] * p.y - margin * std::numbers::sqrt2;
      mInverseNx[c] = mNx[c] != 0 ? 1 / mNx[c] : 0;
      // Both tests work with the distance from the edge, of the size of the
      // coordinates at most: NarrowRow keeps room for their rounding.
      mRowLimit[c] = mLimit[c] - RowRoom * (std::fabs(mLimit[c]) + size);
    }
  }

  bool Contains(double x, double y) const {
    if (mWhole) return true;  // no area: the rows' spans alone decide
    for (int32_t c = 0; c < CornerCount; ++c)
      if (mNx[c] * x + mNy[c] * y < mLimit[c]) return false;
    return true;
  }

  // Has the test no area, so that it takes every point?
  bool Whole() const { return mWhole; }

  // Cuts [left, right], within the box around the triangle's margin, down to
  // the points of row y that Contains takes, with room for the rounding of
  // either; false when none is left.
  bool NarrowRow(double y, double& left, double& right) const {
    for (int32_t c = 0; c < CornerCount; ++c) {
      const double rest = mRowLimit[c] - mNy[c] * y;  // inside: mNx x >= rest
      if (mNx[c] > 0)
        left = std::max(left, rest * mInverseNx[c]);
      else if (mNx[c] < 0)
        right = std::min(right, rest * mInverseNx[c]);
      else if (rest > 0)
        return false;
    }
    return left <= right;
  }

private:
  static constexpr double RowRoom = 1e-12;  // far above a double's rounding of the sums
  double mInverseNx[CornerCount] = {}, mRowLimit[CornerCount] = {};

  bool mWhole = false;
  double mNx[CornerCount] = {}, mNy[CornerCount] = {}, mLimit[CornerCount] = {};
};

// ---- The sample lists -------------------------------------------------------------------

struct Hit {
  uint32_t sample;
  uint32_t triangle;
  float distance;
};

// Every sample's list in one array: list s runs from start[s] to start[s + 1],
// nearest first, equal distances in triangle-list order.
struct SampleLists {
  Array<uint32_t> start{Kept()};
  Array<uint32_t> triangles{Kept()};
};

// A list's entry while it is sorted.
struct Listed {
  float distance;
  uint32_t triangle;
};

// Sorts a list nearest first, equal distances kept in the order they came.
// Short lists, by far the most, are sorted by insertion; a long one (from
// triangles stacked in depth) by one stable sort, so that it costs no more
// when it came far to near than when it came sorted.
void SortList(Listed* first, Listed* last) {
  constexpr ptrdiff_t LongList = 32;
  const auto nearer = [](const Listed& a, const Listed& b) { return a.distance < b.distance; };
  const ptrdiff_t length = last - first;
  if (length > LongList) {
    if (!std::is_sorted(first, last, nearer)) std::stable_sort(first, last, nearer);
    return;
  }
  for (ptrdiff_t k = 1; k < length; ++k) {
    const Listed entry = first[k];
    ptrdiff_t at = k;
    for (; at > 0 && nearer(entry, first[at - 1]); --at) first[at] = first[at - 1];
    first[at] = entry;
  }
}

// The samples on one pixel share its ray, so their lists are the same: each
// pixel's is sorted once and copied to the pixel's other samples.
SampleLists ListsOf(const Array<Hit>& hits, const SamplePixels& pixels) {
  const size_t sampleCount = pixels.SampleCount();
  SampleLists lists;
  lists.start.assign(sampleCount + 1, 0);
  for (const Hit& h : hits) ++lists.start[h.sample + 1];
  for (size_t s = 0; s < sampleCount; ++s) lists.start[s + 1] += lists.start[s];
  Array<uint32_t> fill(lists.start.begin(), lists.start.end() - 1, Kept());
  Array<Listed> entries = NewArray<Listed>(hits.size());
  for (const Hit& h : hits) entries[fill[h.sample]++] = {h.distance, h.triangle};  // in triangle order
  Listed* const all = entries.data();
  for (uint32_t p = 0; p < pixels.Count(); ++p) {
    const uint32_t first = *pixels.SamplesBegin(p);
    Listed* const list = all + lists.start[first];
    Listed* const end = all + lists.start[first + 1];
    SortList(list, end);
    for (const uint32_t* s = pixels.SamplesBegin(p) + 1; s != pixels.SamplesEnd(p); ++s)
      std::copy(list, end, all + lists.start[*s]);
  }
  lists.triangles.resize(hits.size());
  for (size_t k = 0; k < entries.size(); ++k) lists.triangles[k] = entries[k].triangle;
  return lists;
}

// The numbers of the sample pixels in a triangle's region, into found. Few
// triangles have a region, so it stays out of the walks of the footprints.
void PixelsInRegion(const ScreenPolygon& region, const PixelBits& bits, const SamplePixels& pixels,
                    Array<uint32_t>& found) {
  found.clear();
  const auto visit = [&](uint32_t pixel) { found.push_back(pixel); };
  const PixelBox inside = region.Box();
  // Room for the rounding of the region's corners and edges.
  const double room = RegionRoom * (1 + 2 * std::max({std::fabs(inside.left), std::fabs(inside.right),
                                                      std::fabs(inside.top), std::fabs(inside.bottom)}));
  if (bits.Covers(inside.left, inside.top, inside.right, inside.bottom)) {
    PolygonRows(region).ForEach([&](int64_t y, double left, double right) {
      if (HoldsColumn(left - room, right + room)) bits.ForEachInRow(y, left - room, right + room, visit);
    });
    return;
  }
  const auto span = [&](double from, double to, double& left, double& right) {
    if (!region.Within(from, to, left, right)) return false;
    left -= room;
    right += room;
    return true;
  };
  const auto accept = [&](double x, double y) {
    double left = 0, right = 0;
    return span(y, y, left, right) && x >= left && x <= right;
  };
  pixels.ForEach(inside.top, inside.bottom, span, accept, visit);
}

// The hits of every sample's ray, in triangle order; each hit triangle's
// PickDepth becomes its distance in the last sample that hit it. Samples on
// one pixel share one ray and one test.
Array<Hit> CastSamples(const Array<TTriangleQD*>& triangles, const Array<Corners>& corners,
                       const SamplePixels& pixels, const TRayBasis& basis) {
  Array<TVector3> directions = NewArray<TVector3>(pixels.Count());
  PixelBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (uint32_t k = 0; k < pixels.Count(); ++k) {
    const TSamplePixel p = pixels.Pixel(k);
    directions[k] = RayThrough(basis, p.x, p.y).Direction;
    box.left = std::min<double>(box.left, p.x);
    box.right = std::max<double>(box.right, p.x);
    box.top = std::min<double>(box.top, p.y);
    box.bottom = std::max<double>(box.bottom, p.y);
  }
  const ViewFrame frame = CurrentFrame(basis);
  const PixelBits bits(pixels, frame);
  const TVector3 eye = RayThrough(basis, 0, 0).Origin;  // every ray's
  RayDeviation deviation(frame, pixels, directions);

  Array<Hit> hits = NewArray<Hit>();
  // A build a camera step from the last one (as many samples) has about as
  // many hits.
  static size_t lastHitCount = 0, lastSampleCount = 0;
  const size_t sampleCount = pixels.SampleCount();
  hits.reserve(std::max(sampleCount * 2, sampleCount == lastSampleCount ? lastHitCount + lastHitCount / 8 : 0));
  lastSampleCount = sampleCount;
  Array<uint32_t> seenBy = NewArray<uint32_t>(pixels.Count(), UINT32_MAX);
  Array<uint32_t> inRegion = NewArray<uint32_t>();
  for (uint32_t i = 0; i < triangles.size(); ++i) {
    const Corners& triangle = corners[i];
    const EyeRayTest ray(eye, triangle);
    const Reach reach = ReachOf(frame, eye, triangle, box, deviation);
    // One walk over the pixels meets each at most once: only a footprint
    // and a band together can meet one twice.
    const bool twoWalks = reach.hasFootprint && reach.hasBand;
    int64_t lastSample = -1;
    float lastDistance = 0;
    const auto test = [&](uint32_t pixel) __attribute__((always_inline)) {
      if (twoWalks) {
        if (seenBy[pixel] == i) return;
        seenBy[pixel] = i;
      }
      float distance = 0;
      if (!ray.Hit(directions[pixel], distance)) return;
      for (const uint32_t* s = pixels.SamplesBegin(pixel); s != pixels.SamplesEnd(pixel); ++s) {
        hits.push_back({*s, i, distance});
        if (*s > lastSample) {
          lastSample = *s;
          lastDistance = distance;
        }
      }
    };
    if (reach.kind == Reach::Everywhere || reach.kind == Reach::Region) {
      // One loop for both, so that the test is not inlined once more for the few regions.
      const bool everywhere = reach.kind == Reach::Everywhere;
      if (!everywhere) PixelsInRegion(*reach.region, bits, pixels, inRegion);
      const size_t count = everywhere ? pixels.Count() : inRegion.size();
      for (uint32_t k = 0; k < count; ++k) test(everywhere ? k : inRegion[k]);
    } else if (reach.kind == Reach::Indexed) {
      if (reach.hasFootprint) {
        const auto& t = reach.footprint;
        const double m = reach.margin;
        const double y0 = std::min({t[0].y, t[1].y, t[2].y}) - m;
        const double y1 = std::max({t[0].y, t[1].y, t[2].y}) + m;
        const double x0 = std::min({t[0].x, t[1].x, t[2].x}) - 2 * m;
        const double x1 = std::max({t[0].x, t[1].x, t[2].x}) + 2 * m;
        const FootprintTest inside(t, m);
        const bool inBits = bits.Covers(x0, y0, x1, y1);
        if (inBits && !inside.Whole()) {
          const auto narrow = [&](double y, double& left, double& right) { return inside.NarrowRow(y, left, right); };
          bits.ForEachInRows(x0, y0, x1, y1, narrow, test);
        } else {
          const TriangleSpans spans(t);
          const auto span = [&](double from, double to, double& left, double& right) {
            if (!spans.Within(from - m, to + m, left, right)) return false;
            left -= m;
            right += m;
            return true;
          };
          const auto accept = [&](double x, double y) { return inside.Contains(x, y); };
          if (inBits)
            bits.ForEach(y0, y1, span, accept, test);
          else
            pixels.ForEach(y0, y1, span, accept, test);
        }
      }
      if (reach.hasBand) {
        const auto inBand = [&](double x, double y) {
          return std::fabs(reach.a * x + reach.b * y + reach.c) <= reach.halfWidth;
        };
        const auto bandSpan = [&](double from, double to, double& left, double& right) {
          if (reach.a == 0) {
            left = box.left;
            right = box.right;
            return true;
          }
          left = std::numeric_limits<double>::infinity();
          right = -left;
          for (double y : {from, to})
            for (double w : {-reach.halfWidth, reach.halfWidth}) {
              const double x = (w - reach.b * y - reach.c) / reach.a;
              left = std::min(left, x);
              right = std::max(right, x);
            }
          return true;
        };
        if (bits.Covers(box.left, box.top, box.right, box.bottom))
          bits.ForEach(box.top, box.bottom, bandSpan, inBand, test);
        else
          pixels.ForEach(box.top, box.bottom, bandSpan, inBand, test);
      }
    }
    if (lastSample >= 0) triangles[i]->PickDepth = lastDistance;
  }
  lastHitCount = hits.size();
  return hits;
}

// ---- The choice of the next triangle -----------------------------------------------------

// A set of list numbers that finds its smallest member quickly: a bit per
// list and a bit per non-empty word.
class ListSet {
public:
  explicit ListSet(size_t size)
      : mWords(NewArray<uint64_t>((size + 63) / 64, 0)), mSummary(NewArray<uint64_t>((mWords.size() + 63) / 64, 0)) {}

  void Set(uint32_t n, bool on) {
    uint64_t& word = mWords[n / 64];
    const uint64_t bit = uint64_t{1} << (n % 64);
    word = on ? word | bit : word & ~bit;
    uint64_t& summary = mSummary[n / 4096];
    const uint64_t wordBit = uint64_t{1} << (n / 64 % 64);
    summary = word ? summary | wordBit : summary & ~wordBit;
  }

  // The smallest member, or false when the set is empty.
  bool First(uint32_t& n) const {
    for (size_t s = 0; s < mSummary.size(); ++s) {
      if (!mSummary[s]) continue;
      const size_t w = s * 64 + static_cast<size_t>(std::countr_zero(mSummary[s]));
      n = static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(mWords[w])));
      return true;
    }
    return false;
  }

private:
  Array<uint64_t> mWords;
  Array<uint64_t> mSummary;
};

// Takes the triangles off the sample lists into DrawList: always the front
// triangle of the first list whose front nothing covers in any list, else the
// front of the last non-empty list (triangles that cover each other).
class Chooser {
public:
  Chooser(SampleLists& lists, size_t triangleCount)
      : mLists(lists), mFront(lists.start.begin(), lists.start.end() - 1, Kept()),
        mCovered(NewArray<int32_t>(triangleCount, 0)), mRemoved(NewArray<uint8_t>(triangleCount, 0)),
        mMemberStart(NewArray<uint32_t>(triangleCount + 1, 0)), mFree(mFront.size()) {
    const size_t listCount = mFront.size();
    for (size_t s = 0; s < listCount; ++s)
      for (uint32_t k = lists.start[s]; k < lists.start[s + 1]; ++k) {
        ++mMemberStart[lists.triangles[k] + 1];
        if (k > lists.start[s]) ++mCovered[lists.triangles[k]];
      }
    for (size_t t = 0; t < triangleCount; ++t) mMemberStart[t + 1] += mMemberStart[t];
    mMembers.resize(lists.triangles.size());
    Array<uint32_t> fill(mMemberStart.begin(), mMemberStart.end() - 1, Kept());
    for (uint32_t s = 0; s < listCount; ++s)
      for (uint32_t k = lists.start[s]; k < lists.start[s + 1]; ++k) mMembers[fill[lists.triangles[k]]++] = s;
    for (uint32_t s = 0; s < listCount; ++s)
      if (!Empty(s) && mCovered[Front(s)] == 0) mFree.Set(s, true);
    mLast = static_cast<int64_t>(listCount) - 1;
  }

  bool Listed(uint32_t triangle) const { return mMemberStart[triangle + 1] > mMemberStart[triangle]; }

  // The next triangle, or false when every list is empty.
  bool Next(uint32_t& triangle) {
    uint32_t list = 0;
    if (mFree.First(list)) {
      triangle = Front(list);
    } else {
      while (mLast >= 0 && Empty(static_cast<uint32_t>(mLast))) --mLast;
      if (mLast < 0) return false;
      triangle = Front(static_cast<uint32_t>(mLast));
    }
    Remove(triangle);
    return true;
  }

private:
  bool Empty(uint32_t s) const { return mFront[s] == mLists.start[s + 1]; }
  uint32_t Front(uint32_t s) const { return mLists.triangles[mFront[s]]; }

  void Remove(uint32_t triangle) {
    mRemoved[triangle] = 1;
    for (uint32_t m = mMemberStart[triangle]; m < mMemberStart[triangle + 1]; ++m) {
      const uint32_t s = mMembers[m];
      if (Empty(s) || Front(s) != triangle) continue;
      while (!Empty(s) && mRemoved[Front(s)]) ++mFront[s];
      mFree.Set(s, false);
      if (Empty(s)) continue;
      const uint32_t next = Front(s);
      if (--mCovered[next] == 0)
        for (uint32_t n = mMemberStart[next]; n < mMemberStart[next + 1]; ++n)
          if (!Empty(mMembers[n]) && Front(mMembers[n]) == next) mFree.Set(mMembers[n], true);
    }
  }

  SampleLists& mLists;
  Array<uint32_t> mFront;        // per list: where its first triangle not yet taken stands
  Array<int32_t> mCovered;       // per triangle: the lists in which something stands before it
  Array<uint8_t> mRemoved;
  Array<uint32_t> mMemberStart;  // per triangle: its lists, in mMembers
  Array<uint32_t> mMembers{Kept()};
  ListSet mFree;  // the lists whose front nothing covers
  int64_t mLast = -1;
};

// ---- The triangles no sample sees ------------------------------------------------------

void InsertMissedOneByOne(const Array<TTriangleQD*>& missed) {
  for (TTriangleQD* triangle : missed) {
    const float depth = DrawOrderMeanDepth(*triangle);
    auto at = DrawList.begin();
    while (at != DrawList.end() && DrawOrderMeanDepth(**at) <= depth) ++at;
    DrawList.insert(at, triangle);
  }
}

// Each missed triangle, one after the other, goes before the first listed
// triangle that lies farther. Such an insertion never changes the running
// maximum of the depths before the listed triangles, so each one's gap follows
// from that maximum, and within a gap they stand by depth in list order.
void InsertMissed(const Array<TTriangleQD*>& missed) {
  if (missed.empty()) return;
  Array<float> runningMax = NewArray<float>(DrawList.size());
  bool ordered = true;
  float highest = -std::numeric_limits<float>::infinity();
  for (size_t k = 0; k < DrawList.size(); ++k) {
    const float depth = DrawOrderMeanDepth(*DrawList[k]);
    ordered = ordered && !std::isnan(depth);
    highest = std::max(highest, depth);
    runningMax[k] = highest;
  }
  struct Placed {
    size_t gap;
    float depth;
    TTriangleQD* triangle;
  };
  Array<Placed> placed = NewArray<Placed>();
  for (TTriangleQD* triangle : missed) {
    const float depth = DrawOrderMeanDepth(*triangle);
    ordered = ordered && !std::isnan(depth);
    const size_t gap = std::upper_bound(runningMax.begin(), runningMax.end(), depth) - runningMax.begin();
    placed.push_back({gap, depth, triangle});
  }
  if (!ordered) {  // a depth that compares with nothing: the plain way
    InsertMissedOneByOne(missed);
    return;
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.gap != b.gap ? a.gap < b.gap : a.depth < b.depth;
  });
  std::vector<TTriangleQD*> merged;
  merged.reserve(DrawList.size() + placed.size());
  size_t next = 0;
  for (size_t k = 0; k <= DrawList.size(); ++k) {
    for (; next < placed.size() && placed[next].gap == k; ++next) merged.push_back(placed[next].triangle);
    if (k < DrawList.size()) merged.push_back(DrawList[k]);
  }
  DrawList = std::move(merged);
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

  Chooser chooser(lists, triangles.size());
  DrawList.reserve(triangles.size());
  for (uint32_t next = 0; chooser.Next(next);) DrawList.push_back(triangles[next]);

  // Thin slivers can slip between all seven samples; they are drawn all the same.
  Array<TTriangleQD*> missed = NewArray<TTriangleQD*>();
  for (uint32_t i = 0; i < triangles.size(); ++i)
    if (!chooser.Listed(i) && DrawOrderShowsOnScreen(*triangles[i])) missed.push_back(triangles[i]);
  InsertMissed(missed);
}

}  // namespace

void DrawOrderSamplePixels(const TTriangleQD& triangle, TSamplePixel* pixels) {
  const TVector3& p0 = triangle.Corners[0].Point->ViewPos;
  const TVector3& p1 = triangle.Corners[1].Point->ViewPos;
  const TVector3& p2 = triangle.Corners[2].Point->ViewPos;
  const TVector3 c{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3, (p0.z + p1.z + p2.z) / 3};
  int32_t k = 0;
  pixels[k++] = PixelOf(c);
  for (float f = SampleStep; f < 1.0f; f += SampleStep)
    for (const TVector3* p : {&p0, &p1, &p2}) pixels[k++] = PixelOf(Add(c, Scale(Sub(*p, c), f)));
}

bool DrawOrderShowsOnScreen(const TTriangleQD& triangle) {
  for (const TTriPoint& corner : triangle.Corners)
    if (!(ViewDepth(corner.Point->Pos) > 0)) return false;
  const TVector3& a = triangle.Corners[0].Point->ViewPos;
  const TVector3& b = triangle.Corners[1].Point->ViewPos;
  const TVector3& c = triangle.Corners[2].Point->ViewPos;
  const double doubleArea = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                            (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
  return std::fabs(doubleArea) > MinDoubleScreenArea;
}

float DrawOrderMeanDepth(const TTriangleQD& triangle) {
  float sum = 0;
  for (const TTriPoint& corner : triangle.Corners) sum += corner.Point->ViewPos.z;
  return sum / CornerCount;
}

void BuildDrawOrder() {
  OrderTriangles();
  Memory().EndBuild();
}
