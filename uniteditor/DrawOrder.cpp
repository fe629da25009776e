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
//   N the triangle's normal (twice its area long). Where |direction . N^| is at
//   least alpha0 = that bound's numerator / (0.1 |N|), the weights err by at
//   most 0.1, so an accepted ray passes through the triangle grown by 30 %
//   about its centre: its projection, 2 pixels wider, is the footprint.
// - Rays closer to the triangle's plane than alpha0 lie in a band along the
//   line where the plane meets the screen at infinity; the band is indexed too.
// - A grown triangle wholly behind the eye (by more than the test's error in
//   the distance) is met only in its band; one that crosses the eye's plane,
//   a degenerate one or one with values out of range is tested everywhere.
//
// The choice loop then takes the triangles off the lists with front pointers
// and a heap of the lists whose front nothing covers, and the triangles no
// sample sees are placed by the running maximum of the listed depths.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include "uniteditor/DrawOrder.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace {

constexpr float SampleStep = 0.48f;  // samples at 0.48 and 0.96 of the way to each corner
constexpr int32_t CornerCount = 3;
// Twice the screen area (square pixels) below which a triangle shows nothing:
// seen edge-on, or with its corners on one line.
constexpr double MinDoubleScreenArea = 0.01;

// ---- The samples ------------------------------------------------------------------

TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3 Add(const TVector3& a, const TVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVector3 Scale(const TVector3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }

int32_t NearestPixel(float viewCoordinate, float centre) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(viewCoordinate) + centre));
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
constexpr double WeightSlack = 0.1;       // weights off by this much are still indexed
constexpr double Growth = 1 + 3 * WeightSlack;
constexpr double PixelMargin = 2;           // pixels around footprints and bands
constexpr double RelativePixelMargin = 1e-5;  // the rays' own rounding, by distance from the centre
constexpr double BehindFactor = 2 * WeightSlack;  // the test's error in the distance, over the edge length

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

struct ScreenPoint {
  double x = 0, y = 0;
};

ScreenPoint OnScreen(const ViewFrame& f, const Vec& view) {
  return {view.x / (view.z * f.kx) + f.centreX, view.y / (view.z * f.ky) + f.centreY};
}

// Where the sample pixels lie: their bounding box.
struct PixelBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// Where a triangle's ray test can accept a ray.
struct Reach {
  enum Kind { Nowhere, Indexed, Everywhere } kind = Everywhere;
  bool hasFootprint = false;
  ScreenPoint footprint[CornerCount];
  double margin = 0;
  bool hasBand = false;
  double a = 0, b = 0, c = 0, halfWidth = 0;  // |a x + b y + c| <= halfWidth, in pixels
};

bool Finite(double v) { return std::isfinite(v); }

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

