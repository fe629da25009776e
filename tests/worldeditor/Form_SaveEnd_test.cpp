// The "Save End" dialog on the real window: File > "Save end...", its grid
// with the bold header, "Save test" writing the game folder's files, the
// estimate under "Opt size:" for one showing, and a failed export.
#include <QAbstractScrollArea>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library/Global.h"
#include "platform/vcl/Grids.h"
#include "tests/worldeditor/WorldEditorTestSupport.h"
#include "worldeditor/Form_Main.h"
#include "worldeditor/Form_SaveEnd.h"
#include "worldmodel/Global.h"
#include "worldmodel/KeyBlockPool.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDOpt.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldUnit.h"

namespace {

namespace fs = std::filesystem;

// The texts a cell draws and whether the font was bold for each.
class TextCanvas : public TCanvas {
public:
  std::vector<std::pair<std::string, bool>> texts;
  void Rectangle(int32_t, int32_t, int32_t, int32_t) override {}
  void Ellipse(int32_t, int32_t, int32_t, int32_t) override {}
  void FillRect(const TRect&) override {}
  void MoveTo(int32_t, int32_t) override {}
  void LineTo(int32_t, int32_t) override {}
  int32_t DrawTextA(const AnsiString& text, TRect& rect, uint32_t format) override {
    // A DT_CALCRECT call only measures: it widens the rect by 8 pixels per character and makes it
    // 12 tall (for example, "Name" gets a width of 32), and it records nothing.
    if (format & DT_CALCRECT) {
      rect.Right = rect.Left + 8 * static_cast<int32_t>(text.size());
      rect.Bottom = rect.Top + 12;
    } else {
      // Only non-measuring draws land here, in call order, each with Font.Bold as it was at that
      // moment, so the header test can check both the words and the boldness.
      texts.emplace_back(text, Font.Bold);
    }
    return 12;
  }
  void TextOut(int32_t, int32_t, const AnsiString& text) override { texts.emplace_back(text, Font.Bold); }
  int32_t GetClipRgn(TRegion&) override { return 0; }
  void IntersectClipRect(int32_t, int32_t, int32_t, int32_t) override {}
  void SelectClipRgn(const TRegion*) override {}
};

// SetUp writes UnitPath and SarvensPath, and copies the unit file, before StartEditor. Drive c: is
// the home folder, so c:\Game is mHome's Game folder, which is made here. Its DATA folder is left
// for the export to create.
class WorldSaveEndTest : public WorldEditorTest {
protected:
  void SetUp() override {
    WorldEditorTest::SetUp();
    PutBackgroundPicture();
    mUnits.write("roads/quad.txt", readFileBytes(WorldDataDir + "roads/quad.txt"));
    RegWriteStr(u"", u"UnitPath", AnsiToWide(mUnits.path()));
    RegWriteStr(u"", u"SarvensPath", u"c:\\Game");
    fs::create_directories(mHome.file("Game"));
    StartEditor();
    ASSERT_NE(Dev, nullptr);
    ASSERT_NE(FormSaveEnd, nullptr);
  }

  // File > "Save end..." with whileShown run in the dialog, which OK closes afterwards.
  void WithDialog(const std::function<void()>& whileShown) {
    // The zero-delay timer fires once the menu click below has shown the dialog and is running
    // events. Clicking OK at the end closes the dialog, so the click returns only after whileShown
    // has run. That is why capturing by reference works.
    QTimer::singleShot(0, [&] {
      whileShown();
      FormSaveEnd->BitBtn1->Click();
    });
    FormMain->MM_File_SaveEnd->Click();
  }

  std::string MapFile() const { return readFileBytes(mHome.file("Game/DATA/edit.map")); }
  std::string TableFile() const { return readFileBytes(mHome.file("Game/DATA/edit.opt")); }

  // Two units in the world, at the view centre and a little way off.
  void PlaceUnits() {
    ASSERT_NE(FormMain->AddUnit(u"roads\\quad.txt", 45, 45), nullptr);
    ASSERT_NE(FormMain->AddUnit(u"roads\\quad.txt", 60, 50), nullptr);
    // The streamed front() is only evaluated when the assertion fails, which means mMessages is
    // non-empty then.
    ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  }

