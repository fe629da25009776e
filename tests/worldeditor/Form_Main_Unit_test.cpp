// QDWorld's Unit menu and dialogs on the real window: loading units from unit
// files and snapping them by their ports, reloading one, one file's units and
// all of them, the failures of unit files, bounding boxes, the unit-path
// dialog and the options and About boxes.
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/Global.h"
#include "library/aMyFunction.h"
#include "tests/worldeditor/WorldEditorTestSupport.h"
#include "worldeditor/Form_About.h"
#include "worldeditor/Form_Main.h"
#include "worldeditor/Form_Options.h"
#include "worldeditor/Form_UnitPath.h"
#include "worldeditor/WorldView.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

namespace fs = std::filesystem;

TPointQD* PointNumber(int n) {
  TPointQD* p = PointFirst;
  for (int i = 1; p && i < n; ++i) p = p->Next;
  return p;
}

std::vector<TqdWorldUnit*> Units() {
  std::vector<TqdWorldUnit*> units;
  for (TqdWorldUnit* u = WorldUnitFirst; u; u = u->Next) units.push_back(u);
  return units;
}

float ArcBetween(float az1, float pol1, float az2, float pol2, float* bearing = nullptr) {
  float b = 0, distance = 0;
  SphereDistance(b, distance, az1, pol1, 0, az2, pol2, WorldRadius);
  if (bearing) *bearing = b < 0 ? b + 360 : b;
  return distance;
}

TPointQD* PointWithId(const TqdWorldUnit* unit, const char16_t* id) { return unit->FindPointById(id); }

struct AddedPoint {
  const char* id;
  float x, y;
};

// A unit file's text with the points added at the end of its block "Point",
// numbered on from first, in the file's own line ends.
std::string WithPoints(std::string text, int first, const std::vector<AddedPoint>& added) {
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string points;
  for (const AddedPoint& p : added)
    points += "    " + std::to_string(first++) + " {" + eol + "        Id=" + p.id + eol + "        Pos=" +
              std::to_string(p.x) + "," + std::to_string(p.y) + ",0.0000" + eol + "    }" + eol;
  text.insert(text.find("}" + eol + "Polygon {"), points);
  return text;
}

// The small world's unit file with its points' Ids P1..P4 replaced by ids
// (as many as given) and the points added after its own.
std::string QuadFile(const std::vector<std::string>& ids, const std::vector<AddedPoint>& added = {}) {
  std::string text = readFileBytes(WorldDataDir + "roads/quad.txt");
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string id = "Id=P" + std::to_string(i + 1) + "\n";
    text.replace(text.find(id), id.size(), "Id=" + ids[i] + "\n");
  }
  return WithPoints(text, 4, added);
}

float ArcBetween(const TPointQD* a, const TPointQD* b) { return ArcBetween(a->Azimuth, a->Polar, b->Azimuth, b->Polar); }

TPointQD* RootOf(TPointQD* p) { return p->Master ? p->Master : p; }

// The reloaded unit's points P1, P2, ... stand where the old unit's first
// points stood (places, in point order), and its P2 is still welded to the
// point that was welded to the old P2.
void ExpectPlacesAndWeldKept(const TqdWorldUnit* fresh, const std::vector<std::pair<float, float>>& places,
                             const TPointQD* weldedToP2) {
  for (size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(i);
    WideString id = u"P";
    id += static_cast<char16_t>(u'1' + i);
    const TPointQD* p = fresh->FindPointById(id);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->Azimuth, places[i].first, 1e-4f);
    EXPECT_NEAR(p->Polar, places[i].second, 1e-4f);
  }
  const TPointQD* p2 = fresh->FindPointById(u"P2");
  ASSERT_NE(p2, nullptr);
  EXPECT_TRUE(p2->Master == weldedToP2 || weldedToP2->Master == p2);
}

class WorldUnitTest : public WorldEditorTest {
protected:
  void SetUp() override {
    WorldEditorTest::SetUp();
    PutBackgroundPicture();
    // The unit folder of the test, holding the small world's model.
    mUnits.write("roads/quad.txt", readFileBytes(WorldDataDir + "roads/quad.txt"));
    RegWriteStr(u"", u"UnitPath", AnsiToWide(mUnits.path()));
    StartEditor();
    ASSERT_NE(Dev, nullptr);
  }

  void LoadUnitThroughMenu(const std::string& path) {
    AnswerFileDialog(path);
    FormMain->MM_Unit_Load->Click();
  }

  TempDir mUnits;
};

// ---- Load and snap ---------------------------------------------------------------------

TEST_F(WorldUnitTest, LoadPlacesTheUnitAtTheViewCentreUnderItsRelativeName) {
  mUnits.write("Trees/Road.TXT", readFileBytes(ExamplesDir + "road.txt"));
  LoadUnitThroughMenu(mUnits.file("Trees/Road.TXT"));
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  TqdWorldUnit* unit = WorldUnitFirst;
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->FileName, u"trees/road.txt");
  EXPECT_TRUE(unit->Selected);
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Unit");
  EXPECT_EQ(unit->PointCount(), 6);
  float az = 0, pol = 0;
  VecToSphere(unit->CalcCenter(), az, pol);
  EXPECT_NEAR(az, 45.0f, 0.5f);
  EXPECT_NEAR(pol, 45.0f, 0.5f);
}

