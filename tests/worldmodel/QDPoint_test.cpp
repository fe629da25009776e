// World points: weld sets and root promotion, moving a weld set, markers and
// selection, the unit file's points, and the point sections of the world
// file and the map file.
#include "worldmodel/QDPoint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/worldmodel/WorldTestSupport.h"
#include "tools/worldgen/UnitBuilder.h"

namespace {

constexpr TColorARGB Blue = 0xFF0000FFu;
constexpr TColorARGB White = 0xFFFFFFFFu;

class WorldPointTest : public testing::Test {
protected:
  void SetUp() override { ResetWorldGlobals(); }
  void TearDown() override { ClearWholeModel(); }

  // A point at (azimuth, polar) on the sphere, owned by unit when given.
  static TPointQD* At(float azimuth, float polar, TqdWorldUnit* unit = nullptr) {
    TPointQD* p = PointAdd();
    p->Azimuth = azimuth;
    p->Polar = polar;
    p->Radius = 1000;
    p->PosFromAngles();
    if (unit) PointAddOwner(p, unit);
    return p;
  }
  static void ExpectWeldedTo(const TPointQD* point, const TPointQD* root) {
    EXPECT_EQ(point->Master, root);
    EXPECT_EQ(point->Azimuth, root->Azimuth);
    EXPECT_EQ(point->Polar, root->Polar);
    EXPECT_EQ(point->Pos.x, root->Pos.x);
    EXPECT_EQ(point->Pos.z, root->Pos.z);
  }
};

TEST_F(WorldPointTest, WeldingARootBringsItsWholeSet) {
  TPointQD* a = At(10, 90);
  TPointQD* b = At(20, 90);
  TPointQD* b1 = At(30, 90);
  TPointQD* b2 = At(40, 90);
  PointWeld(b, b1);
  PointWeld(b, b2);
  PointWeld(a, b);
  for (const TPointQD* p : {b, b1, b2}) ExpectWeldedTo(p, a);
  EXPECT_EQ(a->Master, nullptr);
  EXPECT_EQ(a->Welded.size(), 3u);
  EXPECT_TRUE(b->Welded.empty());
}

TEST_F(WorldPointTest, WeldingAWeldedPointMovesItsRootsSetToo) {
  TPointQD* r = At(10, 90);
  TPointQD* a = At(11, 90);
  TPointQD* m = At(20, 90);
  TPointQD* b = At(21, 90);
  TPointQD* other = At(22, 90);
  PointWeld(r, a);
  PointWeld(m, b);
  PointWeld(m, other);
  PointWeld(a, b);  // anchor a is welded to r: everything ends welded directly to r
  for (const TPointQD* p : {a, m, b, other}) ExpectWeldedTo(p, r);
  EXPECT_EQ(r->Welded.size(), 4u);
  EXPECT_TRUE(m->Welded.empty());
}

TEST_F(WorldPointTest, WeldingTwoPointsOfOneSetChangesNothing) {
  TPointQD* r = At(10, 90);
  TPointQD* p = At(20, 90);
  TPointQD* q = At(30, 90);
  PointWeld(r, p);
  PointWeld(r, q);
  const float before = p->Azimuth;
  PointWeld(p, r);
  PointWeld(p, q);
  PointWeld(r, p);
  PointWeld(p, p);
  EXPECT_EQ(p->Master, r);
  EXPECT_EQ(q->Master, r);
  EXPECT_EQ(r->Master, nullptr);
  EXPECT_EQ(r->Welded.size(), 2u);
  EXPECT_EQ(p->Azimuth, before);
}

TEST_F(WorldPointTest, DeletingARootPromotesItsFirstWeldedPoint) {
  TPointQD* r = At(10, 90);
  TPointQD* p1 = At(20, 90);
  TPointQD* p2 = At(30, 90);
  TPointQD* p3 = At(40, 90);
  PointWeld(r, p3);  // welded first, but third in the list
  PointWeld(r, p1);
  PointWeld(r, p2);
  PointDelete(r);
  EXPECT_EQ(p1->Master, nullptr);
  EXPECT_EQ(p2->Master, p1);
  EXPECT_EQ(p3->Master, p1);
  EXPECT_EQ(p1->Welded.size(), 2u);
  PointDelete(p2);  // a welded point just leaves its set
  EXPECT_EQ(p1->Welded, std::vector<TPointQD*>{p3});
}

TEST_F(WorldPointTest, SetAnglesMovesTheWholeWeldSet) {
  TPointQD* r = At(10, 90);
  TPointQD* w = At(20, 90);
  TPointQD* v = At(30, 90);
  PointWeld(r, w);
  PointWeld(r, v);
  w->Radius = 990;
  w->SetAngles(50, 60);
  EXPECT_EQ(r->Azimuth, 50);
  EXPECT_EQ(r->Polar, 60);
  for (const TPointQD* p : {w, v}) ExpectWeldedTo(p, r);
  EXPECT_EQ(w->Radius, 990);  // a member keeps its own radius
  EXPECT_NEAR(r->Pos.y, -500, 1e-2);
}

TEST_F(WorldPointTest, AWeldedPointIsNeverSelected) {
  TPointQD* r = At(10, 90);
  TPointQD* w = At(20, 90);
  PointWeld(r, w);
  EXPECT_EQ(r->Marker->Key, 1);
  EXPECT_FALSE(r->Marker->DepthTest);
  EXPECT_EQ(r->Marker->VertexCount, 23);
  w->SetSelected(true);
  EXPECT_FALSE(w->Selected);
  EXPECT_EQ(w->Marker->Vertex(0)->diffuse, Blue);
  r->SetSelected(true);
  EXPECT_TRUE(r->Selected);
  EXPECT_EQ(r->Marker->Vertex(5)->diffuse, White);
  EXPECT_EQ(PointNextSelected(nullptr), r);
  EXPECT_EQ(PointNextSelected(r), nullptr);
}

// Points collected once still hold while PointListChange keeps its value:
// every addition, deletion and change of selection moves it; moving a point
// or selecting it again does not.
TEST_F(WorldPointTest, PointListChangeMovesWithTheListAndItsSelection) {
  TPointQD* a = At(10, 90);
  TPointQD* b = At(20, 90);
  const struct {
    const char* what;
    std::function<void()> act;
    bool changes;
  } cases[] = {
      {"select", [&] { a->SetSelected(true); }, true},
      {"select again", [&] { a->SetSelected(true); }, false},
      {"deselect", [&] { a->SetSelected(false); }, true},
      {"add", [&] { At(30, 90); }, true},
      {"delete", [&] { PointDelete(b); }, true},
      {"move", [&] { a->SetAngles(15, 80); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = PointListChange;
    c.act();
    EXPECT_EQ(PointListChange != before, c.changes);
  }
}

// Every point a weld gives a root leaves the selection with a blue marker:
// the point welded, and its old root when it had one. The anchor's root
// keeps its selection.
TEST_F(WorldPointTest, APointWeldedLeavesTheSelection) {
  TPointQD* anchor = At(10, 90);
  TPointQD* root = At(20, 90);
  TPointQD* oldRoot = At(30, 90);
  TPointQD* member = At(31, 90);
  PointWeld(oldRoot, member);
  for (TPointQD* p : {anchor, root, oldRoot}) p->SetSelected(true);
  PointWeld(anchor, root);
  PointWeld(anchor, member);
  for (const TPointQD* p : {root, oldRoot, member}) {
    EXPECT_EQ(p->Master, anchor);
    EXPECT_FALSE(p->Selected);
    EXPECT_EQ(p->Marker->Vertex(0)->diffuse, Blue);
  }
  EXPECT_TRUE(anchor->Selected);
  EXPECT_EQ(PointNextSelected(nullptr), anchor);
  EXPECT_EQ(PointNextSelected(anchor), nullptr);
}

// A marker is shown for a root in front of the horizon while the View menu
// shows points, and stands at the point's screen position.
TEST_F(WorldPointTest, UpdateShowsTheRootsInFront) {
  SetWorldCamera(0, 90);
  TPointQD* front = At(0, 90);
  TPointQD* back = At(180, 90);
  TPointQD* welded = At(5, 90);
  PointWeld(front, welded);
  PointUpdateAll();
  EXPECT_FALSE(front->Marker->Visible);  // points are hidden at start
  ShowPointChecked = true;
  PointUpdateAll();
  EXPECT_TRUE(front->Marker->Visible);
  EXPECT_FALSE(back->Marker->Visible);
  EXPECT_FALSE(welded->Marker->Visible);
  EXPECT_NEAR(front->Marker->Position.x, ViewCenterX + front->ViewPos.x, 1e-3);
  EXPECT_NEAR(front->Marker->Position.y, ViewCenterY + front->ViewPos.y, 1e-3);
  EXPECT_NEAR(front->Marker->Vertex(21)->x, 400, 1e-2);  // the pole of a marker at the view centre
  EXPECT_NEAR(front->Marker->Vertex(21)->y, 303, 1e-2);
}

// Roots R1, R2 and W welded to R2: the map names W by its root's number.
TEST_F(WorldPointTest, TheMapNumbersRootsAndWeldedPointsTakeTheirRoots) {
  TPointQD* r1 = At(10, 20);
  TPointQD* r2 = At(30, 40);
  TPointQD* w = At(50, 60);
  PointWeld(r2, w);
  TBufJX map;
  PointSaveMap(map);
  EXPECT_EQ(map.Len, 4 + 2 * 12);
  EXPECT_EQ(map.GetDWORDSme(0), 2u);
  EXPECT_EQ(r1->Number, 0);
  EXPECT_EQ(r2->Number, 1);
  EXPECT_EQ(w->Number, 1);
  TBufJX file;
  PointSaveRaw(file);
  EXPECT_EQ(r1->Number, 1);
  EXPECT_EQ(w->Number, 3);
  file.Pointer = 4;
  for (int i = 0; i < 2; ++i) {  // R1 and R2 are roots: master 0
    file.GetWideStr();
    for (int k = 0; k < 3; ++k) file.GetSingle();
    EXPECT_EQ(file.GetInteger(), 0);
    for (int k = 0; k < 6; ++k) file.GetWideStr();
    EXPECT_EQ(file.GetInteger(), 0);
  }
  file.GetWideStr();
  for (int k = 0; k < 3; ++k) file.GetSingle();
  EXPECT_EQ(file.GetInteger(), 2);
}

TEST_F(WorldPointTest, TheUnitFilesPointsAreNumberedByTheirNames) {
  TqdWorldUnit* unit = WorldUnitAdd();
  TBlockParJX tree;
  LoadBlockText(tree,
                "Point {\n -3 {\n Id=A\n Pos=1,2,3\n PortId=n,e\n PortLink=l\n BoundingBox=1\n }\n"
                " x {\n Id=skipped\n Pos=0,0,0\n }\n 7 {\n Id=B\n Pos=4.5,-6,0\n PortType=t\n }\n}\n");
  PointLoadBlock(tree, unit);
  const std::vector<TPointQD*> points = ListOf(PointFirst);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0]->Number, 3);
  EXPECT_EQ(points[0]->Id, u"A");
  EXPECT_EQ(points[0]->Pos.z, 3);
  EXPECT_EQ(points[0]->PortId, u"n,e");
  EXPECT_EQ(points[0]->PortLink, u"l");
  EXPECT_EQ(points[0]->PortType, u"");
  EXPECT_EQ(points[1]->PortType, u"t");
  EXPECT_EQ(points[1]->Pos.x, 4.5f);
  EXPECT_EQ(points[1]->Units, std::vector<TqdWorldUnit*>{unit});
  EXPECT_EQ(unit->Points, points);
  EXPECT_EQ(PointFindByFileNumber(3), points[0]);
  EXPECT_EQ(PointFindByFileNumber(7), points[1]);
  EXPECT_EQ(PointFindByFileNumber(0), nullptr);
}

TEST_F(WorldPointTest, AUnitFilePointNeedsItsIdAndPos) {
  const struct {
    std::string text, message;
  } cases[] = {
      {"Point {\n 0 {\n Pos=1,2,3\n }\n}\n", "TBlockParJX.Block_Get. name=Id"},
      {"Point {\n 0 {\n Id=A\n }\n}\n", "TBlockParJX.Block_Get. name=Pos"},
      {"Point {\n 0 {\n Id=A\n Pos=1,2\n }\n}\n", "GetSmeParJX. Str=1,2 np=1 raz=,"},
      {"KeyGroup {\n}\n", "TBlockParJX.Block_Get. name=Point"},
  };
  for (const auto& c : cases) {
    TqdWorldUnit* unit = WorldUnitAdd();
    TBlockParJX tree;
    LoadBlockText(tree, c.text);
    EXPECT_EQ(MessageOf([&] { PointLoadBlock(tree, unit); }), c.message);
    WorldUnitDelete(unit);  // the unit takes what was read with it
    EXPECT_EQ(PointFirst, nullptr);
  }
}

// ---- The world file's point section --------------------------------------------

class PointSectionTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    LoadVersion = 3;
  }
  void TearDown() override { ClearWholeModel(); }

  // One point record: its master number and owner numbers.
  static void Point(RawWriter& w, const std::u16string& id, int32_t master, const std::vector<int32_t>& owners) {
    w.Str(id).Single(10).Single(20).Single(1000).Int(master);
    for (int k = 0; k < 6; ++k) w.Str(k == 3 ? u"second" : u"");
    w.Int(static_cast<int32_t>(owners.size()));
    for (int32_t owner : owners) w.Int(owner);
  }
  // Reads two units, no list section, then the point section.
  std::string Read(const RawWriter& points) {
    RawWriter units;
    units.Int(2);
    for (int i = 0; i < 2; ++i) units.Str(u"u.txt").Int(0).Int(0).Int(0).Int(0);
    const std::string bytes = units.Bytes() + points.Bytes();
    TBufJX buf;
    buf.SetLen(static_cast<int32_t>(bytes.size()));
    std::memcpy(buf.Buf, bytes.data(), bytes.size());
    buf.Pointer = 0;
    return MessageOf([&] {
      WorldUnitLoadRaw(buf);
      PointLoadRaw(buf);
    });
  }
};

