// The casting of the samples and their lists.
#include "uniteditor/draworder/Cast.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "uniteditor/draworder/Reach.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace draworder {

namespace {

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

}  // namespace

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

// Samples on one pixel share one ray and one test.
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

}  // namespace draworder