// The default unit folder "c:" is the home folder: a file below it is stored
// as the drive's path relative to it.
TEST_F(WorldUnitTest, AFileInsideTheUnitFoldersDriveIsStoredRelativeToIt) {
  UnitPath = u"c:\\units";
  mHome.write("Units/Tree/Pine.TXT", readFileBytes(ExamplesDir + "road.txt"));
  LoadUnitThroughMenu(mHome.file("Units/Tree/Pine.TXT"));
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  ASSERT_NE(WorldUnitFirst, nullptr);
  EXPECT_EQ(WorldUnitFirst->FileName, u"tree\\pine.txt");
  // And it reloads from there.
  FormMain->MM_Unit_ReloadCur->Click();
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(Units().size(), 1u);
}

TEST_F(WorldUnitTest, TwoRoadsSnapEndToEndByTheirPorts) {
  mUnits.write("road.txt", readFileBytes(ExamplesDir + "road.txt"));
  LoadUnitThroughMenu(mUnits.file("road.txt"));
  TqdWorldUnit* first = WorldUnitFirst;
  ASSERT_NE(first, nullptr);
  // The second road 430 along the first's length (heading 90, east): its west
  // end lies 30 beyond the first's east end.
  float az = 45, pol = 45, heading = 90;
  SphereMove(az, pol, heading, WorldRadius, 430.0f);
  TqdWorldUnit* second = FormMain->AddUnit(u"road.txt", az, pol);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->Selected);
  EXPECT_FALSE(first->Selected);
  FormMain->Widget()->activateWindow();
  ProcessEvents();
  QTest::keyClick(FormMain->Widget()->windowHandle(), Qt::Key_Space);
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  // Each west corner of the second is welded to the east corner of its side.
  const std::vector<TPointQD*> a = PointListOfUnit(first);
  const std::vector<TPointQD*> b = PointListOfUnit(second);
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0]->Master, a[2]);  // w/n onto e/n
  EXPECT_EQ(b[3]->Master, a[5]);  // w/s onto e/s
  EXPECT_EQ(b[0]->Pos.x, a[2]->Pos.x);
  EXPECT_EQ(b[3]->Azimuth, a[5]->Azimuth);
  for (int i : {1, 2, 4, 5}) EXPECT_EQ(b[i]->Master, nullptr);
}

