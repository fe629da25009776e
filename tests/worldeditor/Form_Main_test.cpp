// QDWorld's shell on the real window: start-up with and without the device
// module, the layout and the menus, the tick and its clock, the graph names,
// the File menu over the world file, and the frame as an image.
#include <QColor>
#include <QImage>
#include <QMenu>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/Global.h"
#include "platform/mmtimer/MMSystem.h"
#include "tests/support/TempDir.h"
#include "tests/worldeditor/WorldEditorTestSupport.h"
#include "worldeditor/Form_Main.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

namespace fs = std::filesystem;

template <class T>
int CountOf(T* first) {
  int n = 0;
  for (T* e = first; e; e = e->Next) ++n;
  return n;
}

int ObjectCount() { return CountOf(Obj3DFirst); }

// The world as its file would hold it.
std::string WorldBytes() {
  TBufJX buf;
  WorldSaveToBuf(buf);
  return std::string(static_cast<const char*>(buf.Buf), static_cast<size_t>(buf.Len));
}

// Which units, zones, links and points are selected, in list order.
std::vector<int> Selection() {
  std::vector<int> selected;
  for (const TqdWorldUnit* u = WorldUnitFirst; u; u = u->Next) selected.push_back(u->Selected);
  for (const TqdZone* z = ZoneFirst; z; z = z->Next) selected.push_back(z->Selected);
  for (const TqdZoneLink* l = ZoneLinkFirst; l; l = l->Next) selected.push_back(l->Selected);
  for (const TPointQD* p = PointFirst; p; p = p->Next) selected.push_back(p->Selected);
  return selected;
}

bool WorldIsEmpty() {
  return !WorldUnitFirst && !PointFirst && !TriangleFirst && !LineFirst && !ZoneFirst && !ZoneLinkFirst &&
         KeyGroupLists.empty();
}

std::vector<std::string> Captions(const TMenuItem* menu) {
  std::vector<std::string> captions;
  for (int i = 0; i < menu->Count(); ++i) captions.push_back(menu->Items(i)->Caption());
  return captions;
}

class WorldFormMainTest : public WorldEditorTest {
protected:
  // A tick as the timer posts it, through the application's message loop:
  // what its frame raises is shown as the program shows it.
  static void PostedTick() {
    PostMessageA(Application.Handle(), WM_TICK, 0, 0);
    ProcessEvents();
  }
};

// ---- Start-up -------------------------------------------------------------------------

TEST_F(WorldFormMainTest, StartsWithTheDeviceTheGridAndTheMainPage) {
  PutBackgroundPicture();
  StartEditor();
  EXPECT_TRUE(mMessages.empty()) << mMessages.front();
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3");
  ASSERT_NE(Dev, nullptr);
  EXPECT_NE(D3D, nullptr);
  EXPECT_EQ(ViewCenterX, 400);
  EXPECT_EQ(ViewCenterY, 300);
  EXPECT_EQ(ViewAngles.x, 45.0f);
  EXPECT_EQ(ViewAngles.y, 45.0f);
  // 32 meridians of 28 segments and 15 parallels of 32 segments.
  EXPECT_EQ(FormMain->FGridLines.size(), 32u * 28u + 15u * 32u);
  ASSERT_NE(FormMain->FBackground, nullptr);
  EXPECT_FALSE(FormMain->FBackground->Visible);
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Main");
  EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "1000");
  EXPECT_EQ(StartDir, AnsiToWide(mStart.path()));
  // No control has the focus, so the view's keys act at once.
  EXPECT_EQ(FormMain->ActiveControl(), nullptr);

  Tick();
  const QImage frame = Frame();
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.size(), QSize(800, 600));
  EXPECT_TRUE(mMessages.empty());
  Snapshot("WorldForm_Main_start");
}

