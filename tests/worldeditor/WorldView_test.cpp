// QDWorld's view without a window: the mapping of a pixel onto the sphere and
// back, the picks with their thresholds and orders, the screen objects and
// the caption, on the small world of the window tests.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "worldeditor/WorldView.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldCamera.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

const std::string DataDir = SARVENS_TEST_DATA "/worldeditor/";

struct Pixel {
  int32_t x, y;
};

// The pixel a view position stands at, rounded.
Pixel PixelOf(const TVector3& viewPos) {
  return {ViewCenterX + static_cast<int32_t>(std::lround(viewPos.x)),
          ViewCenterY + static_cast<int32_t>(std::lround(viewPos.y))};
}

TPointQD* PointNumber(int n) {
  TPointQD* p = PointFirst;
  for (int i = 1; p && i < n; ++i) p = p->Next;
  return p;
}

class WorldViewTest : public testing::Test {
protected:
  void SetUp() override {
    ViewCenterX = ViewWidth / 2;
    ViewCenterY = ViewHeight / 2;
    ViewAngles = TVector3{45.0f, 45.0f, 0.0f};
    CamDist = 2300.0f;
    ShowZoneChecked = true;
    UpdateCamera(ViewWidth);
  }
  void TearDown() override {
    WorldClear();
    WorldLineClearAll();
    Obj3DClearAll();
    ShowZoneChecked = true;
  }
  // The small world, projected with the start camera.
  static void OpenSmallWorld() {
    WorldLoadFromFile(DataDir + "small.raw");
    UpdateCamera(ViewWidth);
    WorldUpdateScreen();
  }
};

// ---- Pixel and sphere ------------------------------------------------------------------

TEST_F(WorldViewTest, TheViewCentreLooksAtTheCameraPosition) {
  float azimuth = -1, polar = -1;
  ASSERT_TRUE(ScreenToWorld(ViewCenterX, ViewCenterY, azimuth, polar));
  EXPECT_NEAR(azimuth, 45.0f, 0.01f);
  EXPECT_NEAR(polar, 45.0f, 0.01f);
  const TWorldRay ray = ScreenRay(ViewCenterX, ViewCenterY);
  EXPECT_NEAR(std::sqrt(V3Dot(ray.Origin, ray.Origin)), 2300.0f, 0.1f);
  EXPECT_NEAR(V3Dot(ray.Direction, ray.Direction), 1.0f, 1e-5f);
  // It points at the centre of the sphere.
  EXPECT_NEAR(V3Dot(ray.Direction, ray.Origin) / 2300.0f, -1.0f, 1e-5f);
}

TEST_F(WorldViewTest, APixelBesideTheSphereLeavesItsOutputsAlone) {
  float azimuth = 7, polar = 8;
  EXPECT_FALSE(ScreenToWorld(0, 0, azimuth, polar));
  EXPECT_EQ(azimuth, 7.0f);
  EXPECT_EQ(polar, 8.0f);
}

TEST_F(WorldViewTest, AWorldPositionMapsBackToItsPixel) {
  OpenSmallWorld();
  for (int n : {1, 2, 3, 4, 6}) {
    SCOPED_TRACE(n);
    const TPointQD* p = PointNumber(n);
    const Pixel pixel = PixelOf(p->ViewPos);
    float azimuth = 0, polar = 0;
    ASSERT_TRUE(ScreenToWorld(pixel.x, pixel.y, azimuth, polar));
    EXPECT_NEAR(azimuth, p->Azimuth, 0.2f);
    EXPECT_NEAR(polar, p->Polar, 0.2f);
  }
}

// ---- Picks ------------------------------------------------------------------------------

TEST_F(WorldViewTest, PointsArePickedStrictlyWithinFivePixelsAndWeldedOnesNever) {
  OpenSmallWorld();
  TPointQD* p1 = PointNumber(1);
  TPointQD* p2 = PointNumber(2);
  ASSERT_EQ(PointNumber(5)->Master, p2);
  const Pixel at = PixelOf(p1->ViewPos);
  p1->ViewPos.x = static_cast<float>(at.x - ViewCenterX);
  p1->ViewPos.y = static_cast<float>(at.y - ViewCenterY);
  EXPECT_EQ(PickPoint(at.x, at.y), p1);
  EXPECT_EQ(PickPoint(at.x + 4, at.y), p1);
  EXPECT_EQ(PickPoint(at.x + 3, at.y + 4), nullptr);  // 5 pixels away
  EXPECT_EQ(PickPoint(at.x + 5, at.y), nullptr);
  // The root, not the point welded to it, at the same spot.
  const Pixel weld = PixelOf(p2->ViewPos);
  EXPECT_EQ(PickPoint(weld.x, weld.y), p2);
  // Of two at the same distance the earlier in the list.
  TPointQD* p4 = PointNumber(4);
  p4->ViewPos = p1->ViewPos;
  EXPECT_EQ(PickPoint(at.x, at.y), p1);
  p1->ViewPos.x += 2;
  EXPECT_EQ(PickPoint(at.x, at.y), p4);
}

