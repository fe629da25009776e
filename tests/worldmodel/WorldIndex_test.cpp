// The indexes the world model keeps in place of walks of its lists give the
// walks' results: on a generated world, a run of ticks draws the same, and
// a unit's points, centre, weld sets and root promotion come out the same.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/worldmodel/WorldLiteral.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "tools/worldgen/WorldGenerator.h"
#include "worldmodel/WorldCamera.h"

namespace {

constexpr double Scale = 0.03;

// What a frame would draw: each object of the global list in order, whether
// it is visible, and the vertices of the visible ones.
struct Frame {
  std::vector<bool> visible;
  std::vector<std::vector<TObj3DVertex>> vertices;
};

Frame Snapshot() {
  Frame frame;
  for (const TqdObj3D* o = Obj3DFirst; o; o = o->Next) {
    frame.visible.push_back(o->Visible);
    frame.vertices.emplace_back();
    if (o->Visible) frame.vertices.back().assign(o->Vertices, o->Vertices + o->VertexCount);
  }
  return frame;
}

// The tick as the lists are walked: every track, every point's marker
// moved, every triangle and line in list order.
void LiteralTick(int32_t time) {
  KeyTime = time;
  LiteralKeyUpdateAll();
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) t->Update();
  UpdateCamera(ViewWidth);
  HorizonSetup();
  WorldUnitCalcVisibleAll();
  ZoneUpdateAll();
  ZoneLinkUpdateAll();
  LiteralPointUpdateAll();
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) t->Update();
  for (TLineQD* l = LineFirst; l; l = l->Next) l->Update();
  WorldLineUpdateAll();
  WorldUnitUpdateSelected();
}

void ModelTick(int32_t time) {
  WorldSetTime(time);
  UpdateCamera(ViewWidth);
  WorldUpdateScreen();
}

TqdWorldUnit* MiddleUnitOf(int32_t position) {
  TqdWorldUnit* unit = WorldUnitFirst;
  for (int32_t i = 0; i < position; ++i) unit = unit->Next;
  return unit;
}

class WorldIndexTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    BuildLargeWorld(Scale, folder.path());
    bytes = SavedWorld();
  }
  void TearDown() override { ClearWholeModel(); }

  // The frames of a run of ticks that orbits the camera, turns the point
  // markers on half-way, changes a shown unit's key group and a still track
  // into a moving one, deletes a unit, then holds the camera still and moves
  // a point of a triangle drawn.
  std::vector<Frame> Run(void (*tick)(int32_t)) {
    ClearWholeModel();
    ResetWorldGlobals();
    EXPECT_EQ(LoadWorldBytes(bytes), "");
    WorldLineBuildGrid(8, WLFront, WLBack);
    std::vector<Frame> frames;
    for (int32_t i = 0; i < 15; ++i) {
      // From tick 10 on the camera stays: only the clock and one moved point change.
      if (i < 10) ViewAngles = {static_cast<float>(i * 17), 30.0f + static_cast<float>(i * 9), 0};
      ShowPointChecked = i >= 6;
      if (i == 8) WorldUnitDelete(WorldUnitFirst->Next);
      if (i == 3 || i == 5) ChangeShownUnit(i == 5);
      if (i == 12) MoveShownPoint();
      tick(i * 137);
      frames.push_back(Snapshot());
    }
    return frames;
  }

  // The first unit in front: its key group moves on, or one of its still
  // tracks takes the keys of one of its moving tracks.
  static void ChangeShownUnit(bool reloadTrack) {
    TqdWorldUnit* unit = WorldUnitFirst;
    while (unit && !unit->Visible) unit = unit->Next;
    ASSERT_NE(unit, nullptr);
    if (!reloadTrack) {
      unit->SetKeyGroup((unit->KeyGroup + 1) % 3);
      return;
    }
    TKeyQD* still = nullptr;
    TKeyQD* moving = nullptr;
    for (TTriangleQD* t : unit->Triangles)
      for (TTriPoint& corner : t->Corners) (corner.Diffuse->KeyCount == 1 ? still : moving) = corner.Diffuse;
    ASSERT_TRUE(still && moving);
    still->Load(moving->SaveToStr());
  }

  // A corner point of the first triangle drawn moves a little.
  static void MoveShownPoint() {
    TTriangleQD* shown = TriangleFirst;
    while (shown && !(shown->Geometry && shown->Geometry->Visible)) shown = shown->Next;
    ASSERT_NE(shown, nullptr);
    TPointQD* point = shown->Corners[0].Point;
    point->SetAngles(point->Azimuth + 0.5f, point->Polar);
  }

  TempDir folder;
  std::string bytes;
};