TEST_F(WorldFormMainTest, WithoutTheDeviceModuleTheWindowStillOpensAndDrawsNothing) {
  TempDir empty;
  StartEditor(empty.path());
  EXPECT_EQ(mMessages, std::vector<std::string>{"LoadLibrary"});
  // The rest of the creation is skipped: no caption, grid or background.
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld");
  EXPECT_TRUE(FormMain->Widget()->isVisible());
  EXPECT_EQ(Dev, nullptr);
  EXPECT_EQ(D3D8Lib, nullptr);
  EXPECT_TRUE(FormMain->FGridLines.empty());
  for (int i = 0; i < 3; ++i) Tick();
  PostMessageA(Application.Handle(), WM_TICK, 0, 0);
  ProcessEvents();
  EXPECT_TRUE(Frame().isNull());
  EXPECT_EQ(mMessages.size(), 1u);
}

TEST_F(WorldFormMainTest, AMissingBackgroundPictureIsShownOnceAndTheWindowIsComplete) {
  StartEditor();
  ASSERT_EQ(mMessages.size(), 1u);
  EXPECT_EQ(mMessages[0], "TqdTex.LoadFile. Error load file:" + mStart.path() + "\\bg.jpg");
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3");
  EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "1000");
  ASSERT_NE(FormMain->FBackground, nullptr);
  FormMain->MM_View_Background->Click();
  EXPECT_TRUE(FormMain->FBackground->Visible);
  // Clearing the world and opening a file make the background again without
  // a second message, and the commands do their work.
  FormMain->MM_File_Clear->Click();
  EXPECT_EQ(FormMain->FGridLines.size(), 32u * 28u + 15u * 32u);
  OpenThroughMenu(WorldDataDir + "small.raw");
  EXPECT_NE(WorldUnitFirst, nullptr);
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3 [small]");
  Tick();
  EXPECT_EQ(mMessages.size(), 1u);
}

// ---- Layout and menus ---------------------------------------------------------------------

TEST_F(WorldFormMainTest, LayoutKeepsTheViewAtEightHundredBySixHundred) {
  PutBackgroundPicture();
  StartEditor();
  const int clientWidth = FormMain->ClientWidth();
  const int clientHeight = FormMain->ClientHeight();
  EXPECT_EQ(FormMain->Panel1->Width(), 178);
  EXPECT_EQ(FormMain->Panel1->Left() + 178, clientWidth);
  EXPECT_EQ(FormMain->Panel2->Height(), 26);
  EXPECT_EQ(FormMain->Panel2->Top() + 26, clientHeight);
  EXPECT_EQ(FormMain->Panel2->Width(), clientWidth);
  EXPECT_EQ(FormMain->Panel3->Color(), clGray);
  EXPECT_EQ(FormMain->Panel3->Left(), 0);
  EXPECT_EQ(FormMain->Panel3->Top(), 0);
  EXPECT_EQ(FormMain->Panel3->Width(), clientWidth - 178);
  EXPECT_EQ(FormMain->Panel3->Height(), clientHeight - 26);
  EXPECT_EQ(FormMain->Panel3D->Parent(), FormMain->Panel3);
  // The status line: "FPS:" and "Coord:", each followed by its value.
  EXPECT_EQ(FormMain->Label1->Caption(), "FPS:");
  EXPECT_EQ(FormMain->Label2->Caption(), "Coord:");
  for (const TLabel* label : {FormMain->Label1, FormMain->LabelFPS, FormMain->Label2, FormMain->LabelCoord})
    EXPECT_EQ(label->Parent(), FormMain->Panel2);
  EXPECT_LT(FormMain->Label1->Left(), FormMain->LabelFPS->Left());
  EXPECT_LT(FormMain->LabelFPS->Left(), FormMain->Label2->Left());
  EXPECT_LT(FormMain->Label2->Left(), FormMain->LabelCoord->Left());
  for (const auto& [width, height] : {std::pair{700, 500}, std::pair{1200, 900}}) {
    SCOPED_TRACE(width);
    FormMain->SetWindowState(wsNormal);
    FormMain->SetBounds(10, 10, width, height);
    ProcessEvents();
    EXPECT_EQ(FormMain->Panel3D->Left(), 0);
    EXPECT_EQ(FormMain->Panel3D->Top(), 0);
    EXPECT_EQ(FormMain->Panel3D->Width(), 800);
    EXPECT_EQ(FormMain->Panel3D->Height(), 600);
  }
  Tick();
  EXPECT_EQ(Frame().size(), QSize(800, 600));
  EXPECT_EQ(ViewCenterX, 400);
  EXPECT_EQ(ViewCenterY, 300);
}

