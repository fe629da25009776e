#include "library/aMyFunction.h"

#include <cmath>

namespace {

// The program's pi, and its quotients folded in 80-bit extended precision (long
// double): each conversion below multiplies in that precision and rounds once.
constexpr long double kPi = 3.1415926L;
constexpr long double kRadToDeg = 180.0L / kPi;
constexpr long double kDegToRad = kPi / 180.0L;
constexpr float kFullTurn = 360.0f;

// The exact remainder in [0, 360) of a value too large for single steps.
float foldByRemainder(float x) {
  float r = std::fmod(x, kFullTurn);
  if (r < 0) r += kFullTurn;
  return r;
}

}  // namespace

double RadToDeg360(double x) {
  double d = static_cast<double>(static_cast<long double>(x) * kRadToDeg);
  if (d < 0) d += 360.0;
  return d;
}

double DegToRad180(double x) {
  if (x > 180.0) x -= 360.0;
  return static_cast<double>(static_cast<long double>(x) * kDegToRad);
}

double AngleDiff(double a, double b) {
  double d = b - a;
  if (a < 180.0) {
    if (d > 180.0) d -= 360.0;
  } else if (d < -180.0) {
    d += 360.0;
  }
  return d;
}

float Angle360(float x) {
  while (x >= kFullTurn) {
    float next = x - kFullTurn;
    if (next == x) return foldByRemainder(x);
    x = next;
  }
  while (x < 0) {
    float next = x + kFullTurn;
    if (next == x) return foldByRemainder(x);
    x = next;
  }
  return x;
}
