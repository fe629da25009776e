/*
 * Holds the editor's shared state: the Direct3D handles, the paths and grid settings, the view
 * toggles, and the camera parameters and matrices. It also provides the sphere geometry that
 * everything else builds on. Positions on the world sphere are an azimuth and a polar angle in
 * degrees, with the polar angle measured from the -y axis. Headings are degrees measured at the
 * current position. Internally the functions work in radians, converting through Deg and Rad.
 */
#include "worldmodel/Global.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "library/Global.h"
#include "library/aMyFunction.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr char16_t SettingsKey[] = u"Software\\wum\\SarvensQDWorld";

constexpr double Pi = std::numbers::pi;
constexpr float PoleLimit = 0.00001f;   // below this polar angle (radians) sin is taken as 0
constexpr float PoleFactor = 1e8f;      // the reciprocal used there instead
constexpr float DepthMargin = 100.0f;   // the camera's depth range reaches this far beyond the sphere
constexpr float RayEpsilon = 0.001f;
constexpr float HalfTurn = 180.0f;

// QDWorld's settings live under its own key; set before any setting is read.
struct SettingsKeyInit {
  SettingsKeyInit() { RegRoot = SettingsKey; }
} settingsKeyInit;

// arccos of x held in [-1, 1].
float ClampedArcCos(double x) { return static_cast<float>(std::acos(std::clamp(x, -1.0, 1.0))); }

float Deg(double radians) { return static_cast<float>(RadToDeg360(radians)); }
float Rad(double degrees) { return static_cast<float>(DegToRad180(degrees)); }

TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

HMODULE D3D8Lib = nullptr;
IDirect3D8* D3D = nullptr;
IDirect3DDevice8* Dev = nullptr;
D3DDISPLAYMODE DisplayMode{};

int32_t LoadVersion = 0;
WideString CurrentFileName;
WideString StartDir;
WideString UnitPath = u"c:";
WideString SarvensPath = u"c:\\Sarvens";
int32_t WLCount = 32;
TColorARGB WLFront = 0xC0FFFFFFu;
TColorARGB WLBack = 0x00FFFFFFu;

bool ShowPointChecked = false;
bool ShowZoneChecked = true;
TStopLineMode StopLineMode = StopLineDefault;

float WorldRadius = 1000.0f;
float CamDist = 2300.0f;
float CamDistAdd = 1300.0f;
float FieldOfView = 88.0f;
float HorizonZ = 0.0f;
uint64_t TriangleInputsChange = 1;
TVector3 ViewAngles{45.0f, 45.0f, 0.0f};
int32_t ViewCenterX = ViewWidth / 2;
int32_t ViewCenterY = ViewHeight / 2;
TMatrix4 ViewMatrix{};
TMatrix4 ProjMatrix{};
TMatrix4 ViewProj{};

void RaiseError(const AnsiString& message) { RaiseException(message); }

void Vec2Init(TVector2& pair, float a, float b) { pair = {a, b}; }
TVector3 Vec3Init(float x, float y, float z) { return {x, y, z}; }
TVector3 Vec3Init2(float x, float y, float z) { return {x, y, z}; }

// Here a and p are taken in radians. With p = 0 the result is (0, -r, 0), and with p = π/2 and a =
// 0 it is (0, 0, -r).
TVector3 SphereToVec(float a, float p, float r) {
  const double sp = std::sin(static_cast<double>(p));
  return {static_cast<float>(r * sp * std::sin(static_cast<double>(a))),
          static_cast<float>(-r * std::cos(static_cast<double>(p))),
          static_cast<float>(-r * sp * std::cos(static_cast<double>(a)))};
}

void VecToSphere(const TVector3& v, float& azimuth, float& polar) {
  // In double the length is never below |y|, so the quotient stays within -1..1.
  const double x = v.x, y = v.y, z = v.z;
  const float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
  // The inverse of SphereToVec, but it gives degrees. For (0, 0, -1), acos(0) gives a polar angle
  // of 90 degrees, and π - atan2(0, -1) = 0 gives an azimuth of 0.
  polar = Deg(std::acos(-y / length));
  azimuth = Deg(Pi - std::atan2(x, z));
}

// Moves a sphere position a distance d along heading on radius r, leaving the arrival position and
// arrival heading in place. A negative d reverses the heading, moves forward, then turns the
// heading back.
void SphereMove(float& azimuth, float& polar, float& heading, float r, float d) {
  const bool backwards = d < 0;
  if (backwards) {
    heading = Angle360(heading + HalfTurn);
    d = -d;
  }
  const float c = Rad(heading);
  // This reduces to d / r radians; for example, d = 500 and r = 1000 give 0.5.
  const float delta = static_cast<float>(d / (2 * Pi * r) * Pi * 2);  // the central angle d / r
  const double p1 = Rad(polar);
  const double cosP1 = std::cos(p1), sinP1 = std::sin(p1);
  const double cosD = std::cos(static_cast<double>(delta)), sinD = std::sin(static_cast<double>(delta));
  const double cosC = std::cos(static_cast<double>(c));
  // Rounding can take the cosine just past 1 when the move ends at a pole.
  const float p2 = ClampedArcCos(cosP1 * cosD + sinP1 * sinD * cosC);
  // Near a pole sin(p2) tends to 0, so its reciprocal is replaced by 1e8. The oversized w and e
  // are then clamped by ClampedArcCos to an angle of 0 or 180 degrees.
  const float m = p2 < PoleLimit ? PoleFactor : static_cast<float>(1.0 / std::sin(static_cast<double>(p2)));
  const float w = static_cast<float>((sinP1 * cosD - cosP1 * sinD * cosC) * m);
  const float q = ClampedArcCos(w);  // the change of azimuth
  const float e = static_cast<float>((sinD * cosP1 - cosD * sinP1 * cosC) * m);
  const float E = ClampedArcCos(e);  // the angle at the end between the path and the meridian
  // A heading above 180 points toward smaller azimuth, so q is subtracted and the arrival heading
  // is measured the other way from the meridian.
  if (heading > HalfTurn) {
    heading = Angle360(Deg(Pi + E));
    azimuth = Angle360(azimuth - Deg(q));
  } else {
    heading = Angle360(Deg(Pi - E));
    azimuth = Angle360(azimuth + Deg(q));
  }
  polar = Deg(p2);
  if (backwards) heading = Angle360(heading + HalfTurn);
}