TEST_F(PointSectionTest, MastersAndOwnersResolveByNumber) {
  RawWriter points;
  points.Int(4);
  Point(points, u"a", 0, {0});
  Point(points, u"b", 1, {1, 0});
  Point(points, u"c", 3, {});  // its own number: a root
  Point(points, u"d", 1, {1});
  ASSERT_EQ(Read(points), "(nothing raised)");
  const std::vector<TPointQD*> p = ListOf(PointFirst);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[1]->Master, p[0]);
  EXPECT_EQ(p[2]->Master, nullptr);
  EXPECT_EQ(p[3]->Master, p[0]);
  EXPECT_EQ(p[0]->Welded, (std::vector<TPointQD*>{p[1], p[3]}));
  EXPECT_EQ(p[1]->Units, (std::vector<TqdWorldUnit*>{WorldUnitLast, WorldUnitFirst}));
  EXPECT_EQ(WorldUnitFirst->Points, (std::vector<TPointQD*>{p[0], p[1]}));
  EXPECT_EQ(WorldUnitLast->Points, (std::vector<TPointQD*>{p[1], p[3]}));
  EXPECT_EQ(p[0]->PortId2, u"second");
  EXPECT_NEAR(p[0]->Pos.y, -939.69, 1e-2);  // positions come from the angles
  EXPECT_EQ(PointIndexTable.size(), 5u);
  EXPECT_EQ(PointIndexTable[4], p[3]);
}