// Both roads through "Load...", the camera turned between them so that the
// second lands beyond the first's east end: Space welds them as placed.
TEST_F(WorldUnitTest, TwoRoadsLoadedThroughTheMenuSnapWhereTheyWereLoaded) {
  mUnits.write("road.txt", readFileBytes(ExamplesDir + "road.txt"));
  mStart.write("examples/stone.png", readFileBytes(ExamplesDir + "stone.png"));  // its texture
  LoadUnitThroughMenu(mUnits.file("road.txt"));
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  TqdWorldUnit* first = WorldUnitFirst;
  FormMain->Widget()->activateWindow();
  ProcessEvents();
  // Seven steps of 5 degrees east along the parallel at 45 degrees: about 432.
  for (int i = 0; i < 7; ++i) QTest::keyClick(FormMain->Widget()->windowHandle(), Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_EQ(ViewAngles.x, 80.0f);
  Tick();
  LoadUnitThroughMenu(mUnits.file("road.txt"));
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  TqdWorldUnit* second = WorldUnitLast;
  ASSERT_NE(second, first);
  ASSERT_TRUE(second->Selected);
  float az = 0, pol = 0;
  VecToSphere(second->CalcCenter(), az, pol);
  EXPECT_NEAR(az, 80.0f, 0.5f);
  const std::vector<TPointQD*> b = PointListOfUnit(second);
  const TVector3 looseCorner = b[0]->Pos;
  QTest::keyClick(FormMain->Widget()->windowHandle(), Qt::Key_Space);
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  const std::vector<TPointQD*> a = PointListOfUnit(first);
  EXPECT_EQ(b[0]->Master, a[2]);  // w/n onto e/n
  EXPECT_EQ(b[3]->Master, a[5]);  // w/s onto e/s
  EXPECT_EQ(b[0]->Pos.x, a[2]->Pos.x);
  EXPECT_NE(b[0]->Pos.x, looseCorner.x);
  for (int i : {1, 2, 4, 5}) EXPECT_EQ(b[i]->Master, nullptr);
}

TEST_F(WorldUnitTest, AFileThatCannotBeLoadedSaysWhyAndChangesNothing) {
  OpenThroughMenu(WorldDataDir + "small.raw");
  TqdWorldUnit* selected = WorldUnitFirst->Next;
  selected->Selected = true;
  // Each file of the test data is loaded from the unit folder; "missing.txt" is not there.
  struct Case {
    std::string file;
    std::string message;
  } const cases[] = {
      {"missing.txt", "Error : TFileJX.Open. FileName=" + mUnits.path() + "\\missing.txt"},
      {"nopoints.txt", "Error : TqdWorldUnit.LoadModel. points=0"},
      {"roads/quad_at_centre.txt", "Error : TqdWorldUnit.LoadModel. point=2 Id=P3 z=1000"},
      {"roads/quad_too_deep.txt", "Error : TqdWorldUnit.LoadModel. point=2 Id=P3 z=-3e+38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.file != "missing.txt") mUnits.write(c.file, readFileBytes(WorldDataDir + c.file));
    mMessages.clear();
    LoadUnitThroughMenu(mUnits.file(c.file));
    EXPECT_EQ(mMessages, std::vector<std::string>{c.message});
    EXPECT_EQ(Units().size(), 2u);
    EXPECT_TRUE(selected->Selected);
    EXPECT_EQ(PointCount(), 8);
  }
}

// ---- Reload --------------------------------------------------------------------------------

TEST_F(WorldUnitTest, AReloadOfAFileWithTwoMorePointsKeepsPlacesAndWelds) {
  OpenThroughMenu(WorldDataDir + "small.raw");
  TqdWorldUnit* old = WorldUnitFirst;
  old->Selected = true;
  old->CalcBB();
  ASSERT_EQ(old->BBState, 1);
  const TVector3 oldCentre = old->CalcCenter();
  float oldAz = 0, oldPol = 0;
  VecToSphere(oldCentre, oldAz, oldPol);
  std::vector<std::pair<float, float>> places;
  for (int n = 1; n <= 4; ++n) places.emplace_back(PointNumber(n)->Azimuth, PointNumber(n)->Polar);
  TPointQD* weldedToP2 = PointNumber(5);
  mUnits.write("roads/quad.txt", readFileBytes(WorldDataDir + "roads/quad_two_more.txt"));

  FormMain->MM_Unit_ReloadCur->Click();
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  const std::vector<TqdWorldUnit*> units = Units();
  ASSERT_EQ(units.size(), 2u);
  TqdWorldUnit* fresh = units[1];  // the reloaded unit comes last
  EXPECT_EQ(units[0]->FileName, u"roads\\quad.txt");
  EXPECT_EQ(fresh->PointCount(), 6);
  // Kept: the places of the points of the same Id, the welds, type, offset,
  // length, group.
  ExpectPlacesAndWeldKept(fresh, places, weldedToP2);
  EXPECT_EQ(fresh->UnitType, 1);
  EXPECT_EQ(fresh->TimeOffset, 250);
  EXPECT_EQ(fresh->TimeLength, 1500);
  EXPECT_EQ(fresh->KeyGroup, 1);
  // Reset: the box, the selection.
  EXPECT_EQ(fresh->BBState, 0);
  EXPECT_FALSE(fresh->Selected);
  EXPECT_EQ(WorldUnitSelected(), nullptr);
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Main");
  // The two new points stand around the old centre in the model's layout,
  // 160 north and south of it, as the old unit is not turned.
  for (const auto& [id, bearing] : {std::pair{u"N1", 0.0f}, std::pair{u"N2", 180.0f}}) {
    const TPointQD* p = PointWithId(fresh, id);
    ASSERT_NE(p, nullptr);
    float b = 0;
    EXPECT_NEAR(ArcBetween(oldAz, oldPol, p->Azimuth, p->Polar, &b), 160.0f, 10.0f);
    EXPECT_NEAR(std::fabs(AngleDiff(bearing, b)), 0.0f, 6.0f);
  }
}

TEST_F(WorldUnitTest, ANewPointOfAReloadIsTurnedAsTheOldUnitWas) {
  OpenThroughMenu(WorldDataDir + "small.raw");
  ZoneClearAll();
  TqdWorldUnit* old = WorldUnitFirst;
  // The second unit goes, so the first can be turned on its own: 90 degrees.
  WorldUnitDelete(old->Next);
  const TVector3 centre = old->CalcCenter();
  float oldAz = 0, oldPol = 0;
  VecToSphere(centre, oldAz, oldPol);
  TVector3 axis{};
  V3Normalize(centre, axis);
  TMatrix4 rotation{};
  MatrixRotationAxis(axis, rotation, 3.14159265f / 2);
  // The turn as the old points show it: the bearing of P1 from the centre, after minus before.
  const TPointQD* p1 = old->FindPointById(u"P1");
  ASSERT_NE(p1, nullptr);
  float before = 0, after = 0;
  ArcBetween(oldAz, oldPol, p1->Azimuth, p1->Polar, &before);
  for (TPointQD* p : PointListOfUnit(old)) {
    TVector3 turned{};
    V3TransformCoord(rotation, p->Pos, turned);
    float az = 0, pol = 0;
    VecToSphere(turned, az, pol);
    p->SetAngles(az, pol);
  }
  ArcBetween(oldAz, oldPol, p1->Azimuth, p1->Polar, &after);
  const float turn = static_cast<float>(AngleDiff(before, after));
  ASSERT_NEAR(std::fabs(turn), 90.0f, 1.0f);
  mUnits.write("roads/quad.txt", readFileBytes(WorldDataDir + "roads/quad_two_more.txt"));
  old->Selected = true;
  FormMain->MM_Unit_ReloadCur->Click();
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  ASSERT_NE(WorldUnitFirst, nullptr);
  const TPointQD* n1 = PointWithId(WorldUnitFirst, u"N1");
  ASSERT_NE(n1, nullptr);
  float b = 0;
  EXPECT_NEAR(ArcBetween(oldAz, oldPol, n1->Azimuth, n1->Polar, &b), 160.0f, 10.0f);
  // North (where an unturned reload puts it) turned as P1 was: a turn the
  // other way would put it on the opposite side.
  EXPECT_NEAR(AngleDiff(Angle360(turn), b), 0.0f, 6.0f);
}

// The file lost its last point (P4): the old unit's P4, owned by no other
// unit, goes with it; the others keep their places and welds, untouched by
// any turn.
TEST_F(WorldUnitTest, AReloadOfAFileWithAPointLessDeletesItAndTurnsNothing) {
  OpenThroughMenu(WorldDataDir + "small.raw");
  std::string fewer = readFileBytes(WorldDataDir + "roads/quad.txt");
  // Without the point P4 and the polygon that uses it.
  const size_t p4 = fewer.find("    3 {\n        Id=P4");
  const size_t polygons = fewer.find("Polygon {");
  const size_t secondPolygon = fewer.find("\n    1 {", polygons) + 1;
  const size_t lines = fewer.find("Line {");
  ASSERT_NE(p4, std::string::npos);
  ASSERT_GT(secondPolygon, polygons);
  fewer = fewer.substr(0, p4) + "}\n" + fewer.substr(polygons, secondPolygon - polygons) + "}\n" +
          fewer.substr(lines);
  mUnits.write("roads/quad.txt", fewer);
  TqdWorldUnit* old = WorldUnitFirst;
  std::vector<std::pair<float, float>> places;
  for (int n = 1; n <= 3; ++n) places.emplace_back(PointNumber(n)->Azimuth, PointNumber(n)->Polar);
  TPointQD* weldedToP2 = PointNumber(5);
  old->Selected = true;
  FormMain->MM_Unit_ReloadCur->Click();
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  const std::vector<TqdWorldUnit*> units = Units();
  ASSERT_EQ(units.size(), 2u);
  TqdWorldUnit* fresh = units[1];
  EXPECT_EQ(fresh->PointCount(), 3);
  EXPECT_EQ(PointCount(), 7);
  EXPECT_EQ(PointWithId(fresh, u"P4"), nullptr);
  ExpectPlacesAndWeldKept(fresh, places, weldedToP2);
}

// A file that gained points: each new point stands where a fresh load of the
// file lays it out beside the points it was made beside, also where the new
// points move the model's centre and where the unit was turned first.
TEST_F(WorldUnitTest, NewPointsOfAReloadStandBesideTheirNeighboursAsAFreshLoadLaysThemOut) {
  const std::vector<std::string> ids{"P1", "P2", "P3", "P4"};
  const struct {
    const char* where;
    std::vector<AddedPoint> added;
    float turn;  // degrees the unit is turned before the reload
  } cases[] = {
      {"the middle of an edge", {{"N1", -60, 0}}, 0},
      {"outside a corner", {{"N1", 90, 110}}, 0},
      {"both, the unit turned", {{"N1", -60, 0}, {"N2", 90, 110}}, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    FormMain->MM_File_Clear->Click();
    mUnits.write("roads/quad.txt", QuadFile(ids));
    TqdWorldUnit* old = FormMain->AddUnit(u"roads\\quad.txt", 45, 45);
    ASSERT_NE(old, nullptr);
    TurnUnit(old, c.turn);
    mUnits.write("roads/quad.txt", QuadFile(ids, c.added));
    FormMain->MM_Unit_ReloadCur->Click();
    ASSERT_TRUE(mMessages.empty()) << mMessages.front();
    const TqdWorldUnit* reloaded = WorldUnitLast;
    const TqdWorldUnit* fresh = FormMain->AddUnit(u"roads\\quad.txt", 120, 90);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(reloaded->PointCount(), fresh->PointCount());
    for (const AddedPoint& added : c.added) {
      const WideString id = AnsiToWide(added.id);
      for (const char16_t* neighbour : {u"P1", u"P2", u"P3", u"P4"}) {
        SCOPED_TRACE(std::string(added.id) + " beside " + WideToAnsi(neighbour));
        EXPECT_NEAR(ArcBetween(reloaded->FindPointById(id), reloaded->FindPointById(neighbour)),
                    ArcBetween(fresh->FindPointById(id), fresh->FindPointById(neighbour)), 0.5f);
      }
    }
  }
}

// Snapped to a neighbour turned against it (the meridians meet), a road is
// pulled out of its model's shape at its west end: a point added in the
// middle of its north-east edge stands there after a reload, as far from the
// edge's ends as a fresh load lays it out.
TEST_F(WorldUnitTest, ANewPointOfAReloadStandsBesideItsNeighboursInAUnitASnapPulledOutOfShape) {
  const std::string road = readFileBytes(ExamplesDir + "road.txt");
  mUnits.write("road.txt", road);
  mStart.write("examples/stone.png", readFileBytes(ExamplesDir + "stone.png"));  // its texture
  ASSERT_NE(FormMain->AddUnit(u"road.txt", 45, 45), nullptr);
  float az = 45, pol = 45, heading = 90;
  SphereMove(az, pol, heading, WorldRadius, 430.0f);
  TqdWorldUnit* second = FormMain->AddUnit(u"road.txt", az, pol);
  ASSERT_NE(second, nullptr);
  second->SnapPorts();
  ASSERT_NE(PointListOfUnit(second)[0]->Master, nullptr);
  mUnits.write("road.txt", WithPoints(road, 6, {{"EDGE", 100, -75}}));
  FormMain->MM_Unit_ReloadCur->Click();
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  const TqdWorldUnit* reloaded = WorldUnitLast;
  const TqdWorldUnit* fresh = FormMain->AddUnit(u"road.txt", 120, 90);
  ASSERT_NE(fresh, nullptr);
  // The edge's middle and east points.
  for (const char16_t* end : {u"FDBD5119-872C-5521-BE3D-103BE63117CC", u"B79BC202-E67C-5700-AD41-C2ED6DCBC833"}) {
    SCOPED_TRACE(WideToAnsi(end));
    EXPECT_NEAR(ArcBetween(reloaded->FindPointById(u"EDGE"), reloaded->FindPointById(end)),
                ArcBetween(fresh->FindPointById(u"EDGE"), fresh->FindPointById(end)), 0.5f);
  }
}

// The k-th point of an Id pairs with the k-th point of that Id in the file:
// the neighbour welded to two points of one Id keeps its edge, the reloaded
// points keep their places and welds, and the saved world reads back so.
TEST_F(WorldUnitTest, AReloadPairsTheKthPointOfAnIdWithTheKthPointOfThatIdInTheFile) {
  const std::vector<std::string> cases[] = {
      {"P1", "X", "X", "P4"},  // two of one Id
      {"P1", "X", "X", "X"},   // three
      {"P1", "", "", "P4"},    // two empty Ids
  };
  TempDir out;
  for (const std::vector<std::string>& ids : cases) {
    SCOPED_TRACE(ids[1] + "," + ids[2] + "," + ids[3]);
    OpenThroughMenu(WorldDataDir + "small.raw");
    mUnits.write("roads/quad.txt", QuadFile(ids));
    std::vector<std::pair<float, float>> places;
    for (int n = 1; n <= 4; ++n) {
      PointNumber(n)->Id = AnsiToWide(ids[static_cast<size_t>(n - 1)]);
      places.emplace_back(PointNumber(n)->Azimuth, PointNumber(n)->Polar);
    }
    TPointQD* neighbourNorth = PointNumber(5);  // welded to P2
    TPointQD* neighbourSouth = PointNumber(8);  // welded to P3
    const float edge = ArcBetween(neighbourNorth, neighbourSouth);
    ASSERT_GT(edge, 100.0f);
    WorldUnitFirst->Selected = true;
    FormMain->MM_Unit_ReloadCur->Click();
    ASSERT_TRUE(mMessages.empty()) << mMessages.front();
    const auto expectKept = [&](TqdWorldUnit* reloaded, TPointQD* north, TPointQD* south) {
      EXPECT_NEAR(ArcBetween(north, south), edge, 1e-3f);
      const std::vector<TPointQD*> points = PointListOfUnit(reloaded);
      ASSERT_EQ(points.size(), 4u);
      for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i]->Azimuth, places[i].first, 1e-4f);
        EXPECT_NEAR(points[i]->Polar, places[i].second, 1e-4f);
      }
      EXPECT_EQ(RootOf(points[1]), RootOf(north));
      EXPECT_EQ(RootOf(points[2]), RootOf(south));
      EXPECT_NE(RootOf(north), RootOf(south));
    };
    expectKept(WorldUnitLast, neighbourNorth, neighbourSouth);
    EXPECT_EQ(PointCount(), 8);
    SaveAsThroughMenu(out.file("ids.raw"));
    OpenThroughMenu(out.file("ids.raw"));
    ASSERT_TRUE(mMessages.empty()) << mMessages.front();
    // The neighbour is now the first unit, the reloaded one the second.
    const std::vector<TPointQD*> neighbour = PointListOfUnit(WorldUnitFirst);
    ASSERT_EQ(neighbour.size(), 4u);
    expectKept(WorldUnitLast, neighbour[0], neighbour[3]);
  }
}