TEST_F(WorldViewTest, UnitsArePickedByTheirTrianglesAndLines) {
  OpenSmallWorld();
  TqdWorldUnit* first = WorldUnitFirst;
  TqdWorldUnit* second = first->Next;
  const auto middle = [](int a, int b) {
    const TVector3& p = PointNumber(a)->ViewPos;
    const TVector3& q = PointNumber(b)->ViewPos;
    return PixelOf(TVector3{(p.x + q.x) / 2, (p.y + q.y) / 2, 0});
  };
  const Pixel inFirst = middle(1, 3);
  const Pixel inSecond = middle(6, 8);
  EXPECT_EQ(PickUnit(inFirst.x, inFirst.y), first);
  EXPECT_EQ(PickUnit(inSecond.x, inSecond.y), second);
  EXPECT_EQ(PickUnit(0, 0), nullptr);
  // Along the first unit's line (points 1 to 2): the line.
  const Pixel onLine = middle(1, 2);
  EXPECT_EQ(PickLine(onLine.x, onLine.y), LineFirst);
}

TEST_F(WorldViewTest, OfTwoTrianglesUnderThePixelTheEarlierIsPickedEvenBehind) {
  OpenSmallWorld();
  // The second unit's first triangle laid over the first unit's, nearer the eye.
  TPointQD* p6 = PointNumber(6);
  TPointQD* p7 = PointNumber(7);
  p6->Radius = p7->Radius = 1010.0f;
  p6->SetAngles(35.0f, 40.0f);
  p7->SetAngles(35.0f, 50.0f);
  WorldUpdateScreen();
  // A pixel inside both: 0.6 of point 1, 0.3 of point 2 and 0.1 of point 4.
  const TVector3& a = PointNumber(1)->ViewPos;
  const TVector3& b = PointNumber(2)->ViewPos;
  const TVector3& c = PointNumber(4)->ViewPos;
  const Pixel inside =
      PixelOf(TVector3{0.6f * a.x + 0.3f * b.x + 0.1f * c.x, 0.6f * a.y + 0.3f * b.y + 0.1f * c.y, 0});
  EXPECT_EQ(PickTriangle(inside.x, inside.y), TriangleFirst);
  EXPECT_EQ(PickUnit(inside.x, inside.y), WorldUnitFirst);
  // The later one does lie under the pixel: without the first unit's two it is picked.
  TriangleDelete(TriangleFirst);
  TriangleDelete(TriangleFirst);
  ASSERT_NE(TriangleFirst, nullptr);
  EXPECT_EQ(PickTriangle(inside.x, inside.y), TriangleFirst);
  EXPECT_EQ(PickUnit(inside.x, inside.y), WorldUnitFirst->Next);
}

TEST_F(WorldViewTest, ZonesAndLinksArePickedOnlyWhileZonesAreShown) {
  OpenSmallWorld();
  TqdZone* z1 = ZoneFirst;
  TqdZone* z2 = z1->Next;
  const Pixel c1 = PixelOf(z1->ViewPos);
  EXPECT_EQ(PickZone(c1.x, c1.y), z1);
  EXPECT_EQ(PickZone(c1.x + 5, c1.y), nullptr);
  // The link between the two centres: on it, and 3 pixels beside a level link.
  z1->ViewPos = TVector3{-100, 50, z1->ViewPos.z};
  z2->ViewPos = TVector3{100, 50, z2->ViewPos.z};
  const int32_t y = ViewCenterY + 50;
  EXPECT_EQ(PickLink(ViewCenterX, y), ZoneLinkFirst);
  EXPECT_EQ(PickLink(ViewCenterX, y + 3), ZoneLinkFirst);
  EXPECT_EQ(PickLink(ViewCenterX, y - 4), nullptr);
  EXPECT_EQ(PickLink(ViewCenterX + 110, y), nullptr);  // beyond its end
  const auto all = PickAll(ViewCenterX - 100, y);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(std::get<TqdZone*>(all[0]), z1);
  EXPECT_EQ(std::get<TqdZoneLink*>(all[1]), ZoneLinkFirst);
  // A link whose two centres fall on one pixel is never picked.
  z2->ViewPos = z1->ViewPos;
  EXPECT_EQ(PickLink(ViewCenterX - 100, y), nullptr);
  ShowZoneChecked = false;
  EXPECT_EQ(PickZone(ViewCenterX - 100, y), nullptr);
  EXPECT_TRUE(PickAll(ViewCenterX - 100, y).empty());
}

