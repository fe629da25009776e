// QDUnit's keyboard and mouse editing in the real window (offscreen): new
// points, triangles and lines from the keyboard, selection by click cycling,
// by rectangle and by nearest corner or end, edit drags of points, turning and
// scaling the selection, and the camera keys and view drags.
//
// Keys go through the window's platform path (QTest on the QWindow), so the
// modifiers the editor reads with GetAsyncKeyState are those of the key; mouse
// events go straight to the 3D view's widget with their buttons and modifiers.
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <string>
#include <vector>

#include "tests/unitmodel/ModelTestSupport.h"
#include "tests/uniteditor/EditorTestSupport.h"
#include "tests/uniteditor/ForwardingDevice.h"
#include "uniteditor/Form_Main.h"
#include "uniteditor/QDUnit.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace {

// Used to turn degrees into radians for the expected camera vectors.
constexpr float Pi = 3.14159265358979f;
// The eye's distance from the origin after ResetCamera and after the Home key, both on the -z
// axis.
constexpr float HomeDistance = 3500.0f;
constexpr uint32_t White = 0xFFFFFFFFu;

float Rad(float degrees) { return degrees * Pi / 180.0f; }

// Points are appended, so n is also the creation order.
TPointQD* PointAt(int n) { return ListNth(PointFirst, n); }

int LineCount() { return ListCount(LineFirst); }

// Checks each coordinate within tolerance under a trace naming the vector; a tolerance of 0 asks
// for exact values.
void ExpectVector(const TVector3& actual, const TVector3& expected, float tolerance,
                  const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The panel pixel nearest a point's projection.
QPoint PixelOf(const TPointQD* p) {
  // ViewPos is measured from the view centre, so the centre is added back: a ViewPos.x of -79.6
  // with the centre at 400 gives 320.4, rounded to pixel 320.
  return {static_cast<int>(std::lround(p->ViewPos.x + ViewCenterX)),
          static_cast<int>(std::lround(p->ViewPos.y + ViewCenterY))};
}

// The window's device behind a stand-in that counts the frames presented and
// passes every call on; the window's own device comes back with its end.
class PresentCounter final : public ForwardingDevice {
public:
  // Keeps the window's device in mReal and puts itself in Dev, so every frame the window presents
  // passes through the override below; the destructor puts mReal back.
  PresentCounter() : ForwardingDevice(Dev), mReal(Dev) { Dev = this; }
  ~PresentCounter() override { Dev = mReal; }
  // Copies are refused, since each counter puts Dev back when it ends.
  PresentCounter(const PresentCounter&) = delete;
  PresentCounter& operator=(const PresentCounter&) = delete;

  int presents = 0;

  // Counts the frame, then hands the call to the window's device.
  HRESULT Present(const RECT* s, const RECT* d, HWND w, const RGNDATA* r) override {
    ++presents;
    return ForwardingDevice::Present(s, d, w, r);
  }

private:
  IDirect3DDevice8* mReal;
};

class EditTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    StartEditor();
    ASSERT_NE(Dev, nullptr) << "the window has no device";
    // Keys are sent to the window's handle, so the window is activated first and the ASSERT checks
    // that it became the active window.
    FormMain->Widget()->activateWindow();
    ProcessEvents();
    ASSERT_TRUE(FormMain->Widget()->isActiveWindow());
    // The view as a fresh start leaves it, at the panel's present size.
    ResetCamera();
  }

  // Puts the camera where a fresh start puts it, then reprojects points, triangles and lines and
  // rebuilds the draw order, so ViewPos and picking match the camera before a test reads them.
  static void ResetCamera() {
    Eye = TVector3{0.0f, 0.0f, -HomeDistance};
    At = TVector3{0.0f, 0.0f, 0.0f};
    Up = TVector3{0.0f, 1.0f, 0.0f};
    FormMain->UpdateCamera();
    PointUpdateAll();
    TriangleUpdateAll();
    LineUpdateAll();
    FormMain->BuildDrawOrder();
  }

  static QWidget* Panel() { return FormMain->Panel3D->Widget(); }

  // A key pressed and released in the main window with the given modifiers held.
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sent to the QWindow, so the editor sees the key and its modifiers as a real press; each call
    // presses and releases.
    QTest::keyClick(FormMain->Widget()->windowHandle(), key, modifiers);
  }

  // The message hook called directly, no modifier held: was the key consumed?
  static bool KeyConsumed(WORD key, UINT message = WM_KEYDOWN) {
    // A key without modifiers through the window makes Qt forget those of
    // the keys before (F12 is no command of the view).
    Key(Qt::Key_F12);
    // From here the message goes to AppMessage directly with no modifier; handled comes back true
    // when the view used the key.
    TMsg msg;
    msg.message = message;
    msg.wParam = key;
    bool handled = false;
    FormMain->AppMessage(msg, handled);
    return handled;
  }


  static TPointQD* AddPoint(float x, float y, float z) {
    TPointQD* p = PointAdd();
    p->SetPos({x, y, z});
    // Update projects the point at once, so ViewPos and PixelOf are valid straight away.
    p->Update();
    return p;
  }

  static TTriangleQD* AddTriangle(TPointQD* a, TPointQD* b, TPointQD* c) {
    TTriangleQD* t = TriangleAdd();
    t->Corners[0].Point = a;
    t->Corners[1].Point = b;
    t->Corners[2].Point = c;
    // -1: no corner is current.
    t->CurrentCorner = -1;
    t->Update();
    return t;
  }

  static TLineQD* AddLine(TPointQD* a, TPointQD* b) {
    TLineQD* l = LineAdd();
    l->PointStart = a;
    l->PointEnd = b;
    // -1: neither end is chosen.
    l->SelectedEnd = -1;
    l->Update();
    return l;
  }

  static void SelectOnly(std::vector<TPointQD*> points) {
    // Every point is deselected first, so only the given ones end up selected.
    for (TPointQD* p = PointFirst; p; p = p->Next) p->SetSelected(false);
    for (TPointQD* p : points) p->SetSelected(true);
  }

  // The pixel of the view centre, rounded as the editor rounds (halves to even).
  static QPoint Centre() {
    // std::nearbyint in the default rounding mode takes halves to even: a centre of 400.5 gives
    // 400 and 401.5 gives 402.
    return {static_cast<int>(std::nearbyint(ViewCenterX)),
            static_cast<int>(std::nearbyint(ViewCenterY))};
  }
};

// ---- New points, triangles and lines -------------------------------------------------

