// The casting of the samples and their lists.
#include "uniteditor/draworder/Cast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "uniteditor/draworder/EyeRayTest.h"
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

// The directions of the rays, a component an array, for the rays tested four at a time.
struct Directions {
  Array<float> x{Kept()}, y{Kept()}, z{Kept()};

  // The rays of the pixels numbered from first on.
  void Load(size_t first, Lanes& dx, Lanes& dy, Lanes& dz) const {
    std::memcpy(&dx, &x[first], sizeof dx);
    std::memcpy(&dy, &y[first], sizeof dy);
    std::memcpy(&dz, &z[first], sizeof dz);
  }
  // The rays of the pixels pixel[0] to pixel[LaneCount - 1].
  void Load(const uint32_t* pixel, Lanes& dx, Lanes& dy, Lanes& dz) const {
    for (int32_t l = 0; l < LaneCount; ++l) {
      dx[l] = x[pixel[l]];
      dy[l] = y[pixel[l]];
      dz[l] = z[pixel[l]];
    }
  }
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
                    Array<uint32_t>& found, Array<uint64_t>& marked) {
  found.clear();
  const auto visit = [&](uint32_t pixel) { found.push_back(pixel); };
  const PixelBox inside = region.Box();
  // Room for the rounding of the region's corners and edges.
  const double room = RegionRoom * (1 + 2 * std::max({std::fabs(inside.left), std::fabs(inside.right),
                                                      std::fabs(inside.top), std::fabs(inside.bottom)}));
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
  // The rows of the bits from the bits, and any few pixels outside them one
  // by one; where they are not few, the strips.
  const bool inBits = bits.Covers(inside.left, inside.top, inside.right, inside.bottom);
  if (inBits || (bits.Usable() && bits.Outside().size() <= pixels.Count() / 8)) {
    PolygonRows(region).ForEach(
        [&](int64_t y, double left, double right) {
          if (HoldsColumn(left - room, right + room)) bits.ForEachInRow(y, left - room, right + room, visit);
        },
        bits.Top(), bits.Bottom());
    if (inBits) return;
    for (const uint32_t pixel : bits.Outside()) {
      const TSamplePixel p = pixels.Pixel(pixel);
      if (p.x >= inside.left - room && p.x <= inside.right + room && p.y >= inside.top - room &&
          p.y <= inside.bottom + room && accept(p.x, p.y))
        visit(pixel);
    }
    return;
  }
  // A convex region holds whole, in every row from one to another, the x
  // range that both hold.
  const auto inner = [&](double from, double to, double& left, double& right) {
    double fromLeft = 0, fromRight = 0, toLeft = 0, toRight = 0;
    if (!region.Within(from, from, fromLeft, fromRight) || !region.Within(to, to, toLeft, toRight)) return false;
    left = std::max(fromLeft, toLeft);
    right = std::min(fromRight, toRight);
    return left <= right;
  };
  pixels.ForEach(inside.top, inside.bottom, span, inner, accept, visit);
  // In the order of their numbers, so that their rays are read in the
  // order they lie in memory.
  if (found.size() > 1024) {
    marked.assign(pixels.Count() / 64 + 1, 0);
    for (const uint32_t pixel : found) marked[pixel / 64] |= uint64_t{1} << (pixel % 64);
    found.clear();
    for (size_t w = 0; w < marked.size(); ++w)
      for (uint64_t bits = marked[w]; bits; bits &= bits - 1)
        found.push_back(static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
  }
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
  bool anyRay = false;
  for (uint32_t k = 0; k < pixels.Count(); ++k) {
    const TSamplePixel p = pixels.Pixel(k);
    directions[k] = RayThrough(basis, p.x, p.y).Direction;
    anyRay = anyRay || Finite(directions[k]);
    box.left = std::min<double>(box.left, p.x);
    box.right = std::max<double>(box.right, p.x);
    box.top = std::min<double>(box.top, p.y);
    box.bottom = std::max<double>(box.bottom, p.y);
  }
  // A ray whose direction is not finite meets nothing: its determinant comes
  // out no number, or an infinite one that leaves no positive distance. So it
  // is when the near plane lies on the eye (the eye 500 from At), where the
  // projection has no inverse and no ray through a pixel has a direction.
  if (!anyRay) return NewArray<Hit>();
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
  Array<uint64_t> marked = NewArray<uint64_t>();
  Directions inLanes;  // made when first needed
  for (uint32_t i = 0; i < triangles.size(); ++i) {
    const Corners& triangle = corners[i];
    const EyeRayTest ray(eye, triangle);
    const Reach reach = ReachOf(frame, eye, triangle, box, deviation);
    // One walk over the pixels meets each at most once: only a footprint
    // and a band together can meet one twice.
    const bool twoWalks = reach.hasFootprint && reach.hasBand;
    int64_t lastSample = -1;
    float lastDistance = 0;
    const auto record = [&](uint32_t pixel, float distance) __attribute__((always_inline)) {
      for (const uint32_t* s = pixels.SamplesBegin(pixel); s != pixels.SamplesEnd(pixel); ++s) {
        hits.push_back({*s, i, distance});
        if (*s > lastSample) {
          lastSample = *s;
          lastDistance = distance;
        }
      }
    };
    const auto test = [&](uint32_t pixel) __attribute__((always_inline)) {
      if (twoWalks) {
        if (seenBy[pixel] == i) return;
        seenBy[pixel] = i;
      }
      float distance = 0;
      if (ray.Hit(directions[pixel], distance)) record(pixel, distance);
    };
    if (reach.kind == Reach::Everywhere || reach.kind == Reach::Region) {
      // Many rays each (a region is large or there is none): four at a time.
      if (inLanes.x.empty()) {
        for (Array<float>* component : {&inLanes.x, &inLanes.y, &inLanes.z}) component->resize(pixels.Count());
        for (size_t k = 0; k < pixels.Count(); ++k) {
          inLanes.x[k] = directions[k].x;
          inLanes.y[k] = directions[k].y;
          inLanes.z[k] = directions[k].z;
        }
      }
      const bool everywhere = reach.kind == Reach::Everywhere;
      if (!everywhere) PixelsInRegion(*reach.region, bits, pixels, inRegion, marked);
      const size_t count = everywhere ? pixels.Count() : inRegion.size();
      const auto pixel = [&](size_t k) { return everywhere ? static_cast<uint32_t>(k) : inRegion[k]; };
      size_t k = 0;
      for (; k + LaneCount <= count; k += LaneCount) {
        Lanes dx, dy, dz, distance;
        LaneMasks hit;
        if (everywhere)
          inLanes.Load(k, dx, dy, dz);
        else
          inLanes.Load(&inRegion[k], dx, dy, dz);
        ray.Hits(dx, dy, dz, hit, distance);
        for (uint32_t lanes = LaneBits(hit); lanes; lanes &= lanes - 1) {
          const int32_t l = std::countr_zero(lanes);
          record(pixel(k + static_cast<size_t>(l)), distance[l]);
        }
      }
      for (; k < count; ++k) test(pixel(k));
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
