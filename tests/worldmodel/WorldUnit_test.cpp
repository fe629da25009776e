// Placed units: reading and placing a unit file, what a unit owns and what
// its deletion takes, the centre, the key group, the bounding box, the
// selection outline, port snapping and the unit records of the world file.
#include "worldmodel/WorldUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "library/aMyFunction.h"
#include "tests/support/TempDir.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "tools/worldgen/UnitBuilder.h"

namespace {

class WorldUnitTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    UnitPath = Utf8ToWide(folder.path());
  }
  void TearDown() override { ClearWholeModel(); }

  // Writes the unit as name into the unit folder.
  void Write(const UnitBuilder& unit, const std::string& name) { unit.Write(folder.file(name)); }

  // A square of four points 20 apart around the model's origin, two
  // triangles and a line, one key group.
  static UnitBuilder Square(float z = 0) {
    UnitBuilder unit;
    unit.Group("day")
        .Point("A", -10, -10, z)
        .Point("B", 10, -10, z)
        .Point("C", 10, 10, z)
        .Point("D", -10, 10, z)
        .Triangle(0, 1, 2)
        .Triangle(0, 2, 3)
        .Line(0, 2);
    return unit;
  }

  TempDir folder;
};

TEST_F(WorldUnitTest, LoadModelReadsTheFileIntoElementsTheUnitOwns) {
  Write(Square(), "square.txt");
  TqdWorldUnit* unit = PlaceUnit(u"square.txt", 30, 60);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->FileName, u"square.txt");
  EXPECT_EQ(unit->PointCount(), 4);
  EXPECT_EQ(unit->Triangles.size(), 2u);
  EXPECT_EQ(unit->Lines.size(), 1u);
  TKeyGroupList* list = KeyGroupListFindByUnit(unit);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Groups[0]->Name, u"day");
  EXPECT_EQ(TriangleFirst->Corners[2].Point, unit->Points[2]);
  EXPECT_EQ(TriangleFirst->Corners[0].Diffuse->Groups, list);
  EXPECT_EQ(LineFirst->PointEnd, unit->Points[2]);
  for (const TPointQD* p : unit->Points) EXPECT_EQ(p->Number, -1);
  EXPECT_NEAR(unit->Center.y, SphereToVec(static_cast<float>(DegToRad180(30)), static_cast<float>(DegToRad180(60)), 1000).y,
              0.1);
}

