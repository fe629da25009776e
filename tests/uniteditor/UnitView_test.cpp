// The unit editor's 3D view without a window: camera, rays, picking, draw
// order, the frame (on the software device and on a recording device) and the
// document refresh routines.
#include "uniteditor/UnitView.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "tests/scene/RecordingDevice.h"
#include "tests/unitmodel/ModelTestSupport.h"
#include "tests/scene/SoftwareDevice.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

// Reference images and the quadrant texture are read from this folder, and with
// SARVENS_UPDATE_GOLDEN=1 the reference images are written back into it.
const std::string DataDir = SARVENS_TEST_DATA "/UnitView/";
const WideString QuadrantTexture = Utf8ToWide(DataDir + "quadrants_4x4.png");

// With the 200 x 150 panel the view's centre pixel is (100, 75); ScreenToView measures from it and
// the ray through it runs along the view axis.
constexpr int32_t PanelWidth = 200;
constexpr int32_t PanelHeight = 150;
constexpr int32_t CentreX = PanelWidth / 2;
constexpr int32_t CentreY = PanelHeight / 2;
// Distance from Eye to At in StartCamera; the tests expect the near and far planes 500 either side
// of it, at 3000 and 4000.
constexpr double StartDistance = 3500;
// 20 degrees in radians. At depth 3500 one pixel spans 3500 * tan(20°) / 200 ≈ 6.37 world units,
// the perPixel value of several tests.
constexpr double HalfFov = 20 * std::numbers::pi / 180;
constexpr TColorARGB OpaqueWhite = 0xFFFFFFFFu;

// The camera the window starts with, over a 200 x 150 panel.
void StartCamera() {
  ViewCenterX = CentreX;
  ViewCenterY = CentreY;
  Eye = {0, 0, -3500};
  At = {0, 0, 0};
  Up = {0, 1, 0};
  // Tests that move Eye call UpdateCamera again afterwards, which rebuilds ViewMatrix, ProjMatrix
  // and ViewProj from these globals and the width.
  UpdateCamera(PanelWidth);
}

// Empties the document between tests: lines and triangles, which hold pointers to points, go
// before the points; objects are deleted from the last one until none is left. The camera is set
// back, then the view centre is zeroed, so the next SetUp's StartCamera sets it again.
void ResetAll() {
  LineClearAll();
  TriangleClearAll();
  PointClearAll();
  while (Obj3DLast) Obj3DDelete(Obj3DLast);
  DrawList.clear();
  CurrentFileName.clear();
  ShowPointChecked = true;
  StartCamera();
  ViewCenterX = ViewCenterY = 0;
}

// Update runs after Pos is set, so whatever the point derives from its position is current before
// a line or triangle takes the point.
TPointQD* NewPoint(const TVector3& pos) {
  TPointQD* p = PointAdd();
  p->Pos = pos;
  p->Update();
  return p;
}

// Every corner gets a point of its own, so no two triangles or corners share one, and an opaque
// white diffuse key updated before the triangle. The triangle's Update comes last, once all three
// points are in place: without all its points it builds no geometry.
TTriangleQD* NewTriangle(const TVector3& a, const TVector3& b, const TVector3& c) {
  TTriangleQD* t = TriangleAdd();
  const TVector3* corners[] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    t->Corner(k).Point = NewPoint(*corners[k]);
    t->Corner(k).Diffuse->SetAll(OpaqueWhite);
    t->Corner(k).Diffuse->Update();
  }
  t->Update();
  return t;
}

// A triangle facing the camera at depth z around the view's axis.
TTriangleQD* FacingTriangle(float z, float size = 300) {
  // The centre pixel's ray meets it at (0, 0, z): on the row y = 0 it spans x from -size/2 to
  // size/2, e.g. -150 to 150 for the default size. Its winding faces the start camera; the corner
  // order a, c, b shows it its back.
  return NewTriangle({-size, -size, z}, {size, -size, z}, {0, size, z});
}

// Both ends are new points, never shared with another element.
TLineQD* NewLine(const TVector3& a, const TVector3& b) {
  TLineQD* line = LineAdd();
  line->PointStart = NewPoint(a);
  line->PointEnd = NewPoint(b);
  line->Update();
  return line;
}

// The world point that the pixel shows on the plane z = 0 (no triangle selected).
TVector3 OnGround(int32_t x, int32_t y) {
  // Only meaningful while no triangle is selected, as RayPlaneHit then uses the selected
  // triangle's plane; on a miss the check fails and the zero vector is returned.
  TVector3 hit{};
  EXPECT_TRUE(RayPlaneHit(x, y, 0, hit));
  return hit;
}

// A null list and an empty one both become an empty vector, so "nothing hit" compares like an
// empty result.
std::vector<TPickItem> Items(const std::unique_ptr<TPickList>& list) {
  return list ? *list : std::vector<TPickItem>{};
}

// Lets a brace list of element pointers be compared with a pick list, each pointer made into a
// TPickItem.
std::vector<TPickItem> Expect(std::initializer_list<TPickItem> items) { return items; }

// Each test starts with an empty document, fresh key groups and the start camera. Frames rendered
// here land in the software device's buffer, as the pixel checks of the frame tests show.
class UnitViewTest : public testing::Test {
protected:
  void SetUp() override {
    KeyGroupReset();
    StartCamera();
  }
  void TearDown() override { ResetAll(); }

  SoftwareDevice soft{PanelWidth, PanelHeight};
};

// ---- Camera ---------------------------------------------------------------------

TEST_F(UnitViewTest, StartCameraMatrices) {
  // Near 3000, far 4000, so q = sin(20°) / (1 - 0.75) = 4 sin(20°) ≈ 1.368.
  const double near = StartDistance - 500, far = StartDistance + 500;
  const double q = std::sin(HalfFov) / (1 - near / far);
  EXPECT_FLOAT_EQ(1, ViewMatrix._11);
  EXPECT_FLOAT_EQ(1, ViewMatrix._22);
  EXPECT_FLOAT_EQ(1, ViewMatrix._33);
  EXPECT_FLOAT_EQ(3500, ViewMatrix._43);
  // _11 and _22 hold cos * width while _34 holds sin, so after the divide by w = z sin a point
  // moves width / tan(20°) ≈ 549.5 pixels per unit of x / z.
  EXPECT_FLOAT_EQ(std::cos(HalfFov) * PanelWidth, ProjMatrix._11);
  EXPECT_FLOAT_EQ(std::cos(HalfFov) * PanelWidth, ProjMatrix._22);
  EXPECT_FLOAT_EQ(q, ProjMatrix._33);
  EXPECT_FLOAT_EQ(std::sin(HalfFov), ProjMatrix._34);
  // After the divide the depth is far (z - near) / (z (far - near)): 0 at z = 3000 and 1 at z =
  // 4000, the formula PointsLandOnTheirPixels checks.
  EXPECT_FLOAT_EQ(-near * q, ProjMatrix._43);
  EXPECT_EQ(0, ProjMatrix._44);
  // The view applied first: here the view is a pure translation along z.
  EXPECT_FLOAT_EQ(3500 * q - near * q, ViewProj._43);
  // w of the origin: its distance 3500 times sin(20°), about 1197.
  EXPECT_FLOAT_EQ(3500 * std::sin(HalfFov), ViewProj._44);
}