TEST_F(EditTest, CtrlPMakesASelectedPointUnderTheCursorOnThePlaneZ0) {
  // Three cursor spots around the view centre; each Ctrl+P must add exactly one point.
  const QPoint spots[] = {Centre() + QPoint(-80, -40), Centre() + QPoint(60, -50),
                          Centre() + QPoint(10, 70)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QCursor::setPos(Panel()->mapToGlobal(spots[i]));
    // Stops here if the cursor did not land on the spot, so the checks never run against another
    // spot.
    ASSERT_EQ(Panel()->mapFromGlobal(QCursor::pos()), spots[i]) << "the cursor cannot be placed";
    Key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(PointCount(), i + 1);
    TPointQD* made = PointAt(i);
    EXPECT_NEAR(made->Pos.z, 0.0f, 1e-3f);
    // The new point projects back onto the cursor within a hundredth of a pixel.
    EXPECT_NEAR(made->ViewPos.x + ViewCenterX, spots[i].x(), 0.01f);
    EXPECT_NEAR(made->ViewPos.y + ViewCenterY, spots[i].y(), 0.01f);
    // Each earlier point loses its selection.
    EXPECT_EQ(SelectedPoints(), std::vector<TPointQD*>{made}) << "only the new point is selected";
  }
  Snapshot("edit-three-points");
}

TEST_F(EditTest, CtrlPDeselectsTheLineAndLandsOnTheSelectedTrianglesPlane) {
  // The triangle lies on the plane z = 300; with it selected, Ctrl+P puts the new point on that
  // plane rather than on z = 0.
  TPointQD* a = AddPoint(-500, -500, 300);
  TPointQD* b = AddPoint(500, -500, 300);
  TPointQD* c = AddPoint(0, 500, 300);
  TTriangleQD* t = AddTriangle(a, b, c);
  t->Selected = true;
  t->Update();
  TLineQD* l = AddLine(a, b);
  l->Selected = true;
  l->Update();
  a->SetSelected(true);
  QCursor::setPos(Panel()->mapToGlobal(Centre()));
  Key(Qt::Key_P, Qt::ControlModifier);
  ASSERT_EQ(PointCount(), 4);
  EXPECT_NEAR(PointAt(3)->Pos.z, 300.0f, 1e-2f);
  EXPECT_EQ(SelectedPoints(), std::vector<TPointQD*>{PointAt(3)});
  // The new point deselects the line but leaves the triangle selected.
  EXPECT_FALSE(l->Selected);
  EXPECT_TRUE(t->Selected);
}

TEST_F(EditTest, CtrlTMakesAClockwiseWhiteTriangleOnce) {
  // a, b, c run counter-clockwise on the screen (y grows downwards), so the
  // triangle starts with b, a.
  TPointQD* a = AddPoint(0, -200, 0);
  // On the screen a is at the top, b at lower left and c at lower right.
  TPointQD* b = AddPoint(-200, 200, 0);
  TPointQD* c = AddPoint(200, 200, 0);
  // Confirms a projects above b, the screen direction the winding depends on.
  ASSERT_LT(a->ViewPos.y, b->ViewPos.y);
  // Nonzero, so the reset to 0 below can be seen.
  TrianglePasteRotation = 2;
  SelectOnly({a, b, c});
  Key(Qt::Key_T, Qt::ControlModifier);
  ASSERT_EQ(TriangleCount(), 1);
  TTriangleQD* t = TriangleFirst;
  EXPECT_EQ(t->Corners[0].Point, b);
  EXPECT_EQ(t->Corners[1].Point, a);
  EXPECT_EQ(t->Corners[2].Point, c);
  // Corner texture coordinates (0,0), (1,0), (0,1) in the triangle's corner order.
  const float u[] = {0, 1, 0}, v[] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t->Corners[i].U, u[i]);
    EXPECT_EQ(t->Corners[i].V, v[i]);
    EXPECT_EQ(t->Corners[i].Diffuse->GetCurrent(), White);
  }
  EXPECT_TRUE(t->Selected);
  EXPECT_EQ(t->CurrentCorner, -1);
  EXPECT_EQ(TrianglePasteRotation, 0);
  EXPECT_TRUE(SelectedPoints().empty());
  EXPECT_FALSE(DrawList.empty()) << "the new triangle is in the draw order";
  Snapshot("edit-new-triangle");

  // The same three points in another order, and four points, make nothing.
  SelectOnly({c, a, b});
  Key(Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(TriangleCount(), 1);
  TPointQD* d = AddPoint(300, -300, 0);
  SelectOnly({a, b, c, d});
  Key(Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(TriangleCount(), 1);
  EXPECT_EQ(SelectedPoints().size(), 4u) << "a refused command keeps the selection";
}

TEST_F(EditTest, CtrlTKeepsTheOrderOfClockwiseOrCollinearPoints) {
  struct Case {
    const char* name;
    TVector3 a, b, c;
  } cases[] = {
      {"clockwise", {-200, -200, 0}, {200, -200, 0}, {0, 200, 0}},
      {"collinear", {-200, 0, 0}, {0, 0, 0}, {200, 0, 0}},
  };
  // Points from each case go into the same document, so the triangle checked is always
  // TriangleLast.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TPointQD* a = AddPoint(k.a.x, k.a.y, k.a.z);
    TPointQD* b = AddPoint(k.b.x, k.b.y, k.b.z);
    TPointQD* c = AddPoint(k.c.x, k.c.y, k.c.z);
    SelectOnly({a, b, c});
    Key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(TriangleLast, nullptr);
    EXPECT_EQ(TriangleLast->Corners[0].Point, a);
    EXPECT_EQ(TriangleLast->Corners[1].Point, b);
    EXPECT_EQ(TriangleLast->Corners[2].Point, c);
  }
  // One triangle per case.
  EXPECT_EQ(TriangleCount(), 2);
}