TEST_F(WorldUnitTest, AFileThatCannotBeReadAddsNothing) {
  UnitBuilder noPoints;
  noPoints.Group("");
  Write(noPoints, "empty.txt");
  UnitBuilder noGroups;
  noGroups.Point("A", 0, 0, 0);
  Write(noGroups, "nogroups.txt");
  // A point at the sphere's centre (z = WorldRadius) or beyond it; one just
  // short of it (999.5) is passed.
  Write(Square().Point("E", 0, 0, 1000), "centre.txt");
  Write(Square().Point("E", 0, 0, 999.5f).Point("F", 0, 0, 1500).Point("G", 0, 0, 2000), "beyond.txt");
  // A point so far out in the x-y plane that its distance from the model's
  // centre is no number.
  Write(Square().Point("I", 3e38f, 0, 0), "far.txt");
  // A point so deep below the surface that the square of its radius is no
  // number (one at 1e19 below is passed), and two such points, whose sum,
  // which the unit's centre takes, would be no number either.
  Write(Square().Point("J", 0, 0, -1e19f).Point("K", 0, 0, -3e38f), "deep.txt");
  Write(Square().Point("J", 0, 0, -2e38f).Point("K", 0, 0, -2e38f), "deeppair.txt");
  const struct {
    const char16_t* name;
    std::string message;
  } cases[] = {
      {u"empty.txt", "TqdWorldUnit.LoadModel. points=0"},
      {u"nogroups.txt", "TKeyGroupList.LoadBlock. groups=0"},
      {u"missing.txt", "TFileJX.Open. FileName=" + folder.path() + "\\missing.txt"},
      {u"centre.txt", "TqdWorldUnit.LoadModel. point=4 Id=E z=1000"},
      {u"beyond.txt", "TqdWorldUnit.LoadModel. point=5 Id=F z=1500"},
      {u"far.txt", "TqdWorldUnit.LoadModel. point=4 Id=I x=3e+38 y=0"},
      {u"deep.txt", "TqdWorldUnit.LoadModel. point=5 Id=K z=-3e+38"},
      {u"deeppair.txt", "TqdWorldUnit.LoadModel. point=4 Id=J z=-2e+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TqdWorldUnit* unit = WorldUnitAdd();
    EXPECT_EQ(MessageOf([&] { unit->LoadModel(c.name, 0, 90); }), c.message);
    WorldUnitDelete(unit);
    EXPECT_TRUE(WorldIsEmpty());
    EXPECT_EQ(Obj3DFirst, nullptr);
  }
}

// The model's x-y plane lies on the sphere around the placement position; a
// point with z = 10 lies 10 inside it and moves further by its angle.
TEST_F(WorldUnitTest, PlaceLaysTheModelAroundThePosition) {
  UnitBuilder unit;
  unit.Group("").Point("centre", 0, 0, 0).Point("east", 50, 0, 0).Point("deep", 0, -50, 10).Point("west", -50, 0, 0)
      .Point("north", 0, -50, 0).Point("south", 0, 50, 0).Point("deep south", 0, 50, 10);
  Write(unit, "cross.txt");
  TqdWorldUnit* placed = PlaceUnit(u"cross.txt", 0, 90);
  ASSERT_NE(placed, nullptr);
  const std::vector<TPointQD*>& p = placed->Points;
  EXPECT_NEAR(p[0]->Azimuth, 0, 1e-3);
  EXPECT_NEAR(p[0]->Polar, 90, 1e-3);
  EXPECT_EQ(p[0]->Radius, 1000);
  EXPECT_NEAR(p[1]->Azimuth, 50 / 1000.0 * 180 / 3.1415926, 1e-3);  // +x is heading 90: increasing azimuth
  EXPECT_NEAR(p[1]->Polar, 90, 1e-3);
  EXPECT_NEAR(p[3]->Azimuth, 360 - 50 / 1000.0 * 180 / 3.1415926, 1e-3);
  EXPECT_LT(p[4]->Polar, 90);  // -y is heading 0: towards polar 0
  EXPECT_EQ(p[2]->Radius, 990);
  EXPECT_GT(90 - p[2]->Polar, 90 - p[4]->Polar);  // the same arc at a smaller radius is a larger angle
  EXPECT_NEAR(std::sqrt(p[2]->Pos.x * p[2]->Pos.x + p[2]->Pos.y * p[2]->Pos.y + p[2]->Pos.z * p[2]->Pos.z), 990, 1e-2);
}

TEST_F(WorldUnitTest, SetKeyGroupHoldsTheValueWithinTheGroups) {
  UnitBuilder three = Square();
  three.Group("b").Group("c");
  Write(three, "three.txt");
  TqdWorldUnit* unit = PlaceUnit(u"three.txt", 0, 90);
  ASSERT_NE(unit, nullptr);
  TKeyGroupList* list = KeyGroupListFindByUnit(unit);
  for (auto [value, expected] : {std::pair{-5, 0}, {1, 1}, {3, 2}, {99, 2}}) {
    unit->SetKeyGroup(value);
    EXPECT_EQ(unit->KeyGroup, expected) << value;
    EXPECT_EQ(list->CurrentGroup, expected);
  }
  list->Clear();
  unit->SetKeyGroup(0);
  EXPECT_EQ(unit->KeyGroup, -1);
}

TEST_F(WorldUnitTest, CalcBBFitsTheTrianglePoints) {
  UnitBuilder noTriangle;
  noTriangle.Group("").Point("A", 0, 0, 0).Point("B", 10, 0, 0);
  Write(noTriangle, "loose.txt");
  TqdWorldUnit* loose = PlaceUnit(u"loose.txt", 0, 90);
  loose->BBCorner[2].Azimuth = 123;
  loose->CalcBB();
  EXPECT_EQ(loose->BBState, -1);
  EXPECT_EQ(loose->BBCorner[2].Azimuth, 123);

  // A 40 x 20 rectangle along the bearings 0 and 90 (and points off the triangles).
  UnitBuilder rectangle;
  rectangle.Group("").Point("A", -20, -10, 0).Point("B", 20, -10, 0).Point("C", 20, 10, 0).Point("D", -20, 10, 0)
      .Point("far", 300, 0, 0).Point("far", -300, 0, 0).Triangle(0, 1, 2).Triangle(0, 2, 3);
  Write(rectangle, "rect.txt");
  TqdWorldUnit* unit = PlaceUnit(u"rect.txt", 0, 90);
  unit->CalcBB();
  ASSERT_EQ(unit->BBState, 1);
  const float expected[4][2] = {{-20, -10}, {20, -10}, {20, 10}, {-20, 10}};  // (x, y) of corners 0..3
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const float degreesPerUnit = static_cast<float>(180 / (3.1415926 * 1000));
    EXPECT_NEAR(unit->BBCorner[k].Azimuth > 180 ? unit->BBCorner[k].Azimuth - 360 : unit->BBCorner[k].Azimuth,
                expected[k][0] * degreesPerUnit, 2e-3);
    EXPECT_NEAR(unit->BBCorner[k].Polar, 90 + expected[k][1] * degreesPerUnit, 2e-3);
    const TVector3 onSphere = SphereToVec(static_cast<float>(DegToRad180(unit->BBCorner[k].Azimuth)),
                                          static_cast<float>(DegToRad180(unit->BBCorner[k].Polar)), 1000);
    EXPECT_EQ(unit->BBCorner[k].Pos.x, onSphere.x);
  }
}