TEST_F(WorldIndexTest, TicksDrawWhatTheWalksOfTheListsDraw) {
  const std::vector<Frame> model = Run(ModelTick);
  const std::vector<Frame> literal = Run(LiteralTick);
  ASSERT_EQ(model.size(), literal.size());
  for (size_t f = 0; f < model.size(); ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(model[f].visible, literal[f].visible);
    ASSERT_EQ(model[f].vertices.size(), literal[f].vertices.size());
    for (size_t o = 0; o < model[f].vertices.size(); ++o) {
      const auto& a = model[f].vertices[o];
      const auto& b = literal[f].vertices[o];
      ASSERT_EQ(a.size(), b.size()) << "object " << o;
      for (size_t v = 0; v < a.size(); ++v) {
        // A marker moved only while shown lands where the marker moved on
        // every tick does, but for the rounding of the moves in between.
        ASSERT_NEAR(a[v].x, b[v].x, 1e-3) << "object " << o << " vertex " << v;
        ASSERT_NEAR(a[v].y, b[v].y, 1e-3) << "object " << o << " vertex " << v;
        ASSERT_EQ(a[v].z, b[v].z);
        ASSERT_EQ(a[v].diffuse, b[v].diffuse);
        ASSERT_EQ(a[v].tu, b[v].tu);
      }
    }
  }
}

TEST_F(WorldIndexTest, AUnitsPointsAndCentreAreTheWalksOnes) {
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) {
    ASSERT_EQ(PointListOfUnit(unit), LiteralPointListOfUnit(unit));
    const TVector3 literal = LiteralCalcCenter(unit);
    const TVector3 indexed = unit->CalcCenter();
    ASSERT_EQ(indexed.x, literal.x);
    ASSERT_EQ(indexed.y, literal.y);
    ASSERT_EQ(indexed.z, literal.z);
  }
}

TEST_F(WorldIndexTest, WeldSetsMoveAndPassOnAsTheWalksSay) {
  std::vector<TPointQD*> roots;
  for (TPointQD* p = PointFirst; p; p = p->Next)
    if (!p->Master && !p->Welded.empty()) roots.push_back(p);
  ASSERT_GT(roots.size(), 20u);
  const auto membersOf = [](const TPointQD* root) {
    std::vector<std::pair<float, float>> at;
    for (const TPointQD* p = PointFirst; p; p = p->Next)
      if (p->Master == root) at.push_back({p->Azimuth, p->Pos.x});
    return at;
  };
  for (size_t i = 0; i < roots.size(); i += 3) {
    TPointQD* member = roots[i]->Welded.front();
    const float azimuth = 10.0f + static_cast<float>(i);
    LiteralSetAngles(member, azimuth, 81);
    const auto literal = membersOf(roots[i]);
    member->SetAngles(azimuth + 1, 80);
    member->SetAngles(azimuth, 81);
    ASSERT_EQ(membersOf(roots[i]), literal);
  }
  for (TPointQD* root : roots) {
    const auto expected = LiteralPromotion(root);
    PointDelete(root);
    for (const auto& [point, master] : expected) ASSERT_EQ(point->Master, master);
  }
}

// Units deleted from the middle, the front and the back, one of them with a
// second list, leave the lists in the order the walk over all lists leaves.
TEST_F(WorldIndexTest, DeletedUnitsLeaveTheListsTheWalkLeaves) {
  TqdWorldUnit* twice = WorldUnitFirst->Next->Next;
  KeyGroupListAdd(twice);
  std::vector<const TqdWorldUnit*> expected;
  for (const auto& list : KeyGroupLists) expected.push_back(list->Unit);
  const auto owners = [] {
    std::vector<const TqdWorldUnit*> units;
    for (const auto& list : KeyGroupLists) units.push_back(list->Unit);
    return units;
  };
  const int32_t count = WorldUnitCount();
  ASSERT_GT(count, 6);
  std::vector<TqdWorldUnit*> doomed{MiddleUnitOf(count / 2), twice, WorldUnitFirst, WorldUnitLast};
  for (TqdWorldUnit* unit : doomed) {
    std::erase(expected, unit);
    WorldUnitDelete(unit);
    ASSERT_EQ(owners(), expected);
  }
  WorldUnitClearAll();
  EXPECT_TRUE(KeyGroupLists.empty());
}

}  // namespace