void SphereMoveVec(const TVector3& src, TVector3& dst, float d) {
  dst = src;
  SphereMove(dst.x, dst.y, dst.z, WorldRadius, d);
}

// src.z is the current heading. The move follows h0, and the arrival heading is then turned by k =
// AngleDiff(h0, src.z), carrying that offset over to the arrival point.
void SphereMoveVecTurn(const TVector3& src, TVector3& dst, float h0, float d) {
  dst = src;
  const float k = static_cast<float>(AngleDiff(h0, src.z));
  float heading = h0;
  SphereMove(dst.x, dst.y, heading, WorldRadius, d);
  dst.z = Angle360(heading + k);
}

void SphereDistance(float& bearing, float& distance, float a1, float p1, float h1, float a2,
                    float p2, float r) {
  const double g = Rad(p2);
  const double h = Rad(p1);
  const double l = Rad(Angle360(a2 - a1));
  const double cosG = std::cos(g), sinG = std::sin(g), cosH = std::cos(h), sinH = std::sin(h);
  const double cosL = std::cos(l);
  const float u = static_cast<float>(cosG * cosH + sinG * sinH * cosL);
  const float v = ClampedArcCos(u);
  // This is the arc length v * r. For example, v = 0.5 rad on a radius of 1000 gives 500.
  distance = static_cast<float>(v / (2 * Pi) * 2 * Pi * r);
  // When the points coincide, v is 0 and the bearing formula would divide by sin(0) = 0.
  if (v == 0.0f) {
    bearing = 0.0f;
    return;
  }
  const float b = static_cast<float>((sinH * cosG - cosH * sinG * cosL) / std::sin(static_cast<double>(v)));
  float C = ClampedArcCos(b);
  // The sign of the bearing follows the side on which a2 lies from a1.
  if (AngleDiff(a1, a2) < 0) C = -C;
  bearing = static_cast<float>(AngleDiff(h1, Deg(C)));
}

// Sets HorizonZ to the projected depth of the plane where the eye's tangent cone touches the
// sphere; a depth beyond it lies behind the horizon. With R = 1000 and CamDist = 2300, sin h =
// 0.4348 and that plane lies at z = R·sin h ≈ 434.8.
void HorizonSetup() {
  TMatrix4 view;
  MatrixLookAt({0.0f, 0.0f, CamDist}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, view);
  TMatrix4 projection;
  // With the default values, the near and far planes fall at 1200 and 3400.
  MatrixProjection(projection, CamDist - WorldRadius - DepthMargin, CamDist + WorldRadius + DepthMargin,
                   Rad(FieldOfView), static_cast<float>(ViewWidth));
  TMatrix4 product;
  MatrixMultiply(projection, view, product);
  const float h = Deg(std::asin(static_cast<double>(WorldRadius) / CamDist));
  const TVector3 onAxis{0.0f, 0.0f, static_cast<float>(WorldRadius * std::sin(static_cast<double>(Rad(h))))};
  TVector3 projected;
  V3TransformCoord(product, onAxis, projected);
  HorizonZ = projected.z;
}

// o is the ray's origin and t any point along it. The tangent case (disc of 0) counts as a miss,
// and out is written even when the result is false. For example, o = (0, 0, 2300) aimed at the
// origin with r = 1000 gives b = 2300 and s = 1000, so t1 = 1300 and out = (0, 0, 1000).
bool RaySphere(const TVector3& o, const TVector3& t, const TVector3& c, float r, TVector3& out) {
  const TVector3 toward = Sub(t, o);
  const float length = std::sqrt(V3Dot(toward, toward));
  const float scale = 1.0f / length;
  const TVector3 d{toward.x * scale, toward.y * scale, toward.z * scale};
  const TVector3 e = Sub(c, o);
  const float L = V3Dot(e, e);
  const float b = V3Dot(e, d);
  const float disc = r * r - L + b * b;
  if (disc <= 0.0f) return false;
  const float s = std::sqrt(disc);
  // b < s means the origin is inside the sphere or the sphere lies behind it, so the far root b +
  // s is tried first. Otherwise the nearer entry b - s is tried first.
  float t1 = b < s ? b + s : b - s;
  const float t2 = b < s ? b - s : b + s;
  // An origin lying on the surface gives a root near 0, so the other root is used instead.
  if (std::fabs(t1) < RayEpsilon) t1 = t2;
  out = {o.x + d.x * t1, o.y + d.y * t1, o.z + d.z * t1};
  return t1 > RayEpsilon;
}

// The angle is in radians. Only the upper-left 2×2 block differs from the identity.
void MatrixRotationZ(TMatrix4& m, float angle) {
  const double a = angle;
  MatrixIdentity(m);
  m._11 = static_cast<float>(std::cos(a));
  m._12 = static_cast<float>(-std::sin(a));
  m._21 = static_cast<float>(std::sin(a));
  m._22 = static_cast<float>(std::cos(a));
}