TEST_F(EditTest, CtrlLMakesASelectedWhiteLineOnce) {
  TPointQD* a = AddPoint(-200, 0, 0);
  TPointQD* b = AddPoint(200, 0, 0);
  TPointQD* other = AddPoint(0, 200, 0);
  SelectOnly({a, b});
  Key(Qt::Key_L, Qt::ControlModifier);
  ASSERT_EQ(LineCount(), 1);
  TLineQD* l = LineFirst;
  EXPECT_EQ(l->PointStart, a);
  EXPECT_EQ(l->PointEnd, b);
  EXPECT_TRUE(l->Selected);
  EXPECT_EQ(l->SelectedEnd, -1);
  EXPECT_EQ(l->DiffuseStart->GetCurrent(), White);
  EXPECT_EQ(l->DiffuseEnd->GetCurrent(), White);
  EXPECT_TRUE(SelectedPoints().empty());

  // A second line deselects the first; the same two points make nothing.
  SelectOnly({b, other});
  Key(Qt::Key_L, Qt::ControlModifier);
  ASSERT_EQ(LineCount(), 2);
  EXPECT_FALSE(l->Selected);
  EXPECT_TRUE(LineLast->Selected);
  // (b, a) is the first line's pair reversed and a single point is too few, so neither adds a
  // line.
  SelectOnly({b, a});
  Key(Qt::Key_L, Qt::ControlModifier);
  SelectOnly({a});
  Key(Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(LineCount(), 2);
}

// ---- Which keys act and which are consumed ------------------------------------------

TEST_F(EditTest, KeysWithoutModifiersAreConsumedExactlyAsTheirCommandsSay) {
  // Passed to AppMessage with no modifier: the letters come back unconsumed, while the arrow, page
  // and Home keys are consumed.
  struct Case {
    const char* name;
    WORD key;
    bool consumed;
  } cases[] = {
      {"A", 'A', false},        {"T", 'T', false},          {"L", 'L', false},
      {"C", 'C', false},        {"B toggles", 'B', false},  {"X", 'X', false},
      {"Left", VK_LEFT, true},  {"Down", VK_DOWN, true},    {"PgDn", VK_NEXT, true},
      {"Home", VK_HOME, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(KeyConsumed(k.key), k.consumed);
  }
  // 'B' passed through AppMessage unconsumed and still switched the binding grid on.
  EXPECT_TRUE(FormMain->MM_View_BindingGrid->Checked());
  // 'A', 'T' and 'L' without Ctrl made nothing.
  EXPECT_EQ(PointCount(), 0);
}

TEST_F(EditTest, PGAndBToggleTheViewMenuButCtrlGAndCtrlBDoNothing) {
  const bool showPoint = FormMain->MM_View_ShowPoint->Checked();
  // P alone toggles point display, and the global follows the menu check.
  Key(Qt::Key_P);
  EXPECT_NE(FormMain->MM_View_ShowPoint->Checked(), showPoint);
  EXPECT_EQ(ShowPointChecked, FormMain->MM_View_ShowPoint->Checked());
  Key(Qt::Key_G);
  EXPECT_TRUE(FormMain->MM_View_ShowGrid->Checked());
  Key(Qt::Key_B);
  EXPECT_TRUE(FormMain->MM_View_BindingGrid->Checked());
  // With Ctrl, G and B leave both switches as they were.
  Key(Qt::Key_G, Qt::ControlModifier);
  Key(Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(FormMain->MM_View_ShowGrid->Checked());
  EXPECT_TRUE(FormMain->MM_View_BindingGrid->Checked());
}

TEST_F(EditTest, KeysAreIgnoredInEditBoxesAndAsSystemKeys) {
  // An eye away from home, so a Home that acts would show.
  Eye = TVector3{0, 0, -1000};
  // A system key-down is not consumed.
  EXPECT_FALSE(KeyConsumed(VK_HOME, WM_SYSKEYDOWN));
  FormMain->EditPointPos->SetFocus();
  ProcessEvents();
  ASSERT_EQ(FormMain->ActiveControl(), FormMain->EditPointPos);
  // With the point-position edit focused, Home is neither consumed nor moves the eye.
  EXPECT_FALSE(KeyConsumed(VK_HOME));
  EXPECT_EQ(Eye.z, -1000.0f);
  FormMain->SetActiveControl(nullptr);
  // With no control focused, Home acts again and puts the eye back at -HomeDistance.
  EXPECT_TRUE(KeyConsumed(VK_HOME));
  EXPECT_EQ(Eye.z, -HomeDistance);
}

TEST_F(EditTest, APressInTheViewTakesTheFocusFromTheSidePanel) {
  FormMain->EditPointPos->SetFocus();
  ProcessEvents();
  ASSERT_EQ(FormMain->ActiveControl(), FormMain->EditPointPos);
  // A click on an empty part of the view leaves no control focused.
  Click(Centre() + QPoint(150, 150));
  EXPECT_EQ(FormMain->ActiveControl(), nullptr);
}

// ---- Camera keys ----------------------------------------------------------------------

TEST_F(EditTest, ArrowKeysTurnByTwoDegreesTimesShiftOverCtrl) {
  // Each arrow step is 2 degrees, times 10 with Shift and divided by 10 with Ctrl, so both
  // together give 2 again; Left turns by plus, Right by minus.
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    float degrees;
  } cases[] = {
      {"Left", Qt::Key_Left, Qt::NoModifier, 2.0f},
      {"Right", Qt::Key_Right, Qt::NoModifier, -2.0f},
      {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, 20.0f},
      {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, 0.2f},
      {"Shift+Ctrl+Right", Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier, -2.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetCamera();
    Key(k.key, k.modifiers);
    const float a = Rad(k.degrees);
    // The eye turns about Up around the origin: by 20 degrees it goes from (0, 0, -3500) to about
    // (-1197, 0, -3289).
    ExpectVector(Eye, {-HomeDistance * std::sin(a), 0, -HomeDistance * std::cos(a)}, 0.05f, "Eye");
    ExpectVector(Up, {0, 1, 0}, 1e-5f, "Up");
  }
}

TEST_F(EditTest, UpAndDownArrowsPitchEyeAndUpTogether) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    float degrees;
  } cases[] = {
      {"Up", Qt::Key_Up, Qt::NoModifier, 2.0f},
      {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier, -20.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetCamera();
    Key(k.key, k.modifiers);
    const float a = Rad(k.degrees);
    ExpectVector(Eye, {0, -HomeDistance * std::sin(a), -HomeDistance * std::cos(a)}, 0.05f, "Eye");
    // Pitch turns Up together with the eye: by 2 degrees Up becomes about (0, 0.99939, -0.0349).
    ExpectVector(Up, {0, std::cos(a), -std::sin(a)}, 1e-5f, "Up");
  }
}

TEST_F(EditTest, CtrlCLooksAlongZAgainAtTheSameDistanceAndHomeResetsAll) {
  Key(Qt::Key_Left, Qt::ShiftModifier);
  Key(Qt::Key_Up, Qt::ShiftModifier);
  // Shift+Left and Shift+Up turn 20 degrees each and PgUp brings the eye 100 nearer, so its
  // distance becomes 3400.
  Key(Qt::Key_PageUp);
  const float d = std::sqrt(Eye.x * Eye.x + Eye.y * Eye.y + Eye.z * Eye.z);
  ASSERT_NEAR(d, HomeDistance - 100.0f, 0.1f);
  // Ctrl+C keeps that distance but puts the eye back on the -z axis with Up along +y and At at the
  // origin.
  Key(Qt::Key_C, Qt::ControlModifier);
  ExpectVector(Eye, {0, 0, -d}, 1e-3f, "Eye after Ctrl+C");
  ExpectVector(Up, {0, 1, 0}, 0, "Up after Ctrl+C");
  ExpectVector(At, {0, 0, 0}, 0, "At after Ctrl+C");

  Key(Qt::Key_Right, Qt::ShiftModifier);
  // Home also restores the home distance, not only the direction.
  Key(Qt::Key_Home);
  ExpectVector(Eye, {0, 0, -HomeDistance}, 0, "Eye after Home");
  ExpectVector(Up, {0, 1, 0}, 0, "Up after Home");
  Snapshot("edit-home");
}

TEST_F(EditTest, PageKeysZoomByAHundredAndCarryThroughTheTarget) {
  struct Case {
    const char* name;
    float startZ;
    Qt::Key key;
    float endZ;
  } cases[] = {
      {"PgUp from 3500", -3500, Qt::Key_PageUp, -3400},
      {"PgDn from 3500", -3500, Qt::Key_PageDown, -3600},
      {"PgUp from 40 crosses to 60 beyond", -40, Qt::Key_PageUp, 60},
      {"PgUp from 150", -150, Qt::Key_PageUp, -50},
      // A step that would land on the target stops just before it, on the
      // same side, so the camera keeps a line of sight.
      {"PgUp from 100 stops short", -100, Qt::Key_PageUp, -0.01f},
      {"PgDn from -100 stops short", 100, Qt::Key_PageDown, 200},
  };
  // Each case starts from the given eye on the z axis; a step moves 100 toward the target and
  // carries through when it would cross: from -40 the eye lands at 60 beyond, and from -100 it
  // stops at -0.01 rather than on the target.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Eye = TVector3{0, 0, k.startZ};
    Key(k.key);
    ExpectVector(Eye, {0, 0, k.endZ}, 1e-3f, "Eye");
  }
}

TEST_F(EditTest, PageUpThroughTheTargetNeverPutsTheEyeOnIt) {
  Eye = TVector3{0, 0, -100};
  Key(Qt::Key_PageUp);
  // The eye stops short of the target on its own side, never at 0.
  EXPECT_LT(Eye.z, 0.0f);
  EXPECT_NE(Eye.z, 0.0f);
  // The view and projection matrices stay finite with the eye that close.
  for (float m : {ViewMatrix._11, ViewMatrix._33, ViewProj._11, ViewProj._44})
    EXPECT_TRUE(std::isfinite(m)) << "the camera matrices are built";
  Key(Qt::Key_PageUp);
  // From -0.01 the next step passes through: -0.01 + 100 = 99.99.
  EXPECT_NEAR(Eye.z, 99.99f, 1e-3f) << "the next step carries through";
  Key(Qt::Key_PageDown);
  // PgDn moves away from the target on the side the eye is now on, to 199.99.
  EXPECT_NEAR(Eye.z, 199.99f, 1e-3f) << "and PgDn moves away on that side";
}

// A held key's repeats that wait in the queue behind a slow frame: each one
// turns the camera as a press of its own does, and together they are drawn in
// one frame, so that none is left to turn the view after the key is released.
TEST_F(EditTest, RepeatsQueuedBehindASlowFrameAllTurnTheViewInOneFrame) {
  TPointQD* a = AddPoint(-400, -300, 0);
  TPointQD* b = AddPoint(400, -300, 0);
  TPointQD* c = AddPoint(0, 400, 0);
  // A large two-sided triangle with white corners, so each frame shows a picture that the turn
  // changes.
  TTriangleQD* t = AddTriangle(a, b, c);
  t->BackFace = true;
  for (TTriPoint& corner : t->Corners) {
    corner.Diffuse->SetAll(White);
    corner.Diffuse->Update();
  }
  FormMain->Timer1->SetEnabled(false);  // its frames would be counted too
  constexpr int Repeats = 6;
  // Counts from here until the end of the test, when the window's own device comes back.
  PresentCounter counter;

  ResetCamera();
  // Six separate key clicks, each handled before the next is sent.
  for (int i = 0; i < Repeats; ++i) Key(Qt::Key_Left);
  ProcessEvents(20);
  ASSERT_EQ(counter.presents, Repeats) << "pressed one by one, each step shows its frame";
  const TVector3 eye = Eye;
  const TVector3 up = Up;
  // The picture after six separate steps, to compare with the queued repeats.
  const QImage pressed = Frame();

  ResetCamera();
  counter.presents = 0;
  // Six autorepeat presses posted at once, so all wait in the queue before any is handled.
  for (int i = 0; i < Repeats; ++i)
    QCoreApplication::postEvent(FormMain->Widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier,
                                                                  QString(), true));
  ProcessEvents(20);
  EXPECT_EQ(counter.presents, 1) << "the queued repeats are drawn in one frame";
  EXPECT_TRUE(Eye.x == eye.x && Eye.y == eye.y && Eye.z == eye.z) << "every repeat turned the camera";
  EXPECT_TRUE(Up.x == up.x && Up.y == up.y && Up.z == up.z);
  EXPECT_EQ(Frame(), pressed) << "the frame shows the camera of the last repeat";
  // Further event processing adds no frame, so no repeat is left to draw after the key.
  ProcessEvents(50);
  EXPECT_EQ(counter.presents, 1) << "no step is left queued";
  Snapshot("edit-queued-repeats");
}