TEST_F(WorldUnitTest, ReloadAllReloadsEachUnitOnceInItsOrder) {
  OpenThroughMenu(WorldDataDir + "small.raw");
  mUnits.write("other.txt", readFileBytes(WorldDataDir + "roads/quad.txt"));
  ASSERT_NE(FormMain->AddUnit(u"other.txt", 80.0f, 80.0f), nullptr);
  TqdWorldUnit* third = WorldUnitLast;
  third->UnitType = 3;
  // What a reload resets (the box: -1 is "computed, none") shows which units
  // were reloaded; what it keeps (the length) that each was kept.
  for (TqdWorldUnit* u : Units()) {
    u->BBState = -1;
    u->TimeLength = 77;
  }
  ASSERT_EQ(Units().size(), 3u);
  FormMain->MM_Unit_ReloadAll->Click();
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  const std::vector<TqdWorldUnit*> after = Units();
  ASSERT_EQ(after.size(), 3u);
  const std::vector<WideString> names{u"roads\\quad.txt", u"roads\\quad.txt", u"other.txt"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i]->FileName, names[i]);
    EXPECT_FALSE(after[i]->Selected);
    EXPECT_EQ(after[i]->BBState, 0);
    EXPECT_EQ(after[i]->TimeLength, 77);
  }
  EXPECT_EQ(after[2]->UnitType, 3);
  EXPECT_EQ(after[0]->UnitType, 1);
  EXPECT_EQ(PointCount(), 12);
  // "Reload current type" takes the units of the selected one's file only.
  for (TqdWorldUnit* u : after) u->BBState = -1;
  after[0]->Selected = true;
  FormMain->MM_Unit_ReloadCurType->Click();
  std::vector<int32_t> boxes;
  for (TqdWorldUnit* u : Units()) boxes.push_back(u->BBState);
  EXPECT_EQ(boxes, (std::vector<int32_t>{-1, 0, 0}));
}

