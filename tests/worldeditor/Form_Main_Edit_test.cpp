// Picking and editing in QDWorld's view with real mouse and key events: moving
// and turning a unit, placing, sizing and linking zones, clicking through what
// lies under the mouse, the selection rectangle, the camera keys and drags,
// deleting, copying and the View switches.
#include <QCursor>
#include <QRect>
#include <QWindow>
#include <QTest>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/worldeditor/WorldEditorTestSupport.h"
#include "worldeditor/Form_Main.h"
#include "worldeditor/WorldView.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

constexpr float Pi = 3.14159265358979f;

QPoint PixelOf(const TVector3& viewPos) {
  return {static_cast<int>(std::lround(viewPos.x + ViewCenterX)),
          static_cast<int>(std::lround(viewPos.y + ViewCenterY))};
}

TPointQD* PointNumber(int n) {
  TPointQD* p = PointFirst;
  for (int i = 1; p && i < n; ++i) p = p->Next;
  return p;
}

float Distance(const TVector3& a, const TVector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float ArcBetween(float az1, float pol1, float az2, float pol2) {
  float bearing = 0, distance = 0;
  SphereDistance(bearing, distance, az1, pol1, 0, az2, pol2, WorldRadius);
  return distance;
}

int ZoneCountOf() {
  int n = 0;
  for (TqdZone* z = ZoneFirst; z; z = z->Next) ++n;
  return n;
}

class WorldEditTest : public WorldEditorTest {
protected:
  void SetUp() override {
    WorldEditorTest::SetUp();
    PutBackgroundPicture();
    StartEditor();
    ASSERT_NE(Dev, nullptr);
    FormMain->Widget()->activateWindow();
    ProcessEvents();
    ASSERT_TRUE(FormMain->Widget()->isActiveWindow());
    UnitPath = AnsiToWide(WorldDataDir);
    OpenThroughMenu(WorldDataDir + "small.raw");
    ASSERT_TRUE(mMessages.empty()) << mMessages.front();
    Tick();
  }

  static QWidget* Panel() { return FormMain->Panel3D->Widget(); }

  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(FormMain->Widget()->windowHandle(), key, modifiers);
  }

  static void PlaceCursor(QPoint pixel) {
    QCursor::setPos(Panel()->mapToGlobal(pixel));
    ASSERT_EQ(Panel()->mapFromGlobal(QCursor::pos()), pixel) << "the cursor cannot be placed";
  }

  // Inside the first unit's first triangle, away from its points.
  static QPoint InFirstUnit() {
    const TVector3& a = PointNumber(1)->ViewPos;
    const TVector3& b = PointNumber(2)->ViewPos;
    const TVector3& c = PointNumber(3)->ViewPos;
    return PixelOf(TVector3{0.5f * a.x + 0.3f * b.x + 0.2f * c.x, 0.5f * a.y + 0.3f * b.y + 0.2f * c.y, 0});
  }

  // A click with Ctrl held on the keyboard, as the release reads it there.
  static void CtrlClick(QPoint pos) {
    QWindow* window = FormMain->Widget()->windowHandle();
    QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
    Click(pos, Qt::ControlModifier);
    QTest::keyRelease(window, Qt::Key_Control, Qt::NoModifier);
  }

  static void RightDrag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
    Press(from, Qt::RightButton, Qt::RightButton, modifiers);
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) Move(from + (to - from) * i / steps, Qt::RightButton, modifiers);
    Release(to, Qt::RightButton, Qt::NoButton, modifiers);
  }
};

// ---- Units --------------------------------------------------------------------------------

