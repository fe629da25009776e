#pragma once
// The reach of a triangle: the part of the screen where the ray test (in
// Singles, RayTriangle's) can accept a ray through a sample pixel, so that the
// triangle is tested only against the samples there and the lists come out
// exactly as testing every ray gives them. It is found in double precision
// with room for every rounding the test can make:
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
//   is tested everywhere, and so it is where the region holds every sample
//   pixel (a corner on the eye, whose rounding lets rays through at random
//   all over the screen), without a walk through the region.
//
// The footprint's tests (FootprintTest, TriangleSpans) run for every pixel a
// walk meets, so they stand here whole, to be inlined into the walks.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

#include "uniteditor/draworder/Geometry.h"
#include "uniteditor/draworder/KeptMemory.h"
#include "uniteditor/draworder/ScreenPolygon.h"

namespace draworder {

constexpr double WeightErrorFactor = 16;  // bounds the rounding of the test's weights, with room
constexpr double WeightSlack = 0.1;       // weights off by more than this need the band
// Around footprints and bands: the rays' own rounding (about 0.002 pixels at
// the edge of the view), with room.
constexpr double PixelMargin = 0.25;
constexpr double RelativePixelMargin = 1e-5;
// Around a region's edges: their rounding in double precision, with room.
constexpr double RegionRoom = 1e-9;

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

class SamplePixels;

// How far, at most, the directions of the build's rays (Singles of unit
// length) lie from the frame's exact directions through their pixels, worked
// out over all the sample pixels when first asked for. It holds the pixels
// for the few triangles that need them, so that ReachOf, called for every
// triangle, takes no argument more.
class RayDeviation {
public:
  RayDeviation(const ViewFrame& f, const SamplePixels& pixels, const Array<TVector3>& directions)
      : mFrame(f), mPixels(pixels), mDirections(directions) {}

  double Get();
  const SamplePixels& Pixels() const { return mPixels; }

private:
  const ViewFrame& mFrame;
  const SamplePixels& mPixels;
  const Array<TVector3>& mDirections;
  double mMost = -1;
};

// The reach of the triangle with these corners, seen by rays from eye in
// frame f through the sample pixels of deviation, which lie within box;
// deviation is asked only for the few triangles that need a region.
Reach ReachOf(const ViewFrame& f, const TVector3& eye, const Corners& corners, const PixelBox& box,
              RayDeviation& deviation);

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

}  // namespace draworder