// The model file gone, or one with a point at the sphere's centre.
TEST_F(WorldUnitTest, AReloadThatFailsSaysWhyOnceAndKeepsTheUnits) {
  struct Case {
    const char* fixture;  // what roads/quad.txt becomes; nullptr: it is deleted
    std::string message;
  } const cases[] = {
      {nullptr, "Error : TFileJX.Open. FileName=" + mUnits.path() + "\\roads\\quad.txt"},
      {"roads/quad_at_centre.txt", "Error : TqdWorldUnit.LoadModel. point=2 Id=P3 z=1000"},
      {"roads/quad_too_deep.txt", "Error : TqdWorldUnit.LoadModel. point=2 Id=P3 z=-3e+38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    mUnits.write("roads/quad.txt", readFileBytes(WorldDataDir + "roads/quad.txt"));
    OpenThroughMenu(WorldDataDir + "small.raw");
    mMessages.clear();
    if (c.fixture) mUnits.write("roads/quad.txt", readFileBytes(WorldDataDir + c.fixture));
    else fs::remove(mUnits.file("roads/quad.txt"));
    const std::vector<TqdWorldUnit*> before = Units();
    WorldUnitFirst->Selected = true;
    FormMain->MM_Unit_ReloadAll->Click();
    // Both units fail for the same reason: it is said once.
    EXPECT_EQ(mMessages, std::vector<std::string>{c.message});
    EXPECT_EQ(Units(), before);
    EXPECT_TRUE(WorldUnitFirst->Selected);
    EXPECT_EQ(PointCount(), 8);
  }
}

// A world file may hold a unit without points: its model has nowhere to go.
// Each reload command says so and leaves the unit in its place, selected
// unless another unit's reload took the selection, as every reload does.
TEST_F(WorldUnitTest, AReloadOfAUnitWithoutPointsSaysWhyAndKeepsIt) {
  OpenThroughMenu(WorldDataDir + "small.raw");
  TqdWorldUnit* added = WorldUnitAdd();
  added->FileName = u"bare.txt";
  KeyGroupListAdd(added)->Groups.push_back(std::make_unique<TKeyGroup>());
  TempDir out;
  SaveAsThroughMenu(out.file("bare.raw"));
  OpenThroughMenu(out.file("bare.raw"));
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  TqdWorldUnit* bare = WorldUnitLast;
  ASSERT_EQ(bare->PointCount(), 0);
  const struct {
    TMenuItem* item;
    bool stillSelected;
  } cases[] = {{FormMain->MM_Unit_ReloadCur, true},
               {FormMain->MM_Unit_ReloadCurType, true},
               {FormMain->MM_Unit_ReloadAll, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item->Caption());
    bare->Selected = true;
    FormMain->FillInfoPanel();
    mMessages.clear();
    c.item->Click();
    EXPECT_EQ(mMessages, std::vector<std::string>{"Error : TFormMain.ReloadUnit. points=0 FileName=bare.txt"});
    const std::vector<TqdWorldUnit*> units = Units();
    EXPECT_EQ(units.size(), 3u);
    EXPECT_NE(std::find(units.begin(), units.end(), bare), units.end());
    EXPECT_EQ(bare->Selected, c.stillSelected);
    EXPECT_EQ(FormMain->NotebookAction->ActivePage(), c.stillSelected ? "Unit" : "Main");
    EXPECT_EQ(PointCount(), 8);
  }
}

// ---- Bounding boxes ------------------------------------------------------------------------

TEST_F(WorldUnitTest, BBCalcComputesTheBoxesAndTheSelectedUnitShowsIt) {
  OpenThroughMenu(WorldDataDir + "small.raw");
  FormMain->MM_Unit_BBCalcAll->Click();
  for (TqdWorldUnit* u : Units()) EXPECT_EQ(u->BBState, 1);
  EXPECT_EQ(WorldUnitFirst->BBMarker, nullptr);  // no unit is selected
  WorldUnitFirst->Selected = true;
  FormMain->MM_Unit_BBCalcCurrent->Click();
  EXPECT_NE(WorldUnitFirst->BBMarker, nullptr);
  EXPECT_NE(WorldUnitFirst->Outline, nullptr);
}

// ---- The unit-path dialog ---------------------------------------------------------------------

class UnitPathTest : public WorldUnitTest {
protected:
  // Runs the dialog: act with it shown, then OK (true) or Cancel.
  template <class Act>
  void RunDialog(Act act, bool ok) {
    QTimer::singleShot(0, [&] {
      act();
      (ok ? static_cast<TButton*>(FormUnitPath->BitBtn1) : FormUnitPath->BitBtn2)->Click();
    });
    FormMain->MM_Unit_Path->Click();
  }
  static std::vector<WideString> Rows() {
    std::vector<WideString> rows;
    for (int i = 0; i < FormUnitPath->FCount; ++i) rows.push_back(FormUnitPath->FNewNames->Get(i));
    return rows;
  }
};

TEST_F(UnitPathTest, RowsAreTheDistinctNamesSortedAndOKRelinksFromTheShownNames) {
  OpenThroughMenu(WorldDataDir + "small.raw");
  // Units on "a.txt", "b.txt" (twice) and the small world's.
  mUnits.write("a.txt", readFileBytes(WorldDataDir + "roads/quad.txt"));
  mUnits.write("b.txt", readFileBytes(WorldDataDir + "roads/quad.txt"));
  for (const char16_t* name : {u"b.txt", u"a.txt", u"b.txt"}) ASSERT_NE(FormMain->AddUnit(name, 90, 90), nullptr);
  std::vector<WideString> shown;
  // A becomes B and B becomes C: the units of A end on B, not on C.
  RunDialog(
      [&] {
        shown = Rows();
        FormUnitPath->DGLSetEditText(FormUnitPath->DGL, 0, 0, "b.txt");
        FormUnitPath->DGLSetEditText(FormUnitPath->DGL, 0, 1, "c.txt");
      },
      true);
  EXPECT_EQ(shown, (std::vector<WideString>{u"a.txt", u"b.txt", u"roads\\quad.txt"}));
  std::vector<WideString> names;
  for (TqdWorldUnit* u : Units()) names.push_back(u->FileName);
  EXPECT_EQ(names, (std::vector<WideString>{u"roads\\quad.txt", u"roads\\quad.txt", u"c.txt", u"b.txt", u"c.txt"}));
  EXPECT_EQ(FormUnitPath->FOldNames, nullptr);  // freed when hidden
  // Cancel stores nothing; "Find" stores the chosen file relative to the unit folder.
  RunDialog([&] { FormUnitPath->DGLSetEditText(FormUnitPath->DGL, 0, 0, "x.txt"); }, false);
  EXPECT_EQ(WorldUnitFirst->FileName, u"roads\\quad.txt");
  mUnits.write("Sub/Found.TXT", "");
  RunDialog(
      [&] {
        FormUnitPath->DGL->SetRow(2);
        AnswerFileDialog(mUnits.file("Sub/Found.TXT"));
        FormUnitPath->Button1->Click();
      },
      true);
  EXPECT_EQ(WorldUnitFirst->FileName, u"sub/found.txt");
}

TEST_F(UnitPathTest, AWorldWithoutUnitsShowsOneEmptyRowAndFindDoesNothing) {
  int rows = 0;
  RunDialog(
      [&] {
        rows = FormUnitPath->DGL->RowCount();
        FormUnitPath->Button1->Click();
      },
      true);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(FormUnitPath->FCount, 0);
  EXPECT_TRUE(mFileAnswers.empty());
}

// ---- Options and About --------------------------------------------------------------------------

TEST_F(WorldUnitTest, OptionsStoreTheTrimmedFoldersTheCountAndTheColours) {
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(FormOptions->EditWLCount->Text(), "32");
    EXPECT_EQ(FormOptions->EditWLFront->Text(), "192,255,255,255");
    EXPECT_EQ(FormOptions->EditWLBack->Text(), "0,255,255,255");
    EXPECT_EQ(FormOptions->EditSarvensPath->Text(), "c:\\Sarvens");
    FormOptions->EditUnitPath->SetText("  C:\\Units\\Ships\\ ");
    FormOptions->EditSarvensPath->SetText("D:\\Game/");
    FormOptions->EditWLCount->SetText("3");
    FormOptions->EditWLFront->SetText("255,1,2,300");
    FormOptions->EditWLBack->SetText("1,2");
    FormOptions->BitBtn1->Click();
  });
  FormMain->MM_Options_Options->Click();
  EXPECT_EQ(UnitPath, u"c:\\units\\ships");
  EXPECT_EQ(SarvensPath, u"d:\\game");
  EXPECT_EQ(WLCount, 8);
  EXPECT_EQ(WLFront, 0xFF01022Cu);
  EXPECT_EQ(WLBack, 0x00FFFFFFu);
  EXPECT_EQ(RegReadStr(u"", u"UnitPath", u""), u"c:\\units\\ships");
  EXPECT_EQ(RegReadInt(u"", u"WLCount", 0), 8);
  EXPECT_EQ(RegReadInt(u"", u"WLBack", 7), 7);  // not written
  // The grid is rebuilt at once with the new count and colour.
  EXPECT_EQ(FormMain->FGridLines.size(), 8u * 4u + 3u * 8u);
  EXPECT_EQ(FormMain->FGridLines.front()->FrontColor, 0xFF01022Cu);
  // Cancel stores nothing.
  QTimer::singleShot(0, [&] {
    FormOptions->EditWLCount->SetText("40");
    FormOptions->BitBtn2->Click();
  });
  FormMain->MM_Options_Options->Click();
  EXPECT_EQ(WLCount, 8);
}