TEST_F(WorldEditTest, AUnitDraggedWithTheRightButtonTravelsTheMousesArc) {
  TqdWorldUnit* unit = WorldUnitFirst;
  Click(InFirstUnit());
  ASSERT_TRUE(unit->Selected);
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Unit");
  std::vector<TVector3> before;
  for (int n = 1; n <= 8; ++n) before.push_back(PointNumber(n)->Pos);
  const QPoint from = InFirstUnit();
  const QPoint to = from + QPoint(60, 0);
  float az0 = 0, pol0 = 0, az1 = 0, pol1 = 0;
  ASSERT_TRUE(ScreenToWorld(from.x(), from.y(), az0, pol0));
  ASSERT_TRUE(ScreenToWorld(to.x(), to.y(), az1, pol1));
  RightDrag(from, to);
  EXPECT_FALSE(FormMain->FDragEdit);
  EXPECT_EQ(::Mouse.Capture(), nullptr);
  EXPECT_EQ(Screen.Cursor(), crDefault);
  const float arc = ArcBetween(az0, pol0, az1, pol1);
  // Every point of the unit went about the mouse's arc; the unit kept its shape.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(Distance(PointNumber(n)->Pos, before[n - 1]), arc, arc * 0.1f);
  }
  EXPECT_NEAR(Distance(PointNumber(1)->Pos, PointNumber(3)->Pos), Distance(before[0], before[2]), 1.0f);
  // The points welded to its corners came along; the other unit's own stayed.
  EXPECT_EQ(PointNumber(5)->Pos.x, PointNumber(2)->Pos.x);
  EXPECT_EQ(PointNumber(8)->Pos.y, PointNumber(3)->Pos.y);
  EXPECT_EQ(PointNumber(6)->Pos.x, before[5].x);
  EXPECT_EQ(PointNumber(7)->Pos.z, before[6].z);
  // The centre follows.
  TVector3 mean{0, 0, 0};
  for (int n = 1; n <= 4; ++n) {
    mean.x += PointNumber(n)->Pos.x / 4;
    mean.y += PointNumber(n)->Pos.y / 4;
    mean.z += PointNumber(n)->Pos.z / 4;
  }
  EXPECT_NEAR(Distance(unit->Center, mean), 0.0f, 0.01f);
}

TEST_F(WorldEditTest, BothButtonsTurnTheUnitByHalfADegreeAPixel) {
  TqdWorldUnit* unit = WorldUnitFirst;
  Click(InFirstUnit());
  ASSERT_TRUE(unit->Selected);
  const TVector3 centre = unit->CalcCenter();
  const float radiusBefore = Distance(PointNumber(1)->Pos, centre);
  const TVector3 before = PointNumber(1)->Pos;
  TVector3 axis{};
  V3Normalize(centre, axis);
  const QPoint at = InFirstUnit();
  Press(at, Qt::RightButton, Qt::RightButton);
  Press(at, Qt::LeftButton, Qt::RightButton | Qt::LeftButton);
  Move(at - QPoint(40, 0), Qt::RightButton | Qt::LeftButton);  // 40 pixels: 20 degrees
  EXPECT_TRUE(FormMain->FUnitRotated);
  // Each point turned about the axis through the centre, at its distance.
  const TVector3 p1 = PointNumber(1)->Pos;
  EXPECT_NEAR(Distance(p1, centre), radiusBefore, 0.5f);
  EXPECT_NEAR(Distance(unit->CalcCenter(), centre), 0.0f, 0.5f);
  TMatrix4 rotation{};
  MatrixRotationAxis(axis, rotation, 20.0f * Pi / 180.0f);
  TVector3 expected{};
  V3TransformCoord(rotation, before, expected);
  EXPECT_NEAR(Distance(p1, expected), 0.0f, 0.5f);
  EXPECT_GT(Distance(p1, before), 30.0f);
  // Back with only the right button: the selected points move, and there are none.
  Release(at - QPoint(40, 0), Qt::LeftButton, Qt::RightButton);
  const TVector3 turned = PointNumber(1)->Pos;
  Move(at, Qt::RightButton);
  EXPECT_EQ(PointNumber(1)->Pos.x, turned.x);
  Release(at, Qt::RightButton, Qt::NoButton);
  EXPECT_FALSE(FormMain->FDragEdit);
}

// The second unit with two points in one weld set, as Space makes it when a
// unit has two points of one port link and its neighbour one: its P1 (welded
// to the first unit's P2) and its P2. A move and a turn take the set once.
class WeldedPairTest : public WorldEditTest {
protected:
  void SetUp() override {
    WorldEditTest::SetUp();
    PointWeld(PointNumber(5), PointNumber(6));
    ASSERT_EQ(PointNumber(6)->Master, PointNumber(2));
    WorldUnitLast->Selected = true;
    Tick();
  }
  // Inside the second unit's second triangle (points 5, 7, 8), away from its points.
  static QPoint InSecondUnit() {
    const TVector3& a = PointNumber(5)->ViewPos;
    const TVector3& b = PointNumber(7)->ViewPos;
    const TVector3& c = PointNumber(8)->ViewPos;
    return PixelOf(TVector3{0.4f * a.x + 0.3f * b.x + 0.3f * c.x, 0.4f * a.y + 0.3f * b.y + 0.3f * c.y, 0});
  }
  static std::vector<TVector3> Places() {
    std::vector<TVector3> places;
    for (int n = 5; n <= 8; ++n) places.push_back(PointNumber(n)->Pos);
    return places;
  }
};