// Example: (100, 50, 0) lies at depth 3500, so x = 100 * 200 / (3500 * 0.364) ≈ 15.7 pixels right
// of the centre and y ≈ 7.9; its depth is 4000 * 500 / (3500 * 1000) ≈ 0.571. The last case
// doubles the width and so the offsets, to about 31.4 and 15.7.
TEST_F(UnitViewTest, PointsLandOnTheirPixels) {
  struct Case {
    TVector3 pos;
    int32_t panelWidth;
  } cases[] = {
      {{0, 0, 0}, PanelWidth},
      {{100, 50, 0}, PanelWidth},
      {{-300, 200, 400}, PanelWidth},
      {{100, 50, 0}, 2 * PanelWidth},  // the scale is read anew on every update
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pos.x << "," << c.pos.y << "," << c.pos.z << " width " << c.panelWidth);
    UpdateCamera(c.panelWidth);
    const double z = c.pos.z + StartDistance;
    const double near = StartDistance - 500, far = StartDistance + 500;
    TVector3 screen{};
    V3TransformCoord(ViewProj, c.pos, screen);
    EXPECT_NEAR(c.pos.x * c.panelWidth / (z * std::tan(HalfFov)), screen.x, 1e-3);
    EXPECT_NEAR(c.pos.y * c.panelWidth / (z * std::tan(HalfFov)), screen.y, 1e-3);
    EXPECT_NEAR(far * (z - near) / (z * (far - near)), screen.z, 1e-5);
  }
}

TEST_F(UnitViewTest, CloseCameraStillGivesMatrices) {
  Eye = {0, 0, -400};  // the near plane lies behind the eye
  UpdateCamera(PanelWidth);
  // Eye 400 before the origin puts near at -100 and far at 900, so q = sin / (1 + 1/9) = 0.9 sin
  // and _43 = 100 q; the matrices are still finite.
  const double q = std::sin(HalfFov) / (1 - (-100.0) / 900.0);
  EXPECT_FLOAT_EQ(q, ProjMatrix._33);
  EXPECT_FLOAT_EQ(100 * q, ProjMatrix._43);
  EXPECT_FLOAT_EQ(400, ViewMatrix._43);
}

TEST_F(UnitViewTest, ScreenToViewIsRelativeToTheCentre) {
  // Pixel minus centre, without flipping y: (130 - 100, 20 - 75) = (30, -55).
  const TVector3 v = ScreenToView(130, 20);
  EXPECT_EQ(30.0f, v.x);
  EXPECT_EQ(-55.0f, v.y);
  EXPECT_EQ(0.0f, v.z);
}

// ---- Rays and planes -------------------------------------------------------------

TEST_F(UnitViewTest, RayThroughTheCentreIsTheEyeLookingAlongZ) {
  const TPickRay ray = PickRay(CentreX, CentreY);
  EXPECT_NEAR(0, ray.Origin.x, 1e-3);
  EXPECT_NEAR(0, ray.Origin.y, 1e-3);
  EXPECT_NEAR(-3500, ray.Origin.z, 1e-2);
  EXPECT_NEAR(0, ray.Direction.x, 1e-6);
  EXPECT_NEAR(0, ray.Direction.y, 1e-6);
  EXPECT_NEAR(1, ray.Direction.z, 1e-6);
}

TEST_F(UnitViewTest, RayFollowsThePixelAndTheCamera) {
  Eye = {2000, 0, 0};  // looking along -x from the side
  UpdateCamera(PanelWidth);
  const TPickRay ray = PickRay(CentreX, CentreY);
  EXPECT_NEAR(2000, ray.Origin.x, 1e-2);
  EXPECT_NEAR(-1, ray.Direction.x, 1e-6);
  EXPECT_NEAR(0, ray.Direction.y, 1e-6);
  EXPECT_NEAR(0, ray.Direction.z, 1e-6);

  // Back at the start camera, a pixel 30 right of the centre and 20 rows above it gives the
  // direction (30, -20, 1) scaled by perPixel ≈ 0.00182 in x and y before normalising: a smaller
  // pixel y means a smaller world y.
  StartCamera();
  const TPickRay off = PickRay(CentreX + 30, CentreY - 20);
  const double perPixel = std::tan(HalfFov) / PanelWidth;  // direction per pixel at depth 1
  const double length = std::hypot(30 * perPixel, 20 * perPixel, 1.0);
  EXPECT_NEAR(30 * perPixel / length, off.Direction.x, 1e-6);
  EXPECT_NEAR(-20 * perPixel / length, off.Direction.y, 1e-6);
  EXPECT_NEAR(1 / length, off.Direction.z, 1e-6);
}

// The plane is z = -value: value -100 gives z = 100. The hit's x grows with depth, e.g. 30 *
// 0.00182 * 3600 ≈ 196.5 for z = 100; at z = -4000, 500 behind the eye, the ray still counts as
// hitting and x ≈ -27.3 lies on the other side.
TEST_F(UnitViewTest, RayPlaneHitWithoutSelection) {
  const double perPixel = std::tan(HalfFov) / PanelWidth;
  struct Case {
    float value;
    double planeZ;
  } cases[] = {{0, 0}, {-100, 100}, {-5000, 5000}, {4000, -4000} /* behind the eye */};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TVector3 hit{};
    ASSERT_TRUE(RayPlaneHit(CentreX + 30, CentreY, c.value, hit));
    EXPECT_NEAR(c.planeZ, hit.z, 1e-2);
    EXPECT_NEAR(30 * perPixel * (c.planeZ + StartDistance), hit.x, 1e-2);
    EXPECT_NEAR(0, hit.y, 1e-3);
  }
}