// A grid count typed beyond what an int holds is the largest it holds, stored so.
TEST_F(WorldUnitTest, AGridCountOfTenOrElevenDigitsIsTheLargestAnIntHolds) {
  for (const char* text : {"4000000000", "12345678901"}) {
    SCOPED_TRACE(text);
    QTimer::singleShot(0, [&] {
      FormOptions->EditWLCount->SetText(text);
      FormOptions->BitBtn1->Click();
    });
    FormMain->MM_Options_Options->Click();
    EXPECT_EQ(WLCount, INT32_MAX);
    EXPECT_EQ(RegReadInt(u"", u"WLCount", 0), INT32_MAX);
  }
}

// Enter in a box of the options dialog is its OK.
TEST_F(WorldUnitTest, EnterInTheOptionsDialogStoresAsOKDoes) {
  QTimer::singleShot(0, [&] {
    FormOptions->Widget()->activateWindow();
    FormOptions->EditWLCount->SetFocus();
    FormOptions->EditWLCount->SetText("12");
    QTest::keyClick(FormOptions->Widget()->windowHandle(), Qt::Key_Return);
    // Should Enter do nothing, the dialog still ends, storing nothing.
    if (FormOptions->Widget()->isVisible()) FormOptions->BitBtn2->Click();
  });
  FormMain->MM_Options_Options->Click();
  EXPECT_EQ(WLCount, 12);
  EXPECT_EQ(RegReadInt(u"", u"WLCount", 0), 12);
}

