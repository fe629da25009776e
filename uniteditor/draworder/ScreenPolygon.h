#pragma once
// Convex polygons of the screen for the fast draw order (the regions of
// Reach.h): the part of a box that some straight lines leave, their hull, and
// their whole pixel rows. Coordinates are pixels in double precision, y
// downwards. No value here is checked: the caller gives finite ones.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace draworder {

struct ScreenPoint {
  double x = 0, y = 0;
};

// A box of pixel positions, its edges included.
struct PixelBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// A convex polygon given by its corners in order round it; empty when no
// corner is left.
class ScreenPolygon {
public:
  static constexpr int32_t MaxCorners = 16;

  ScreenPolygon() = default;
  explicit ScreenPolygon(const PixelBox& box);

  bool Empty() const { return mCount == 0; }
  int32_t Count() const { return mCount; }
  const ScreenPoint& Corner(int32_t k) const { return mCorners[k]; }
  // Did a cut or a join leave more corners than it can hold (only rounding
  // can make so many)? Its corners then mean nothing.
  bool Lost() const { return mLost; }

  // Keeps the part where a x + b y + c >= 0.
  void Cut(double a, double b, double c);
  // Becomes the convex hull of itself and other.
  void Join(const ScreenPolygon& other);
  // The x range of the polygon within the rows from y0 to y1; false when
  // there is none.
  bool Within(double y0, double y1, double& left, double& right) const;
  // Its bounding box; the polygon must not be empty.
  PixelBox Box() const;

private:
  void Keep(const ScreenPoint* corners, int32_t count);

  ScreenPoint mCorners[MaxCorners];
  int32_t mCount = 0;
  bool mLost = false;
};

// The convex hull of count points (at least 3), sorted by one coordinate and
// then by the other (Andrew's monotone chain): its corners in order round it,
// along one chain, then back along the other, into hull, which has room for
// count + 1. Returns how many corners it has.
size_t SortedPointsHull(const ScreenPoint* points, size_t count, ScreenPoint* hull);

// A convex polygon's whole rows, from top to bottom, each with its x range:
// its two chains from the top corner to the bottom one are followed edge by
// edge, so that a row costs a step along each, however many rows there are.
class PolygonRows {
public:
  // The polygon must not be empty.
  explicit PolygonRows(const ScreenPolygon& polygon);

  // Calls row(y, left, right) for every whole row y from first to last that
  // the polygon meets, with the polygon's x range in it (as rounding gives
  // it).
  template <class Row>
  void ForEach(Row&& row, int64_t first = INT64_MIN, int64_t last = INT64_MAX) const;

private:
  struct Chain {
    ScreenPoint corners[ScreenPolygon::MaxCorners + 1];
    int32_t count = 0;
  };
  // A level edge at the top or the bottom: its row and x range.
  struct Level {
    double y = 0, left = 0, right = 0;
  };
  Chain mChains[2];
  Level mTop, mBottom;
};

template <class Row>
void PolygonRows::ForEach(Row&& row, int64_t firstRow, int64_t lastRow) const {
  const Chain& a = mChains[0];
  const Chain& b = mChains[1];
  int32_t edgeA = 0, edgeB = 0;  // from corners[edge] to corners[edge + 1]
  const int64_t last = std::min(lastRow, static_cast<int64_t>(std::floor(mBottom.y)));
  for (int64_t y = std::max(firstRow, static_cast<int64_t>(std::ceil(mTop.y))); y <= last;) {
    const auto first = static_cast<double>(y);
    while (edgeA + 2 < a.count && a.corners[edgeA + 1].y < first) ++edgeA;
    while (edgeB + 2 < b.count && b.corners[edgeB + 1].y < first) ++edgeB;
    const ScreenPoint& a0 = a.corners[edgeA];
    const ScreenPoint& a1 = a.corners[std::min(edgeA + 1, a.count - 1)];
    const ScreenPoint& b0 = b.corners[edgeB];
    const ScreenPoint& b1 = b.corners[std::min(edgeB + 1, b.count - 1)];
    const double slopeA = a1.y > a0.y ? (a1.x - a0.x) / (a1.y - a0.y) : 0;
    const double slopeB = b1.y > b0.y ? (b1.x - b0.x) / (b1.y - b0.y) : 0;
    // The rows both edges hold, at least this one.
    const int64_t end = std::max(y, std::min(last, static_cast<int64_t>(std::floor(std::min(a1.y, b1.y)))));
    for (; y <= end; ++y) {
      const auto at = static_cast<double>(y);
      const double xa = a0.x + (at - a0.y) * slopeA;
      const double xb = b0.x + (at - b0.y) * slopeB;
      double left = std::min(xa, xb), right = std::max(xa, xb);
      for (const Level* level : {&mTop, &mBottom})
        if (at == level->y) {
          left = std::min(left, level->left);
          right = std::max(right, level->right);
        }
      row(y, left, right);
    }
  }
}

}  // namespace draworder
