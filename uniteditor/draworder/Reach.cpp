// The reach of a triangle: its footprint and band from the slant of its
// plane, or its region from the ray test's own inequalities.
#include "uniteditor/draworder/Reach.h"

#include <algorithm>

#include "uniteditor/draworder/SampleIndex.h"

namespace draworder {

namespace {

// The longest (x kx, y ky, 1) of a sample pixel beyond which a region is cut
// in the four quarters of the screen: below it, the one loose cut of each
// inequality reaches little farther, and costs a quarter of the work.
constexpr double QuarteredRayLength = 2;

// The half-plane a x + b y + c >= 0 of the screen.
struct Line {
  double a = 0, b = 0, c = 0;
};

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

// Where the ray test can accept a ray although the triangle has no area to
// speak of (a corner point used twice, three points on a line) or crosses the
// eye's plane: there the analysis by the plane's slant or by the projected
// corners fails, but the test's own inequalities still hold. With the
// test's Single values E1, E2 and S of one corner order (S from its first
// corner to the eye) and the ray's direction D, the test computes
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
// orders' parts (in each quarter of the screen, when the sample pixels
// spread far); Everywhere when a value is out of range, or when the loose
// cuts of an order keep every sample pixel.
// Out of line: few triangles need it, and ReachOf runs for every one.
__attribute__((noinline)) Reach RegionReach(const ViewFrame& f, const TVector3& eye, const Corners& corners,
                                           const PixelBox& box, RayDeviation& deviation) {
  Reach r;  // Everywhere
  const SamplePixels& pixels = deviation.Pixels();
  const double reachX = std::max(std::fabs(box.left - f.centreX), std::fabs(box.right - f.centreX));
  const double reachY = std::max(std::fabs(box.top - f.centreY), std::fabs(box.bottom - f.centreY));
  // The longest (x kx, y ky, 1) of a sample pixel, with room for the frame's axes.
  const double longestRay = std::hypot(f.kx * reachX, f.ky * reachY, 1.0) * (1 + 1e-6);
  // The pixels whose directions D of unit length may have D . n >= bound,
  // that is V . n >= bound |V| for V = (x kx, y ky, 1) in the view's axes
  // (the exact direction through the pixel, the rays' own deviation taken
  // off the bound). For a bound above 0, |V| >= 1 gives V . n >= bound. For
  // one below, the longest V of a pixel gives one half-plane, loose when the
  // pixels spread far from the centre: the region would then grow with the
  // farthest of them. There |V| <= 1 + |x kx| + |y ky| gives a half-plane in
  // each quarter of the screen about its centre instead, close to the cone
  // however far the pixels spread. Room for the frame's axes in all.
  const bool quarters = longestRay > QuarteredRayLength;
  const auto least = [&](const Vec& n, double bound) { return bound - deviation.Get() * Norm(n); };
  // The loose cut: false when a value is out of range.
  const auto looseCut = [&](const Vec& n, double bound, Line& line) {
    const double exact = least(n, bound);
    line.a = f.kx * Dot(n, f.right);
    line.b = f.ky * Dot(n, f.down);
    line.c = Dot(n, f.forward) - line.a * f.centreX - line.b * f.centreY -
             (exact > 0 ? exact * (1 - 1e-6) : exact * longestRay);
    return Finite(line.a) && Finite(line.b) && Finite(line.c);
  };
  // The cut within the quarter of the screen where sx (x - centreX) >= 0 and
  // sy (y - centreY) >= 0.
  const auto quarterCut = [&](ScreenPolygon& region, const Vec& n, double bound, double sx, double sy) {
    const double exact = least(n, bound);
    const double slack = exact > 0 ? 0 : -exact * (1 + 1e-6);
    const double a = f.kx * (Dot(n, f.right) + slack * sx);
    const double b = f.ky * (Dot(n, f.down) + slack * sy);
    const double c = Dot(n, f.forward) + slack - a * f.centreX - b * f.centreY -
                     (exact > 0 ? exact * (1 - 1e-6) : 0);
    if (!Finite(a) || !Finite(b) || !Finite(c)) return false;
    region.Cut(a, b, c);
    return true;
  };
  const auto add = [&r](ScreenPolygon& region) {
    if (region.Empty()) return;
    if (r.region) region.Join(*r.region);
    r.region = region;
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
    const Vec normals[] = {det, u, v, w};
    const double bounds[] = {leastDet, -uError, -vError, -wError};
    Line loose[4];
    bool all = true;
    for (int32_t k = 0; k < 4; ++k) {
      if (!looseCut(normals[k], bounds[k], loose[k])) return r;
      all = all && pixels.AllWithin(loose[k].a, loose[k].b, loose[k].c);
    }
    // Every pixel (a corner on the eye, whose rounding can let rays through
    // anywhere): tested everywhere, without a walk through the region.
    if (all) return r;
    if (!quarters) {
      ScreenPolygon region(box);
      for (const Line& line : loose) region.Cut(line.a, line.b, line.c);
      add(region);
      continue;
    }
    for (const double sx : {-1.0, 1.0})
      for (const double sy : {-1.0, 1.0}) {
        ScreenPolygon region(box);
        region.Cut(sx, 0, -sx * f.centreX);
        region.Cut(0, sy, -sy * f.centreY);
        for (int32_t k = 0; k < 4; ++k)
          if (!quarterCut(region, normals[k], bounds[k], sx, sy)) return r;
        add(region);
      }
  }
  r.kind = !r.region ? Reach::Nowhere : r.region->Lost() ? Reach::Everywhere : Reach::Region;
  return r;
}

}  // namespace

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

double RayDeviation::Get() {
  if (mMost < 0) {
    mMost = 0;
    for (uint32_t k = 0; k < mPixels.Count(); ++k) {
      if (!Finite(mDirections[k])) continue;  // a ray no test accepts (CastSamples)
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

}  // namespace draworder