// The eye on the -x axis looks along +x, so the centre ray runs inside the plane z = 0 and cannot
// cross it; a miss returns false and leaves hit as it was.
TEST_F(UnitViewTest, RayAlongThePlaneMissesIt) {
  Eye = {-3500, 0, 0};
  UpdateCamera(PanelWidth);
  TVector3 hit{7, 8, 9};
  EXPECT_FALSE(RayPlaneHit(CentreX, CentreY, 0, hit));
  EXPECT_EQ(7.0f, hit.x);
  EXPECT_EQ(8.0f, hit.y);
  EXPECT_EQ(9.0f, hit.z);
}

TEST_F(UnitViewTest, RayPlaneHitUsesTheSelectedTrianglesPlane) {
  // The plane z = 50 + x / 2, selected.
  TTriangleQD* t = NewTriangle({0, 0, 50}, {100, 0, 100}, {0, 100, 50});
  t->Selected = true;
  TVector3 hit{};
  ASSERT_TRUE(RayPlaneHit(CentreX + 10, CentreY + 5, -1234, hit));  // value is not used
  EXPECT_NEAR(50 + hit.x / 2, hit.z, 1e-2);
  // The hit must also lie on the pixel's ray: the ray parameter found from z gives back the hit's
  // x and y.
  const TPickRay ray = PickRay(CentreX + 10, CentreY + 5);
  const float t0 = (hit.z - ray.Origin.z) / ray.Direction.z;
  EXPECT_NEAR(ray.Origin.x + t0 * ray.Direction.x, hit.x, 1e-2);
  EXPECT_NEAR(ray.Origin.y + t0 * ray.Direction.y, hit.y, 1e-2);
}

// Both collinear corners and a corner without a point give no plane, so RayPlaneHit fails and
// leaves hit unchanged. The collinear triangle is deselected before the second case so that only
// the triangle missing a point is selected.
TEST_F(UnitViewTest, SelectedTriangleWithoutAPlaneGivesNoHit) {
  TTriangleQD* collinear = NewTriangle({0, 0, 0}, {100, 100, 0}, {200, 200, 0});
  collinear->Selected = true;
  TVector3 hit{7, 8, 9};
  EXPECT_FALSE(RayPlaneHit(CentreX, CentreY, 0, hit));
  EXPECT_EQ(7.0f, hit.x);

  collinear->Selected = false;
  TTriangleQD* pointless = FacingTriangle(0);
  pointless->Corner(1).Point = nullptr;
  pointless->Selected = true;
  EXPECT_FALSE(RayPlaneHit(CentreX, CentreY, 0, hit));
  EXPECT_EQ(7.0f, hit.x);
}

// ---- Picking ---------------------------------------------------------------------

TEST_F(UnitViewTest, PickTrianglesNearestFirstFromEitherSide) {
  // PickDepth is the distance along the centre ray from the eye at z = -3500: 3400, 3500 and 3700
  // for z = -100, 0 and 200. Back faces are hit as well as front ones.
  TTriangleQD* far = FacingTriangle(200);
  // The same footprint wound the other way round: hit from its back.
  TTriangleQD* nearBack = NewTriangle({-300, -300, -100}, {0, 300, -100}, {300, -300, -100});
  TTriangleQD* mid = FacingTriangle(0);
  const auto list = PickTriangles(CentreX, CentreY);
  EXPECT_EQ(Expect({nearBack, mid, far}), Items(list));
  EXPECT_NEAR(3400, nearBack->PickDepth, 1e-2);
  EXPECT_NEAR(3500, mid->PickDepth, 1e-2);
  EXPECT_NEAR(3700, far->PickDepth, 1e-2);
  EXPECT_TRUE(IsTriangleAt(CentreX, CentreY));
}

// first, second and third all lie at depth 3500 and keep the order they were added; farther, at
// 3510, goes last though it was added third.
TEST_F(UnitViewTest, EqualDepthsKeepListOrder) {
  TTriangleQD* first = FacingTriangle(0);
  TTriangleQD* second = FacingTriangle(0, 200);
  TTriangleQD* farther = FacingTriangle(10);
  TTriangleQD* third = FacingTriangle(0, 100);
  EXPECT_EQ(Expect({first, second, third, farther}), Items(PickTriangles(CentreX, CentreY)));
}

