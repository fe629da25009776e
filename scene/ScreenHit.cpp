/*
 * Tests a pixel against one projected segment using only the screen x and y of its ends; depth
 * plays no part.
 */
#include "scene/ScreenHit.h"

#include <cmath>

namespace {

constexpr double HitDistance = 3.0;  // pixels

}  // namespace

bool ScreenSegmentHit(double px, double py, const TVector3& s, const TVector3& e) {
  const float ax = static_cast<float>(px - s.x);
  const float ay = static_cast<float>(py - s.y);
  const float dx = e.x - s.x;
  const float dy = e.y - s.y;
  const float lengthSquared = dx * dx + dy * dy;
  if (!(lengthSquared > 0.0f)) return false;  // ends coincide on the screen
  // t is the pixel's projection as a fraction of the segment, and h below is its signed distance
  // from the segment's line. For s (0, 0), e (10, 0) and pixel (5, 2): t = 0.5, h = 10 * -20 / 100
  // = -2, so it is a hit.
  const double t = (static_cast<double>(ax) * dx + static_cast<double>(ay) * dy) / lengthSquared;
  if (t < 0.0 || t > 1.0) return false;
  const double h = std::sqrt(static_cast<double>(lengthSquared)) *
                   ((static_cast<double>(ax) * dy - static_cast<double>(ay) * dx) / lengthSquared);
  return std::fabs(h) < HitDistance;
}