TEST_F(WorldUnitTest, DeletingAUnitTakesWhatOnlyItOwns) {
  Write(Square(), "square.txt");
  TqdWorldUnit* a = PlaceUnit(u"square.txt", 0, 90);
  TqdWorldUnit* b = PlaceUnit(u"square.txt", 10, 90);
  TPointQD* shared = a->Points[0];
  PointAddOwner(shared, b);  // shared by both; a is its first owner
  shared->PortId2 = u"second";
  TPointQD* root = a->Points[1];
  TPointQD* welded = b->Points[1];
  PointWeld(root, welded);
  WorldUnitDelete(a);
  EXPECT_EQ(PointCount(), 5);
  EXPECT_EQ(shared->Units, std::vector<TqdWorldUnit*>{b});
  EXPECT_EQ(shared->PortId, u"second");
  EXPECT_EQ(welded->Master, nullptr);  // its root died: it is a root now
  EXPECT_EQ(TriangleCount(), 2);
  EXPECT_EQ(LineCount(), 1);
  EXPECT_EQ(KeyGroupLists.size(), 1u);
  for (const TTriangleQD* t = TriangleFirst; t; t = t->Next) EXPECT_EQ(t->Unit, b);
  WorldUnitClearAll();
  EXPECT_TRUE(WorldIsEmpty());
}