// PickTriangles adds only triangles: the line in the given list is the caller's and stays in
// front, the triangles are appended nearest first after it, and the same list object comes back.
TEST_F(UnitViewTest, PickTrianglesIntoAGivenList) {
  TLineQD* line = NewLine({-100, 0, 0}, {100, 0, 0});
  TTriangleQD* far = FacingTriangle(100);
  TTriangleQD* near = FacingTriangle(0);
  auto list = std::make_unique<TPickList>(TPickList{line});
  TPickList* given = list.get();
  list = PickTriangles(CentreX, CentreY, std::move(list));
  EXPECT_EQ(given, list.get());
  EXPECT_EQ(Expect({line, near, far}), Items(list));

  // A given list comes back even when nothing is hit; a new one does not.
  auto empty = PickTriangles(0, 0, std::make_unique<TPickList>());
  ASSERT_NE(nullptr, empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(nullptr, PickTriangles(0, 0));
  EXPECT_FALSE(IsTriangleAt(0, 0));
}

TEST_F(UnitViewTest, TrianglesThatShowNoAreaAreNeverPicked) {
  // Edge-on: its plane x = 0 holds the ray through the centre.
  NewTriangle({0, -300, -100}, {0, 300, -100}, {0, 0, 300});
  // Degenerate: its corners on one line through the view axis.
  NewTriangle({-300, -300, 0}, {0, 0, 0}, {300, 300, 0});
  // 61 pixels along each triangle's trace, none of which may pick it; BuildDrawOrder lists
  // neither.
  for (int32_t k = -30; k <= 30; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(nullptr, PickTriangles(CentreX, CentreY + k));      // along the edge-on one
    EXPECT_EQ(nullptr, PickTriangles(CentreX + k, CentreY + k));  // along the degenerate one
    EXPECT_FALSE(IsTriangleAt(CentreX, CentreY + k));
  }
  BuildDrawOrder();
  EXPECT_TRUE(DrawList.empty());
}

// z = -4000 is 500 units behind the eye at -3500, so neither picking nor the draw order takes it.
TEST_F(UnitViewTest, TriangleBehindTheEyeIsNotPicked) {
  FacingTriangle(-4000);
  EXPECT_EQ(nullptr, PickTriangles(CentreX, CentreY));
  BuildDrawOrder();
  EXPECT_TRUE(DrawList.empty());
}

// At 6.37 units per pixel, close lies 2 pixels off the centre row and is picked while the line at
// 5 pixels is not. close comes before through though through passes the centre itself, so the
// pixel distance does not set their order. 60 pixels right and down, no line is within three
// pixels.
TEST_F(UnitViewTest, PickLinesWithinThreePixels) {
  const double perPixel = StartDistance * std::tan(HalfFov) / PanelWidth;  // world units at z = 0
  TLineQD* close = NewLine({-300, static_cast<float>(2 * perPixel), 0},
                           {300, static_cast<float>(2 * perPixel), 0});
  NewLine({-300, static_cast<float>(5 * perPixel), 0}, {300, static_cast<float>(5 * perPixel), 0});
  TLineQD* through = NewLine({0, -300, 0}, {0, 300, 0});
  EXPECT_EQ(Expect({close, through}), Items(PickLines(CentreX, CentreY)));
  EXPECT_EQ(nullptr, PickLines(CentreX + 60, CentreY + 60));
  auto given = PickLines(CentreX + 60, CentreY + 60, std::make_unique<TPickList>());
  ASSERT_NE(nullptr, given);
  EXPECT_TRUE(given->empty());
}

// Only one point leads the list, the one 6 pixels off; neither the one at 15 nor the one at 25
// pixels appears. The line, 1.5 pixels off, comes before the triangles; (2, 2) is far from
// everything and gives a null list.
TEST_F(UnitViewTest, PickAllGivesPointThenLinesThenTrianglesNearestFirst) {
  const double perPixel = StartDistance * std::tan(HalfFov) / PanelWidth;
  TTriangleQD* far = FacingTriangle(200);
  TTriangleQD* near = FacingTriangle(0);
  NewPoint({static_cast<float>(15 * perPixel), 0, 0});                     // 15 pixels off
  TPointQD* nearest = NewPoint({static_cast<float>(6 * perPixel), 0, 0});  // 6 pixels off
  NewPoint({static_cast<float>(25 * perPixel), 0, 0});                     // too far
  TLineQD* line = NewLine({-300, static_cast<float>(1.5 * perPixel), -10},
                          {300, static_cast<float>(1.5 * perPixel), -10});
  EXPECT_EQ(Expect({nearest, line, near, far}), Items(PickAll(CentreX, CentreY)));
  EXPECT_EQ(nullptr, PickAll(2, 2));
}

// A selected triangle whose CurrentCorner is 0 to 2 gives that corner's key; with the corner out
// of range (-1 or 3) a selected line decides, its start for SelectedEnd 0 and its end for 1, and
// SelectedEnd -1 or nothing selected gives null.
TEST_F(UnitViewTest, CurrentKeyPrefersTheTriangleCorner) {
  TLineQD* line = NewLine({0, 0, 0}, {100, 0, 0});
  TTriangleQD* t = FacingTriangle(0);
  struct Case {
    bool lineSelected;
    int32_t selectedEnd;
    bool triangleSelected;
    int32_t corner;
    TKeyQD* expected;
  } cases[] = {
      {false, 0, false, 0, nullptr},
      {true, 0, false, 1, line->DiffuseStart},
      {true, 1, false, 1, line->DiffuseEnd},
      {true, -1, false, 1, nullptr},
      {true, 0, true, 2, t->Corner(2).Diffuse},
      {true, 1, true, -1, line->DiffuseEnd},
      {true, 1, true, 3, line->DiffuseEnd},
      {false, 0, true, 0, t->Corner(0).Diffuse},
      {false, 0, true, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lineSelected << " end " << c.selectedEnd << " "
                                    << c.triangleSelected << " corner " << c.corner);
    line->Selected = c.lineSelected;
    line->SelectedEnd = c.selectedEnd;
    t->Selected = c.triangleSelected;
    t->CurrentCorner = c.corner;
    EXPECT_EQ(c.expected, CurrentKey());
  }
}

// ---- Texture coordinate under the cursor -------------------------------------------

class TexCoordTest : public UnitViewTest {
protected:
  // The corners are the points of z = 0 under given pixels, found before any triangle is selected,
  // since RayPlaneHit would otherwise use that triangle's plane; so the triangle lies in z = 0 and
  // each corner falls on its pixel. Selection comes last: TexCoordAt works on the selected
  // triangle only.
  void SetUp() override {
    UnitViewTest::SetUp();
    // Corner 0 on the view axis, the others at pixels (40, 0) and (10, 30) off it.
    t = NewTriangle({0, 0, 0}, OnGround(CentreX + 40, CentreY),
                    OnGround(CentreX + 10, CentreY + 30));
    const float uv[3][2] = {{0.1f, 0.2f}, {0.9f, 0.3f}, {0.4f, 0.8f}};
    for (int k = 0; k < 3; ++k) {
      t->Corner(k).U = uv[k][0];
      t->Corner(k).V = uv[k][1];
    }
    t->Selected = true;
  }
  TTriangleQD* t = nullptr;
};

// Corners 1 and 2 return their own (U, V) to within 1e-4; corner 0's pixel is not among them, as
// FalseCases shows it returns false.
TEST_F(TexCoordTest, CornersGiveTheirCoordinates) {
  struct Case {
    int32_t x, y, corner;
  } cases[] = {{CentreX + 40, CentreY, 1}, {CentreX + 10, CentreY + 30, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corner);
    float u = -1, v = -1;
    ASSERT_TRUE(TexCoordAt(c.x, c.y, u, v));
    EXPECT_NEAR(t->Corner(c.corner).U, u, 1e-4);
    EXPECT_NEAR(t->Corner(c.corner).V, v, 1e-4);
  }
}

TEST_F(TexCoordTest, InsideItInterpolatesLinearly) {
  const int32_t x = CentreX + 20, y = CentreY + 10;
  TVector3 p{};
  ASSERT_TRUE(RayPlaneHit(x, y, 0, p));
  // Barycentric weights of p in the triangle's plane z = 0.
  const TVector3 a = t->Corner(0).Point->Pos, b = t->Corner(1).Point->Pos,
                 c = t->Corner(2).Point->Pos;
  // det is twice the signed area of a, b, c in the plane; wb and wc are the areas of a-p-c and
  // a-b-p over it, and the three weights sum to 1.
  const double det =
      (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
  const double wb =
      ((double(p.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(p.y) - a.y)) / det;
  const double wc =
      ((double(b.x) - a.x) * (double(p.y) - a.y) - (double(p.x) - a.x) * (double(b.y) - a.y)) / det;
  const double wa = 1 - wb - wc;
  float u = -1, v = -1;
  ASSERT_TRUE(TexCoordAt(x, y, u, v));
  EXPECT_NEAR(wa * 0.1 + wb * 0.9 + wc * 0.4, u, 1e-4);
  EXPECT_NEAR(wa * 0.2 + wb * 0.3 + wc * 0.8, v, 1e-4);
}

// Each false case must leave u and v alone; they are checked once, after the last case.
TEST_F(TexCoordTest, FalseCases) {
  float u = 7, v = 8;
  EXPECT_FALSE(TexCoordAt(CentreX, CentreY, u, v));  // corner 0 itself

  // p2 is kept so that later cases can put it back as corner 2.
  TPointQD* p2 = t->Corner(2).Point;
  t->Corner(2).Point = t->Corner(0).Point;  // edge 0-2 of zero length
  EXPECT_FALSE(TexCoordAt(CentreX + 20, CentreY + 10, u, v));

  p2->Pos = {0, 300, 0};  // a right angle at corner 0
  t->Corner(1).Point->Pos = {300, 0, 0};
  t->Corner(2).Point = p2;
  EXPECT_FALSE(TexCoordAt(CentreX + 20, CentreY + 10, u, v));

  t->Corner(2).Point = nullptr;  // a corner without a point
  EXPECT_FALSE(TexCoordAt(CentreX + 20, CentreY + 10, u, v));

  t->Corner(2).Point = p2;
  t->Selected = false;  // nothing selected
  EXPECT_FALSE(TexCoordAt(CentreX + 20, CentreY + 10, u, v));
  EXPECT_EQ(7.0f, u);
  EXPECT_EQ(8.0f, v);
}

// ---- Draw order --------------------------------------------------------------------

TEST_F(UnitViewTest, DrawOrderIsFrontToBack) {
  TTriangleQD* mid = FacingTriangle(100);
  TTriangleQD* far = FacingTriangle(200);
  TTriangleQD* near = FacingTriangle(0);
  BuildDrawOrder();
  EXPECT_EQ((std::vector<TTriangleQD*>{near, mid, far}), DrawList);

  ClearDocument();
  BuildDrawOrder();
  EXPECT_TRUE(DrawList.empty());
}

TEST_F(UnitViewTest, CrossingTrianglesBothGetDrawn) {
  // a lies in front on the left, b on the right; b's last sample (by its
  // corner 2, on the right) sees b first, so b breaks the tie.
  TTriangleQD* a = NewTriangle({-300, 300, -150}, {-300, -300, -150}, {300, 0, 150});
  TTriangleQD* b = NewTriangle({-300, 300, 150}, {-300, -300, 150}, {300, 0, -150});
  // At 30 pixels left of the centre a is nearer, at 30 right b is; the draw order must still hold
  // each triangle exactly once.
  ASSERT_EQ(Expect({a, b}), Items(PickTriangles(CentreX - 30, CentreY)));
  ASSERT_EQ(Expect({b, a}), Items(PickTriangles(CentreX + 30, CentreY)));
  BuildDrawOrder();
  EXPECT_EQ((std::vector<TTriangleQD*>{b, a}), DrawList);
}

// The sliver spans x from -250 to 250 but only 0.2 pixel of height between rows, so no pixel's ray
// meets it; it still enters the draw order by its depth, before the back triangle at z = 100 when
// at z = 0 and after it at z = 200.
TEST_F(UnitViewTest, ThinSliversAreDrawnOnceByTheirDepth) {
  const double perPixel = StartDistance * std::tan(HalfFov) / PanelWidth;
  const auto sliverAt = [&](float z) {
    // Between 0.2 and 0.45 pixels below the centre row: no pixel's ray meets it.
    const double scale = (StartDistance + z) / StartDistance * perPixel;
    TTriangleQD* s = NewTriangle({-250, static_cast<float>(0.22 * scale), z},
                                 {250, static_cast<float>(0.22 * scale), z},
                                 {0, static_cast<float>(0.42 * scale), z});
    for (const TTriPoint& corner : s->Corners) {
      EXPECT_GT(corner.Point->ViewPos.y, 0.2f);
      EXPECT_LT(corner.Point->ViewPos.y, 0.45f);
    }
    for (int32_t x = CentreX - 30; x <= CentreX + 30; ++x)
      for (int32_t y = CentreY - 1; y <= CentreY + 1; ++y) {
        const auto hits = Items(PickTriangles(x, y));
        EXPECT_EQ(hits.end(), std::find(hits.begin(), hits.end(), TPickItem{s}));
      }
    return s;
  };
  struct Case {
    float sliverZ;
    bool sliverFirst;
  } cases[] = {{0, true}, {200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sliverZ);
    TTriangleQD* back = FacingTriangle(100, 400);
    TTriangleQD* sliver = sliverAt(c.sliverZ);
    BuildDrawOrder();
    const std::vector<TTriangleQD*> expected = c.sliverFirst
                                                   ? std::vector<TTriangleQD*>{sliver, back}
                                                   : std::vector<TTriangleQD*>{back, sliver};
    EXPECT_EQ(expected, DrawList);
    // The document is emptied between cases, so each case's draw order holds only its own two
    // triangles.
    ClearDocument();
  }
}

// A triangle whose geometry was freed and not rebuilt is passed over by PickTriangles, PickAll,
// BuildDrawOrder and, even when selected, TexCoordAt.
TEST_F(UnitViewTest, TriangleWithoutACornerPointIsSkipped) {
  TTriangleQD* whole = FacingTriangle(100);
  TTriangleQD* broken = FacingTriangle(0);
  broken->FreeGeometry();
  broken->Corner(0).Point = nullptr;
  broken->Update();  // builds nothing without all its points
  ASSERT_EQ(nullptr, broken->Geometry);
  EXPECT_EQ(Expect({whole}), Items(PickTriangles(CentreX, CentreY)));
  EXPECT_EQ(Expect({whole}), Items(PickAll(CentreX + 5, CentreY + 10)));
  BuildDrawOrder();
  EXPECT_EQ((std::vector<TTriangleQD*>{whole}), DrawList);
  broken->Selected = true;
  float u = 7, v = 8;
  EXPECT_FALSE(TexCoordAt(CentreX + 5, CentreY + 5, u, v));
  // A frame draws past a triangle without geometry, even when it is listed.
  DrawList.push_back(broken);
  EXPECT_EQ("(nothing raised)", MessageOf([] { RenderFrame(true); }));
}

// ---- The frame on the software device ------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  // Three bytes per pixel, red, green, blue, rows packed without padding: the layout WritePng and
  // the reference comparison expect.
  std::vector<unsigned char> rgb;
};

// Reads each pixel as a 32-bit word and keeps bits 16-23, 8-15 and 0-7 as red, green and blue,
// dropping the top byte. Rows are stepped by the locked Pitch, which may exceed width * 4. If the
// back buffer cannot be had or locked, the image stays 0 x 0, which the width checks catch; a
// fetched surface is released either way.
Image BackBuffer(IDirect3DDevice8* device) {
  Image image;
  IDirect3DSurface8* surface = nullptr;
  if (FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface))) return image;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
    image.width = static_cast<int>(desc.Width);
    image.height = static_cast<int>(desc.Height);
    for (int y = 0; y < image.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                          y * locked.Pitch);
      for (int x = 0; x < image.width; ++x)
        for (int shift : {16, 8, 0})
          image.rgb.push_back(static_cast<unsigned char>(row[x] >> shift));
    }
    surface->UnlockRect();
  }
  surface->Release();
  return image;
}

