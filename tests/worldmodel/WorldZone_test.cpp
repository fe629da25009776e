// Zones and zone links: positions, drawing, deleting a zone with its links,
// and their records in the world file and the map file.
#include "worldmodel/WorldZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tests/worldmodel/WorldTestSupport.h"

namespace {

// Every test starts from the start-up globals with the camera over azimuth 0, polar 90, so the
// screen positions checked below are relative to that view; TearDown clears the whole model so no
// zone or link reaches the next test.
class WorldZoneTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    SetWorldCamera(0, 90);
  }
  void TearDown() override { ClearWholeModel(); }

  // Defaults of 2 degrees and type 0; PlaceZone runs CalcPosition, so Center and ArcRadius are
  // ready on return.
  static TqdZone* Zone(float azimuth, float polar, float radiusDeg = 2, TZoneType type = 0) {
    return PlaceZone(azimuth, polar, radiusDeg, type);
  }
  // Sets both ends and the type straight after ZoneLinkAdd, with no check that the zones are in
  // the list.
  static TqdZoneLink* Link(TqdZone* a, TqdZone* b, TZoneLinkType type = 0) {
    TqdZoneLink* link = ZoneLinkAdd();
    link->ZoneA = a;
    link->ZoneB = b;
    link->LinkType = type;
    return link;
  }
};

TEST_F(WorldZoneTest, CalcPositionPutsTheCentreOnTheSphere) {
  // The radius in degrees is chosen so that the arc is 50: 1000 × (9000 / (π × 1000)) × π / 180 =
  // 50. Azimuth 90 at polar 90 puts the centre on +x at the world radius.
  TqdZone* zone = Zone(90, 90, 9000 / (std::numbers::pi_v<float> * 1000));
  EXPECT_NEAR(zone->ArcRadius, 50, 1e-3);
  EXPECT_NEAR(zone->Center.x, 1000, 1e-2);
  EXPECT_NEAR(zone->Center.y, 0, 1e-2);
}

TEST_F(WorldZoneTest, TheCircleLiesAtTheArcRadiusAndIsColouredByType) {
  TqdZone* zone = Zone(0, 90, 2, 5);
  EXPECT_TRUE(zone->Update());
  ASSERT_NE(zone->Circle, nullptr);
  ASSERT_NE(zone->Marker, nullptr);
  EXPECT_EQ(zone->Circle->Key, 1);
  EXPECT_FALSE(zone->Circle->DepthTest);
  EXPECT_EQ(zone->Circle->VertexCount, 32);
  EXPECT_EQ(zone->Circle->FirstBatch->Indices[0], 31);  // line (31, 0) first
  EXPECT_EQ(zone->Circle->Vertex(4)->diffuse, 0xFF00FF00u);
  EXPECT_EQ(zone->Marker->Vertex(0)->diffuse, 0xFF00FF00u);
  // The step is 360/31: vertex 31 falls on vertex 0 (the move's Single
  // cosine next to 1 leaves a fraction of a pixel).
  EXPECT_NEAR(zone->Circle->Vertex(31)->x, zone->Circle->Vertex(0)->x, 0.5);
  EXPECT_NEAR(zone->Circle->Vertex(31)->y, zone->Circle->Vertex(0)->y, 0.5);
  // Vertex 0 lies ArcRadius north of the centre.
  TVector3 north;
  // The point 2 degrees north of the centre (polar 88 at azimuth 0) is projected by ViewProj; the
  // screen y of vertex 0 is ViewCenterY plus that projected y.
  V3TransformCoord(ViewProj, SphereToVec(0, static_cast<float>((90 - 2) * std::numbers::pi / 180), 1000), north);
  EXPECT_NEAR(zone->Circle->Vertex(0)->y, ViewCenterY + north.y, 0.5);
  zone->Selected = true;
  zone->Update();
  EXPECT_EQ(zone->Circle->Vertex(4)->diffuse, 0xFFFFFFFFu);
  // Types 10, 11 and -1 all map to the same colour here.
  for (TZoneType type : {10, 11, -1}) EXPECT_EQ(ZoneTypeColor(type), 0xFFFF9696u);
  EXPECT_EQ(ZoneTypeColor(3), 0xFFBF5E8Cu);
}