TEST_F(WeldedPairTest, AMoveTakesTheWeldSetOfTwoOfTheUnitsPointsTheMousesArcOnce) {
  const QPoint from = InSecondUnit();
  ASSERT_EQ(PickUnit(from.x(), from.y()), WorldUnitLast);
  const QPoint to = from + QPoint(0, 40);
  float az0 = 0, pol0 = 0, az1 = 0, pol1 = 0;
  ASSERT_TRUE(ScreenToWorld(from.x(), from.y(), az0, pol0));
  ASSERT_TRUE(ScreenToWorld(to.x(), to.y(), az1, pol1));
  const std::vector<TVector3> before = Places();
  RightDrag(from, to);
  const float arc = ArcBetween(az0, pol0, az1, pol1);
  for (int n = 5; n <= 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(Distance(PointNumber(n)->Pos, before[static_cast<size_t>(n - 5)]), arc, arc * 0.1f);
  }
  EXPECT_EQ(PointNumber(2)->Pos.x, PointNumber(5)->Pos.x);
}

TEST_F(WeldedPairTest, ATurnTurnsTheWeldSetOfTwoOfTheUnitsPointsOnce) {
  const TVector3 centre = WorldUnitLast->CalcCenter();
  TVector3 axis{};
  V3Normalize(centre, axis);
  TMatrix4 rotation{};
  MatrixRotationAxis(axis, rotation, 20.0f * Pi / 180.0f);
  const std::vector<TVector3> before = Places();
  const QPoint at = InSecondUnit();
  Press(at, Qt::RightButton, Qt::RightButton);
  Press(at, Qt::LeftButton, Qt::RightButton | Qt::LeftButton);
  Move(at - QPoint(40, 0), Qt::RightButton | Qt::LeftButton);  // 20 degrees
  Release(at - QPoint(40, 0), Qt::LeftButton, Qt::RightButton);
  Release(at - QPoint(40, 0), Qt::RightButton, Qt::NoButton);
  ASSERT_TRUE(FormMain->FUnitRotated);
  for (int n = 5; n <= 8; ++n) {
    SCOPED_TRACE(n);
    TVector3 expected{};
    V3TransformCoord(rotation, before[static_cast<size_t>(n - 5)], expected);
    EXPECT_NEAR(Distance(PointNumber(n)->Pos, expected), 0.0f, 0.5f);
  }
}

TEST_F(WorldEditTest, DeleteRemovesTheSelectedUnitThenZoneThenLink) {
  TqdZone* zone = ZoneFirst;
  zone->Selected = true;
  ZoneLinkFirst->Selected = true;
  Click(InFirstUnit());  // deselects zone and link, selects the unit
  WorldUnitFirst->Selected = true;
  zone->Selected = true;
  ZoneLinkFirst->Selected = true;
  TqdWorldUnit* second = WorldUnitFirst->Next;
  Key(Qt::Key_Delete);
  EXPECT_EQ(WorldUnitFirst, second);
  EXPECT_EQ(ZoneCountOf(), 2);
  Key(Qt::Key_Delete);  // the zone, with its link
  EXPECT_EQ(ZoneCountOf(), 1);
  EXPECT_EQ(ZoneLinkFirst, nullptr);
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Main");
}