bool WritePng(const std::string& path, const Image& image) {
  // The stride of width * 3 bytes matches Image's packed rows.
  return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(),
                        image.width * 3) != 0;
}

// Empty when the image equals the reference; with SARVENS_UPDATE_GOLDEN=1 the
// reference is written instead.
std::string CompareWithReference(const std::string& name, const Image& image) {
  const std::string reference = DataDir + name + ".png";
  const char* update = std::getenv("SARVENS_UPDATE_GOLDEN");
  if (update && std::strcmp(update, "1") == 0)
    return WritePng(reference, image) ? "" : "cannot write " + reference;
  int width = 0, height = 0, channels = 0;
  // stb converts the file to three channels whatever it holds, so it compares byte for byte with
  // the captured image once the sizes agree.
  unsigned char* expected = stbi_load(reference.c_str(), &width, &height, &channels, 3);
  std::string problem;
  if (!expected)
    problem = "cannot read " + reference;
  else if (width != image.width || height != image.height)
    problem = "size differs from " + reference;
  else if (std::memcmp(expected, image.rgb.data(), image.rgb.size()) != 0)
    problem = "pixels differ from " + reference;
  stbi_image_free(expected);
  if (problem.empty()) return "";
  // On any mismatch the captured image goes to the temporary directory and its path is added to
  // the message, so a failure can be inspected or taken as the new reference.
  const std::string actual =
      (std::filesystem::temp_directory_path() / ("UnitView_" + name + "_actual.png")).string();
  WritePng(actual, image);
  return problem + "; actual image: " + actual;
}

