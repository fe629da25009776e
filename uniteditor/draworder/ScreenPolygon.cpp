/*
 * Clips and merges small convex polygons in screen pixels and reads their extent row by row. Cut
 * clips the polygon against one line, keeping the side where the line's value is zero or more.
 * Join replaces it with the monotone-chain hull of both corner sets. Keep writes every result
 * back, cutting the count to MaxCorners and setting the lasting Lost flag. PolygonRows splits a
 * polygon at its top and bottom corners into two chains, which its ForEach walks edge by edge.
 */
#include "uniteditor/draworder/ScreenPolygon.h"

#include <limits>

namespace draworder {

// The corners go round the box: left-top, right-top, right-bottom, left-bottom.
ScreenPolygon::ScreenPolygon(const PixelBox& box)
    : mCorners{{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}},
      mCount(4) {}

// Each edge p to q keeps p when p's value is zero or more, and adds the crossing point when the
// signs differ. For example, vp = 2 and vq = -6 give f = 0.25, a quarter of the way from p to q.
void ScreenPolygon::Cut(double a, double b, double c) {
  ScreenPoint kept[2 * MaxCorners];  // each corner keeps itself and adds at most one
  int32_t count = 0;
  for (int32_t k = 0; k < mCount; ++k) {
    const ScreenPoint& p = mCorners[k];
    const ScreenPoint& q = mCorners[(k + 1) % mCount];
    const double vp = a * p.x + b * p.y + c;
    const double vq = a * q.x + b * q.y + c;
    if (vp >= 0) kept[count++] = p;
    if ((vp >= 0) != (vq >= 0)) {
      const double f = vp / (vp - vq);
      kept[count++] = {p.x + f * (q.x - p.x), p.y + f * (q.y - p.y)};
    }
  }
  // More than MaxCorners corners can come only from rounding; Keep then flags Lost.
  Keep(kept, count);
}

// Both corner sets are pooled and sorted by x, then y, as SortedPointsHull needs. Two points or
// fewer are copied as they are, because the hull needs at least 3.
void ScreenPolygon::Join(const ScreenPolygon& other) {
  ScreenPoint all[2 * MaxCorners];
  std::copy(mCorners, mCorners + mCount, all);
  std::copy(other.mCorners, other.mCorners + other.mCount, all + mCount);
  const int32_t count = mCount + other.mCount;
  mLost = mLost || other.mLost;
  if (count <= 2) {
    Keep(all, count);
    return;
  }
  std::sort(all, all + count,
            [](const ScreenPoint& p, const ScreenPoint& q) { return p.x != q.x ? p.x < q.x : p.y < q.y; });
  // The hull needs room for count + 1 points: up to 33.
  ScreenPoint hull[2 * MaxCorners + 1];
  Keep(hull, static_cast<int32_t>(SortedPointsHull(all, static_cast<size_t>(count), hull)));
}

bool ScreenPolygon::Within(double y0, double y1, double& left, double& right) const {
  left = std::numeric_limits<double>::infinity();
  right = -left;
  for (int32_t k = 0; k < mCount; ++k) {
    const ScreenPoint& p = mCorners[k];
    const ScreenPoint& q = mCorners[(k + 1) % mCount];
    const double from = std::max(y0, std::min(p.y, q.y));
    const double to = std::min(y1, std::max(p.y, q.y));
    if (from > to) continue;
    for (double y : {from, to}) {
      const double x = p.y != q.y ? p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y)
                                  : (y == from ? std::min(p.x, q.x) : std::max(p.x, q.x));
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return left <= right;
}

// Pass 0 goes forward and pass 1 backward, each dropping points that make no strict left turn, so
// points on a line are left out. chainStart stops the second chain from popping the first one's
// points. The decrement after each pass removes the point that is repeated as the next chain's
// start, and at the end the first point.
size_t SortedPointsHull(const ScreenPoint* points, size_t count, ScreenPoint* hull) {
  const auto turnsLeft = [](const ScreenPoint& o, const ScreenPoint& a, const ScreenPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x) > 0;
  };
  size_t size = 0;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const size_t chainStart = size;
    for (size_t k = 0; k < count; ++k) {
      const ScreenPoint& p = points[pass == 0 ? k : count - 1 - k];
      while (size >= chainStart + 2 && !turnsLeft(hull[size - 2], hull[size - 1], p)) --size;
      hull[size++] = p;
    }
    --size;  // each chain's last point starts the other
  }
  return size;
}

// Reads corner 0 at once, so an empty polygon gives a box of the stale corner.
PixelBox ScreenPolygon::Box() const {
  PixelBox box{mCorners[0].x, mCorners[0].y, mCorners[0].x, mCorners[0].y};
  for (int32_t k = 1; k < mCount; ++k) {
    box.left = std::min(box.left, mCorners[k].x);
    box.right = std::max(box.right, mCorners[k].x);
    box.top = std::min(box.top, mCorners[k].y);
    box.bottom = std::max(box.bottom, mCorners[k].y);
  }
  return box;
}

void ScreenPolygon::Keep(const ScreenPoint* corners, int32_t count) {
  mLost = mLost || count > MaxCorners;
  mCount = std::min(count, MaxCorners);
  std::copy(corners, corners + mCount, mCorners);
}

// Finds the topmost and the bottommost corner, taking the lower index on ties. From the top it
// walks forward, then backward, to the bottom; the wrap (k + step + n) % n and the stop at n
// corners bound each chain.
PolygonRows::PolygonRows(const ScreenPolygon& polygon) {
  const int32_t n = polygon.Count();
  int32_t top = 0, bottom = 0;
  for (int32_t k = 1; k < n; ++k) {
    if (polygon.Corner(k).y < polygon.Corner(top).y) top = k;
    if (polygon.Corner(k).y > polygon.Corner(bottom).y) bottom = k;
  }
  for (int32_t step : {1, -1}) {
    Chain& chain = mChains[step > 0 ? 0 : 1];
    for (int32_t k = top;; k = (k + step + n) % n) {
      chain.corners[chain.count++] = polygon.Corner(k);
      if (k == bottom || chain.count == n) break;
    }
  }
  // Each Level starts at its corner's x range and widens over every corner on the same row, so a
  // level top or bottom edge gives its whole width in ForEach.
  mTop = {polygon.Corner(top).y, polygon.Corner(top).x, polygon.Corner(top).x};
  mBottom = {polygon.Corner(bottom).y, polygon.Corner(bottom).x, polygon.Corner(bottom).x};
  for (int32_t k = 0; k < n; ++k)
    for (Level* level : {&mTop, &mBottom})
      if (polygon.Corner(k).y == level->y) {
        level->left = std::min(level->left, polygon.Corner(k).x);
        level->right = std::max(level->right, polygon.Corner(k).x);
      }
}

}  // namespace draworder
