/*
 * Tests for the draw grid built over a QTableView. They cover owner drawing, the in-place line
 * editor and its text callbacks, selection checks, row count changes, clicks and double clicks,
 * focus moves to other windows while editing, refusal of text the code page cannot hold, and fixed
 * header rows. The fixture shows a form with a one-column grid, 240 wide and 18 high per row,
 * three rows and editing on. Each test keeps its cell text in its own variables, filled into the
 * editor by OnGetEditText when it opens and updated by OnSetEditText on every change. QTest events
 * are sent to the view or its viewport.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/Grids.h"
#include "tests/platform/vcl/VclTestSupport.h"
#include "tests/support/Locales.h"

namespace {

// Compared with grabbed pixels in full, alpha included.
constexpr QRgb kRed = qRgb(255, 0, 0);

// The key dialogs' grid: one column of 240, rows of 18, editing in place.
class GridsTest : public VclTest {
protected:
  void SetUp() override {
    VclTest::SetUp();
    mForm = std::make_unique<TForm>(nullptr);
    mForm->SetClientWidth(362);
    mForm->SetClientHeight(240);
    mGrid = new TDrawGrid(mForm.get());
    mGrid->SetBounds(0, 0, 265, 225);
    mGrid->SetColCount(1);
    mGrid->SetDefaultColWidth(240);
    mGrid->SetDefaultRowHeight(18);
    mGrid->SetEditing(true);
    mGrid->SetParent(mForm.get());
    mGrid->SetRowCount(3);
    mForm->Show();
  }
  void TearDown() override {
    mForm.reset();
    VclTest::TearDown();
  }
  // The grid's widget is a QTableView, and this cast depends on that.
  QTableView* view() const { return static_cast<QTableView*>(mGrid->Widget()); }
  // Opens the in-place editor on row with the caret at its end.
  QLineEdit* openEditorAtTheEnd(int row) {
    mGrid->SetRow(row);
    view()->setFocus();
    // F2 opens the editor on the current index. When no editor opens, null is returned and End is
    // not sent.
    QTest::keyClick(view(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(view()->indexWidget(view()->currentIndex()));
    if (editor) QTest::keyClick(editor, Qt::Key_End);
    return editor;
  }
  // The midpoint of the cell's rectangle, used as the click point on the viewport.
  QPoint cellCentre(int row) const {
    const TRect r = mGrid->CellRect(0, row);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  std::unique_ptr<TForm> mForm;
  TDrawGrid* mGrid = nullptr;
};

TEST_F(GridsTest, DrawCellPaintsEachVisibleCellOverItsBackground) {
  std::vector<int> drawn;
  mGrid->OnDrawCell = [&](TObject* sender, int col, int row, TRect rect, TGridDrawState state) {
    EXPECT_EQ(sender, mGrid);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(rect.Right - rect.Left, 240);
    EXPECT_EQ(rect.Bottom - rect.Top, 18);
    // Only the current row is drawn with gdSelected.
    EXPECT_EQ(state.Contains(gdSelected), row == mGrid->Row());
    drawn.push_back(row);
    if (row != 1) return;
    TCanvas* canvas = mGrid->Canvas();
    canvas->Brush.Color = clRed;
    // The fill reaches 50 pixels below the cell but is clipped to it, so (5, Bottom + 3) below is
    // not red.
    canvas->FillRect(TRect{rect.Left, rect.Top, rect.Left + 10, rect.Bottom + 50});  // clipped to the cell
  };
  const QImage shot = mGrid->Widget()->grab().toImage();
  // A cell may be painted more than once in one grab, so the rows are sorted and deduplicated.
  std::sort(drawn.begin(), drawn.end());
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2}));
  // The viewport's offset in the grid widget turns cell rectangles into pixels of the grab.
  const QPoint origin = view()->viewport()->mapTo(mGrid->Widget(), QPoint(0, 0));
  const TRect cell1 = mGrid->CellRect(0, 1);
  EXPECT_EQ(shot.pixel(origin + QPoint(5, cell1.Top + 5)), kRed);
  EXPECT_NE(shot.pixel(origin + QPoint(20, cell1.Top + 5)), kRed);
  EXPECT_NE(shot.pixel(origin + QPoint(5, cell1.Bottom + 3)), kRed);
  // The current row keeps the grid's highlight behind the owner's drawing.
  const QColor highlight = view()->palette().color(QPalette::Active, QPalette::Highlight);
  // Row 0 is current. At x = 100, where the owner drew nothing, the highlight colour shows.
  EXPECT_EQ(QColor(shot.pixel(origin + QPoint(100, mGrid->CellRect(0, 0).Top + 5))), highlight);
}

TEST_F(GridsTest, InPlaceEditorStartsWithGetEditTextAndReportsEveryChange) {
  std::vector<std::string> names = {"A", "B", "C"};
  mGrid->OnGetEditText = [&](TObject*, int, int row, AnsiString& value) { value = names[row]; };
  std::vector<std::pair<int, std::string>> changes;
  mGrid->OnSetEditText = [&](TObject*, int col, int row, const AnsiString& value) {
    EXPECT_EQ(col, 0);
    changes.emplace_back(row, value);
    names[row] = value;
  };
  mGrid->SetRow(1);
  QTest::keyClick(view(), Qt::Key_F2);
  auto* editor = view()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "B");
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, "1a");
  QTest::keyClick(editor, Qt::Key_Backspace);
  // Each key reports the whole text at once: "1" gives B1, "a" gives B1a, Backspace gives B1.
  const std::vector<std::pair<int, std::string>> expected = {{1, "B1"}, {1, "B1a"}, {1, "B1"}};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(names[1], "B1");
}

TEST_F(GridsTest, SelectCellIsAskedOnClicksAndOnCodeMoves) {
  std::vector<int> asked;
  bool allow = true;
  mGrid->OnSelectCell = [&](TObject*, int col, int row, bool& canSelect) {
    EXPECT_EQ(col, 0);
    asked.push_back(row);
    canSelect = allow;
  };
  // The click on row 2 and SetRow(1) are both asked and allowed. With allow false, the click on
  // row 0 and SetRow(2) are asked, refused, and the row stays 1. Together they give {2, 1, 0, 2}.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(2));
  EXPECT_EQ(mGrid->Row(), 2);
  mGrid->SetRow(1);
  EXPECT_EQ(mGrid->Row(), 1);
  allow = false;
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(0));
  mGrid->SetRow(2);
  EXPECT_EQ(mGrid->Row(), 1);
  EXPECT_EQ(asked, (std::vector<int>{2, 1, 0, 2}));
  // Row 7 is past the three rows, so OnSelectCell is not asked.
  mGrid->SetRow(7);  // out of range: nothing
  EXPECT_EQ(asked.size(), 4u);
}

TEST_F(GridsTest, FewerRowsPullTheCurrentRowBackAndDoubleClickIsReported) {
  mGrid->SetRowCount(5);
  mGrid->SetRow(4);
  // Shrinking to 2 rows pulls row 4 back to the last row, 1. Growing to 6 afterwards leaves it at
  // 1.
  mGrid->SetRowCount(2);
  EXPECT_EQ(mGrid->RowCount(), 2);
  EXPECT_EQ(mGrid->Row(), 1);
  mGrid->SetRowCount(6);
  EXPECT_EQ(mGrid->Row(), 1);
  int doubles = 0;
  mGrid->OnDblClick = [&](TObject*) { ++doubles; };
  QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(1));
  EXPECT_EQ(doubles, 1);
}

// Waits out the system's double-click time, as a designer's pause does.
void WaitPastDoubleClickTime() {
  // 100 ms more than the double-click interval gives the pending single click time to act.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
}

// A click on the current cell opens its editor once a double click can no
// longer follow; keys typed before then open it at once and all count; a
// double click opens none; a click that moves the current cell opens none.
TEST_F(GridsTest, AClickOnTheCurrentCellOpensItsEditorAndKeysTypedAtOnceCount) {
  std::vector<std::string> names = {"A", "B", "C"};
  mGrid->OnGetEditText = [&](TObject*, int, int row, AnsiString& value) { value = names[row]; };
  mGrid->OnSetEditText = [&](TObject*, int, int row, const AnsiString& value) { names[row] = value; };
  int doubles = 0;
  mGrid->OnDblClick = [&](TObject*) { ++doubles; };
  auto editorText = [&]() -> std::string {
    auto* editor = view()->findChild<QLineEdit*>();
    return editor && editor->isVisible() ? editor->text().toStdString() : "(no editor)";
  };
  auto closeEditor = [&] {
    if (auto* editor = view()->findChild<QLineEdit*>(); editor && editor->isVisible())
      QTest::keyClick(editor, Qt::Key_Escape);
  };
  mGrid->SetRow(1);
  mForm->Widget()->activateWindow();
  // The window is activated and the view focused, so clicks and keys land on the grid.
  QApplication::setActiveWindow(mForm->Widget());
  view()->setFocus();

  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(1));
  // Keys right after the click open the editor at once. The first key replaces the cell's text, so
  // row 1 becomes "xyz" and not "Bxyz".
  for (char key : std::string("xyz")) QTest::keyClick(QApplication::focusWidget(), key);
  WaitPastDoubleClickTime();
  EXPECT_EQ(names[1], "xyz");
  EXPECT_EQ(editorText(), "xyz");
  closeEditor();

  // A single click opens nothing until the double-click time has passed, then opens the editor
  // with the stored "xyz".
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(1));
  EXPECT_EQ(editorText(), "(no editor)");  // a double click may still come
  WaitPastDoubleClickTime();
  EXPECT_EQ(editorText(), "xyz");
  closeEditor();

  // A double click is reported once and opens no editor.
  QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(1));
  WaitPastDoubleClickTime();
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(editorText(), "(no editor)");

  // A click that moves the current row to 2 opens no editor.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(2));
  WaitPastDoubleClickTime();
  EXPECT_EQ(mGrid->Row(), 2);
  EXPECT_EQ(editorText(), "(no editor)");
}

// Another window (another program's, say) taking the focus to itself:
// the editor stays open with its text, and takes the keys again after it.
TEST_F(GridsTest, AnotherWindowTakingTheFocusLeavesTheEditorOpenUntilItsWindowCloses) {
  std::string name = "B";
  mGrid->OnGetEditText = [&](TObject*, int, int, AnsiString& value) { value = name; };
  mGrid->OnSetEditText = [&](TObject*, int, int, const AnsiString& value) { name = value; };
  mGrid->SetRow(1);
  mForm->Widget()->activateWindow();
  QApplication::setActiveWindow(mForm->Widget());
  view()->setFocus();
  QTest::keyClick(view(), Qt::Key_F2);
  // The open editor is the index widget of the current cell.
  auto* editor = qobject_cast<QLineEdit*>(view()->indexWidget(view()->currentIndex()));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, "1");

  // A separate top-level window, made active in place of the form.
  QWidget box;
  box.show();
  QApplication::setActiveWindow(&box);
  QApplication::processEvents();
  EXPECT_FALSE(mForm->Widget()->isActiveWindow());
  // The editor stays attached to the current cell while the form is inactive.
  EXPECT_EQ(view()->indexWidget(view()->currentIndex()), editor);
  QApplication::setActiveWindow(mForm->Widget());
  QApplication::processEvents();
  ASSERT_EQ(view()->indexWidget(view()->currentIndex()), editor);
  // The focus goes back to the editor, so "2" is appended: B12.
  QTest::keyClicks(QApplication::focusWidget(), "2");
  EXPECT_EQ(name, "B12");

  // Closing the window ends the editing, also while another window has the
  // focus: shown again, the grid has no editor.
  QApplication::setActiveWindow(&box);
  QApplication::processEvents();
  ASSERT_EQ(view()->indexWidget(view()->currentIndex()), editor);
  // Hiding the form ends the editing even though the other window is active. After Show the cell
  // has no editor.
  mForm->Widget()->hide();
  mForm->Show();
  QApplication::setActiveWindow(mForm->Widget());
  QApplication::processEvents();
  EXPECT_EQ(view()->indexWidget(view()->currentIndex()), nullptr);
}

// However the editor closes, OnEditDone hears its last text once.
TEST_F(GridsTest, TheEditorsClosingIsReportedOnceWithItsLastText) {
  // A line edit at x = 280, to the right of the 265-wide grid, to take the focus away.
  auto* other = new QLineEdit(mForm->Widget());  // another control of the window
  other->move(280, 8);
  other->show();
  const struct {
    const char* what;
    std::function<void(QLineEdit& editor)> close;
  } closings[] = {
      {"Enter", [](QLineEdit& editor) { QTest::keyClick(&editor, Qt::Key_Return); }},
      {"Escape", [](QLineEdit& editor) { QTest::keyClick(&editor, Qt::Key_Escape); }},
      {"Tab", [](QLineEdit& editor) { QTest::keyClick(&editor, Qt::Key_Tab); }},
      {"a click on another cell",
       [this](QLineEdit&) { QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(0)); }},
      {"the focus moved to another control", [other](QLineEdit&) { other->setFocus(Qt::MouseFocusReason); }},
      {"the window hidden", [this](QLineEdit&) { mForm->Widget()->hide(); }},
  };
  for (const auto& c : closings) {
    SCOPED_TRACE(c.what);
    mForm->Show();
    mForm->Widget()->activateWindow();
    QApplication::setActiveWindow(mForm->Widget());
    std::vector<std::string> names = {"A", "B", "C"};
    std::vector<std::pair<int, std::string>> done;
    mGrid->OnGetEditText = [&](TObject*, int, int row, AnsiString& value) { value = names[row]; };
    mGrid->OnSetEditText = [&](TObject*, int, int row, const AnsiString& value) { names[row] = value; };
    mGrid->OnEditDone = [&](TObject*, int col, int row, const AnsiString& value) {
      EXPECT_EQ(col, 0);
      done.emplace_back(row, value);
    };
    QLineEdit* editor = openEditorAtTheEnd(1);
    ASSERT_NE(editor, nullptr);
    // "12" typed at the end makes B12, and nothing is reported before the close.
    QTest::keyClicks(editor, "12");
    EXPECT_TRUE(done.empty());
    c.close(*editor);
    QApplication::processEvents();
    // Every way of closing reports row 1 with B12 exactly once.
    EXPECT_EQ(done, (std::vector<std::pair<int, std::string>>{{1, "B12"}}));
    EXPECT_EQ(names[1], "B12");
    // Cleared before the hide, so the editor that Tab opened on row 2 reports nothing, and no
    // handler keeps references to this pass's locals.
    mGrid->OnEditDone = nullptr;
    mForm->Widget()->hide();  // closes the editor that Tab opens on the next row
  }
}

// A text the code page cannot hold shows nothing while it is typed; the
// editor's closing shows its refusal once and gives the cell back the text
// it opened with.
TEST_F(GridsTest, ATextTheCodePageCannotHoldIsRefusedOnceWhenTheEditorCloses) {
  LocaleScope latin("en_US.ISO-8859-15");
  // The test ends early when the system lacks this locale.
  if (!latin.available()) return;
  std::string name = "B";
  std::vector<std::string> set;
  std::vector<std::string> done;
  mGrid->OnGetEditText = [&](TObject*, int, int, AnsiString& value) { value = name; };
  mGrid->OnSetEditText = [&](TObject*, int, int, const AnsiString& value) { set.push_back(name = value); };
  mGrid->OnEditDone = [&](TObject*, int, int, const AnsiString& value) { done.push_back(value); };
  QLineEdit* editor = openEditorAtTheEnd(1);
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, '1');
  // A character outside the code page arrives between '1' and '2'. Until the close, only "B1"
  // reaches OnSetEditText and no message is shown.
  QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString::fromUtf8("\xD0\x96"), Qt::NoModifier);
  QTest::keyClick(editor, '2');
  QApplication::processEvents();
  EXPECT_EQ(set, std::vector<std::string>{"B1"});
  EXPECT_TRUE(mMessages.empty());
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  QApplication::processEvents();
  // On Enter, one message names the whole text and the refused character. OnSetEditText is then
  // called with the opening text "B", and OnEditDone hears "B".
  EXPECT_EQ(mMessages, std::vector<std::string>{"WideToAnsi. Text=B1?2 Char=U+0416"});
  EXPECT_EQ(set, (std::vector<std::string>{"B1", "B"}));
  EXPECT_EQ(done, std::vector<std::string>{"B"});
  EXPECT_EQ(name, "B");
}

// A header row, as the export dialog's grid has, over columns of their own widths.
TEST_F(GridsTest, AFixedRowIsPaintedAsAHeaderAndNeverBecomesCurrent) {
  mGrid->SetColCount(3);
  mGrid->SetColWidth(0, 156);
  mGrid->SetColWidth(2, 56);
  // The default is set after the explicit widths, so only column 1, which has none, takes 48.
  mGrid->SetDefaultColWidth(48);
  EXPECT_EQ(mGrid->ColWidth(0), 156);
  EXPECT_EQ(mGrid->ColWidth(1), 48);
  EXPECT_EQ(mGrid->ColWidth(2), 56);
  // Each column starts one grid line after the one before it ends.
  EXPECT_EQ(mGrid->CellRect(1, 0).Left - mGrid->CellRect(0, 0).Left, 156 + 1);
  EXPECT_EQ(mGrid->CellRect(2, 0).Left - mGrid->CellRect(1, 0).Left, 48 + 1);

  ASSERT_EQ(mGrid->Row(), 0);
  // Row 0 becomes the header, so the current row moves from 0 to 1.
  mGrid->SetFixedRows(1);
  EXPECT_EQ(mGrid->FixedRows(), 1);
  EXPECT_EQ(mGrid->Row(), 1) << "the current cell moves below the header";
  std::vector<int> fixedRows;
  const int widths[] = {156, 48, 56};
  mGrid->OnDrawCell = [&](TObject*, int col, int row, TRect rect, TGridDrawState state) {
    EXPECT_EQ(rect.Right - rect.Left, widths[col]);
    // Only row 0 is drawn as fixed, once per column, three times in all, each with the button-face
    // brush.
    EXPECT_EQ(state.Contains(gdFixed), row == 0) << col;
    if (!state.Contains(gdFixed)) return;
    fixedRows.push_back(row);
    EXPECT_EQ(mGrid->Canvas()->Brush.Color, clBtnFace);
  };
  const QImage shot = mGrid->Widget()->grab().toImage();
  EXPECT_EQ(fixedRows.size(), 3u);
  const QPoint origin = view()->viewport()->mapTo(mGrid->Widget(), QPoint(0, 0));
  // The header's background is the palette's button colour.
  EXPECT_EQ(QColor(shot.pixel(origin + QPoint(100, mGrid->CellRect(0, 0).Top + 5))),
            view()->palette().color(QPalette::Button));

  // Neither a click nor code makes a header cell current, and OnSelectCell is not asked.
  std::vector<int> asked;
  mGrid->OnSelectCell = [&](TObject*, int, int row, bool&) { asked.push_back(row); };
  // The click on the header and SetRow(0) both leave row 1 current without asking OnSelectCell.
  // SetRow(2) is asked once.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(0));
  mGrid->SetRow(0);
  EXPECT_EQ(mGrid->Row(), 1);
  EXPECT_TRUE(asked.empty());
  mGrid->SetRow(2);
  EXPECT_EQ(mGrid->Row(), 2);
  EXPECT_EQ(asked, (std::vector<int>{2}));
  // With every row fixed no cell is current.
  mGrid->SetFixedRows(3);
  EXPECT_EQ(mGrid->Row(), -1);
}

}  // namespace
