#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "platform/vcl/Grids.h"
#include "tests/platform/vcl/VclTestSupport.h"

namespace {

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
  QTableView* view() const { return static_cast<QTableView*>(mGrid->Widget()); }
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
    EXPECT_EQ(state.Contains(gdSelected), row == mGrid->Row());
    drawn.push_back(row);
    if (row != 1) return;
    TCanvas* canvas = mGrid->Canvas();
    canvas->Brush.Color = clRed;
    canvas->FillRect(TRect{rect.Left, rect.Top, rect.Left + 10, rect.Bottom + 50});  // clipped to the cell
  };
  const QImage shot = mGrid->Widget()->grab().toImage();
  std::sort(drawn.begin(), drawn.end());
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2}));
  const QPoint origin = view()->viewport()->mapTo(mGrid->Widget(), QPoint(0, 0));
  const TRect cell1 = mGrid->CellRect(0, 1);
  EXPECT_EQ(shot.pixel(origin + QPoint(5, cell1.Top + 5)), kRed);
  EXPECT_NE(shot.pixel(origin + QPoint(20, cell1.Top + 5)), kRed);
  EXPECT_NE(shot.pixel(origin + QPoint(5, cell1.Bottom + 3)), kRed);
  // The current row keeps the grid's highlight behind the owner's drawing.
  const QColor highlight = view()->palette().color(QPalette::Active, QPalette::Highlight);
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
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(2));
  EXPECT_EQ(mGrid->Row(), 2);
  mGrid->SetRow(1);
  EXPECT_EQ(mGrid->Row(), 1);
  allow = false;
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellCentre(0));
  mGrid->SetRow(2);
  EXPECT_EQ(mGrid->Row(), 1);
  EXPECT_EQ(asked, (std::vector<int>{2, 1, 0, 2}));
  mGrid->SetRow(7);  // out of range: nothing
  EXPECT_EQ(asked.size(), 4u);
}

TEST_F(GridsTest, FewerRowsPullTheCurrentRowBackAndDoubleClickIsReported) {
  mGrid->SetRowCount(5);
  mGrid->SetRow(4);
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

}  // namespace