// The textured triangle at z = 0 lies nearer than the coloured one at z = 300, and the line at z =
// -10 nearer than both. The frame must match frame.png exactly, so any change in the frame's
// pixels needs the reference written again with SARVENS_UPDATE_GOLDEN=1.
TEST_F(UnitViewTest, FrameOfASmallUnit) {
  TTriangleQD* t = NewTriangle({-500, -350, 0}, {100, -350, 0}, {-500, 250, 0});
  t->Texture = QuadrantTexture;
  t->BackFace = true;
  t->Corner(1).U = 1;
  t->Corner(2).V = 1;
  // Texture and corner coordinates are set before Update, as with the keys: SetAll, then the key's
  // Update, then the element's Update.
  t->Update();
  TTriangleQD* behind = FacingTriangle(300, 250);  // partly hidden by the first
  behind->Corner(0).Diffuse->SetAll(0xFF808000u);
  behind->Corner(1).Diffuse->SetAll(0xFF008080u);
  behind->Corner(2).Diffuse->SetAll(0xFF800080u);
  for (TTriPoint& corner : behind->Corners) corner.Diffuse->Update();
  behind->BackFace = true;
  behind->Update();
  TLineQD* line = NewLine({150, 150, -10}, {550, 400, -10});
  line->DiffuseStart->SetAll(0xFFFF0000u);
  line->DiffuseEnd->SetAll(0xFF00FF00u);
  line->DiffuseStart->Update();
  line->DiffuseEnd->Update();
  line->Update();
  BuildDrawOrder();
  ASSERT_EQ((std::vector<TTriangleQD*>{t, behind}), DrawList);

  RenderFrame(true);
  const Image image = BackBuffer(soft.device());
  ASSERT_EQ(PanelWidth, image.width);
  EXPECT_EQ("", CompareWithReference("frame", image));
}

// ---- Elements at or behind the eye's plane ---------------------------------------

// A position of the start camera's view space (its z the distance before the
// eye; negative behind it) in model coordinates.
TVector3 SeenAt(float x, float y, float viewZ) {
  // SeenAt(0, 120, -500) gives z = -4000, 500 units behind the eye at -3500.
  return {x, y, viewZ - static_cast<float>(StartDistance)};
}

// The number of pixels in which two frames of one size differ.
int32_t DifferingPixels(const Image& a, const Image& b) {
  int32_t count = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
    if (!std::equal(a.rgb.begin() + i, a.rgb.begin() + i + 3, b.rgb.begin() + i)) ++count;
  return count;
}

// The elements of a case: one position makes a point, two a line, three a
// triangle (two-sided, in a colour of its own); only a point shows its marker.
struct BehindCase {
  const char* name;
  std::vector<TVector3> positions;
  bool selected;
  bool listed;  // the draw order lists the triangle
};

void AddCaseElements(const BehindCase& c) {
  ShowPointChecked = c.positions.size() == 1;
  if (c.positions.size() == 1) {
    NewPoint(c.positions[0]);
  } else if (c.positions.size() == 2) {
    TLineQD* line = NewLine(c.positions[0], c.positions[1]);
    line->DiffuseStart->SetAll(0xFF00FF00u);
    line->DiffuseEnd->SetAll(0xFF00FF00u);
    line->DiffuseStart->Update();
    line->DiffuseEnd->Update();
    line->Selected = c.selected;
    line->Update();
  } else {
    TTriangleQD* t = NewTriangle(c.positions[0], c.positions[1], c.positions[2]);
    for (TTriPoint& corner : t->Corners) {
      corner.Diffuse->SetAll(0xFFFF8000u);
      corner.Diffuse->Update();
    }
    t->BackFace = true;
    t->Selected = c.selected;
    t->Update();
  }
  ShowPointChecked = true;
}