// ---- View drags -------------------------------------------------------------------------

TEST_F(EditTest, RightDragOnEmptySpaceOrbitsTheCamera) {
  const QPoint start = Centre() + QPoint(100, 100);
  // A press far from any point with nothing selected starts a view drag: the move cursor shows and
  // the panel captures the mouse.
  Press(start, Qt::RightButton);
  EXPECT_TRUE(FormMain->FDragView);
  EXPECT_FALSE(FormMain->FDragEdit);
  EXPECT_EQ(Screen.Cursor(), crSizeAll);
  EXPECT_EQ(::Mouse.Capture(), FormMain->Panel3D);

  Move(start + QPoint(10, 0), Qt::RightButton);  // 5 degrees about Up
  // Half a degree per pixel: 10 pixels give 5 degrees.
  const float a = Rad(5.0f);
  ExpectVector(Eye, {-HomeDistance * std::sin(a), 0, -HomeDistance * std::cos(a)}, 0.05f, "yaw");
  ExpectVector(Up, {0, 1, 0}, 1e-5f, "Up after yaw");

  ResetCamera();
  // The drag measures from the last move, start + (10, 0), so only the 8 pixels down count: 4
  // degrees of pitch and no yaw.
  Move(start + QPoint(10, 8), Qt::RightButton);  // 4 degrees of pitch
  const float p = Rad(4.0f);
  ExpectVector(Eye, {0, -HomeDistance * std::sin(p), -HomeDistance * std::cos(p)}, 0.05f, "pitch");
  ExpectVector(Up, {0, std::cos(p), -std::sin(p)}, 1e-5f, "Up after pitch");
  Snapshot("edit-orbit");

  // Releasing the right button ends the drag, restores the default cursor and releases the
  // capture.
  Release(start + QPoint(10, 8), Qt::RightButton);
  EXPECT_FALSE(FormMain->FDragView);
  EXPECT_EQ(Screen.Cursor(), crDefault);
  EXPECT_EQ(::Mouse.Capture(), nullptr);
}