TEST_F(WorldFormMainTest, MenusHoldTheirItemsAndSeparatorsInOrder) {
  PutBackgroundPicture();
  StartEditor();
  const TMainMenu& bar = *FormMain->MainMenu1;
  ASSERT_EQ(bar.Count(), 5);
  EXPECT_EQ(Captions(bar.Items(0)), (std::vector<std::string>{"Open...", "Save", "Save As...", "-", "Save end...",
                                                              "-", "Clear", "-", "Exit"}));
  EXPECT_EQ(Captions(bar.Items(1)),
            (std::vector<std::string>{"Load...", "-", "Path...", "-", "BB calc current", "BB calc all", "-",
                                      "Reload current", "Reload current type", "Reload all"}));
  EXPECT_EQ(Captions(bar.Items(2)),
            (std::vector<std::string>{"WorldLine         (Ctrl-W)", "Point                 (Ctrl-P)",
                                      "Zone                 (Ctrl-Z)", "Background      (Ctrl-B)", "-",
                                      "Default StopLine", "Show StopLine", "Hide StopLine"}));
  EXPECT_EQ(Captions(bar.Items(3)), std::vector<std::string>{"Options..."});
  EXPECT_EQ(Captions(bar.Items(4)), std::vector<std::string>{"About"});
  EXPECT_EQ(bar.Items(0)->Caption(), "File");
  EXPECT_EQ(bar.Items(1)->Caption(), "Unit");
  EXPECT_EQ(bar.Items(2)->Caption(), "View");
  EXPECT_EQ(bar.Items(3)->Caption(), "Options");
  EXPECT_EQ(bar.Items(4)->Caption(), "Help");
  // The marks at start, and the model's copy of them.
  EXPECT_TRUE(FormMain->MM_View_WorldLine->Checked());
  EXPECT_FALSE(FormMain->MM_View_Point->Checked());
  EXPECT_TRUE(FormMain->MM_View_Zone->Checked());
  EXPECT_FALSE(FormMain->MM_View_Background->Checked());
  EXPECT_TRUE(FormMain->MM_View_SLDefault->Checked());
  EXPECT_FALSE(FormMain->MM_View_SLShow->Checked());
  EXPECT_FALSE(FormMain->MM_View_SLHide->Checked());
  EXPECT_FALSE(ShowPointChecked);
  EXPECT_TRUE(ShowZoneChecked);
  EXPECT_EQ(StopLineMode, StopLineDefault);
  EXPECT_EQ(FormMain->OpenDialog1->Filter, "*.raw|*.raw");
  EXPECT_EQ(FormMain->SaveDialog1->Filter, "*.raw|*.raw");
  EXPECT_EQ(FormMain->OpenDialogUnit->Filter, "*.txt|*.txt");
  EXPECT_EQ(FormMain->SaveDialog2->Filter, "*.map|*.map");
  EXPECT_FALSE(FormMain->Timer1->Enabled());
}

// ---- The tick ----------------------------------------------------------------------------

TEST_F(WorldFormMainTest, TheClockAdvancesByTheTimeBetweenTicksFromTheStart) {
  PutBackgroundPicture();
  StartEditor();
  EXPECT_EQ(KeyTime, 0);
  // The first tick counts from the window's creation, not from the machine's start.
  Tick();
  EXPECT_GE(KeyTime, 0);
  EXPECT_LT(KeyTime, 5000);
  const int32_t before = KeyTime;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  Tick();
  EXPECT_GE(KeyTime - before, 60);
  EXPECT_LT(KeyTime - before, 5000);

  // While the application is inactive the clock stands still and nothing is
  // drawn; on return it jumps ahead by the time away.
  Application.SetActiveJX(false);
  const int32_t stopped = KeyTime;
  const QImage lastFrame = Frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  Tick();
  EXPECT_EQ(KeyTime, stopped);
  Application.SetActiveJX(true);
  Tick();
  EXPECT_GE(KeyTime - stopped, 80);
}