TEST_F(WorldViewTest, NothingBehindTheHorizonIsPicked) {
  OpenSmallWorld();
  const Pixel at = PixelOf(PointFirst->ViewPos);
  ViewAngles = TVector3{225.0f, 135.0f, 0.0f};  // the other side of the world
  UpdateCamera(ViewWidth);
  WorldUpdateScreen();
  EXPECT_EQ(PickPoint(at.x, at.y), nullptr);
  EXPECT_TRUE(PickAll(at.x, at.y).empty());
}

// ---- The tick ---------------------------------------------------------------------------

// What a frame draws of the triangles: each one's visibility, and the screen
// vertices of those shown (a hidden one's vertices are drawn by no frame).
std::vector<float> TriangleScreens() {
  std::vector<float> screens;
  for (const TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    const bool shown = t->Geometry && t->Geometry->Visible;
    screens.push_back(shown ? 1.0f : 0.0f);
    if (!shown) continue;
    for (int32_t i = 0; i < t->Geometry->VertexCount; ++i) {
      const TObj3DVertex& v = *t->Geometry->Vertex(i);
      screens.insert(screens.end(), {v.x, v.y, v.z, static_cast<float>(v.diffuse), v.tu, v.tv});
    }
  }
  return screens;
}

// The editor's tick skips the triangle update that the frame makes again:
// over ticks with the camera turning (units going behind the horizon and
// coming back) the frames' triangles are those of the tick as written out.
TEST_F(WorldViewTest, ATickBeforeAFrameGivesTheFrameOfTheWholeTick) {
  std::vector<std::vector<float>> screens[2];
  for (int path = 0; path < 2; ++path) {
    WorldLoadFromFile(DataDir + "small.raw");
    for (int tick = 0; tick < 12; ++tick) {
      ViewAngles = TVector3{45.0f + 20.0f * static_cast<float>(tick % 6), 45.0f, 0.0f};
      const int32_t time = 137 * tick;
      if (path == 0) WorldSetTime(time);
      else SetTimeBeforeFrame(time);
      UpdateCamera(ViewWidth);
      WorldUpdateScreen();
      screens[path].push_back(TriangleScreens());
    }
    WorldClear();
    Obj3DClearAll();
  }
  ASSERT_EQ(screens[0].size(), screens[1].size());
  for (size_t tick = 0; tick < screens[0].size(); ++tick) {
    SCOPED_TRACE(tick);
    EXPECT_EQ(screens[0][tick], screens[1][tick]);
  }
  // The ticks did show the triangles both in front and behind the horizon.
  EXPECT_NE(screens[0][0], screens[0][3]);
}

// ---- Screen objects, caption --------------------------------------------------------

TEST_F(WorldViewTest, TheSelectionRectangleFollowsItsCornersAndGoes) {
  TqdObj3D* rectangle = nullptr;
  PlaceRubberBand(rectangle, true, TRect{10, 20, 110, 70});
  ASSERT_NE(rectangle, nullptr);
  ASSERT_EQ(rectangle->VertexCount, 4);
  EXPECT_EQ(rectangle->Vertex(2)->x, 110.0f);
  EXPECT_EQ(rectangle->Vertex(2)->y, 70.0f);
  EXPECT_EQ(rectangle->Vertex(0)->diffuse, 0x80FF0000u);
  EXPECT_EQ(rectangle->Vertex(0)->z, 0.0f);
  PlaceRubberBand(rectangle, true, TRect{10, 20, 5, 8});
  EXPECT_EQ(rectangle->Vertex(2)->x, 5.0f);
  PlaceRubberBand(rectangle, false, TRect{});
  EXPECT_EQ(rectangle, nullptr);
  EXPECT_EQ(Obj3DFirst, nullptr);
}

TEST_F(WorldViewTest, TheBackgroundCoversTheViewEvenWithoutItsPicture) {
  TqdObj3D* background = nullptr;
  EXPECT_THROW(CreateBackgroundObject(background, u"/no/such/folder", true), std::exception);
  ASSERT_NE(background, nullptr);
  EXPECT_TRUE(background->Visible);
  ASSERT_EQ(background->VertexCount, 4);
  EXPECT_EQ(background->Vertex(2)->x, 800.0f);
  EXPECT_EQ(background->Vertex(2)->y, 600.0f);
  EXPECT_EQ(background->Vertex(2)->z, 1.0f);
  int batches = 0;
  for (const TObj3DBatch* b = background->FirstBatch; b; b = b->Next) ++batches;
  EXPECT_EQ(batches, 2);
}

TEST_F(WorldViewTest, CaptionShowsTheOpenFilesTitle) {
  CurrentFileName.clear();
  EXPECT_EQ(WorldCaptionText(), "Sarvens QDWorld v0.3");
  CurrentFileName = u"c:\\worlds\\my.world.raw";
  EXPECT_EQ(WorldCaptionText(), "Sarvens QDWorld v0.3 [my.world]");
  CurrentFileName.clear();
}

}  // namespace
