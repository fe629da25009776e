/*
 * Sets up the camera matrices and runs the world's per-time and per-screen updates in the order
 * their readers need. UpdateCamera puts the eye at distance CamDist in the direction of
 * ViewAngles, looks at the origin and rolls by the third angle. WorldUpdateScreen updates unit
 * visibility, zones, points, then triangles and lines.
 */
#include "worldmodel/WorldCamera.h"

#include <exception>

#include "library/aMyFunction.h"
#include "platform/rtl/SysUtils.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr float DepthMargin = 100.0f;
constexpr float QuarterTurn = 90.0f;

float Rad(double degrees) { return static_cast<float>(DegToRad180(degrees)); }

}  // namespace

void UpdateCamera(int32_t viewWidth) {
  const TVector3 eye = SphereToVec(Rad(ViewAngles.x), Rad(ViewAngles.y), CamDist);
  // The point a quarter turn further down the same meridian gives the up direction.
  const TVector3 up = SphereToVec(Rad(ViewAngles.x), Rad(ViewAngles.y + QuarterTurn), CamDist);
  TMatrix4 look;
  MatrixLookAt(eye, {0.0f, 0.0f, 0.0f}, up, look);
  TMatrix4 roll;
  MatrixRotationZ(roll, Rad(ViewAngles.z));
  MatrixMultiply(roll, look, ViewMatrix);
  // Depth covers the world sphere seen from the eye, plus a margin: CamDist 3000 and WorldRadius
  // 1000 give 1900 to 4100.
  MatrixProjection(ProjMatrix, CamDist - WorldRadius - DepthMargin, CamDist + WorldRadius + DepthMargin,
                   Rad(FieldOfView), static_cast<float>(viewWidth));
  MatrixMultiply(ProjMatrix, ViewMatrix, ViewProj);
}

void WorldSetTime(int32_t time) {
  KeyTime = time;
  KeyUpdateAll();
  // A new key time changes the corners' colours, so the triangles are updated again.
  TriangleUpdateAll();
}

void WorldUpdateScreen() {
  HorizonSetup();
  WorldUnitCalcVisibleAll();
  ZoneUpdateAll();
  ZoneLinkUpdateAll();
  // Points come first, because triangles and lines read the ViewPos values that PointUpdateAll
  // writes.
  PointUpdateAll();
  std::exception_ptr textureFailure;
  // A triangle failure is held so that lines, world lines and the selection still update; it is
  // raised last.
  try {
    TriangleUpdateAll();
  } catch (const Exception&) {
    textureFailure = std::current_exception();
  }
  LineUpdateAll();
  WorldLineUpdateAll();
  WorldUnitUpdateSelected();
  if (textureFailure) std::rethrow_exception(textureFailure);
}