TEST_F(EditTest, LeftButtonDuringAViewDragRollsAndIsNoClick) {
  TPointQD* p = AddPoint(0, 0, 0);
  const QPoint start = Centre() + QPoint(100, 100);
  Press(start, Qt::RightButton);
  // A left press while the right button drags the view starts no rectangle.
  Press(start, Qt::LeftButton);
  EXPECT_FALSE(FormMain->FRubberBand) << "a left press during a drag is ignored";
  // With both buttons, horizontal movement rolls: 20 pixels left turn Up by 10 degrees about the
  // line of sight, to about (-0.174, 0.985, 0), while the eye stays put.
  Move(start + QPoint(-20, 0), Qt::RightButton | Qt::LeftButton);  // 10 degrees of roll
  ExpectVector(Eye, {0, 0, -HomeDistance}, 1e-3f, "Eye");
  const float a = Rad(10.0f);
  ExpectVector(Up, {-std::sin(a), std::cos(a), 0}, 1e-5f, "Up");
  // Released over p at the centre, yet p must stay unselected.
  Release(Centre(), Qt::LeftButton);
  EXPECT_TRUE(FormMain->FDragView) << "the left release does not end the drag";
  EXPECT_FALSE(p->Selected) << "nor does it select";
  Release(start, Qt::RightButton);
  EXPECT_FALSE(FormMain->FDragView);
}

TEST_F(EditTest, DeactivationEndsADragButKeepsTheRectangle) {
  // The left press starts a rectangle and the right press a view drag on top of it.
  Press(Centre() + QPoint(50, 50), Qt::LeftButton);
  Press(Centre(), Qt::RightButton);
  ASSERT_TRUE(FormMain->FDragView);
  // Losing activation ends the view drag, restores the cursor and releases the capture, but leaves
  // the rectangle.
  Application.SetActiveJX(false);
  EXPECT_FALSE(FormMain->FDragView);
  EXPECT_EQ(Screen.Cursor(), crDefault);
  EXPECT_EQ(::Mouse.Capture(), nullptr);
  EXPECT_TRUE(FormMain->FRubberBand);
  // Activation is restored before the test ends.
  Application.SetActiveJX(true);
}

// ---- Edit drags, turning and scaling ---------------------------------------------------

TEST_F(EditTest, RightDragMovesTheSelectedPointOnItsOwnPlane) {
  TPointQD* p = AddPoint(0, 0, 200);
  TPointQD* other = AddPoint(-300, 0, 0);
  p->SetSelected(true);
  // Five pixels off the point, still near enough for the press to grab the selected point.
  const QPoint start = PixelOf(p) + QPoint(5, 5);
  Press(start, Qt::RightButton);
  ASSERT_TRUE(FormMain->FDragEdit);
  const QPoint target = start + QPoint(43, -27);
  Move(target, Qt::RightButton);
  // The point stays on its own plane, z = 200, while its projection follows the pointer exactly.
  EXPECT_NEAR(p->Pos.z, 200.0f, 1e-2f);
  EXPECT_NEAR(p->ViewPos.x + ViewCenterX, target.x(), 0.01f);
  EXPECT_NEAR(p->ViewPos.y + ViewCenterY, target.y(), 0.01f);
  ExpectVector(other->Pos, {-300, 0, 0}, 0, "the other point");
  Release(target, Qt::RightButton);
  EXPECT_FALSE(FormMain->FDragEdit);
  EXPECT_EQ(Screen.Cursor(), crDefault);
}

TEST_F(EditTest, RightDragOfOnePointSnapsToTheGridButSeveralPointsNeverSnap) {
  // Both view switches on, so a single point's drag snaps.
  FormMain->MM_View_ShowGrid->SetChecked(true);
  FormMain->MM_View_BindingGrid->SetChecked(true);
  GridSize = 25;
  TPointQD* p = AddPoint(0, 0, 0);
  p->SetSelected(true);
  Press(PixelOf(p), Qt::RightButton);
  // 62 and -38 over a spacing of 25 are 2.48 and -1.52, which round to 2 and -2, so the point
  // lands 50 right of and 50 above the centre.
  const QPoint target = Centre() + QPoint(62, -38);  // snaps to (50, -50) from the centre
  Move(target, Qt::RightButton);
  EXPECT_NEAR(p->ViewPos.x + ViewCenterX, Centre().x() + 50, 0.01f);
  EXPECT_NEAR(p->ViewPos.y + ViewCenterY, Centre().y() - 50, 0.01f);
  Release(target, Qt::RightButton);

  // A second selected point: now the drag moves both by one world shift and no snapping applies.
  TPointQD* q = AddPoint(100, 100, 0);
  SelectOnly({p, q});
  const TVector3 qBefore = q->Pos;
  const TVector3 pBefore = p->Pos;
  const QPoint from = PixelOf(q);
  Press(from, Qt::RightButton);
  ASSERT_TRUE(FormMain->FDragEdit);
  Move(from + QPoint(7, 3), Qt::RightButton);
  TVector3 a, b;
  // The expected shift is the difference between where the start and end pixels' rays meet the
  // plane z = 0, for a 7 by 3 pixel move that is no multiple of 25.
  ASSERT_TRUE(RayPlaneHit(from.x(), from.y(), 0, a));
  ASSERT_TRUE(RayPlaneHit(from.x() + 7, from.y() + 3, 0, b));
  const TVector3 shift{b.x - a.x, b.y - a.y, b.z - a.z};
  ExpectVector(q->Pos, {qBefore.x + shift.x, qBefore.y + shift.y, qBefore.z}, 1e-2f, "q");
  ExpectVector(p->Pos, {pBefore.x + shift.x, pBefore.y + shift.y, pBefore.z}, 1e-2f, "p");
  Release(from, Qt::RightButton);
}

TEST_F(EditTest, RightPressNearAPointWithNothingSelectedTurnsTheView) {
  TPointQD* p = AddPoint(0, 0, 0);
  Press(PixelOf(p), Qt::RightButton);
  EXPECT_TRUE(FormMain->FDragView);
  EXPECT_FALSE(FormMain->FDragEdit);
  Release(PixelOf(p), Qt::RightButton);
}