TEST_F(PointSectionTest, BadNumbersFailTheRead) {
  const auto section = [](std::initializer_list<std::pair<int32_t, std::vector<int32_t>>> records) {
    RawWriter w;
    w.Int(static_cast<int32_t>(records.size()));
    for (const auto& [master, owners] : records) Point(w, u"p", master, owners);
    return w;
  };
  const struct {
    const char* what;
    RawWriter points;
    std::string message;
  } cases[] = {
      {"master past the count", section({{0, {0}}, {3, {0}}}), "PointLoadRaw. master=3"},
      {"negative master", section({{-1, {0}}}), "PointLoadRaw. master=-1"},
      {"master that has a master", section({{0, {0}}, {1, {0}}, {2, {0}}}), "PointLoadRaw. master=2"},
      {"two points naming each other", section({{2, {0}}, {1, {0}}}), "PointLoadRaw. master=2"},
      {"owner past the units", section({{0, {2}}}), "PointLoadRaw. owner=2"},
      {"negative owner", section({{0, {-1}}}), "PointLoadRaw. owner=-1"},
      {"owner listed twice", section({{0, {1, 1}}}), "PointLoadRaw. owner=1"},
      {"count past the bytes", RawWriter().Int(2), "PointLoadRaw. count=2"},
      {"owner count past the bytes", RawWriter().Int(1).Str(u"p").Single(0).Single(0).Single(0).Int(0)
                                         .Str(u"").Str(u"").Str(u"").Str(u"").Str(u"").Str(u"").Int(9),
       "PointLoadRaw. count=9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.points), c.message);
    ClearWholeModel();
  }
}

}  // namespace