TEST_F(WorldEditTest, CCopiesTheSelectedUnitUnderTheMouseWithItsSettings) {
  TqdWorldUnit* original = WorldUnitFirst;
  Click(InFirstUnit());
  ASSERT_TRUE(original->Selected);
  // The model file lies in the unit folder under the unit's name.
  mHome.write("units/roads/quad.txt", readFileBytes(WorldDataDir + "roads/quad.txt"));
  UnitPath = AnsiToWide(mHome.file("units"));
  PlaceCursor({ViewCenterX + 100, ViewCenterY + 150});
  Key(Qt::Key_C);
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  TqdWorldUnit* copy = WorldUnitLast;
  ASSERT_NE(copy, original->Next);
  EXPECT_TRUE(copy->Selected);
  EXPECT_FALSE(original->Selected);
  EXPECT_EQ(copy->FileName, original->FileName);
  EXPECT_EQ(copy->UnitType, original->UnitType);
  EXPECT_EQ(copy->TimeOffset, original->TimeOffset);
  EXPECT_EQ(copy->TimeLength, original->TimeLength);
  EXPECT_EQ(copy->KeyGroup, original->KeyGroup);
  // Centred under the mouse.
  float az = 0, pol = 0, mouseAz = 0, mousePol = 0;
  VecToSphere(copy->CalcCenter(), az, pol);
  ASSERT_TRUE(ScreenToWorld(ViewCenterX + 100, ViewCenterY + 150, mouseAz, mousePol));
  EXPECT_LT(ArcBetween(az, pol, mouseAz, mousePol), 20.0f);
}