TEST_F(EditTest, RightDragOnTheSelectedCornerMovesItsTextureAgainstThePointer) {
  // The triangle covers the press spot; corner 1 is current and starts with U = 1, corner 2 with V
  // = 1.
  TTriangleQD* t = AddTriangle(AddPoint(-400, -400, 0), AddPoint(400, -300, 0), AddPoint(-300, 400, 0));
  t->Corners[1].U = 1;
  t->Corners[2].V = 1;
  t->Selected = true;
  t->CurrentCorner = 1;
  t->Update();
  const QPoint start = Centre() + QPoint(-20, -20);
  Press(start, Qt::RightButton);
  ASSERT_TRUE(FormMain->FDragEdit);
  const QPoint end = start + QPoint(30, 10);
  float u0, v0, u1, v1;
  // The texture coordinates under the start and end pixels, read before the move changes them.
  ASSERT_TRUE(TexCoordAt(start.x(), start.y(), u0, v0));
  ASSERT_TRUE(TexCoordAt(end.x(), end.y(), u1, v1));
  Move(end, Qt::RightButton);
  // The corner's coordinates move by start minus end, against the pointer, so the picture seems to
  // follow it.
  EXPECT_NEAR(t->Corners[1].U, 1 + u0 - u1, 1e-5f);
  EXPECT_NEAR(t->Corners[1].V, v0 - v1, 1e-5f);
  EXPECT_LT(t->Corners[1].U, 1.0f) << "the image follows the pointer to the right";
  Release(end, Qt::RightButton);
}

TEST_F(EditTest, RightDragWithShiftTurnsAndWithCtrlScalesTheSelectedPoints) {
  // a and b are selected, with their centre at (200, 0, 0); fixed stays unselected.
  TPointQD* a = AddPoint(100, 0, 0);
  TPointQD* b = AddPoint(300, 0, 0);
  TPointQD* fixed = AddPoint(0, 300, 0);
  SelectOnly({a, b});
  const QPoint start = Centre() + QPoint(150, 150);
  Press(start, Qt::RightButton, Qt::ShiftModifier);
  // A right press with Shift starts neither an edit drag nor a view drag.
  EXPECT_FALSE(FormMain->FDragEdit || FormMain->FDragView);
  // 270 pixels give 90 degrees, a third of a degree per pixel: a's offset (-100, 0) from the
  // centre turns to (0, -100), giving (200, -100).
  Move(start + QPoint(270, 0), Qt::RightButton, Qt::ShiftModifier);  // 90 degrees about +z
  ExpectVector(a->Pos, {200, -100, 0}, 0.05f, "a turned");
  ExpectVector(b->Pos, {200, 100, 0}, 0.05f, "b turned");
  Release(start, Qt::RightButton, Qt::ShiftModifier);

  Press(start, Qt::RightButton, Qt::ControlModifier);
  // The factor is 1 + dy/200, so 100 pixels down give 1.5 and a's offset (0, -100) grows to (0,
  // -150).
  Move(start + QPoint(0, 100), Qt::RightButton, Qt::ControlModifier);  // s = 1.5
  ExpectVector(a->Pos, {200, -150, 0}, 0.05f, "a scaled");
  // The factor comes from the last move, start + (0, 100), so 200 pixels up give 1 - 200/200 = 0
  // and both points fall onto their centre.
  Move(start + QPoint(0, -100), Qt::RightButton, Qt::ControlModifier);  // 200 up: s = 0
  ExpectVector(a->Pos, {200, 0, 0}, 0.05f, "a collapsed");
  ExpectVector(b->Pos, {200, 0, 0}, 0.05f, "b collapsed");
  ExpectVector(fixed->Pos, {0, 300, 0}, 0, "unselected point");
  Release(start, Qt::RightButton, Qt::ControlModifier);
}

TEST_F(EditTest, TurningAboutACollinearTrianglesPlaneUsesTheZAxis) {
  // The three points lie on one line, so the triangle gives no plane direction and the turn uses
  // +z: about (0, 0, 0), a at (-100, 0) goes to (0, -100) and c to (0, 100).
  TPointQD* a = AddPoint(-100, 0, 0);
  TPointQD* b = AddPoint(0, 0, 0);
  TPointQD* c = AddPoint(100, 0, 0);
  TTriangleQD* t = AddTriangle(a, b, c);
  t->Selected = true;
  SelectOnly({a, c});
  const QPoint start = Centre() + QPoint(150, 150);
  Press(start, Qt::RightButton, Qt::ShiftModifier);
  Move(start + QPoint(270, 0), Qt::RightButton, Qt::ShiftModifier);
  ExpectVector(a->Pos, {0, -100, 0}, 0.05f, "a");
  ExpectVector(c->Pos, {0, 100, 0}, 0.05f, "c");
}

// ---- Selection -------------------------------------------------------------------------

