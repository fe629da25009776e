// Sphere geometry: positions, moves, distances, the horizon, the ray's hit
// and the roll matrix, with the camera over the sphere.
#include "worldmodel/Global.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "library/aMyFunction.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "worldmodel/WorldCamera.h"

namespace {

constexpr double Pi = std::numbers::pi;
constexpr float R = 1000.0f;
constexpr double Degrees = 1e-3;  // angles come out of the routines' own value of pi
// The cosines are Singles: next to 1 their rounding moves an arccos by up to
// 0.02 degrees (a move along a meridian, a move onto a pole).
constexpr double AtPoles = 0.03;
constexpr double Units = 1e-2;

class SphereTest : public testing::Test {
protected:
  void SetUp() override { ResetWorldGlobals(); }
  void TearDown() override { ResetWorldGlobals(); }
};

TEST_F(SphereTest, SphereToVecPutsTheAnglesOnTheSphere) {
  const struct {
    double a, p;
    TVector3 expected;
  } cases[] = {
      {Pi / 2, Pi / 2, {R, 0, 0}}, {0, 0, {0, -R, 0}},     {0, Pi, {0, R, 0}},
      {0, Pi / 2, {0, 0, -R}},     {Pi, Pi / 2, {0, 0, R}}, {3 * Pi / 2, Pi / 2, {-R, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.a << " p=" << c.p);
    const TVector3 v = SphereToVec(static_cast<float>(c.a), static_cast<float>(c.p), R);
    EXPECT_NEAR(v.x, c.expected.x, Units);
    EXPECT_NEAR(v.y, c.expected.y, Units);
    EXPECT_NEAR(v.z, c.expected.z, Units);
  }
}

TEST_F(SphereTest, VecToSphereInvertsIt) {
  const struct {
    TVector3 v;
    float azimuth, polar;
  } cases[] = {
      {{1000, 0, 0}, 90, 90},
      {{0, 0, 1000}, 180, 90},
      {{0, 0, -1000}, 0, 90},
      {{0, -1000, 0}, 180, 0},  // a pole: the azimuth comes out as 180
      {{0, 1000, 0}, 180, 180},
  };
  for (const auto& c : cases) {
    float azimuth, polar;
    VecToSphere(c.v, azimuth, polar);
    EXPECT_NEAR(azimuth, c.azimuth, Degrees);
    EXPECT_NEAR(polar, c.polar, Degrees);
  }
}

TEST_F(SphereTest, SphereMoveFollowsTheGreatCircle) {
  const struct {
    float a, p, h, d;
    float expectedA, expectedP, expectedH;
  } cases[] = {
      {0, 90, 90, static_cast<float>(R * Pi / 2), 90, 90, 90},
      {0, 90, 0, static_cast<float>(R * Pi / 4), 0, 45, 0},  // along the meridian: see AtPoles
      // Backwards: the position keeps facing along its path.
      {0, 90, 90, static_cast<float>(-R * Pi / 2), 270, 90, 90},
      {10, 30, 123, 0, 10, 30, 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.a << "," << c.p << " heading " << c.h << " by " << c.d);
    float a = c.a, p = c.p, h = c.h;
    SphereMove(a, p, h, R, c.d);
    EXPECT_NEAR(a, c.expectedA, AtPoles);
    EXPECT_NEAR(p, c.expectedP, Degrees);
    EXPECT_NEAR(h, c.expectedH, AtPoles);
  }
}

// A move that ends exactly at a pole rounds the polar angle's cosine past 1
// (or -1); the result stays a position on the sphere, at the pole.
TEST_F(SphereTest, SphereMoveOntoAPoleStaysFinite) {
  for (float start : {0.95f, 1.0f, 1.8f, 30.0f, 89.9f, 179.0f}) {
    const struct {
      float heading, arc, pole;
    } moves[] = {{0, start, 0}, {180, 180 - start, 180}};
    for (const auto& move : moves) {
      float a = 17, p = start, h = move.heading;
      SphereMove(a, p, h, R, static_cast<float>(R * Pi * move.arc / 180));
      EXPECT_TRUE(std::isfinite(a) && std::isfinite(p) && std::isfinite(h)) << start << " " << move.heading;
      EXPECT_NEAR(p, move.pole, AtPoles) << start << " " << move.heading;
    }
  }
}

TEST_F(SphereTest, SphereMoveVecTurnKeepsTheHeadingsAngleToThePath) {
  TVector3 dst;
  SphereMoveVecTurn({0, 90, 30}, dst, 90, static_cast<float>(R * Pi / 2));
  EXPECT_NEAR(dst.x, 90, Degrees);
  EXPECT_NEAR(dst.y, 90, Degrees);
  EXPECT_NEAR(dst.z, 30, Degrees);  // 60 degrees left of the path, as before
  SphereMoveVec({0, 90, 90}, dst, static_cast<float>(R * Pi / 2));
  EXPECT_NEAR(dst.x, 90, Degrees);
  EXPECT_NEAR(dst.z, 90, Degrees);
}

TEST_F(SphereTest, SphereDistanceGivesTheArcAndTheBearing) {
  const struct {
    float a1, p1, h1, a2, p2;
    float bearing, distance;
  } cases[] = {
      {0, 90, 0, 90, 90, 90, static_cast<float>(R * Pi / 2)},
      {0, 90, 90, 90, 90, 0, static_cast<float>(R * Pi / 2)},
      {0, 90, 0, 0, 90, 0, 0},
      {0, 90, 0, 270, 90, -90, static_cast<float>(R * Pi / 2)},
      {0, 90, 0, 0, 45, 0, static_cast<float>(R * Pi / 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a1 << "," << c.p1 << " to " << c.a2 << "," << c.p2);
    float bearing, distance;
    SphereDistance(bearing, distance, c.a1, c.p1, c.h1, c.a2, c.p2, R);
    EXPECT_NEAR(bearing, c.bearing, Degrees);
    EXPECT_NEAR(distance, c.distance, Units);
  }
}

// The horizon circle of R 1000 seen from 2300 lies at 25.77 degrees, 434.78
// from the centre towards the camera: its projected depth separates the
// visible cap from the far side.
TEST_F(SphereTest, HorizonSeparatesTheCapFacingTheCamera) {
  EXPECT_NEAR(RadToDeg360(std::asin(1000.0 / 2300.0)), 25.77, 0.01);
  HorizonSetup();
  TMatrix4 view, projection, product;
  MatrixLookAt({0, 0, CamDist}, {0, 0, 0}, {0, 1, 0}, view);
  MatrixProjection(projection, 1200, 3400, static_cast<float>(DegToRad180(88)), 800);
  MatrixMultiply(projection, view, product);
  const auto depth = [&](float z) {
    TVector3 p;
    V3TransformCoord(product, {0, 0, z}, p);
    return p.z;
  };
  EXPECT_NEAR(HorizonZ, depth(1000.0f * 1000.0f / 2300.0f), 1e-5);
  EXPECT_TRUE(InFrontOfHorizon(depth(435.0f)));
  EXPECT_FALSE(InFrontOfHorizon(depth(434.0f)));
  EXPECT_FALSE(InFrontOfHorizon(HorizonZ));  // strictly less
}

TEST_F(SphereTest, RaySphereTakesTheNearerHitAhead) {
  const TVector3 centre{0, 0, 0};
  TVector3 out{7, 7, 7};
  EXPECT_TRUE(RaySphere({0, 0, -2000}, {0, 0, 0}, centre, R, out));
  EXPECT_NEAR(out.z, -1000, Units);
  EXPECT_TRUE(RaySphere({0, 0, 0}, {0, 0, 1}, centre, R, out));
  EXPECT_NEAR(out.z, 1000, Units);
  EXPECT_FALSE(RaySphere({0, 0, -2000}, {0, 0, -3000}, centre, R, out));  // the sphere lies behind
  out = {7, 7, 7};
  EXPECT_FALSE(RaySphere({0, 1500, -2000}, {0, 1500, 0}, centre, R, out));
  EXPECT_EQ(out.x, 7);
  EXPECT_EQ(out.y, 7);
  EXPECT_EQ(out.z, 7);
}

TEST_F(SphereTest, MatrixRotationZRollsThePicture) {
  TMatrix4 m;
  MatrixRotationZ(m, static_cast<float>(Pi / 2));
  TVector3 out;
  V3TransformCoord(m, {1, 0, 0}, out);
  EXPECT_NEAR(out.x, 0, 1e-6);
  EXPECT_NEAR(out.y, -1, 1e-6);
  EXPECT_EQ(m._33, 1);
  EXPECT_EQ(m._44, 1);
}

// The camera stands CamDist above ViewAngles' position and looks at the
// centre: the sphere point under it projects onto the view centre, in front
// of the horizon, and the antipode behind it.
TEST_F(SphereTest, UpdateCameraLooksAtTheSphereFromAbove) {
  SetWorldCamera(45, 45);
  const auto project = [](float azimuth, float polar) {
    TVector3 p;
    V3TransformCoord(ViewProj,
                     SphereToVec(static_cast<float>(DegToRad180(azimuth)), static_cast<float>(DegToRad180(polar)), R),
                     p);
    return p;
  };
  const TVector3 below = project(45, 45);
  EXPECT_NEAR(below.x, 0, 1e-2);
  EXPECT_NEAR(below.y, 0, 1e-2);
  EXPECT_TRUE(InFrontOfHorizon(below.z));
  EXPECT_FALSE(InFrontOfHorizon(project(225, 135).z));
  // Polar angle 0 lies up the screen (towards -y) from under the camera.
  EXPECT_LT(project(45, 40).y, -10);
}

}  // namespace