  // UnitPath points here, and AddUnit's "roads\\quad.txt" is looked up in it.
  TempDir mUnits;
};

TEST_F(WorldSaveEndTest, TheDialogShowsAHeaderOverOneEmptyRowAndZero) {
  std::vector<std::pair<std::string, bool>> drawn;
  std::vector<int> widths;
  // current starts at -1, so reading 0 later shows that Col() was really read.
  int current = -1, rows = 0, fixed = 0;
  std::string caption, sizeLabel, size, saveTest, ok;
  WithDialog([&] {
    caption = FormSaveEnd->Caption();
    sizeLabel = FormSaveEnd->Label2->Caption();
    size = FormSaveEnd->Label1->Caption();
    saveTest = FormSaveEnd->BitBtnSaveTest->Caption();
    ok = FormSaveEnd->BitBtn1->Caption();
    TDrawGrid* grid = FormSaveEnd->DGL;
    rows = grid->RowCount();
    fixed = grid->FixedRows();
    for (int col = 0; col < grid->ColCount(); ++col) widths.push_back(grid->ColWidth(col));
    TextCanvas canvas;
    // The canvas is only installed for these draws and is taken back off before it goes out of
    // scope.
    grid->SetActiveCanvasJX(&canvas);
    for (int row = 0; row < rows; ++row)
      for (int col = 0; col < grid->ColCount(); ++col)
        FormSaveEnd->DGLDrawCell(grid, col, row, grid->CellRect(col, row), TGridDrawState{false, false, row == 0});
    grid->SetActiveCanvasJX(nullptr);
    drawn = canvas.texts;
    // A click on a cell below the header selects nothing.
    const TRect cell = grid->CellRect(2, 1);
    // The click lands at the centre of cell (2, 1), yet Col() stays 0.
    QTest::mouseClick(static_cast<QAbstractScrollArea*>(grid->Widget())->viewport(), Qt::LeftButton, {},
                      QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    current = grid->Col();
    SnapshotOf(FormSaveEnd->Widget(), "save_end_dialog");
  });
  EXPECT_EQ(caption, "Save End");
  EXPECT_EQ(sizeLabel, "Opt size:");
  EXPECT_EQ(size, "0");
  EXPECT_EQ(saveTest, "Save test");
  EXPECT_EQ(ok, "OK");
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(widths, (std::vector<int>{156, 48, 56}));
  const std::vector<std::pair<std::string, bool>> header = {{"Name", true}, {"Portal", true}, {"Priority", true}};
  EXPECT_EQ(drawn, header);
  EXPECT_EQ(current, 0);
  EXPECT_TRUE(mMessages.empty());
  EXPECT_FALSE(fs::exists(mHome.file("Game/DATA"))) << "showing the dialog writes nothing";
}

TEST_F(WorldSaveEndTest, AnEmptyWorldShowsTheEstimateOfItsEmptyCells) {
  std::string size;
  WithDialog([&] {
    FormSaveEnd->BitBtnSaveTest->Click();
    size = FormSaveEnd->Label1->Caption();
  });
  EXPECT_EQ(size, "21312");
  // Even an empty world's export writes a map file of 36 bytes.
  EXPECT_EQ(MapFile().size(), 36u);
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(WorldSaveEndTest, SaveTestWritesTheGameFilesAndKeepsTheEstimateForTheShowing) {
  PlaceUnits();
  // The angles and camera distance are kept so the test can check that exporting leaves the view
  // where it was.
  const TVector3 angles = ViewAngles;
  const float camDist = CamDist;
  std::string firstSize, secondSize, firstMap, firstTable;
  WithDialog([&] {
    FormSaveEnd->BitBtnSaveTest->Click();
    firstSize = FormSaveEnd->Label1->Caption();
    firstMap = MapFile();
    firstTable = TableFile();
    FormSaveEnd->BitBtnSaveTest->Click();
    secondSize = FormSaveEnd->Label1->Caption();
  });
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  // The message is streamed only on failure.
  EXPECT_TRUE(OptCells.empty()) << "hiding the dialog frees the table";
  EXPECT_EQ(Screen.Cursor(), crDefault);
  EXPECT_EQ(ViewAngles.x, angles.x);
  EXPECT_EQ(ViewAngles.y, angles.y);
  EXPECT_EQ(CamDist, camDist);

  // The data folder was made; the files are whole and the second export wrote the same bytes.
  EXPECT_EQ(firstMap.substr(0, 4), "qdwm");
  EXPECT_EQ(MapFile(), firstMap);
  EXPECT_EQ(TableFile(), firstTable);
  EXPECT_EQ(secondSize, firstSize);
  // BuildOptTable, run again after the dialog, must give the number shown. ClearOptTable then
  // frees it so it does not outlive the test.
  const int32_t estimate = BuildOptTable();
  ClearOptTable();
  EXPECT_EQ(firstSize, std::to_string(estimate));
  EXPECT_GT(estimate, 21312);
  // The export puts every point's Number back to -1.
  for (const TPointQD* point = PointFirst; point; point = point->Next) EXPECT_EQ(point->Number, -1);
}

TEST_F(WorldSaveEndTest, ReopeningShowsZeroAndTheNextExportBuildsTheTableAgain) {
  PlaceUnits();
  std::string first;
  WithDialog([&] {
    FormSaveEnd->BitBtnSaveTest->Click();
    first = FormSaveEnd->Label1->Caption();
  });
  const std::string table = TableFile();
  std::string atShow, again;
  bool emptyAtShow = false;
  WithDialog([&] {
    atShow = FormSaveEnd->Label1->Caption();
    // The estimate and the table both start empty at each showing, even after an earlier export.
    emptyAtShow = OptCells.empty();
    FormSaveEnd->BitBtnSaveTest->Click();
    again = FormSaveEnd->Label1->Caption();
  });
  EXPECT_NE(first, "0");
  EXPECT_EQ(atShow, "0");
  EXPECT_TRUE(emptyAtShow);
  EXPECT_EQ(again, first);
  EXPECT_EQ(TableFile(), table);
}

TEST_F(WorldSaveEndTest, AFailedExportShowsItsMessageAndTheCursorComesBack) {
  PlaceUnits();
  // A good export first writes the reference map and table files that each failed case must leave
  // alone.
  WithDialog([&] { FormSaveEnd->BitBtnSaveTest->Click(); });
  const std::string map = MapFile(), table = TableFile();
  ASSERT_FALSE(map.empty());

  // Swapping with this null takes the first line's end point away, and the same swap in after puts
  // it back.
  TPointQD* end = nullptr;
  struct Case {
    const char* what;
    std::function<void()> before, after;
    std::string message;
  } cases[] = {
      {"a line without its end point", [&] { std::swap(LineFirst->PointEnd, end); },
       [&] { std::swap(LineFirst->PointEnd, end); }, "TLineQD.SaveMap. point=none FileName=roads\\quad.txt"},
      {"a game folder whose DATA is a file",
       [&] {
         // Both the registry value and the global are pointed at c:\Other. DATA there is made as a
         // file, so the export cannot create the folder. After that, only the global is restored.
         RegWriteStr(u"", u"SarvensPath", u"c:\\Other");
         SarvensPath = u"c:\\Other";
         mHome.write("Other/DATA", "not a folder");
       },
       [&] { SarvensPath = u"c:\\Game"; }, "TFileJX.CreateNew. FileName=c:\\Other\\DATA\\edit.map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case, so each case's check sees its own single message.
    mMessages.clear();
    c.before();
    TCursor during = crDefault;
    WithDialog([&] {
      FormSaveEnd->BitBtnSaveTest->Click();
      during = Screen.Cursor();
    });
    c.after();
    EXPECT_EQ(mMessages, std::vector<std::string>{c.message});
    EXPECT_EQ(during, crDefault) << "the cursor comes back after the failure";
    // The files in c:\Game keep the earlier export's bytes: the failure overwrote nothing.
    EXPECT_EQ(MapFile(), map);
    EXPECT_EQ(TableFile(), table);
    // The failed export leaves no key block pool behind.
    EXPECT_EQ(KeyBlockPool, nullptr);
    for (const TPointQD* point = PointFirst; point; point = point->Next) ASSERT_EQ(point->Number, -1);
  }
  // Other/DATA is still the 12-byte file "not a folder", so the export did not replace it.
  EXPECT_EQ(fs::file_size(mHome.file("Other/DATA")), 12u);
}

}  // namespace