// The frame of the unit alone is the reference: each case adds elements that must change no pixel
// of it.
TEST_F(UnitViewTest, NothingAtOrBehindTheEyesPlaneIsDrawn) {
  // The unit of every frame: a triangle, a line and a point before the eye.
  FacingTriangle(0);
  TLineQD* line = NewLine({-500, 400, 0}, {500, 400, 0});
  line->DiffuseStart->SetAll(OpaqueWhite);
  line->DiffuseEnd->SetAll(OpaqueWhite);
  line->DiffuseStart->Update();
  line->DiffuseEnd->Update();
  line->Update();
  NewPoint({-500, -400, 0});
  BuildDrawOrder();
  RenderFrame(true);
  const Image unit = BackBuffer(soft.device());
  ASSERT_EQ(PanelWidth, unit.width);

  // Each case's mirrored projection would lie on the screen; the triangles
  // across the eye's plane cover the view's centre, so the draw order lists them.
  const TVector3 frontA = SeenAt(-60, -60, 1000);
  const TVector3 frontB = SeenAt(60, -60, 1000);
  const BehindCase cases[] = {
      {"triangle with a corner behind", {frontA, frontB, SeenAt(0, 120, -500)}, false, true},
      {"selected triangle with a corner behind", {frontA, frontB, SeenAt(0, 120, -500)}, true, true},
      {"selected triangle wholly behind",
       {SeenAt(-60, -60, -500), SeenAt(60, -60, -500), SeenAt(0, 60, -500)}, true, false},
      {"line with an end behind", {frontA, SeenAt(0, 60, -500)}, false, false},
      {"selected line with an end behind", {frontA, SeenAt(0, 60, -500)}, true, false},
      {"line wholly behind", {SeenAt(-60, -60, -500), SeenAt(60, 0, -500)}, false, false},
      {"point behind", {SeenAt(40, 30, -500)}, false, false},
  };
  for (const BehindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last element pointers before the case show afterwards what it added; only those are
    // deleted, the triangle before its points, so the unit stays for the next case.
    TTriangleQD* const lastTriangle = TriangleLast;
    TLineQD* const lastLine = LineLast;
    TPointQD* const lastPoint = PointLast;
    AddCaseElements(c);
    BuildDrawOrder();
    const bool added = TriangleLast != lastTriangle;
    // For line and point cases no triangle is added, so listed must come out false; the triangles
    // with a corner behind are listed yet draw nothing.
    EXPECT_EQ(c.listed, added && std::find(DrawList.begin(), DrawList.end(), TriangleLast) != DrawList.end());
    RenderFrame(true);
    EXPECT_EQ(0, DifferingPixels(unit, BackBuffer(soft.device())));

    if (TriangleLast != lastTriangle) TriangleDelete(TriangleLast);
    if (LineLast != lastLine) LineDelete(LineLast);
    while (PointLast != lastPoint) PointDelete(PointLast);
  }
}

TEST_F(UnitViewTest, NothingAtOrBehindTheEyesPlaneIsPicked) {
  // Each case is tried at the pixel where its mirrored projection lies: the
  // point itself, the middle of the line.
  const BehindCase cases[] = {
      {"point behind", {SeenAt(40, 30, -500)}, false, false},
      {"line with an end behind", {SeenAt(-60, -60, 1000), SeenAt(0, 60, -500)}, false, false},
      {"line wholly behind", {SeenAt(-60, -60, -500), SeenAt(60, 0, -500)}, false, false},
  };
  for (const BehindCase& c : cases) {
    SCOPED_TRACE(c.name);
    AddCaseElements(c);
    float x = 0, y = 0;
    // The document holds only this case's points, as each case clears lines and points after
    // itself and none adds a triangle; their mean ViewPos shifted by the view centre is the pixel,
    // for a line the middle of its two ends.
    for (TPointQD* p = PointFirst; p; p = p->Next) {
      x += p->ViewPos.x / static_cast<float>(c.positions.size());
      y += p->ViewPos.y / static_cast<float>(c.positions.size());
    }
    const auto pixelX = static_cast<int32_t>(std::lround(x + ViewCenterX));
    const auto pixelY = static_cast<int32_t>(std::lround(y + ViewCenterY));
    // The mirrored position must lie on the panel, or a null result would show nothing.
    ASSERT_TRUE(pixelX >= 0 && pixelX < PanelWidth && pixelY >= 0 && pixelY < PanelHeight);
    EXPECT_EQ(nullptr, PickAll(pixelX, pixelY));
    LineClearAll();
    PointClearAll();
  }
}

// An inactive frame touches nothing: the fresh buffer stays 0 at the centre. With Dev null the
// frame raises nothing, and once Dev is restored the centre pixel is drawn.
TEST_F(UnitViewTest, NoFrameWhenInactiveOrWithoutDevice) {
  FacingTriangle(0);
  BuildDrawOrder();
  RenderFrame(false);
  EXPECT_EQ(0u, soft.Pixel(CentreX, CentreY));  // never cleared: still the fresh buffer
  IDirect3DDevice8* device = Dev;
  Dev = nullptr;
  EXPECT_EQ("(nothing raised)", MessageOf([] { RenderFrame(true); }));
  Dev = device;
  RenderFrame(true);
  EXPECT_NE(0u, soft.Pixel(CentreX, CentreY));
}

// ---- The frame's calls and failures on a recording device -----------------------------