TEST_F(WorldZoneTest, ZonesAndLinksAreShownWithTheirCentresInFront) {
  TqdZone* front = Zone(0, 90);
  TqdZone* other = Zone(5, 90);
  // A 100 degree radius reaches past the horizon, but the centre at azimuth 180 is behind, so
  // circle and marker are hidden; the link to it is hidden too, since one end's centre is behind.
  TqdZone* back = Zone(180, 90, 100);  // part of the circle would be in front
  TqdZoneLink* shown = Link(front, other, 1);
  TqdZoneLink* half = Link(front, back);
  ZoneUpdateAll();
  ZoneLinkUpdateAll();
  EXPECT_TRUE(front->Marker->Visible);
  EXPECT_FALSE(back->Circle->Visible);
  EXPECT_FALSE(back->Marker->Visible);
  EXPECT_TRUE(shown->Line->Visible);  // a "StopLine" link is drawn like a "Normal" one
  EXPECT_EQ(shown->Line->Vertex(0)->diffuse, 0xFF0000FFu);
  EXPECT_EQ(shown->Line->Vertex(1)->x, ViewCenterX + other->ViewPos.x);
  EXPECT_FALSE(half->Line->Visible);
  // With zones switched off, even zones and links whose centres are in front are hidden.
  ShowZoneChecked = false;
  ZoneUpdateAll();
  ZoneLinkUpdateAll();
  EXPECT_FALSE(front->Circle->Visible);
  EXPECT_FALSE(front->Marker->Visible);
  EXPECT_FALSE(shown->Line->Visible);
}

TEST_F(WorldZoneTest, DeletingAZoneDeletesTheLinksThatUseIt) {
  TqdZone* a = Zone(0, 90);
  TqdZone* b = Zone(10, 90);
  TqdZone* c = Zone(20, 90);
  TqdZoneLink* ab = Link(a, b);
  Link(b, c);
  Link(c, a);
  EXPECT_EQ(ZoneLinkFind(a, b), ab);
  // The search is by direction: a link from a to b is not found as b to a.
  EXPECT_EQ(ZoneLinkFind(b, a), nullptr);
  // This removes ab and ca, the two links that use a, and leaves bc.
  ZoneDelete(a);
  const std::vector<TqdZoneLink*> left = ListOf(ZoneLinkFirst);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->ZoneA, b);
  EXPECT_EQ(left[0]->ZoneB, c);
}

