#pragma once
// The ray test of the draw order's casting: RayHitDistance for the rays of
// one build, which all start at the eye, ray by ray or four rays at once.
// Every value comes from the same Single operations in the same order as in
// RayTriangle, so that each ray gets RayHitDistance's answer and distance,
// bit for bit, provided the compiler fuses no multiply and add in either.
// Inline: the walks over the sample pixels run it for every pixel they meet.
#include <cmath>
#include <cstdint>

#include "scene/VOper.h"
#include "uniteditor/draworder/Geometry.h"

namespace draworder {

// Four Singles, or their masks (all bits set where true), side by side: the
// ray test for four rays at once, lane by lane the same operations.
using Lanes = float __attribute__((vector_size(16)));
using LaneMasks = int32_t __attribute__((vector_size(16)));
using WideLanes = double __attribute__((vector_size(32)));
constexpr int32_t LaneCount = 4;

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

  // Hit for four rays without a branch, where most rays are tested and
  // whether a ray hits is as good as random (a corner on the eye): hit set
  // in the lanes of the rays Hit takes, t their distances.
  __attribute__((always_inline)) void Hits(const Lanes& dx, const Lanes& dy, const Lanes& dz, LaneMasks& hit,
                                           Lanes& t) const {
    Lanes t0, t1;
    const LaneMasks first = mOrders[0].Hits(dx, dy, dz, t0);
    const LaneMasks second = mOrders[1].Hits(dx, dy, dz, t1);
    // The second order is tried only where the first returned false.
    t = reinterpret_cast<Lanes>((reinterpret_cast<LaneMasks>(t0) & first) | (reinterpret_cast<LaneMasks>(t1) & ~first));
    hit = (first | second) & (t > 0.0f);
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

    // Hit in four lanes: the lanes where it returns true, with their t.
    __attribute__((always_inline)) LaneMasks Hits(const Lanes& dx, const Lanes& dy, const Lanes& dz,
                                                  Lanes& t) const {
      const Lanes px = dy * mE2.z - dz * mE2.y;
      const Lanes py = dz * mE2.x - dx * mE2.z;
      const Lanes pz = dx * mE2.y - dy * mE2.x;
      const Lanes det = mE1.x * px + mE1.y * py + mE1.z * pz;
      const Lanes u = mS.x * px + mS.y * py + mS.z * pz;
      const Lanes v = dx * mQ.x + dy * mQ.y + dz * mQ.z;
      const WideLanes inverse = 1.0 / __builtin_convertvector(det, WideLanes);
      t = mDistanceTimesDet * __builtin_convertvector(inverse, Lanes);
      // No number fails no comparison, as in Hit; t - t is 0 just where t is finite.
      return ~(det < LeastDeterminant) & ~(u < 0.0f) & ~(u > det) & ~(v < 0.0f) & ~(u + v > det) &
             (t - t == 0.0f);
    }

  private:
    TVector3 mE1, mE2, mS, mQ;
    float mDistanceTimesDet = 0;
  };

  CornerOrder mOrders[2];  // corners 1, 0, 2, then 0, 1, 2
};

// The lanes set in hit, one bit each.
inline uint32_t LaneBits(const LaneMasks& hit) {
  uint32_t bits = 0;
  for (int32_t l = 0; l < LaneCount; ++l) bits |= static_cast<uint32_t>(hit[l] & 1) << l;
  return bits;
}

}  // namespace draworder