// A copy whose unit file is gone, or holds a point at the sphere's centre,
// says why, adds nothing and leaves the copied unit selected.
TEST_F(WorldEditTest, ACopyThatCannotBeLoadedSaysWhyAndAddsNothing) {
  TqdWorldUnit* original = WorldUnitFirst;
  Click(InFirstUnit());
  ASSERT_TRUE(original->Selected);
  TempDir noUnits;
  TempDir units;
  units.write("roads/quad.txt", readFileBytes(WorldDataDir + "roads/quad_at_centre.txt"));
  struct Case {
    std::string folder;
    std::string message;
  } const cases[] = {
      {noUnits.path(), "Error : TFileJX.Open. FileName=" + noUnits.path() + "\\roads\\quad.txt"},
      {units.path(), "Error : TqdWorldUnit.LoadModel. point=2 Id=P3 z=1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    mMessages.clear();
    UnitPath = AnsiToWide(c.folder);
    PlaceCursor({ViewCenterX + 100, ViewCenterY + 150});
    Key(Qt::Key_C);
    EXPECT_EQ(mMessages, std::vector<std::string>{c.message});
    int count = 0;
    for (TqdWorldUnit* u = WorldUnitFirst; u; u = u->Next) ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(PointCount(), 8);
    EXPECT_TRUE(original->Selected);
    EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Unit");
  }
}

// ---- Zones and links ------------------------------------------------------------------

TEST_F(WorldEditTest, ZPlacesAZoneAtTheMouseThatDragsMoveAndResize) {
  FormMain->MM_View_Zone->Click();  // off; Z switches it on again
  ASSERT_FALSE(ShowZoneChecked);
  const QPoint spot{ViewCenterX - 150, ViewCenterY - 120};
  PlaceCursor(spot);
  Key(Qt::Key_Z);
  EXPECT_TRUE(FormMain->MM_View_Zone->Checked());
  EXPECT_TRUE(ShowZoneChecked);
  TqdZone* zone = ZoneLast;
  ASSERT_EQ(ZoneCountOf(), 3);
  EXPECT_TRUE(zone->Selected);
  EXPECT_NEAR(zone->RadiusDeg, 9000.0f / (Pi * 1000.0f), 1e-4f);  // about 2.8648
  EXPECT_NEAR(zone->ArcRadius, 50.0f, 1e-3f);
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Zone");
  float az = 0, pol = 0;
  ASSERT_TRUE(ScreenToWorld(spot.x(), spot.y(), az, pol));
  EXPECT_NEAR(zone->Azimuth, az, 1e-3f);
  EXPECT_NEAR(zone->Polar, pol, 1e-3f);
  Tick();

  // The right button moves it; with Ctrl it sizes it.
  const QPoint to = spot + QPoint(30, 10);
  RightDrag(spot, to);
  ASSERT_TRUE(ScreenToWorld(to.x(), to.y(), az, pol));
  EXPECT_NEAR(zone->Azimuth, az, 1e-3f);
  EXPECT_NEAR(zone->Polar, pol, 1e-3f);
  Tick();
  const QPoint edge = to + QPoint(0, 40);
  RightDrag(to, edge, Qt::ControlModifier);
  float edgeAz = 0, edgePol = 0;
  ASSERT_TRUE(ScreenToWorld(edge.x(), edge.y(), edgeAz, edgePol));
  EXPECT_NEAR(zone->ArcRadius, ArcBetween(zone->Azimuth, zone->Polar, edgeAz, edgePol), 0.5f);
  EXPECT_NEAR(zone->Azimuth, az, 1e-3f);  // sizing leaves the centre
}

TEST_F(WorldEditTest, CtrlClicksLinkZonesInAChain) {
  ZoneLinkDelete(ZoneLinkFirst);
  TqdZone* a = ZoneFirst;
  TqdZone* b = a->Next;
  const QPoint pa = PixelOf(a->ViewPos);
  const QPoint pb = PixelOf(b->ViewPos);
  PlaceCursor({ViewCenterX, ViewCenterY + 250});
  Key(Qt::Key_Z);  // a third zone c, selected
  TqdZone* c = ZoneLast;
  Tick();
  const QPoint pc = PixelOf(c->ViewPos);
  CtrlClick(pa);
  // c was selected: a link c to a, and a is selected now.
  ASSERT_NE(ZoneLinkFind(c, a), nullptr);
  EXPECT_TRUE(a->Selected);
  EXPECT_FALSE(c->Selected);
  CtrlClick(pb);
  EXPECT_NE(ZoneLinkFind(a, b), nullptr);
  EXPECT_TRUE(b->Selected);
  EXPECT_EQ(ZoneLinkFirst->LinkType, 0);
  // A Ctrl-click on a zone already linked either way adds nothing.
  CtrlClick(pa);
  EXPECT_EQ(ZoneLinkFind(b, a), nullptr);
  CtrlClick(pc);
  int links = 0;
  for (TqdZoneLink* l = ZoneLinkFirst; l; l = l->Next) ++links;
  EXPECT_EQ(links, 2);
}

// ---- Clicks and the rectangle ---------------------------------------------------------------

TEST_F(WorldEditTest, ClicksAtOneSpotStepThroughZoneUnitAndPoint) {
  // A zone on the first unit near its first point, without its link.
  ZoneLinkDelete(ZoneLinkFirst);
  const TVector3& p1 = PointNumber(1)->ViewPos;
  const QPoint spot = PixelOf(TVector3{p1.x + 2, p1.y + 2, 0});
  TqdZone* zone = ZoneFirst;
  ASSERT_TRUE(ScreenToWorld(spot.x(), spot.y(), zone->Azimuth, zone->Polar));
  zone->CalcPosition();
  Tick();
  Click(spot);
  EXPECT_TRUE(zone->Selected);
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Zone");
  Click(spot);
  EXPECT_FALSE(zone->Selected);
  EXPECT_TRUE(WorldUnitFirst->Selected);
  Click(spot);
  EXPECT_FALSE(WorldUnitFirst->Selected);
  EXPECT_TRUE(PointNumber(1)->Selected);
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Main");
  Click(spot);  // a point is no current element: round again
  EXPECT_TRUE(zone->Selected);
  EXPECT_FALSE(PointNumber(1)->Selected);
  // Ctrl-click toggles the point under the mouse and keeps nothing else.
  CtrlClick(spot);
  EXPECT_TRUE(PointNumber(1)->Selected);
  EXPECT_FALSE(zone->Selected);
  Click({5, 5});  // nothing there
  EXPECT_FALSE(PointNumber(1)->Selected);
}

TEST_F(WorldEditTest, ARectangleSelectsThePointsInsideAndCtrlTogglesThem) {
  const QPoint p1 = PixelOf(PointNumber(1)->ViewPos);
  // A 2-pixel drag is a click.
  Press(p1 - QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
  Move(p1 - QPoint(18, 20), Qt::LeftButton);
  EXPECT_EQ(FormMain->FRubberObj, nullptr);
  Release(p1 - QPoint(18, 20), Qt::LeftButton, Qt::NoButton);
  // Around the first unit: its four roots, not the points welded to two of them.
  QRect around;
  for (int n = 1; n <= 4; ++n) around |= QRect(PixelOf(PointNumber(n)->ViewPos), QSize(1, 1));
  around.adjust(-3, -3, 3, 3);
  Press(around.topLeft(), Qt::LeftButton, Qt::LeftButton);
  Move(around.bottomRight(), Qt::LeftButton);
  EXPECT_NE(FormMain->FRubberObj, nullptr);
  Release(around.bottomRight(), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(FormMain->FRubberObj, nullptr);
  std::vector<int> selected;
  for (int n = 1; n <= 8; ++n)
    if (PointNumber(n)->Selected) selected.push_back(n);
  EXPECT_EQ(selected, (std::vector<int>{1, 2, 3, 4}));
  // With Ctrl, a rectangle around point 1 alone toggles it.
  Press(p1 - QPoint(4, 4), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  Move(p1 + QPoint(4, 4), Qt::LeftButton, Qt::ControlModifier);
  QWindow* window = FormMain->Widget()->windowHandle();
  QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
  Release(p1 + QPoint(4, 4), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
  QTest::keyRelease(window, Qt::Key_Control, Qt::NoModifier);
  EXPECT_FALSE(PointNumber(1)->Selected);
  EXPECT_TRUE(PointNumber(2)->Selected);
  // Dragging selected points moves them.
  const TVector3 before = PointNumber(2)->Pos;
  RightDrag(PixelOf(PointNumber(2)->ViewPos), PixelOf(PointNumber(2)->ViewPos) + QPoint(0, 30));
  EXPECT_GT(Distance(PointNumber(2)->Pos, before), 20.0f);
  EXPECT_EQ(PointNumber(5)->Pos.y, PointNumber(2)->Pos.y);  // its weld set goes along
}

// The points a drag moves are the selected ones of that moment: a key in the
// middle of the drag that deselects them (Z makes a zone and deselects every
// point) stops them.
TEST_F(WorldEditTest, APointDragMovesOnlyThePointsStillSelected) {
  PointNumber(2)->SetSelected(true);
  const QPoint at = PixelOf(PointNumber(2)->ViewPos);
  Press(at, Qt::RightButton, Qt::RightButton);
  ASSERT_TRUE(FormMain->FDragEdit);
  Move(at + QPoint(0, 10), Qt::RightButton);
  const TVector3 moved = PointNumber(2)->Pos;
  PlaceCursor({ViewCenterX, ViewCenterY + 250});
  Key(Qt::Key_Z);
  EXPECT_FALSE(PointNumber(2)->Selected);
  Move(at + QPoint(0, 40), Qt::RightButton);
  EXPECT_EQ(PointNumber(2)->Pos.y, moved.y);
  Release(at + QPoint(0, 40), Qt::RightButton, Qt::NoButton);
}

// The list of points a drag moves is found again once the point list has
// changed under it, here by "Reload all", which frees every point and makes
// new ones (the second unit's in the slots of the first unit's): a list kept
// from before the reload would move the points now in those slots and read
// the freed ones.
TEST_F(WorldEditTest, APointDragOverAReloadMovesOnlyThePointsSelectedNow) {
  PointNumber(1)->SetSelected(true);
  PointNumber(6)->SetSelected(true);
  const QPoint at = PixelOf(PointNumber(6)->ViewPos);
  Press(at, Qt::RightButton, Qt::RightButton);
  ASSERT_TRUE(FormMain->FDragEdit);
  Move(at + QPoint(0, 10), Qt::RightButton);
  FormMain->MM_Unit_ReloadAll->Click();
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  ASSERT_EQ(PointNextSelected(nullptr), nullptr);
  std::vector<TVector3> before;
  for (TPointQD* p = PointFirst; p; p = p->Next) before.push_back(p->Pos);
  Move(at + QPoint(0, 40), Qt::RightButton);
  size_t moved = 0, i = 0;
  for (TPointQD* p = PointFirst; p; p = p->Next, ++i) moved += Distance(p->Pos, before[i]) > 0 ? 1 : 0;
  EXPECT_EQ(moved, 0u);
  // A point selected now is moved.
  PointFirst->SetSelected(true);
  const TVector3 first = PointFirst->Pos;
  Move(at + QPoint(0, 60), Qt::RightButton);
  EXPECT_GT(Distance(PointFirst->Pos, first), 5.0f);
  Release(at + QPoint(0, 60), Qt::RightButton, Qt::NoButton);
}

// ---- The side panel after a change made elsewhere -----------------------------------------------

// The page follows a selection that goes or changes outside the panel.
TEST_F(WorldEditTest, ThePanelLeavesTheUnitPageWhenTheUnitIsNoLongerSelected) {
  QRect around;
  for (int n = 1; n <= 4; ++n) around |= QRect(PixelOf(PointNumber(n)->ViewPos), QSize(1, 1));
  around.adjust(-3, -3, 3, 3);
  struct Case {
    const char* what;
    std::function<void()> change;
  } const cases[] = {
      {"File > Clear", [] { FormMain->MM_File_Clear->Click(); }},
      {"Delete", [] { Key(Qt::Key_Delete); }},
      {"a rectangle around points", [&] {
         Press(around.topLeft(), Qt::LeftButton, Qt::LeftButton);
         Move(around.bottomRight(), Qt::LeftButton);
         Release(around.bottomRight(), Qt::LeftButton, Qt::NoButton);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenThroughMenu(WorldDataDir + "small.raw");
    Tick();
    Click(InFirstUnit());
    ASSERT_EQ(FormMain->NotebookAction->ActivePage(), "Unit");
    c.change();
    EXPECT_EQ(WorldUnitSelected(), nullptr);
    EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Main");
    EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "1000");
  }
}

// The radius box follows a zone sized with Ctrl and the right button.
TEST_F(WorldEditTest, TheRadiusBoxFollowsAZoneBeingResized) {
  TqdZone* zone = ZoneFirst;
  const QPoint centre = PixelOf(zone->ViewPos);
  Click(centre);
  ASSERT_TRUE(zone->Selected);
  ASSERT_EQ(FormMain->EditZoneRadius->Text(), "52");
  Press(centre, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
  ASSERT_EQ(FormMain->FZoneDrag, 2);
  for (const int dy : {30, 60, 45}) {
    SCOPED_TRACE(dy);
    Move(centre + QPoint(0, dy), Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(FormMain->EditZoneRadius->Text(), std::to_string(std::lround(zone->ArcRadius)));
    EXPECT_NE(FormMain->EditZoneRadius->Text(), "52");
  }
  const float radius = zone->RadiusDeg;
  Release(centre + QPoint(0, 45), Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
  EXPECT_EQ(FormMain->EditZoneRadius->Text(), std::to_string(std::lround(zone->ArcRadius)));
  EXPECT_EQ(zone->RadiusDeg, radius) << "showing the radius leaves the zone's own";
}

// ---- Camera ----------------------------------------------------------------------------------

TEST_F(WorldEditTest, ArrowKeysTurnTheCameraAndClampAtThePoles) {
  Key(Qt::Key_Left);
  EXPECT_FLOAT_EQ(ViewAngles.x, 44.0f);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_FLOAT_EQ(ViewAngles.x, 49.0f);
  ViewAngles.x = 0.5f;
  Key(Qt::Key_Left);
  EXPECT_FLOAT_EQ(ViewAngles.x, 359.5f);
  ViewAngles.y = 3.0f;
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_FLOAT_EQ(ViewAngles.y, 0.0f);
  ViewAngles.y = 179.0f;
  Key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(ViewAngles.y, 180.0f);
}

// Page Up stops short of the surface: the camera never reaches the centre or
// the inside of the sphere.
TEST_F(WorldEditTest, PageUpNeverTakesTheCameraIntoTheSphere) {
  Key(Qt::Key_PageUp);
  EXPECT_FLOAT_EQ(CamDist, 2200.0f);
  for (int i = 0; i < 40; ++i) Key(Qt::Key_PageUp);
  EXPECT_GT(CamDist, WorldRadius + 100.0f);
  EXPECT_LT(CamDist, WorldRadius + 200.0f);
  Tick();  // the frame's matrices are still sound
  float az = 0, pol = 0;
  EXPECT_TRUE(ScreenToWorld(ViewCenterX, ViewCenterY, az, pol));
  EXPECT_NEAR(az, ViewAngles.x, 0.01f);
  Key(Qt::Key_PageDown);
  Key(Qt::Key_PageDown);
  EXPECT_GT(CamDist, WorldRadius + 300.0f);
  Key(Qt::Key_Home);
  EXPECT_FLOAT_EQ(CamDist, WorldRadius + CamDistAdd);
}

TEST_F(WorldEditTest, ARightDragOnNothingOrbitsTheCamera) {
  const QPoint from{30, 30};
  Press(from, Qt::RightButton, Qt::RightButton);
  EXPECT_TRUE(FormMain->FDragView);
  EXPECT_EQ(::Mouse.Capture(), FormMain->Panel3D);
  EXPECT_EQ(Screen.Cursor(), crSizeAll);
  Move(from + QPoint(-50, 25), Qt::RightButton);
  EXPECT_NEAR(ViewAngles.x, 45.0f + 10.0f, 1e-4f);
  EXPECT_NEAR(ViewAngles.y, 45.0f - 5.0f, 1e-4f);
  Move(from + QPoint(-50, 1000), Qt::RightButton);
  EXPECT_EQ(ViewAngles.y, 0.0f);
  // Losing the activation ends the drag.
  Application.SetActiveJX(false);
  EXPECT_FALSE(FormMain->FDragView);
  EXPECT_EQ(::Mouse.Capture(), nullptr);
  EXPECT_EQ(Screen.Cursor(), crDefault);
  Application.SetActiveJX(true);
}

// ---- Keys and the side panel, View menu --------------------------------------------------------

TEST_F(WorldEditTest, ViewKeysWithCtrlToggleTheMarksAndPlainLettersOnlyRefreshThePanel) {
  Key(Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(FormMain->MM_View_Point->Checked());
  EXPECT_TRUE(ShowPointChecked);
  Key(Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(FormMain->MM_View_WorldLine->Checked());
  EXPECT_TRUE(FormMain->FGridLines.empty());
  Key(Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(FormMain->FBackground->Visible);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(ShowZoneChecked);
  // Without Ctrl, P, W and B only refresh the side panel.
  ZoneFirst->Selected = true;
  Key(Qt::Key_P);
  Key(Qt::Key_W);
  EXPECT_TRUE(FormMain->MM_View_Point->Checked());
  EXPECT_FALSE(FormMain->MM_View_WorldLine->Checked());
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Zone");
  // The stop-line items check one of the three.
  FormMain->MM_View_SLHide->Click();
  EXPECT_TRUE(FormMain->MM_View_SLHide->Checked());
  EXPECT_FALSE(FormMain->MM_View_SLDefault->Checked());
  EXPECT_EQ(StopLineMode, StopLineHide);
}

TEST_F(WorldEditTest, KeysTypedInTheSidePanelNeverReachTheView) {
  FormMain->EditMainWorldRadius->SetFocus();
  ProcessEvents();
  ASSERT_EQ(FormMain->ActiveControl(), FormMain->EditMainWorldRadius);
  Key(Qt::Key_Left);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(ViewAngles.x, 45.0f);
  EXPECT_EQ(CamDist, 2300.0f);
  // A press in the view takes the focus away from the box.
  Press({5, 5}, Qt::LeftButton, Qt::LeftButton);
  Release({5, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(FormMain->ActiveControl(), nullptr);
  Key(Qt::Key_Left);
  EXPECT_EQ(ViewAngles.x, 44.0f);
}

// Typing in a box of one page, then a command that shows another page: the
// box's page goes, and the focus with it; the view's keys act again at once
// instead of going to a box of the new page.
TEST_F(WorldEditTest, TheViewKeysActAgainOnceThePanelShowsAnotherPage) {
  ZoneFirst->Selected = true;
  FormMain->FillInfoPanel();
  FormMain->EditZoneHitpoints->SetFocus();
  ProcessEvents();
  ASSERT_EQ(FormMain->ActiveControl(), FormMain->EditZoneHitpoints);
  Key(Qt::Key_Left);
  EXPECT_EQ(ViewAngles.x, 45.0f);
  OpenThroughMenu(WorldDataDir + "small.raw");
  ASSERT_EQ(FormMain->NotebookAction->ActivePage(), "Main");
  EXPECT_NE(FormMain->ActiveControl(), FormMain->EditMainWorldRadius);
  Key(Qt::Key_Left);
  EXPECT_EQ(ViewAngles.x, 44.0f);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(CamDist, 2400.0f);
  EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "1000");
}

TEST_F(WorldEditTest, CorrectPointFreesAPointWeldedToItself) {
  TPointQD* p = PointNumber(6);
  p->Master = p;
  FormMain->Button1->Click();
  EXPECT_EQ(p->Master, nullptr);
  EXPECT_EQ(PointNumber(5)->Master, PointNumber(2));
}

}  // namespace
