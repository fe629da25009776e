#pragma once
// The small pieces of geometry every part of the draw order works with, inline
// here because the walks over the sample pixels and the ray test run them in
// their innermost loops: Single vectors as the ray test has them, vectors in
// double precision for the bounds, and the camera as the rays see it.
#include <cmath>
#include <cstdint>

#include "scene/VOper.h"
#include "uniteditor/draworder/ScreenPolygon.h"

namespace draworder {

constexpr int32_t CornerCount = 3;

// A triangle's corner positions, gathered once for the whole build.
struct Corners {
  TVector3 pos[CornerCount];
};

inline TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVector3 Add(const TVector3& a, const TVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVector3 Scale(const TVector3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }

// ---- Geometry in double precision -----------------------------------------------------

struct Vec {
  double x = 0, y = 0, z = 0;
};
inline Vec ToVec(const TVector3& v) { return {v.x, v.y, v.z}; }
inline Vec Minus(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }
inline bool Finite(double v) { return std::isfinite(v); }
inline bool Finite(const TVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

constexpr double SingleEpsilon = 0x1p-24;
constexpr float LeastDeterminant = 0.0001f;  // RayTriangle's: a smaller one misses

// The camera as the rays see it, in double precision: the eye the rays start
// at, the view axes, and how a pixel's offset from the centre turns into a
// view direction (x kx, y ky, 1).
struct ViewFrame {
  Vec eye, right, down, forward;
  double kx = 0, ky = 0, centreX = 0, centreY = 0;
};

inline Vec InView(const ViewFrame& f, const Vec& world) {
  const Vec d = Minus(world, f.eye);
  return {Dot(d, f.right), Dot(d, f.down), Dot(d, f.forward)};
}

inline ScreenPoint OnScreen(const ViewFrame& f, const Vec& view) {
  return {view.x / (view.z * f.kx) + f.centreX, view.y / (view.z * f.ky) + f.centreY};
}

}  // namespace draworder