TEST_F(WorldUnitTest, NearestAndByIdAndPortPointsSearchTheUnitsPoints) {
  UnitBuilder unit;
  unit.Group("").Point("A", 0, 0, 0, "1").Point("B", 10, 0, 0, "10,x").Point("A", 20, 0, 0, "2");
  Write(unit, "ports.txt");
  TqdWorldUnit* placed = PlaceUnit(u"ports.txt", 0, 90);
  const std::vector<TPointQD*>& p = placed->Points;
  EXPECT_EQ(placed->FindPointById(u"A"), p[0]);
  EXPECT_EQ(placed->FindPointById(u"a"), nullptr);
  EXPECT_EQ(placed->NearestPoint(p[2]->Pos), p[2]);
  EXPECT_EQ(placed->NextPortPoint(u"1", nullptr), p[0]);
  EXPECT_EQ(placed->NextPortPoint(u"1", p[0]), p[1]);  // "10" contains "1"
  EXPECT_EQ(placed->NextPortPoint(u"1", p[1]), nullptr);
}

// Two units side by side, their facing edges 10 apart: the Space key on the
// second welds its west port's points to the first's east port by link.
TEST_F(WorldUnitTest, SnapPortsWeldsTheNearestPortOfAnotherUnit) {
  UnitBuilder tile;
  tile.Group("")
      .Point("W0", -20, -5, 0, "w", "a")
      .Point("W1", -20, 5, 0, "w", "b")
      .Point("E0", 20, -5, 0, "e", "a")
      .Point("E1", 20, 5, 0, "e", "b")
      .Triangle(0, 2, 3);
  Write(tile, "tile.txt");
  const float step = static_cast<float>(50 * 180 / (3.1415926 * 1000));
  TqdWorldUnit* left = PlaceUnit(u"tile.txt", 0, 90);
  left->SnapPorts();  // only its own ports: nothing
  for (const TPointQD* p : left->Points) EXPECT_EQ(p->Master, nullptr);
  TqdWorldUnit* right = PlaceUnit(u"tile.txt", step, 90);
  right->SnapPorts();
  EXPECT_EQ(right->Points[0]->Master, left->Points[2]);
  EXPECT_EQ(right->Points[1]->Master, left->Points[3]);
  EXPECT_EQ(right->Points[0]->Azimuth, left->Points[2]->Azimuth);
  EXPECT_EQ(right->Points[2]->Master, nullptr);
  // Snapped ports lie on each other now: the next snap finds no pair in range.
  right->SnapPorts();
  EXPECT_EQ(left->Points[2]->Welded.size(), 1u);
}