// A model name the code page cannot show in full is shown with '?'; left as
// shown, it keeps its own characters.
TEST_F(UnitPathTest, NamesShownInPartAreKeptUnlessEdited) {
  const WideString odd = WideString(u"units/") + char16_t(0xD800) + u"x";  // a lone surrogate
  OpenThroughMenu(WorldDataDir + "small.raw");
  WorldUnitFirst->FileName = odd;
  RunDialog(
      [&] {
        AnsiString shown;
        FormUnitPath->DGLGetEditText(FormUnitPath->DGL, 0, 1, shown);
        EXPECT_EQ(shown, "units/?x");
        FormUnitPath->DGLSetEditText(FormUnitPath->DGL, 0, 1, shown);  // the editor opened, nothing typed
      },
      true);
  EXPECT_EQ(WorldUnitFirst->FileName, odd);
}

// A stored count below 1 is no count the dialog would keep: the grid gets 8.
TEST_F(WorldUnitTest, AStoredGridCountBelowOneGivesEight) {
  for (const int32_t stored : {0, -3, static_cast<int32_t>(0x80000000u)}) {
    SCOPED_TRACE(stored);
    TearDown();
    WorldEditorTest::SetUp();
    PutBackgroundPicture();
    RegWriteInt(u"", u"WLCount", stored);
    StartEditor();
    EXPECT_EQ(WLCount, 8);
    EXPECT_EQ(FormMain->FGridLines.size(), 8u * 4u + 3u * 8u);
  }
}

TEST_F(WorldUnitTest, AboutShowsTheFileVersion) {
  std::string version, caption;
  QTimer::singleShot(0, [&] {
    version = FormAbout->Label4->Caption();
    caption = FormAbout->Caption();
    FormAbout->BitBtn1->Click();
  });
  FormMain->About1->Click();
  EXPECT_EQ(version, "0.3");
  EXPECT_EQ(caption, "About QDWorld");
  EXPECT_EQ(FormAbout->Label2->Caption(), "QDWorld for game Sarvens");
}

}  // namespace