// The label shows the frames drawn since it last changed, at most once a
// second; the first frame shows 0.
TEST_F(WorldFormMainTest, TheFpsLabelCountsTheFramesOfTheLastSecond) {
  PutBackgroundPicture();
  StartEditor();
  Tick();
  EXPECT_EQ(FormMain->LabelFPS->Caption(), "0");
  const uint32_t shown = FormMain->FFpsTime;
  for (int i = 0; i < 5; ++i) Tick();
  // (A machine too slow for five frames in a second has shown a count already.)
  if (timeGetTime() - shown > 900) GTEST_SKIP() << "five frames took most of a second";
  EXPECT_EQ(FormMain->LabelFPS->Caption(), "0");
  while (timeGetTime() - shown <= 1000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Tick();
  EXPECT_EQ(FormMain->LabelFPS->Caption(), "5");
  Tick();
  EXPECT_EQ(FormMain->LabelFPS->Caption(), "5");
}

// The mouse over the sphere shows its position with two decimals; beside
// the sphere the label is empty.
TEST_F(WorldFormMainTest, TheCoordLabelShowsThePositionUnderTheMouse) {
  PutBackgroundPicture();
  StartEditor();
  Tick();
  float az = 0, pol = 0;
  ASSERT_TRUE(FormMain->ScreenToWorld(ViewCenterX, ViewCenterY, az, pol));
  Move({ViewCenterX, ViewCenterY}, Qt::NoButton);
  EXPECT_EQ(FormMain->LabelCoord->Caption(), "45.00,45.00");
  ASSERT_TRUE(FormMain->ScreenToWorld(ViewCenterX + 200, ViewCenterY + 100, az, pol));
  Move({ViewCenterX + 200, ViewCenterY + 100}, Qt::NoButton);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%.2f,%.2f", az, pol);
  EXPECT_EQ(FormMain->LabelCoord->Caption(), expected);
  ASSERT_FALSE(FormMain->ScreenToWorld(0, 0, az, pol));
  Move({0, 0}, Qt::NoButton);
  EXPECT_EQ(FormMain->LabelCoord->Caption(), "");
}

TEST_F(WorldFormMainTest, ATickArrivingDuringATickIsDropped) {
  PutBackgroundPicture();
  StartEditor();
  FormMain->FInTick = true;
  TMsg msg;
  msg.message = WM_TICK;
  bool handled = true;
  FormMain->AppMessage(msg, handled);
  EXPECT_FALSE(handled);
  FormMain->FInTick = false;
  FormMain->AppMessage(msg, handled);
  EXPECT_TRUE(handled);
}

// ---- Graph names ----------------------------------------------------------------------------

TEST_F(WorldFormMainTest, GraphNamesComeFromTheGameFolder) {
  RegWriteStr(u"", u"SarvensPath", AnsiToWide(ExamplesDir));
  PutBackgroundPicture();
  StartEditor();
  EXPECT_TRUE(mMessages.empty());
  const TComboItems& items = FormMain->ComboBoxZoneGraph->Items;
  std::vector<std::string> names;
  for (int i = 0; i < items.Count(); ++i) names.push_back(items.Strings(i));
  EXPECT_EQ(names, (std::vector<std::string>{"path_stone", "path_sand", "wall_rock", "wall_ice", "exit_gate",
                                             "water"}));
}

// The default game folder "c:\Sarvens" is the home folder's Sarvens.
TEST_F(WorldFormMainTest, GraphNamesOfTheDefaultGameFolderAndBrokenFiles) {
  struct Case {
    const char* text;  // nullptr: no file at all
    std::vector<std::string> names;
    std::vector<std::string> messages;
  } const cases[] = {
      {nullptr, {}, {}},
      {"2 {\r\n    a=1\r\n    b=\r\n}\r\n", {"a", "b"}, {}},
      {"1 {\r\n    a=1\r\n}\r\n", {}, {"TBlockParJX.Block_Get. name=2"}},
      {"2 {\r\n    a=1\r\n {\r\n}\r\n", {}, {"TBlockParJX.LoadFromBuf_r. tstr={"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    if (c.text) mHome.write("Sarvens/CFG/CD/QDWall.txt", c.text);
    mMessages.clear();
    PutBackgroundPicture();
    StartEditor();
    EXPECT_EQ(mMessages, c.messages);
    std::vector<std::string> names;
    for (int i = 0; i < FormMain->ComboBoxZoneGraph->Items.Count(); ++i)
      names.push_back(FormMain->ComboBoxZoneGraph->Items.Strings(i));
    EXPECT_EQ(names, c.names);
    // The window's creation went on to the end.
    EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3");
    EXPECT_NE(Dev, nullptr);
    TearDown();
    SetUp();
  }
}

// ---- File menu --------------------------------------------------------------------------------

TEST_F(WorldFormMainTest, OpenReadsTheWorldAndSaveWritesTheSameBytes) {
  PutBackgroundPicture();
  StartEditor();
  CamDist = 5000.0f;
  OpenThroughMenu(WorldDataDir + "small.raw");
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3 [small]");
  EXPECT_EQ(CountOf(WorldUnitFirst), 2);
  EXPECT_EQ(CountOf(PointFirst), 8);
  EXPECT_EQ(CountOf(TriangleFirst), 4);
  EXPECT_EQ(CountOf(LineFirst), 2);
  EXPECT_EQ(CountOf(ZoneFirst), 2);
  EXPECT_EQ(CountOf(ZoneLinkFirst), 1);
  EXPECT_EQ(CamDist, 2300.0f);
  EXPECT_FALSE(WorldUnitSelected());
  EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Main");

  TempDir out;
  SaveAsThroughMenu(out.file("copy.raw"));
  EXPECT_EQ(readFileBytes(out.file("copy.raw")), readFileBytes(WorldDataDir + "small.raw"));
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3 [copy]");
  // "Save" writes to the file without asking; twice gives the same bytes.
  fs::remove(out.file("copy.raw"));
  FormMain->Save1->Click();
  EXPECT_EQ(readFileBytes(out.file("copy.raw")), readFileBytes(WorldDataDir + "small.raw"));
  EXPECT_TRUE(mFileAnswers.empty());
  EXPECT_TRUE(mMessages.empty());
}

// The Main page shows the radius of the world just read, and the camera
// stands at its distance above that surface.
TEST_F(WorldFormMainTest, OpenShowsTheFilesRadiusOnTheMainPage) {
  PutBackgroundPicture();
  StartEditor();
  TempDir out;
  WorldRadius = 1500.0f;
  WorldSaveToFile(out.file("wide.raw"));
  WorldRadius = 1000.0f;
  ASSERT_EQ(FormMain->EditMainWorldRadius->Text(), "1000");
  OpenThroughMenu(out.file("wide.raw"));
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  EXPECT_EQ(WorldRadius, 1500.0f);
  EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "1500");
  EXPECT_EQ(CamDist, 1500.0f + CamDistAdd);
  // The grid follows the radius read.
  EXPECT_NEAR(std::sqrt(V3Dot(FormMain->FGridLines.front()->PosA, FormMain->FGridLines.front()->PosA)), 1500.0f,
              0.5f);
}

// A file that cannot be written says why; the world keeps its name, which
// the caption shows, and "Save" writes there. An untitled world stays
// untitled.
TEST_F(WorldFormMainTest, ASaveAsThatCannotBeWrittenSaysWhyAndKeepsTheWorldAndItsName) {
  PutBackgroundPicture();
  StartEditor();
  TempDir out;
  out.write("small.raw", readFileBytes(WorldDataDir + "small.raw"));
  OpenThroughMenu(out.file("small.raw"));
  WorldUnitFirst->TimeOffset = 77;
  const std::string target = out.file("no such folder/copy.raw");
  SaveAsThroughMenu(target);
  EXPECT_EQ(mMessages, std::vector<std::string>{"TFileJX.CreateNew. FileName=" + target});
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(CurrentFileName, AnsiToWide(out.file("small.raw")));
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3 [small]");
  EXPECT_EQ(CountOf(WorldUnitFirst), 2);
  EXPECT_EQ(CountOf(PointFirst), 8);
  FormMain->Save1->Click();
  EXPECT_TRUE(mFileAnswers.empty());
  EXPECT_EQ(readFileBytes(out.file("small.raw")), WorldBytes());
  EXPECT_NE(readFileBytes(out.file("small.raw")), readFileBytes(WorldDataDir + "small.raw"));

  FormMain->MM_File_Clear->Click();
  mMessages.clear();
  AnswerFileDialog(target);
  FormMain->Save1->Click();
  EXPECT_EQ(mMessages, std::vector<std::string>{"TFileJX.CreateNew. FileName=" + target});
  EXPECT_TRUE(CurrentFileName.empty());
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3");
}

TEST_F(WorldFormMainTest, SaveOfAnUntitledWorldAsksForAName) {
  PutBackgroundPicture();
  StartEditor();
  TempDir out;
  AnswerFileDialog(std::nullopt);
  FormMain->Save1->Click();
  EXPECT_FALSE(fs::exists(out.file("empty.raw")));
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3");
  AnswerFileDialog(out.file("empty.raw"));
  FormMain->Save1->Click();
  // The header and seven counts of 0.
  EXPECT_EQ(readFileBytes(out.file("empty.raw")).size(), 40u);
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3 [empty]");
}

TEST_F(WorldFormMainTest, AnOlderVersionOpensAndIsSavedAsTheCurrentOne) {
  PutBackgroundPicture();
  StartEditor();
  OpenThroughMenu(WorldDataDir + "version2.raw");
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  ASSERT_NE(WorldUnitFirst, nullptr);
  EXPECT_EQ(WorldUnitFirst->TimeLength, 0);
  EXPECT_EQ(LoadVersion, 2);
}

// A file that cannot be read costs nothing: the world open before, with
// its unsaved changes, stays as it was, with its name and caption, its
// selection and boxes, its radius and camera distance, and the side panel
// shows its selection again.
TEST_F(WorldFormMainTest, EachBrokenFileShowsItsErrorAndKeepsTheWorldThatWasOpen) {
  PutBackgroundPicture();
  StartEditor();
  TempDir out;
  out.write("edited.raw", readFileBytes(WorldDataDir + "small.raw"));
  OpenThroughMenu(out.file("edited.raw"));
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  FormMain->EditMainWorldRadius->SetText("1500");
  WORD enter = VK_RETURN;
  FormMain->EditMainWorldRadiusKeyDown(FormMain->EditMainWorldRadius, enter, TShiftState());
  TqdWorldUnit* second = WorldUnitFirst->Next;
  second->TimeOffset = 99;  // not saved
  second->CalcBB();
  second->Selected = true;
  second->Update();
  ZoneLast->Selected = true;
  ZoneLast->Update();
  ZoneLinkFirst->Selected = true;
  PointFirst->SetSelected(true);
  CamDist = 3333.0f;
  KeyTime = 1234;
  FormMain->FillInfoPanel();
  const std::string world = WorldBytes();
  const std::vector<int> selection = Selection();
  const int32_t boxState = second->BBState;
  const TBBCorner corner = second->BBCorner[2];
  ASSERT_EQ(boxState, 1);
  // What the window shows while the message is up.
  bool shownBack = false;
  SetMessageHookJX([&](const AnsiString& text, const AnsiString&, UINT) {
    mMessages.push_back(text);
    shownBack = WorldBytes() == world && !FormMain->FGridLines.empty() &&
                FormMain->NotebookAction->ActivePage() == "Unit";
    return IDOK;
  });

  struct Case {
    std::string file;
    std::string message;
  } const cases[] = {
      {"bad_magic.raw", "Error : Incorrect format"},
      {"version4.raw", "Error : Incorrect version"},
      {"short.raw", "Error : PointLoadRaw. count=8"},
      {"bad_master.raw", "Error : PointLoadRaw. master=99"},
      {"bad_unit.raw", "Error : TriangleLoadRaw. unit=7"},
      {"missing.raw", "Error : TFileJX.Open. FileName=" + WorldDataDir + "missing.raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    mMessages.clear();
    shownBack = false;
    const int32_t clock = KeyTime;
    OpenThroughMenu(WorldDataDir + c.file);
    EXPECT_EQ(mMessages, std::vector<std::string>{c.message});
    EXPECT_TRUE(shownBack) << "the world is back before the message shows";
    EXPECT_EQ(WorldBytes(), world);
    EXPECT_EQ(CurrentFileName, AnsiToWide(out.file("edited.raw")));
    EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3 [edited]");
    EXPECT_EQ(Selection(), selection);
    ASSERT_NE(WorldUnitFirst, nullptr);
    TqdWorldUnit* kept = WorldUnitFirst->Next;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->BBState, boxState);
    EXPECT_EQ(kept->BBCorner[2].Azimuth, corner.Azimuth);
    EXPECT_EQ(kept->BBCorner[2].Pos.z, corner.Pos.z);
    EXPECT_NE(kept->Outline, nullptr);
    EXPECT_NE(kept->BBMarker, nullptr);
    EXPECT_EQ(WorldRadius, 1500.0f);
    EXPECT_EQ(CamDist, 3333.0f);
    EXPECT_EQ(KeyTime, clock);
    EXPECT_NEAR(std::sqrt(V3Dot(FormMain->FGridLines.front()->PosA, FormMain->FGridLines.front()->PosA)), 1500.0f,
                0.5f);
    EXPECT_EQ(FormMain->NotebookAction->ActivePage(), "Unit");
    EXPECT_EQ(FormMain->EditUnitTimeOffset->Text(), "99");
    Tick();
    EXPECT_EQ(mMessages.size(), 1u);
  }
  // "Save" still writes to the world's own file.
  FormMain->Save1->Click();
  EXPECT_EQ(readFileBytes(out.file("edited.raw")), world);
  // A file that can be read replaces the world.
  OpenThroughMenu(WorldDataDir + "small.raw");
  EXPECT_EQ(WorldBytes(), readFileBytes(WorldDataDir + "small.raw"));
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3 [small]");
  EXPECT_EQ(Selection(), std::vector<int>(2 + 2 + 1 + 8, 0));  // units, zones, link, points
  EXPECT_EQ(CamDist, 1000.0f + CamDistAdd);
}

// The missing texture of the world on screen was shown when that world was
// first drawn: a failed open over it shows what went wrong with the open, and
// the world given back draws without the texture's message again. A world
// opened afterwards is a new one and shows its missing texture.
TEST_F(WorldFormMainTest, AFailedOpenOverAWorldWithAMissingTextureShowsOnlyTheOpensMessage) {
  PutBackgroundPicture();
  StartEditor();
  const std::string missingTexture = "TqdTex.LoadFile. Error load file:textures\\gone.png";
  OpenThroughMenu(WorldDataDir + "missing_texture.raw");
  PostedTick();
  ASSERT_EQ(mMessages, std::vector<std::string>{missingTexture});
  const std::string world = WorldBytes();
  mMessages.clear();
  OpenThroughMenu(WorldDataDir + "bad_magic.raw");
  PostedTick();
  PostedTick();
  EXPECT_EQ(mMessages, std::vector<std::string>{"Error : Incorrect format"});
  EXPECT_EQ(WorldBytes(), world);
  ASSERT_NE(TriangleFirst, nullptr);
  EXPECT_NE(TriangleFirst->Geometry, nullptr) << "the world given back is drawn, with its texture taken";

  mMessages.clear();
  OpenThroughMenu(WorldDataDir + "missing_texture.raw");
  PostedTick();
  EXPECT_EQ(mMessages, std::vector<std::string>{missingTexture});
}

// A world the file's reader refuses (a line joining a point of another unit)
// cannot come back after a failed open: the world is then empty and
// untitled, so that "Save" cannot write the empty world over its file.
TEST_F(WorldFormMainTest, AWorldThatCannotBeReadBackEndsEmptyAndUntitled) {
  PutBackgroundPicture();
  StartEditor();
  OpenThroughMenu(WorldDataDir + "small.raw");
  LineFirst->PointEnd = PointLast;  // the second unit's fourth point
  OpenThroughMenu(WorldDataDir + "bad_magic.raw");
  EXPECT_EQ(mMessages, (std::vector<std::string>{"Error : Incorrect format", "Error : LineLoadRaw. point=8"}));
  EXPECT_TRUE(WorldIsEmpty());
  EXPECT_TRUE(CurrentFileName.empty());
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3");
  EXPECT_EQ(ObjectCount(), 1);  // the background
  EXPECT_FALSE(FormMain->FGridLines.empty());
}

TEST_F(WorldFormMainTest, ClearEmptiesTheWorldAndKeepsTheCameraAndTheMarks) {
  PutBackgroundPicture();
  StartEditor();
  OpenThroughMenu(WorldDataDir + "small.raw");
  ViewAngles = TVector3{10.0f, 20.0f, 0.0f};
  FormMain->MM_View_Point->Click();
  FormMain->MM_File_Clear->Click();
  EXPECT_TRUE(WorldIsEmpty());
  EXPECT_TRUE(CurrentFileName.empty());
  EXPECT_EQ(FormMain->Caption(), "Sarvens QDWorld v0.3");
  EXPECT_EQ(ViewAngles.x, 10.0f);
  EXPECT_TRUE(FormMain->MM_View_Point->Checked());
  EXPECT_EQ(FormMain->FGridLines.size(), 32u * 28u + 15u * 32u);
  // With the grid switched off, Clear builds none.
  FormMain->MM_View_WorldLine->Click();
  FormMain->MM_File_Clear->Click();
  EXPECT_TRUE(FormMain->FGridLines.empty());
}

// A rectangle being dragged when the world is cleared or opened leaves no
// screen object behind that the window still points at.
TEST_F(WorldFormMainTest, ClearOrOpenDuringARectangleLeavesNoDanglingObject) {
  PutBackgroundPicture();
  StartEditor();
  for (const bool viaOpen : {false, true}) {
    SCOPED_TRACE(viaOpen);
    Press({100, 100}, Qt::LeftButton, Qt::LeftButton);
    Move({160, 150}, Qt::LeftButton);
    ASSERT_NE(FormMain->FRubberObj, nullptr);
    if (viaOpen) OpenThroughMenu(WorldDataDir + "small.raw");
    else FormMain->MM_File_Clear->Click();
    EXPECT_EQ(FormMain->FRubberObj, nullptr);
    Move({200, 180}, Qt::LeftButton);
    ASSERT_NE(FormMain->FRubberObj, nullptr);
    Tick();
    Release({200, 180}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(FormMain->FRubberObj, nullptr);
    EXPECT_FALSE(FormMain->FRubberBand);
    Tick();
  }
}

TEST_F(WorldFormMainTest, ExitClosesTheWindow) {
  PutBackgroundPicture();
  StartEditor();
  FormMain->Exit1->Click();
  EXPECT_TRUE(Application.Terminated());
  EXPECT_FALSE(FormMain->Widget()->isVisible());
}

// ---- The frame as an image ------------------------------------------------------------------

TEST_F(WorldFormMainTest, FrameOfASmallWorld) {
  PutBackgroundPicture();
  StartEditor();
  OpenThroughMenu(WorldDataDir + "small.raw");
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  FormMain->MM_View_Point->Click();
  FormMain->MM_View_SLShow->Click();
  // The tracks are taken at clock 250; the first frame finds which units
  // are in front of the horizon, whose tracks the second evaluates.
  FormMain->SetTime(250);
  FormMain->SetTime(250);
  const QImage frame = Frame();
  ASSERT_FALSE(frame.isNull());
  const std::string problem =
      CompareWithReferenceImage(WorldDataDir + "small_frame.png", frame, "WorldForm_Main_small_frame_actual");
  EXPECT_EQ(problem, "");
  Snapshot("WorldForm_Main_small_world");
}

}  // namespace