// Three zones are 1, 2, 3 in the world file and 0, 1, 2 in the map file; a
// link from the first to the third is written (1, 3) and (0, 2).
TEST_F(WorldZoneTest, RecordsNumberTheZonesPerFile) {
  // Odd values (a lone surrogate, a negative hitpoint count, an Items value with its top bit set)
  // check that each field goes through the record unchanged.
  TqdZone* first = Zone(1, 2, 3, 4);
  first->Graph = u"g\xD800";
  first->Hitpoints = -5;
  first->Mass = 6;
  first->Damage = 7;
  first->Items = 0x80000081u;
  first->ItemFreq = 2;
  Zone(5, 6);
  TqdZone* third = Zone(7, 8);
  Link(first, third, 1);
  // The record: azimuth, polar and radius as Singles, then the type, the graph string and five
  // ints.
  const RawWriter expectedZone = RawWriter().Single(1).Single(2).Single(3).Int(4).Str(u"g\xD800").Int(-5).Int(6).Int(7)
                                     .Int(static_cast<int32_t>(0x80000081u)).Int(2);
  TBufJX world, map;
  // Each save renumbers the zones: from 1 for the world file, from 0 for the map file, so Number
  // holds the last save's value.
  ZoneSaveRaw(world);
  EXPECT_EQ(third->Number, 3);
  ZoneSaveMap(map);
  EXPECT_EQ(third->Number, 2);
  const std::string worldBytes = BytesOf(world), mapBytes = BytesOf(map);
  // Offset 4 skips the zone count in front of the first record.
  EXPECT_EQ(worldBytes.substr(4, expectedZone.Bytes().size()), expectedZone.Bytes());
  // The link section: a count of 1, then the zone numbers 1 and 3 and the type 1.
  EXPECT_EQ(worldBytes.substr(worldBytes.size() - 16), RawWriter().Int(1).Int(1).Int(3).Int(1).Bytes());
  EXPECT_EQ(mapBytes.substr(mapBytes.size() - 16), RawWriter().Int(1).Int(0).Int(2).Int(1).Bytes());
  // Only the numbers differ, so both files have the same length.
  EXPECT_EQ(worldBytes.size(), mapBytes.size());

  ClearWholeModel();
  LoadVersion = 3;
  world.Pointer = 0;
  ZoneLoadRaw(world);
  const std::vector<TqdZone*> zones = ListOf(ZoneFirst);
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_EQ(zones[0]->Graph, u"g\xD800");  // every UTF-16 unit as read
  EXPECT_EQ(zones[0]->Items, 0x80000081u);
  // ArcRadius is not in the record; it is computed again from the 3 degrees: 1000 × π × 3 / 180 ≈
  // 52.36.
  EXPECT_EQ(zones[0]->ArcRadius, static_cast<float>(1000 * std::numbers::pi * 3 / 180));
  ASSERT_NE(ZoneLinkFirst, nullptr);
  EXPECT_EQ(ZoneLinkFirst->ZoneA, zones[0]);
  EXPECT_EQ(ZoneLinkFirst->ZoneB, zones[2]);
  EXPECT_EQ(ZoneLinkFirst->LinkType, 1);
}

TEST_F(WorldZoneTest, AVersionOneZoneEndsAfterItsDamage) {
  RawWriter section;
  section.Int(2);
  // A version one record stops after the damage, with no Items or ItemFreq; the trailing 0 is the
  // link count, and PointerEnd shows nothing was left unread.
  for (int i = 1; i <= 2; ++i) section.Single(10.0f * i).Single(20).Single(1).Int(i).Str(u"").Int(1).Int(2).Int(3);
  section.Int(0);
  TBufJX buf;
  buf.SetLen(static_cast<int32_t>(section.Bytes().size()));
  std::memcpy(buf.Buf, section.Bytes().data(), section.Bytes().size());
  buf.Pointer = 0;
  LoadVersion = 1;
  ZoneLoadRaw(buf);
  const std::vector<TqdZone*> zones = ListOf(ZoneFirst);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[1]->Azimuth, 20);
  EXPECT_EQ(zones[1]->Items, 0u);
  EXPECT_EQ(zones[1]->ItemFreq, 0);
  EXPECT_TRUE(buf.PointerEnd());
}

TEST_F(WorldZoneTest, ALinkNamingNoZoneFailsTheRead) {
  const struct {
    RawWriter section;
    std::string message;
  } cases[] = {
      {RawWriter().Int(0).Int(1).Int(1).Int(1).Int(0), "ZoneLoadRaw. zone=1"},
      {RawWriter().Int(1).Single(0).Single(0).Single(0).Int(0).Str(u"").Int(0).Int(0).Int(0).Int(0).Int(0)
           .Int(1).Int(1).Int(0).Int(0),
       "ZoneLoadRaw. zone=0"},
      {RawWriter().Int(-2), "ZoneLoadRaw. count=-2"},
      {RawWriter().Int(0).Int(5).Int(1), "ZoneLoadRaw. count=5"},
  };
  for (const auto& c : cases) {
    TBufJX buf;
    buf.SetLen(static_cast<int32_t>(c.section.Bytes().size()));
    std::memcpy(buf.Buf, c.section.Bytes().data(), c.section.Bytes().size());
    buf.Pointer = 0;
    LoadVersion = 3;
    EXPECT_EQ(MessageOf([&] { ZoneLoadRaw(buf); }), c.message);
    EXPECT_EQ(ZoneLinkFirst, nullptr);  // never a link without both ends
    // Clearing between cases removes the zone the second case read.
    ClearWholeModel();
  }
}

}  // namespace
