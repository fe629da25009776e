// A designer's session in QDUnit from start to saved file, through the real
// window on Qt's offscreen platform: points with Ctrl+P, a rectangle selection,
// a triangle with Ctrl+T, a corner's colour typed in the side panel, a key added
// in the key dialog, a line with Ctrl+L, an edit drag and a view drag, the
// played time, File > "Save As ..." and File > "Load ..." of the result.
//
// Keys go through the window (QTest on the QWindow) so that the modifiers the
// editor reads with GetAsyncKeyState are those of the key; mouse events go to
// the 3D view's widget with their buttons and modifiers.
//
// The saved file is compared with tests/data/Form_Workflow/expected.txt. The
// points lie where the cursor was, so the expected positions hold for the
// offscreen screen's size (the window is maximised on it).
#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "tests/unitmodel/ModelTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/uniteditor/EditorTestSupport.h"
#include "uniteditor/Form_Group.h"
#include "uniteditor/Form_Key.h"
#include "uniteditor/Form_Main.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace {

const std::string ExpectedUnit = SARVENS_TEST_DATA "/Form_Workflow/expected.txt";

constexpr float HomeDistance = 3500.0f;
constexpr int32_t TickStep = 20;
const std::string WhiteTrack = "1,0,ff ff ff ff";
const std::string ColouredTrack = "1,0,00 00 ff ff";
const std::string TwoKeyTrack = "2,50,15,00 00 ff ff,00 00 ff ff";

TPointQD* PointAt(int n) { return ListNth(PointFirst, n); }

int LineCount() { return ListCount(LineFirst); }

std::string Track(const TKeyQD* track) { return WideToUtf8(track->SaveToStr()); }

// The document as text, element by element: what a save and a load must keep.
std::vector<std::string> Document() {
  std::vector<std::string> lines;
  for (TPointQD* p = PointFirst; p; p = p->Next)
    lines.push_back("point " + WideToUtf8(p->Id) + " " + FormatFixed(p->Pos.x, 4) + "," +
                    FormatFixed(p->Pos.y, 4) + "," + FormatFixed(p->Pos.z, 4));
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next)
    for (const TTriPoint& c : t->Corners)
      lines.push_back("corner " + std::to_string(ListIndexOf(PointFirst, c.Point)) + " " +
                      FormatFixed(c.U, 4) + "," + FormatFixed(c.V, 4) + " " + Track(c.Diffuse));
  for (TLineQD* l = LineFirst; l; l = l->Next)
    lines.push_back("line " + std::to_string(ListIndexOf(PointFirst, l->PointStart)) + "-" +
                    std::to_string(ListIndexOf(PointFirst, l->PointEnd)) + " '" + WideToUtf8(l->Type) +
                    "' " + Track(l->DiffuseStart) + " " + Track(l->DiffuseEnd));
  return lines;
}

// A unit file's text with every point's GUID replaced by one placeholder.
std::string WithoutIds(const std::string& text) {
  static const std::regex id("Id=[0-9A-Fa-f-]{36}");
  return std::regex_replace(text, id, "Id=<guid>");
}

// The panel pixel nearest a point's projection.
QPoint PixelOf(const TPointQD* p) {
  return {static_cast<int>(std::lround(p->ViewPos.x + ViewCenterX)),
          static_cast<int>(std::lround(p->ViewPos.y + ViewCenterY))};
}

// The in-place editor the grid shows now (a closed one may linger, hidden,
// until its deletion runs).
QLineEdit* OpenCellEditor(TDrawGrid& grid) {
  QWidget* view = grid.Widget();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_F2);
  for (QLineEdit* editor : view->findChildren<QLineEdit*>())
    if (editor->isVisible()) return editor;
  return nullptr;
}

// Opens the current cell's editor, empties it and types text.
void TypeIntoCurrentCell(TDrawGrid& grid, const QString& text) {
  QLineEdit* editor = OpenCellEditor(grid);
  ASSERT_NE(editor, nullptr) << "the grid opens no editor";
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, text);
}

class WorkflowTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    StartEditor();
    ASSERT_NE(Dev, nullptr) << "the window has no device";
    ASSERT_NO_FATAL_FAILURE(Reactivate());
  }

  static void Reactivate() {
    FormMain->Widget()->activateWindow();
    ProcessEvents();
    ASSERT_TRUE(FormMain->Widget()->isActiveWindow());
  }

  static QWidget* Panel() { return FormMain->Panel3D->Widget(); }

  static QPoint Centre() {
    return {static_cast<int>(std::nearbyint(ViewCenterX)),
            static_cast<int>(std::nearbyint(ViewCenterY))};
  }

  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(FormMain->Widget()->windowHandle(), key, modifiers);
  }

  // A drag in a few steps, as a hand moves.
  static void Drag(QPoint from, QPoint to, Qt::MouseButton button) {
    Press(from, button);
    for (int step = 1; step <= 4; ++step) Move(from + (to - from) * step / 4, button);
    Release(to, button);
  }

  // Types into an edit box of the side panel as the keyboard does, then Enter.
  static void TypeAndEnter(TEdit* edit, const QString& text) {
    edit->SetFocus();
    ProcessEvents();
    QWidget* widget = edit->Widget();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Backspace);
    QTest::keyClicks(widget, text);
    QTest::keyClick(widget, Qt::Key_Return);
  }

  static void ClickPlay() {
    QWidget* box = FormMain->CheckBoxPlay->Widget();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }

  static void Tick() {
    PostMessageA(Application.Handle(), WM_TICK, 0, 0);
    ProcessEvents();
  }

  static AnsiString Page() { return FormMain->NInfo->ActivePage(); }

  // The scenario's one triangle.
  static TTriangleQD* Triangle() { return TriangleFirst; }

  // ---- The steps ---------------------------------------------------------------

  void MakeThreePoints() {
    // P0 top left, P1 bottom, P2 top right: counter-clockwise with y downwards.
    const QPoint spots[] = {Centre() + QPoint(-150, -100), Centre() + QPoint(0, 120),
                            Centre() + QPoint(150, -80)};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      QCursor::setPos(Panel()->mapToGlobal(spots[i]));
      ASSERT_EQ(Panel()->mapFromGlobal(QCursor::pos()), spots[i]) << "the cursor cannot be placed";
      Key(Qt::Key_P, Qt::ControlModifier);
      ASSERT_EQ(PointCount(), i + 1);
      TPointQD* made = PointAt(i);
      EXPECT_NEAR(made->Pos.z, 0.0f, 1e-3f);
      EXPECT_NEAR(made->ViewPos.x + ViewCenterX, spots[i].x(), 0.01f);
      EXPECT_NEAR(made->ViewPos.y + ViewCenterY, spots[i].y(), 0.01f);
      EXPECT_EQ(SelectedPoints(), std::vector<TPointQD*>{made}) << "only the new point is selected";
      EXPECT_EQ(Page(), "Point");
    }
    Snapshot("workflow-02-points");

    // A rectangle from beyond the bottom right to beyond the top left.
    Drag(spots[1] + QPoint(170, 20), spots[0] - QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(SelectedPoints(), (std::vector<TPointQD*>{PointAt(0), PointAt(1), PointAt(2)}));
    EXPECT_EQ(FormMain->FRubberObj, nullptr) << "the rectangle is gone after the release";
    EXPECT_EQ(TriangleCount(), 0);
    Snapshot("workflow-02-rectangle");
  }

  void MakeTriangleAndChooseCorner() {
    // The points run counter-clockwise on the screen: the triangle starts
    // with the second one.
    Key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(TriangleCount(), 1);
    TTriangleQD* t = Triangle();
    ASSERT_EQ(t->Corners[0].Point, PointAt(1));
    ASSERT_EQ(t->Corners[1].Point, PointAt(0));
    ASSERT_EQ(t->Corners[2].Point, PointAt(2));
    // Clockwise on the screen (y downwards): a positive cross product.
    const TVector3 a = t->Corners[0].Point->ViewPos, b = t->Corners[1].Point->ViewPos,
                   c = t->Corners[2].Point->ViewPos;
    EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f);
    const float u[] = {0, 1, 0}, v[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(t->Corners[i].U, u[i]);
      EXPECT_EQ(t->Corners[i].V, v[i]);
      EXPECT_EQ(Track(t->Corners[i].Diffuse), WhiteTrack);
    }
    EXPECT_TRUE(t->Selected);
    EXPECT_TRUE(SelectedPoints().empty());
    EXPECT_EQ(Page(), "Triangle");

    // A click inside, away from the points, keeps the triangle selected.
    const QPoint inside = (PixelOf(PointAt(0)) + PixelOf(PointAt(1)) + PixelOf(PointAt(2))) / 3;
    Click(inside);
    EXPECT_TRUE(t->Selected);
    EXPECT_EQ(t->CurrentCorner, -1);
    EXPECT_TRUE(SelectedPoints().empty());
    EXPECT_EQ(Page(), "Triangle");

    // Shift-click near P2, corner 2.
    Click(PixelOf(PointAt(2)) + QPoint(-12, 9), Qt::ShiftModifier);
    EXPECT_EQ(t->CurrentCorner, 2);
    EXPECT_EQ(CurrentKey(), t->Corners[2].Diffuse);
    EXPECT_EQ(Page(), "TriPoint");
    EXPECT_EQ(FormMain->EditTPColor->Text(), "255,255,255,255");
    Snapshot("workflow-03-triangle");
  }

  void TypeCornerColour() {
    TTriangleQD* t = Triangle();
    const std::vector<std::string> before = Document();
    TypeAndEnter(FormMain->EditTPColor, "255,255,0,0");
    EXPECT_EQ(Track(t->Corners[2].Diffuse), ColouredTrack);
    EXPECT_EQ(FormMain->EditTPColor->Text(), "255,255,0,0");
    EXPECT_EQ(FormMain->ScrollBarTPR->Position(), 255);
    EXPECT_EQ(FormMain->ScrollBarTPB->Position(), 0);
    // Nothing else: the same document but for corner 2's track (after the
    // three points and corners 0 and 1).
    std::vector<std::string> expected = before;
    const std::string oldCorner = expected[5];
    expected[5].replace(oldCorner.size() - WhiteTrack.size(), WhiteTrack.size(), ColouredTrack);
    EXPECT_EQ(Document(), expected);
    EXPECT_EQ(t->CurrentCorner, 2);

    // Three numbers are no colour: nothing changes, the box shows the value again.
    TypeAndEnter(FormMain->EditTPColor, "1,2,3");
    EXPECT_EQ(Document(), expected);
    EXPECT_EQ(FormMain->EditTPColor->Text(), "255,255,0,0");
    EXPECT_TRUE(mMessages.empty());
    Snapshot("workflow-04-colour");
  }

  void AddKeyInTheKeyDialog() {
    TKeyQD* track = Triangle()->Corners[2].Diffuse;
    TKeyQD* shown = nullptr;
    int rowsAfterAdd = 0;
    bool wasModal = false;
    QTimer::singleShot(0, [&] {
      shown = FormKey->FKey;
      wasModal = FormKey->Widget()->isVisible();
      // The first key lasts 50, then a copy of it is added and lasts "1a5"
      // (moving to the new row closes the first cell's editor).
      TypeIntoCurrentCell(*FormKey->DGG, "50");
      FormKey->Button4->Click();
      rowsAfterAdd = FormKey->DGG->RowCount();
      TypeIntoCurrentCell(*FormKey->DGG, "1a5");
      FormKey->BitBtn1->Click();
    });
    QWidget* k = FormMain->ButtonTPColorKey->Widget();
    QTest::mouseClick(k, Qt::LeftButton, {}, k->rect().center());
    ASSERT_EQ(shown, track) << "the K button shows the corner's track";
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(FormKey->Widget()->isVisible());
    EXPECT_EQ(rowsAfterAdd, 2);
    EXPECT_EQ(track->KeyCount, 2);
    EXPECT_EQ(track->Durations, (std::vector<int32_t>{50, 15}));
    EXPECT_EQ(Track(track), TwoKeyTrack);
    EXPECT_EQ(track->CurrentKey, 1);
    EXPECT_EQ(KeyTime, 50) << "the time goes to the current key";
    EXPECT_EQ(FormMain->TBTime->Max(), 64);
    EXPECT_EQ(Page(), "TriPoint");
    EXPECT_TRUE(mMessages.empty());
    Snapshot("workflow-05-keys");
    // The dialog gives the activation back, so the view's keys work at once.
    ProcessEvents();
    EXPECT_TRUE(FormMain->Widget()->isActiveWindow());
  }

  void MakeLine() {
    Click(PixelOf(PointAt(0)));
    EXPECT_EQ(SelectedPoints(), std::vector<TPointQD*>{PointAt(0)});
    EXPECT_EQ(Triangle()->CurrentCorner, -1) << "a point click clears the current corner";
    Click(PixelOf(PointAt(2)), Qt::ControlModifier);
    EXPECT_EQ(SelectedPoints(), (std::vector<TPointQD*>{PointAt(0), PointAt(2)}));
    Key(Qt::Key_L, Qt::ControlModifier);
    ASSERT_EQ(LineCount(), 1);
    TLineQD* l = LineFirst;
    EXPECT_EQ(l->PointStart, PointAt(0));
    EXPECT_EQ(l->PointEnd, PointAt(2));
    EXPECT_TRUE(l->Selected);
    EXPECT_EQ(Track(l->DiffuseStart), WhiteTrack);
    EXPECT_EQ(Track(l->DiffuseEnd), WhiteTrack);
    EXPECT_TRUE(SelectedPoints().empty());
    EXPECT_FALSE(Triangle()->Selected);
    EXPECT_EQ(Page(), "Line");
    Snapshot("workflow-06-line");
  }

  void DragPointAndOrbit() {
    TPointQD* p = PointAt(1);
    Click(PixelOf(p));
    ASSERT_EQ(SelectedPoints(), std::vector<TPointQD*>{p});
    EXPECT_FALSE(LineFirst->Selected);
    const TVector3 p0 = PointAt(0)->Pos, p2 = PointAt(2)->Pos;
    const QPoint from = PixelOf(p) + QPoint(4, -3);
    const QPoint to = from + QPoint(40, 30);
    Press(from, Qt::RightButton);
    ASSERT_TRUE(FormMain->FDragEdit) << "a right press at the selected point is an edit drag";
    for (int step = 1; step <= 4; ++step) Move(from + (to - from) * step / 4, Qt::RightButton);
    Release(to, Qt::RightButton);
    EXPECT_FALSE(FormMain->FDragEdit);
    TVector3 hit;
    ASSERT_TRUE(RayPlaneHit(to.x(), to.y(), 0.0f, hit));
    EXPECT_NEAR(p->Pos.x, hit.x, 1e-2f);
    EXPECT_NEAR(p->Pos.y, hit.y, 1e-2f);
    EXPECT_NEAR(p->Pos.z, 0.0f, 1e-3f);
    EXPECT_NEAR(p->ViewPos.x + ViewCenterX, to.x(), 0.01f);
    EXPECT_NEAR(p->ViewPos.y + ViewCenterY, to.y(), 0.01f);
    EXPECT_EQ(PointAt(0)->Pos.x, p0.x);
    EXPECT_EQ(PointAt(2)->Pos.y, p2.y);
    EXPECT_EQ(Triangle()->Corners[0].Point, p) << "the triangle follows its corner";
    Snapshot("workflow-07-dragged");

    // Empty space far from every point: the view turns.
    const QPoint empty = Centre() + QPoint(200, 170);
    Press(empty, Qt::RightButton);
    EXPECT_TRUE(FormMain->FDragView);
    Move(empty + QPoint(30, 12), Qt::RightButton);
    Release(empty + QPoint(30, 12), Qt::RightButton);
    EXPECT_FALSE(FormMain->FDragView);
    EXPECT_GT(std::fabs(Eye.x), 100.0f);
    EXPECT_GT(std::fabs(Eye.y), 100.0f);
    EXPECT_NEAR(std::sqrt(Eye.x * Eye.x + Eye.y * Eye.y + Eye.z * Eye.z), HomeDistance, 0.5f);
    const TVector3 kept = p->Pos;
    Snapshot("workflow-07-orbit");

    Key(Qt::Key_Home);
    EXPECT_EQ(Eye.x, 0.0f);
    EXPECT_EQ(Eye.y, 0.0f);
    EXPECT_EQ(Eye.z, -HomeDistance);
    EXPECT_EQ(Up.y, 1.0f);
    EXPECT_EQ(p->Pos.x, kept.x) << "the camera moves, the points do not";
    EXPECT_EQ(p->Pos.y, kept.y);
    // The start view's scale is that of the panel's width before the window
    // was maximised; Home takes the present width, so the point is near, not
    // at, the pixel where it was dropped.
    EXPECT_NEAR(p->ViewPos.x + ViewCenterX, to.x(), 2.0f);
    EXPECT_NEAR(p->ViewPos.y + ViewCenterY, to.y(), 2.0f);
  }

  void Play() {
    ASSERT_EQ(KeyTime, 50);
    ClickPlay();
    ASSERT_TRUE(FormMain->CheckBoxPlay->Checked());
    // The longest track lasts 65: the bar runs 0..64 and wraps past it.
    for (int32_t expected : {0, 20, 40, 60, 0, 20}) {
      SCOPED_TRACE(expected);
      Tick();
      EXPECT_EQ(KeyTime, expected);
      EXPECT_EQ(FormMain->TBTime->Position(), expected);
    }
    ClickPlay();
    ASSERT_FALSE(FormMain->CheckBoxPlay->Checked());
    Tick();
    EXPECT_EQ(KeyTime, TickStep) << "no time passes without Play";
    Snapshot("workflow-08-played");
  }
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(WorkflowTest, FromAnEmptyDocumentToASavedFileAndBack) {
  EXPECT_EQ(FormMain->Caption(), "QD Unit");
  EXPECT_EQ(PointCount(), 0);
  EXPECT_EQ(TriangleCount(), 0);
  EXPECT_EQ(LineCount(), 0);
  EXPECT_EQ(Page(), "Main");
  Snapshot("workflow-01-start");

  ASSERT_NO_FATAL_FAILURE(MakeThreePoints());
  ASSERT_NO_FATAL_FAILURE(MakeTriangleAndChooseCorner());
  ASSERT_NO_FATAL_FAILURE(TypeCornerColour());
  ASSERT_NO_FATAL_FAILURE(AddKeyInTheKeyDialog());
  ASSERT_NO_FATAL_FAILURE(MakeLine());
  ASSERT_NO_FATAL_FAILURE(DragPointAndOrbit());
  ASSERT_NO_FATAL_FAILURE(Play());

  // File > "Save As ..." into a fresh folder.
  TempDir dir;
  const std::string saved = dir.file("workflow.txt");
  const std::vector<std::string> document = Document();
  AnswerFileDialog(saved);
  FormMain->SaveAs1->Click();
  ProcessEvents();
  EXPECT_EQ(FormMain->Caption(), "QD Unit [workflow]");
  EXPECT_TRUE(mMessages.empty());
  const std::string text = ReadText(saved);
  const std::string expected = ReadText(ExpectedUnit);
  ASSERT_FALSE(expected.empty()) << ExpectedUnit;
  EXPECT_EQ(WithoutIds(text), WithoutIds(expected));
  if (WithoutIds(text) != WithoutIds(expected)) {
    // For a look at what the program wrote.
    std::ofstream(TestOutputFolder("editor-shots") + "/workflow-saved.txt", std::ios::binary) << text;
  }
  // Every point got its own GUID.
  const std::regex id("Id=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\r?\n");
  std::vector<std::string> ids;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), id); m != std::sregex_iterator(); ++m)
    ids.push_back((*m)[1]);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
  Snapshot("workflow-09-saved");

  // File > "Load ..." of the saved file gives the same document back.
  FormMain->ClearDocument();
  ProcessEvents();
  ASSERT_EQ(PointCount(), 0);
  AnswerFileDialog(saved);
  FormMain->Load1->Click();
  ProcessEvents();
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(FormMain->Caption(), "QD Unit [workflow]");
  EXPECT_EQ(Document(), document);
  EXPECT_EQ(KeyTime, 0);
  EXPECT_EQ(FormMain->TBTime->Max(), 64);
  Snapshot("workflow-09-loaded");

  // And saving it again writes the same bytes, the GUIDs too.
  const std::string again = dir.file("again.txt");
  AnswerFileDialog(again);
  FormMain->SaveAs1->Click();
  ProcessEvents();
  EXPECT_EQ(FormMain->Caption(), "QD Unit [again]");
  EXPECT_EQ(ReadText(again), text);
}

// The window that opened a modal dialog is active again once the dialog is
// closed, so the view's keys work at once.
TEST_F(WorkflowTest, AfterAModalDialogTheViewKeysWorkAtOnce) {
  QTimer::singleShot(0, [] { FormGroup->BitBtn1->Click(); });
  FormMain->MM_Edir_Group->Click();
  ProcessEvents();
  EXPECT_TRUE(FormMain->Widget()->isActiveWindow());
  QCursor::setPos(Panel()->mapToGlobal(Centre()));
  Key(Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(PointCount(), 1);
}

}  // namespace