Reach ReachOf(const ViewFrame& f, const TTriangleQD& triangle, const PixelBox& box) {
  Reach r;
  Vec p[CornerCount];
  for (int32_t c = 0; c < CornerCount; ++c) p[c] = ToVec(triangle.Corners[c].Point->Pos);
  const Vec normal = Cross(Minus(p[1], p[0]), Minus(p[2], p[0]));
  const double doubleArea = Norm(normal);
  double farthest = 0, longestEdge = 0;
  for (int32_t c = 0; c < CornerCount; ++c) {
    farthest = std::max(farthest, Norm(Minus(p[c], f.eye)));
    longestEdge = std::max(longestEdge, Norm(Minus(p[(c + 1) % CornerCount], p[c])));
  }
  if (!(doubleArea > 0) || !Finite(doubleArea) || !Finite(farthest)) return r;
  const double alpha0 =
      WeightErrorFactor * SingleEpsilon * (farthest + longestEdge) * longestEdge / (doubleArea * WeightSlack);
  if (!(alpha0 < 1)) return r;  // every ray lies in the band

  const Vec centre{(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3,
                   (p[0].z + p[1].z + p[2].z) / 3};
  Vec grown[CornerCount];
  double nearest = std::numeric_limits<double>::infinity();
  double deepest = -nearest;
  for (int32_t c = 0; c < CornerCount; ++c) {
    const Vec world{centre.x + Growth * (p[c].x - centre.x), centre.y + Growth * (p[c].y - centre.y),
                    centre.z + Growth * (p[c].z - centre.z)};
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
  } else if (!(deepest < -BehindFactor * longestEdge)) {
    r.kind = Reach::Everywhere;  // crosses the eye's plane
  }
  if (r.kind == Reach::Indexed) r.hasBand = BandOf(f, normal, alpha0, box, r);
  if (r.kind == Reach::Everywhere) return r;
  if (r.kind == Reach::Indexed && !r.hasFootprint && !r.hasBand) r.kind = Reach::Nowhere;
  return r;
}

// The x range of the triangle within the rows from y0 to y1; false when it
// has none there.
bool SpanWithin(const ScreenPoint (&t)[CornerCount], double y0, double y1, double& left, double& right) {
  left = std::numeric_limits<double>::infinity();
  right = -left;
  for (int32_t c = 0; c < CornerCount; ++c) {
    const ScreenPoint& p = t[c];
    const ScreenPoint& q = t[(c + 1) % CornerCount];
    if ((p.y < y0 && q.y < y0) || (p.y > y1 && q.y > y1)) continue;
    double from = 0, to = 1;
    if (p.y != q.y) {
      const double s0 = (y0 - p.y) / (q.y - p.y);
      const double s1 = (y1 - p.y) / (q.y - p.y);
      from = std::max(0.0, std::min(s0, s1));
      to = std::min(1.0, std::max(s0, s1));
      if (from > to) continue;
    }
    for (double s : {from, to}) {
      const double x = p.x + s * (q.x - p.x);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return left <= right;
}

// ---- The screen index of the samples --------------------------------------------------

// The sample pixels sorted by row, then column.
class SampleRows {
public:
  explicit SampleRows(const std::vector<TSamplePixel>& pixels) {
    mOrder.resize(pixels.size());
    for (uint32_t i = 0; i < mOrder.size(); ++i) mOrder[i] = i;
    std::sort(mOrder.begin(), mOrder.end(), [&](uint32_t a, uint32_t b) {
      const TSamplePixel& p = pixels[a];
      const TSamplePixel& q = pixels[b];
      return p.y != q.y ? p.y < q.y : p.x < q.x;
    });
    mX.reserve(pixels.size());
    for (size_t k = 0; k < mOrder.size(); ++k) {
      const TSamplePixel& p = pixels[mOrder[k]];
      if (mRowY.empty() || mRowY.back() != p.y) {
        mRowY.push_back(p.y);
        mRowStart.push_back(k);
      }
      mX.push_back(p.x);
    }
    mRowStart.push_back(mOrder.size());
  }

  // Calls visit(sample) for each sample in the rows from y0 to y1 whose column
  // span(row y, left, right) accepts.
  template <class Span, class Visit>
  void ForEach(double y0, double y1, Span&& span, Visit&& visit) const {
    if (!(y0 <= y1)) return;
    const auto first = std::lower_bound(mRowY.begin(), mRowY.end(), Clamp(std::ceil(y0)));
    for (size_t row = first - mRowY.begin(); row < mRowY.size() && mRowY[row] <= y1; ++row) {
      double left = 0, right = 0;
      if (!span(mRowY[row], left, right)) continue;
      const auto begin = mX.begin() + static_cast<ptrdiff_t>(mRowStart[row]);
      const auto end = mX.begin() + static_cast<ptrdiff_t>(mRowStart[row + 1]);
      for (auto at = std::lower_bound(begin, end, Clamp(std::ceil(left))); at != end && *at <= right; ++at)
        visit(mOrder[static_cast<size_t>(at - mX.begin())]);
    }
  }

private:
  static int32_t Clamp(double v) {
    if (!(v > INT32_MIN)) return INT32_MIN;
    if (!(v < INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
  }

  std::vector<uint32_t> mOrder;
  std::vector<int32_t> mX;
  std::vector<int32_t> mRowY;
  std::vector<size_t> mRowStart;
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
  std::vector<uint32_t> start;
  std::vector<uint32_t> triangles;
};

SampleLists ListsOf(const std::vector<Hit>& hits, size_t sampleCount) {
  SampleLists lists;
  lists.start.assign(sampleCount + 1, 0);
  for (const Hit& h : hits) ++lists.start[h.sample + 1];
  for (size_t s = 0; s < sampleCount; ++s) lists.start[s + 1] += lists.start[s];
  std::vector<uint32_t> fill(lists.start.begin(), lists.start.end() - 1);
  std::vector<float> distances(hits.size());
  lists.triangles.resize(hits.size());
  for (const Hit& h : hits) {  // in triangle order, so each list starts in it
    const uint32_t at = fill[h.sample]++;
    lists.triangles[at] = h.triangle;
    distances[at] = h.distance;
  }
  for (size_t s = 0; s < sampleCount; ++s)
    for (uint32_t k = lists.start[s] + 1; k < lists.start[s + 1]; ++k) {
      const uint32_t triangle = lists.triangles[k];
      const float distance = distances[k];
      uint32_t at = k;
      for (; at > lists.start[s] && distances[at - 1] > distance; --at) {
        lists.triangles[at] = lists.triangles[at - 1];
        distances[at] = distances[at - 1];
      }
      lists.triangles[at] = triangle;
      distances[at] = distance;
    }
  return lists;
}

// The hits of every sample's ray, in triangle order; each hit triangle's
// PickDepth becomes its distance in the last sample that hit it.
std::vector<Hit> CastSamples(const std::vector<TTriangleQD*>& triangles,
                             const std::vector<TSamplePixel>& pixels, const TRayBasis& basis) {
  std::vector<TPickRay> rays(pixels.size());
  PixelBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (size_t s = 0; s < pixels.size(); ++s) {
    rays[s] = RayThrough(basis, pixels[s].x, pixels[s].y);
    box.left = std::min<double>(box.left, pixels[s].x);
    box.right = std::max<double>(box.right, pixels[s].x);
    box.top = std::min<double>(box.top, pixels[s].y);
    box.bottom = std::max<double>(box.bottom, pixels[s].y);
  }
  const SampleRows rows(pixels);
  const ViewFrame frame = CurrentFrame(basis);

  std::vector<Hit> hits;
  std::vector<uint32_t> seenBy(pixels.size(), UINT32_MAX);
  for (uint32_t i = 0; i < triangles.size(); ++i) {
    TTriangleQD& triangle = *triangles[i];
    int64_t lastSample = -1;
    float lastDistance = 0;
    const auto test = [&](uint32_t s) {
      if (seenBy[s] == i) return;
      seenBy[s] = i;
      float distance = 0;
      if (!RayHitDistance(rays[s], triangle, distance)) return;
      hits.push_back({s, i, distance});
      if (s > lastSample) {
        lastSample = s;
        lastDistance = distance;
      }
    };
    const Reach reach = ReachOf(frame, triangle, box);
    if (reach.kind == Reach::Everywhere) {
      for (uint32_t s = 0; s < pixels.size(); ++s) test(s);
    } else if (reach.kind == Reach::Indexed) {
      if (reach.hasFootprint) {
        const auto& t = reach.footprint;
        const double m = reach.margin;
        const double y0 = std::min({t[0].y, t[1].y, t[2].y}) - m;
        const double y1 = std::max({t[0].y, t[1].y, t[2].y}) + m;
        rows.ForEach(y0, y1, [&](int32_t y, double& left, double& right) {
          if (!SpanWithin(t, y - m, y + m, left, right)) return false;
          left -= m;
          right += m;
          return true;
        }, test);
      }
      if (reach.hasBand) {
        rows.ForEach(box.top, box.bottom, [&](int32_t y, double& left, double& right) {
          const double rest = reach.b * y + reach.c;
          if (reach.a == 0) {
            left = box.left;
            right = box.right;
            return std::fabs(rest) <= reach.halfWidth;
          }
          left = (-reach.halfWidth - rest) / reach.a;
          right = (reach.halfWidth - rest) / reach.a;
          if (left > right) std::swap(left, right);
          return true;
        }, test);
      }
    }
    if (lastSample >= 0) triangle.PickDepth = lastDistance;
  }
  return hits;
}

// ---- The choice of the next triangle -----------------------------------------------------

// Takes the triangles off the sample lists into DrawList: always the front
// triangle of the first list whose front nothing covers in any list, else the
// front of the last non-empty list (triangles that cover each other).
class Chooser {
public:
  Chooser(SampleLists& lists, size_t triangleCount)
      : mLists(lists), mFront(lists.start.begin(), lists.start.end() - 1), mCovered(triangleCount, 0),
        mRemoved(triangleCount, false), mMemberStart(triangleCount + 1, 0) {
    const size_t listCount = mFront.size();
    for (size_t s = 0; s < listCount; ++s)
      for (uint32_t k = lists.start[s]; k < lists.start[s + 1]; ++k) {
        ++mMemberStart[lists.triangles[k] + 1];
        if (k > lists.start[s]) ++mCovered[lists.triangles[k]];
      }
    for (size_t t = 0; t < triangleCount; ++t) mMemberStart[t + 1] += mMemberStart[t];
    mMembers.resize(lists.triangles.size());
    std::vector<uint32_t> fill(mMemberStart.begin(), mMemberStart.end() - 1);
    for (uint32_t s = 0; s < listCount; ++s)
      for (uint32_t k = lists.start[s]; k < lists.start[s + 1]; ++k) mMembers[fill[lists.triangles[k]]++] = s;
    for (uint32_t s = 0; s < listCount; ++s)
      if (!Empty(s) && mCovered[Front(s)] == 0) mFree.push(s);
    mLast = static_cast<int64_t>(listCount) - 1;
  }

  bool Listed(uint32_t triangle) const { return mMemberStart[triangle + 1] > mMemberStart[triangle]; }

  // The next triangle, or false when every list is empty.
  bool Next(uint32_t& triangle) {
    while (!mFree.empty() && (Empty(mFree.top()) || mCovered[Front(mFree.top())] != 0)) mFree.pop();
    if (!mFree.empty()) {
      triangle = Front(mFree.top());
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
    mRemoved[triangle] = true;
    for (uint32_t m = mMemberStart[triangle]; m < mMemberStart[triangle + 1]; ++m) {
      const uint32_t s = mMembers[m];
      if (Empty(s) || Front(s) != triangle) continue;
      while (!Empty(s) && mRemoved[Front(s)]) ++mFront[s];
      if (Empty(s)) continue;
      const uint32_t next = Front(s);
      if (--mCovered[next] == 0)
        for (uint32_t n = mMemberStart[next]; n < mMemberStart[next + 1]; ++n)
          if (!Empty(mMembers[n]) && Front(mMembers[n]) == next) mFree.push(mMembers[n]);
    }
  }

  SampleLists& mLists;
  std::vector<uint32_t> mFront;  // per list: where its first triangle not yet taken stands
  std::vector<int32_t> mCovered;  // per triangle: the lists in which something stands before it
  std::vector<bool> mRemoved;
  std::vector<uint32_t> mMemberStart;  // per triangle: its lists, in mMembers
  std::vector<uint32_t> mMembers;
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> mFree;
  int64_t mLast = -1;
};

// ---- The triangles no sample sees ------------------------------------------------------

void InsertMissedOneByOne(const std::vector<TTriangleQD*>& missed) {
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
void InsertMissed(const std::vector<TTriangleQD*>& missed) {
  if (missed.empty()) return;
  std::vector<float> runningMax(DrawList.size());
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
  std::vector<Placed> placed;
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
  DrawList.clear();
  std::vector<TTriangleQD*> triangles;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next)
    if (t->HasAllPoints()) triangles.push_back(t);
  if (triangles.empty()) return;

  std::vector<TSamplePixel> pixels(triangles.size() * DrawOrderSampleCount);
  for (size_t i = 0; i < triangles.size(); ++i)
    DrawOrderSamplePixels(*triangles[i], &pixels[i * DrawOrderSampleCount]);
  const TRayBasis basis = CurrentRayBasis();
  SampleLists lists = ListsOf(CastSamples(triangles, pixels, basis), pixels.size());

  Chooser chooser(lists, triangles.size());
  DrawList.reserve(triangles.size());
  for (uint32_t next = 0; chooser.Next(next);) DrawList.push_back(triangles[next]);

  // Thin slivers can slip between all seven samples; they are drawn all the same.
  std::vector<TTriangleQD*> missed;
  for (uint32_t i = 0; i < triangles.size(); ++i)
    if (!chooser.Listed(i) && DrawOrderShowsOnScreen(*triangles[i])) missed.push_back(triangles[i]);
  InsertMissed(missed);
}