// Records the frame's own calls with their arguments and behaves like a device
// about scenes: BeginScene inside a scene and EndScene outside one fail.
class FrameDevice : public recording::RecordingDevice {
public:
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override {
    // The call is recorded before any failure is decided, so a failing call still appears as the
    // last recorded one.
    Record("Clear(" + Join({count}) + "," + (rects ? "rects" : "null") + "," +
           Join({flags, color}) + "," + std::to_string(z) + "," + Join({stencil}) + ")");
    return Fails("Clear") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  HRESULT BeginScene() override {
    Record("BeginScene");
    // A forced failure leaves inScene as it was.
    if (Fails("BeginScene") || inScene) return D3DERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
  }
  HRESULT EndScene() override {
    Record("EndScene");
    if (Fails("EndScene") || !inScene) return D3DERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
  }
  HRESULT Present(const RECT* source, const RECT* dest, HWND window,
                  const RGNDATA* dirty) override {
    Record(std::string("Present(") + (source ? "rect" : "null") + "," + (dest ? "rect" : "null") +
           "," + (window ? "window" : "null") + "," + (dirty ? "region" : "null") + ")");
    return Fails("Present") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  // Public so a test can reset it; a failed EndScene leaves it true.
  bool inScene = false;
};

// Calls expected at the start of each active frame, in order, as recorded with their arguments;
// the render and texture stage states are set after BeginScene in every such frame.
const std::vector<std::string> FrameStart = {
    "Clear(0,null,3,4278190080,1.000000,0)",
    "BeginScene",
    "SetRenderState(141,1)",
    "SetRenderState(27,1)",
    "SetRenderState(19,5)",
    "SetRenderState(20,6)",
    "SetRenderState(22,3)",
    "SetRenderState(136,0)",
    "SetRenderState(26,1)",
    "SetRenderState(7,1)",
    "SetRenderState(14,1)",
    "SetRenderState(23,4)",
    "SetTextureStageState(0,16,2)",
    "SetTextureStageState(0,17,2)",
    "SetTextureStageState(0,18,2)",
};

// a is taken by value, so the caller's vector is not changed.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Dev points at this fixture's recording device for the test and is cleared in TearDown, before
// the device, a member, is destroyed.
class RenderFrameTest : public testing::Test {
protected:
  void SetUp() override {
    Dev = &device;
    KeyGroupReset();
    StartCamera();
    ShowPointChecked = false;  // no point markers among the frame's calls
  }
  void TearDown() override {
    ResetAll();
    Dev = nullptr;
  }
  // Names are those the recording device logged when it created the buffer; a buffer it did not
  // create reads "unknown".
  std::string NameOfBuffer(const IDirect3DVertexBuffer8* buffer) const {
    for (const auto& b : device.vertexBuffers)
      if (b.get() == buffer) return b->log.name;
    return "unknown";
  }
  std::vector<std::string> StreamSources(const std::vector<std::string>& calls) const {
    std::vector<std::string> sources;
    for (const std::string& call : calls)
      if (call.starts_with("SetStreamSource")) sources.push_back(call);
    return sources;
  }

  FrameDevice device;
};

// The second call, inactive, must record nothing at all, not even a Clear.
TEST_F(RenderFrameTest, EmptyFrameCallsInOrder) {
  RenderFrame(true);
  EXPECT_EQ(Concat(FrameStart, {"EndScene", "Present(null,null,null,null)"}), device.TakeCalls());
  RenderFrame(false);
  EXPECT_TRUE(device.TakeCalls().empty());
}

// DrawList is near, far, but the stream sources come far first, then near, then the line's object.
// The calls made while building are taken away first, so only the frame's own calls are checked.
TEST_F(RenderFrameTest, TrianglesFromTheLastToTheFirstThenTheObjectList) {
  TTriangleQD* near = FacingTriangle(0);
  TTriangleQD* far = FacingTriangle(100);
  TLineQD* line = NewLine({0, 0, 0}, {100, 0, 0});
  BuildDrawOrder();
  ASSERT_EQ((std::vector<TTriangleQD*>{near, far}), DrawList);
  device.TakeCalls();
  RenderFrame(true);
  const std::vector<std::string> calls = device.TakeCalls();
  const auto source = [&](const TqdObj3D* object) {
    return "SetStreamSource(0," + NameOfBuffer(object->VertexBuffer) + ",28)";
  };
  EXPECT_EQ((std::vector<std::string>{source(far->Geometry), source(near->Geometry),
                                      source(line->Geometry)}),
            StreamSources(calls));
  ASSERT_GE(calls.size(), FrameStart.size() + 2);
  EXPECT_EQ(FrameStart, std::vector<std::string>(calls.begin(), calls.begin() + FrameStart.size()));
  EXPECT_EQ((std::vector<std::string>{"EndScene", "Present(null,null,null,null)"}),
            std::vector<std::string>(calls.end() - 2, calls.end()));
}

// Each failing step raises its message and is the last call made: a failed Clear stops the frame
// before BeginScene, and a failed BeginScene is not followed by EndScene.
TEST_F(RenderFrameTest, FailingStepsRaiseTheirMessages) {
  struct Case {
    const char* failing;
    const char* message;
    std::vector<std::string> calls;
  } cases[] = {
      {"Clear", "TqdObj3D Dev.Clear", {FrameStart[0]}},
      {"BeginScene", "TqdObj3D BeginScene", {FrameStart[0], FrameStart[1]}},
      {"EndScene", "TqdObj3D EndScene", Concat(FrameStart, {"EndScene"})},
      {"Present", "TqdObj3D Present",
       Concat(FrameStart, {"EndScene", "Present(null,null,null,null)"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // Reset for each case: after the EndScene case the device would still be in a scene and the
    // next BeginScene would fail.
    device.inScene = false;
    device.fail = {c.failing};
    EXPECT_EQ(c.message, MessageOf([] { RenderFrame(true); }));
    EXPECT_EQ(c.calls, device.TakeCalls());
  }
}

// A failed draw still closes the scene, so the next frame can begin one and reaches Present.
TEST_F(RenderFrameTest, FailedDrawStillEndsTheSceneAndTheNextFrameWorks) {
  FacingTriangle(0);
  BuildDrawOrder();
  device.TakeCalls();
  device.fail = {"DrawIndexedPrimitive"};
  EXPECT_EQ("TqdObj3D Draw", MessageOf([] { RenderFrame(true); }));
  const std::vector<std::string> failed = device.TakeCalls();
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ("EndScene", failed.back());
  EXPECT_FALSE(device.inScene);

  device.fail.clear();
  EXPECT_EQ("(nothing raised)", MessageOf([] { RenderFrame(true); }));
  const std::vector<std::string> next = device.TakeCalls();
  ASSERT_GE(next.size(), 2u);
  EXPECT_EQ("Present(null,null,null,null)", next.back());
}

// ---- Document refresh --------------------------------------------------------------

TEST_F(UnitViewTest, ClearDocumentLeavesAnEmptyUnitWithOneKeyGroup) {
  FacingTriangle(0);
  NewLine({0, 0, 0}, {1, 1, 1});
  KeyGroupInsert(1);
  ClearDocument();
  EXPECT_EQ(nullptr, PointFirst);
  EXPECT_EQ(nullptr, TriangleFirst);
  EXPECT_EQ(nullptr, LineFirst);
  ASSERT_EQ(1, KeyGroupCount);
  EXPECT_TRUE(KeyGroups[0]->Name.empty());
}

// The title drops the folder and only the last extension: tower.old.txt gives tower.old; a name
// without an extension stays whole, and an empty name gives no brackets.
TEST_F(UnitViewTest, CaptionNamesTheFileTitle) {
  struct Case {
    const char16_t* fileName;
    const char* caption;
  } cases[] = {
      {u"", "QD Unit"},
      {u"/home/designer/units/tower.txt", "QD Unit [tower]"},
      {u"/home/designer/units/tower.old.txt", "QD Unit [tower.old]"},
      {u"gate", "QD Unit [gate]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    CurrentFileName = c.fileName;
    EXPECT_EQ(c.caption, CaptionText());
  }
}

}  // namespace