TEST_F(EditTest, ARectangleSelectsThePointsInsideAndCtrlTogglesThem) {
  TPointQD* in1 = AddPoint(-100, -100, 0);
  TPointQD* in2 = AddPoint(100, 100, 0);
  TPointQD* out = AddPoint(400, 0, 0);
  // At z = -4000 it lies behind the eye at -3500; its projection falls inside the rectangle, yet
  // it must not be selected.
  TPointQD* behind = AddPoint(10, 10, -4000);  // behind the eye, mirrored into the rectangle
  TTriangleQD* t = AddTriangle(in1, in2, out);
  t->Selected = true;
  t->Update();
  TLineQD* l = AddLine(in1, out);
  l->Selected = true;
  l->Update();
  out->SetSelected(true);

  // Dragged from bottom right to top left: the corners come in any order.
  const QPoint from = PixelOf(in2) + QPoint(5, 5);
  const QPoint to = PixelOf(in1) - QPoint(5, 5);
  ASSERT_TRUE(QRect(to, from).contains(PixelOf(behind)));
  Press(from, Qt::LeftButton);
  Move(to, Qt::LeftButton);
  EXPECT_NE(FormMain->FRubberObj, nullptr);
  Snapshot("edit-rubber-band");
  Release(to, Qt::LeftButton);
  // The rectangle selects in1 and in2, drops out, deselects the line and leaves the triangle
  // selected.
  EXPECT_EQ(SelectedPoints(), (std::vector<TPointQD*>{in1, in2}));
  EXPECT_FALSE(l->Selected);
  EXPECT_TRUE(t->Selected);
  EXPECT_FALSE(FormMain->FRubberBand);
  EXPECT_EQ(FormMain->FRubberObj, nullptr);

  // With Ctrl: in1 and in2 flip off, out (outside) stays selected.
  out->SetSelected(true);
  Press(from, Qt::LeftButton, Qt::ControlModifier);
  Move(to, Qt::LeftButton, Qt::ControlModifier);
  Release(to, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(SelectedPoints(), std::vector<TPointQD*>{out});
  EXPECT_TRUE(t->Selected);
}

TEST_F(EditTest, ARectangleNeedsASquaredSizeAboveFour) {
  struct Case {
    const char* name;
    QPoint move;
    bool rectangle;
  } cases[] = {
      {"(2, 2)", {2, 2}, true},
      {"(1, 2)", {1, 2}, true},
      {"(2, 0)", {2, 0}, false},
  };
  // A move makes a rectangle when dx*dx + dy*dy exceeds 4: (2, 2) gives 8 and (1, 2) gives 5, but
  // (2, 0) gives exactly 4.
  TPointQD* p = AddPoint(0, 0, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    p->SetSelected(true);
    // One pixel up and left of p, so every rectangle here holds p.
    const QPoint from = PixelOf(p) - QPoint(1, 1);
    Press(from, Qt::LeftButton, Qt::ControlModifier);
    Move(from + k.move, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(FormMain->FRubberObj != nullptr, k.rectangle);
    Release(from + k.move, Qt::LeftButton, Qt::ControlModifier);
    // Both a Ctrl rectangle round p and a Ctrl click on it toggle it off.
    EXPECT_FALSE(p->Selected);
  }
}

TEST_F(EditTest, ClicksAtOneSpotCycleThroughPointLineNearerAndFartherTriangle) {
  TTriangleQD* nearer = AddTriangle(AddPoint(-500, -500, 0), AddPoint(500, -500, 0), AddPoint(0, 500, 0));
  TTriangleQD* farther =
      AddTriangle(AddPoint(-500, -500, 500), AddPoint(500, -500, 500), AddPoint(0, 500, 500));
  TLineQD* line = AddLine(AddPoint(-400, 0, 0), AddPoint(400, 0, 0));
  TPointQD* point = AddPoint(16, 0, 0);
  // Rebuilt after adding, so picking sees the new triangles and line.
  FormMain->BuildDrawOrder();
  const QPoint spot = Centre();
  std::unique_ptr<TPickList> under = PickAll(spot.x(), spot.y());
  ASSERT_NE(under, nullptr);
  // The point, the line and both triangles all lie under the centre pixel.
  ASSERT_EQ(under->size(), 4u) << "the scene overlaps at the spot";

  // Each click at the same spot moves on to the next item under it: point, line, nearer triangle,
  // farther triangle, then the point again.
  Click(spot);
  EXPECT_EQ(SelectedPoints(), std::vector<TPointQD*>{point});
  Click(spot);
  EXPECT_TRUE(line->Selected);
  // Picking the line's body chooses no end.
  EXPECT_EQ(line->SelectedEnd, -1);
  EXPECT_TRUE(SelectedPoints().empty());
  Click(spot);
  EXPECT_FALSE(line->Selected);
  EXPECT_TRUE(nearer->Selected);
  EXPECT_EQ(nearer->CurrentCorner, -1);
  Click(spot);
  EXPECT_FALSE(nearer->Selected);
  EXPECT_TRUE(farther->Selected);
  Snapshot("edit-click-cycling");
  Click(spot);
  EXPECT_EQ(SelectedPoints(), std::vector<TPointQD*>{point});
  EXPECT_TRUE(farther->Selected) << "the triangle stays selected beside the point";

  // Nothing under the pointer: the line and the triangle are deselected too.
  Click(Centre() + QPoint(0, 400));
  EXPECT_TRUE(SelectedPoints().empty());
  EXPECT_FALSE(farther->Selected);
}

TEST_F(EditTest, ClickingAPointClearsTheSelectedTrianglesCurrentCorner) {
  TPointQD* a = AddPoint(-300, -300, 0);
  TTriangleQD* t = AddTriangle(a, AddPoint(300, -300, 0), AddPoint(0, 300, 0));
  t->Selected = true;
  t->CurrentCorner = 2;
  t->Update();
  // A plain click on a corner point selects it and clears the triangle's current corner.
  Click(PixelOf(a));
  EXPECT_TRUE(a->Selected);
  EXPECT_TRUE(t->Selected);
  EXPECT_EQ(t->CurrentCorner, -1);
}

TEST_F(EditTest, ShiftClickChoosesTheNearestCornerOrLineEnd) {
  TPointQD* a = AddPoint(-300, -300, 0);
  TPointQD* b = AddPoint(300, -300, 0);
  TPointQD* c = AddPoint(0, 300, 0);
  TTriangleQD* t = AddTriangle(a, b, c);
  t->Selected = true;
  t->Update();
  a->SetSelected(true);
  // 30 right of and 40 above c, nearest to c: corner 2 becomes current, the selected point is
  // deselected, and the current key is that corner's diffuse key.
  Click(PixelOf(c) + QPoint(30, -40), Qt::ShiftModifier);
  EXPECT_EQ(t->CurrentCorner, 2);
  EXPECT_TRUE(SelectedPoints().empty());
  EXPECT_EQ(CurrentKey(), t->Corners[2].Diffuse);

  // Deselected so that the Shift clicks go to the line.
  t->Selected = false;
  t->Update();
  TLineQD* l = AddLine(a, b);
  l->Selected = true;
  l->Update();
  // Twenty pixels left of b is nearest the end point, end 1.
  Click(PixelOf(b) - QPoint(20, 0), Qt::ShiftModifier);
  EXPECT_EQ(l->SelectedEnd, 1);
  Click(PixelOf(a), Qt::ShiftModifier);
  EXPECT_EQ(l->SelectedEnd, 0);
}

// A unit file may name a point number that no point has: such corners and
// ends are never the nearest, and turning about such a triangle uses +z.
TEST_F(EditTest, CornersAndEndsWithoutAPointAreSkipped) {
  TPointQD* a = AddPoint(-300, -300, 0);
  TPointQD* b = AddPoint(300, -300, 0);
  // The third corner has no point.
  TTriangleQD* t = AddTriangle(a, b, nullptr);
  t->Selected = true;
  t->CurrentCorner = 0;
  // Corner 1's point is nearest; the pointless corner is never chosen.
  Click(PixelOf(b), Qt::ShiftModifier);
  EXPECT_EQ(t->CurrentCorner, 1);

  SelectOnly({a, b});
  const QPoint start = Centre() + QPoint(150, 150);
  Press(start, Qt::RightButton, Qt::ShiftModifier);
  Move(start + QPoint(270, 0), Qt::RightButton, Qt::ShiftModifier);
  // The turn centre is the selected points' mean (0, -300, 0); a's offset (-300, 0) turns by 90
  // degrees about +z to (0, -300), so a lands at (0, -600).
  ExpectVector(a->Pos, {0, -600, 0}, 0.05f, "a turned about +z");
  Release(start, Qt::RightButton, Qt::ShiftModifier);

  t->Selected = false;
  TLineQD* l = AddLine(nullptr, b);
  l->Selected = true;
  // 400 pixels right of b still picks end 1, the only end with a point.
  Click(PixelOf(b) + QPoint(400, 0), Qt::ShiftModifier);
  EXPECT_EQ(l->SelectedEnd, 1);
  l->PointStart = a;
  l->PointEnd = nullptr;
  // b is no longer an end, so a click on its pixel picks end 0.
  Click(PixelOf(b), Qt::ShiftModifier);
  EXPECT_EQ(l->SelectedEnd, 0);
}


// ---- The picture and the pointer --------------------------------------------------------

// The window as a window manager shows it: sized again between the device's
// creation and the first frame, and resized by the user later.
class ViewSizeTest : public EditorTest {
protected:
  // The widget that receives the mouse events and cursor spots.
  static QWidget* Panel() { return FormMain->Panel3D->Widget(); }

  // The 3D view's pixel under the widget pixel spot, as the picture shows it.
  static QPointF PictureOf(QPoint spot) {
    // Maps pixel centres through the stretch from widget to frame: with a frame 800 wide shown
    // 1000 wide, widget pixel 500 becomes 500.5 * 0.8 - 0.5 = 399.9.
    const QImage frame = FormMain->Panel3D->Frame();
    return {(spot.x() + 0.5) * frame.width() / Panel()->width() - 0.5,
            (spot.y() + 0.5) * frame.height() / Panel()->height() - 0.5};
  }

  // Ctrl+P at a widget spot, through the window's key path.
  static void CtrlP(QPoint spot) {
    QCursor::setPos(Panel()->mapToGlobal(spot));
    ASSERT_EQ(Panel()->mapFromGlobal(QCursor::pos()), spot) << "the cursor cannot be placed";
    QTest::keyClick(FormMain->Widget()->windowHandle(), Qt::Key_P, Qt::ControlModifier);
  }

  // A point made with Ctrl+P at spot shows under spot, and a click there
  // selects a triangle drawn under it.
  void ExpectPointerAndPictureAgree(QPoint spot) {
    FormMain->ClearDocument();
    FormMain->BuildDrawOrder();  // the order must not refer to the freed triangles
    CtrlP(spot);
    ASSERT_EQ(ListCount(PointFirst), 1);
    const TPointQD* made = PointFirst;
    const QPointF picture = PictureOf(spot);
    // Within about half a pixel of the picture pixel under the spot.
    EXPECT_NEAR(made->ViewPos.x + ViewCenterX, picture.x(), 0.51);
    EXPECT_NEAR(made->ViewPos.y + ViewCenterY, picture.y(), 0.51);

    // A two-sided triangle around where the point was, its corners more than
    // 20 pixels away (a click would pick them first), and a click on it.
    const TVector3 c = made->Pos;
    // The made point is removed; its position stays in c.
    PointClearAll();
    TTriangleQD* t = TriangleAdd();
    t->BackFace = true;
    // Corners 90 units out from c on its own plane.
    const TVector3 corners[] = {{c.x - 90, c.y - 90, c.z}, {c.x + 90, c.y - 90, c.z}, {c.x, c.y + 90, c.z}};
    for (int k = 0; k < 3; ++k) {
      TPointQD* p = PointAdd();
      p->SetPos(corners[k]);
      p->Update();
      t->Corners[k].Point = p;
      // White corners, so the pixel check below finds white.
      t->Corners[k].Diffuse->SetAll(0xFFFFFFFFu);
      t->Corners[k].Diffuse->Update();
    }
    t->CurrentCorner = -1;
    t->Update();
    FormMain->BuildDrawOrder();
    FormMain->RenderFrame();
    const QImage frame = FormMain->Panel3D->Frame();
    // The picture spot rounded to the nearest frame pixel.
    const QPoint drawn(static_cast<int>(std::lround(picture.x())), static_cast<int>(std::lround(picture.y())));
    EXPECT_EQ(QColor(frame.pixel(drawn)), QColor(Qt::white)) << "the triangle is drawn under the pointer";
    Click(spot);
    EXPECT_TRUE(t->Selected) << "the click picked what the picture shows under the pointer";
  }
};

TEST_F(ViewSizeTest, TheBackBufferTakesTheViewsSizeWhenTheWindowIsFirstShown) {
  // The forms are made without StartEditor, so the window can be resized before it is first shown.
  CreateQDUnitForms();
  ASSERT_NE(Dev, nullptr);
  // A window manager's frame makes the view smaller than it was at creation.
  FormMain->SetWindowState(wsNormal);
  // Resized after the device was made and before the first frame.
  FormMain->SetBounds(30, 40, 900, 640);
  FormMain->Show();
  ProcessEvents();
  FormMain->Widget()->activateWindow();
  ProcessEvents();
  ASSERT_TRUE(FormMain->Widget()->isActiveWindow());

  IDirect3DSurface8* backBuffer = nullptr;
  ASSERT_EQ(Dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  D3DSURFACE_DESC desc{};
  backBuffer->GetDesc(&desc);
  backBuffer->Release();
  // Back buffer, frame and view centre all follow the panel's size when it is shown.
  EXPECT_EQ(static_cast<int>(desc.Width), Panel()->width());
  EXPECT_EQ(static_cast<int>(desc.Height), Panel()->height());
  EXPECT_EQ(FormMain->Panel3D->Frame().size(), Panel()->size());
  EXPECT_EQ(ViewCenterX, Panel()->width() / 2.0f);
  EXPECT_EQ(ViewCenterY, Panel()->height() / 2.0f);

  // One spot near the top left and one near the bottom right, where a size mismatch shows most.
  for (const QPoint spot : {QPoint(150, 120), QPoint(Panel()->width() - 90, Panel()->height() - 40)}) {
    SCOPED_TRACE(spot.x());
    ExpectPointerAndPictureAgree(spot);
  }
}

TEST_F(ViewSizeTest, AfterAResizeThePointerIsMappedAsThePictureIsStretched) {
  StartEditor();
  FormMain->Widget()->activateWindow();
  ProcessEvents();
  // The picture's size before the resize.
  const QSize start = FormMain->Panel3D->Frame().size();
  const float centreX = ViewCenterX, centreY = ViewCenterY;
  FormMain->SetWindowState(wsNormal);
  // A resize after the editor has started.
  FormMain->SetBounds(10, 10, 800, 520);
  ProcessEvents();
  FormMain->RenderFrame();
  ASSERT_NE(Panel()->size(), start);
  EXPECT_EQ(FormMain->Panel3D->Frame().size(), start) << "the picture keeps its start size";
  // The view centre keeps its start value, so pointer spots must be mapped through the picture's
  // stretch.
  EXPECT_EQ(ViewCenterX, centreX);
  EXPECT_EQ(ViewCenterY, centreY);
  // Again near the top left and the bottom right of the resized panel.
  for (const QPoint spot : {QPoint(100, 90), QPoint(Panel()->width() - 60, Panel()->height() - 30)}) {
    SCOPED_TRACE(spot.x());
    ExpectPointerAndPictureAgree(spot);
  }
}

}  // namespace