// The pair SnapPorts takes, on points placed by hand: the unit U has its
// port "p" at (40, 0, 0) and a plain point at (-40, 0, 0), so its centre is
// the origin. An other unit's port is U's match when it is the port nearest
// U's, lies more than 0.001 (squared) and less than 100 from it, and not on
// the far side of U's centre: (q - c) . (r - c) >= 0.
TEST_F(WorldUnitTest, SnapPortsTakesTheNearestPortOnTheSameSideWithinRange) {
  const auto unitWith = [](const std::vector<TVector3>& ports, const std::vector<TVector3>& plain) {
    TqdWorldUnit* unit = WorldUnitAdd();
    for (const std::vector<TVector3>* points : {&ports, &plain})
      for (const TVector3& pos : *points) {
        TPointQD* p = PointAdd();
        PointAddOwner(p, unit);
        p->Pos = pos;
        if (points == &ports) {
          p->PortId = u"p";
          p->PortLink = u"x";
        }
      }
    return unit;
  };
  const struct {
    const char* what;
    std::vector<std::vector<TVector3>> others;  // the port of each other unit
    int matched;                                // the other unit U's port welds to; -1 none
  } cases[] = {
      {"across the centre: the dot is below 0", {{{-40, 10, 0}}}, -1},
      {"at a right angle: the dot is 0", {{{0, 40, 0}}}, 0},
      {"on the same side", {{{10, 40, 0}}}, 0},
      {"beyond 100", {{{40, 101, 0}}}, -1},
      {"the nearest closer than 0.001, another in range", {{{40, 0.01f, 0}}, {{40, 20, 0}}}, -1},
      {"the nearest of two in range", {{{40, 30, 0}}, {{40, 20, 0}}}, 1},
      {"no other port: a world of one port", {{}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorldClear();
    TqdWorldUnit* u = unitWith({{40, 0, 0}}, {{-40, 0, 0}});
    std::vector<TqdWorldUnit*> others;
    for (const std::vector<TVector3>& port : c.others) others.push_back(unitWith(port, {{0, -500, 0}}));
    u->SnapPorts();
    TPointQD* q = u->Points[0];
    EXPECT_EQ(q->Master, c.matched < 0 ? nullptr : others[static_cast<size_t>(c.matched)]->Points[0]);
    for (const TPointQD* p = PointFirst; p; p = p->Next) {
      if (p == q) continue;
      EXPECT_EQ(p->Master, nullptr);
    }
  }
}

TEST_F(WorldUnitTest, UpdateOutlinesTheSelectedUnit) {
  SetWorldCamera(0, 90);
  Write(Square(), "square.txt");
  TqdWorldUnit* unit = PlaceUnit(u"square.txt", 0, 90);
  unit->Update();
  EXPECT_EQ(unit->Outline, nullptr);
  PointUpdateAll();
  unit->Selected = true;
  unit->CalcBB();
  unit->Update();
  ASSERT_NE(unit->Outline, nullptr);
  ASSERT_NE(unit->BBMarker, nullptr);
  float minX = 1e20f;
  for (const TPointQD* p : unit->Points) minX = std::min(minX, p->ViewPos.x);
  EXPECT_EQ(unit->Outline->Vertex(0)->x, ViewCenterX + minX - 3);
  EXPECT_EQ(unit->Outline->Vertex(3)->diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(unit->BBMarker->Vertex(1)->diffuse, 0xFFFFFF00u);
  EXPECT_EQ(unit->Outline->FirstBatch->Next->Next->Next->Indices[1], 0);  // lines 0-1, 1-2, 2-3, 3-0
  unit->Selected = false;
  WorldUnitUpdateSelected();  // nothing selected: nothing updated
  EXPECT_NE(unit->Outline, nullptr);
  unit->Update();
  EXPECT_EQ(unit->Outline, nullptr);
  EXPECT_EQ(unit->BBMarker, nullptr);
}

TEST_F(WorldUnitTest, VisibilityFollowsTheCentre) {
  Write(Square(), "square.txt");
  TqdWorldUnit* front = PlaceUnit(u"square.txt", 0, 90);
  TqdWorldUnit* back = PlaceUnit(u"square.txt", 180, 90);
  SetWorldCamera(0, 90);
  WorldUnitCalcVisibleAll();
  EXPECT_TRUE(front->Visible);
  EXPECT_FALSE(back->Visible);
}

TEST_F(WorldUnitTest, ARecordOfVersionTwoHasNoTimeLength) {
  RawWriter units;
  units.Int(2).Str(u"a.txt").Int(1).Int(-20).Int(2).Str(u"b.txt").Int(3).Int(40).Int(0);
  TBufJX buf;
  buf.SetLen(static_cast<int32_t>(units.Bytes().size()));
  std::memcpy(buf.Buf, units.Bytes().data(), units.Bytes().size());
  buf.Pointer = 0;
  LoadVersion = 2;
  WorldUnitLoadRaw(buf);
  ASSERT_EQ(WorldUnitCount(), 2);
  EXPECT_EQ(WorldUnitFirst->TimeOffset, -20);
  EXPECT_EQ(WorldUnitFirst->KeyGroup, 2);
  EXPECT_EQ(WorldUnitFirst->TimeLength, 0);
  EXPECT_EQ(WorldUnitLast->FileName, u"b.txt");
  EXPECT_EQ(WorldUnitLast->Number, 1);
  EXPECT_EQ(WorldUnitFromTable(1), WorldUnitLast);
  EXPECT_EQ(WorldUnitFromTable(2), nullptr);
  EXPECT_EQ(WorldUnitFindByNumber(1), WorldUnitLast);
}

}  // namespace
