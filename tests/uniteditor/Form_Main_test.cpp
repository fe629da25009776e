// QDUnit's shell on the real window: start-up with and without the device
// module, the 20 ms tick, the unit-file commands of the File menu and the frame
// as an image.
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "library/Global.h"
#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/Locales.h"
#include "tests/support/TempDir.h"
#include "tests/uniteditor/EditorTestSupport.h"
#include "tests/uniteditor/ForwardingDevice.h"
#include "uniteditor/Form_Main.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"
#include "unitmodel/UnitGlobals.h"

namespace {

namespace fs = std::filesystem;

const std::string DataDir = SARVENS_TEST_DATA "/Form_Main/";
const std::string ExamplesDir = SARVENS_TEST_DATA "/../../examples/";

int PointCount() {
  int n = 0;
  for (TPointQD* p = PointFirst; p; p = p->Next) ++n;
  return n;
}

int LineCount() {
  int n = 0;
  for (TLineQD* l = LineFirst; l; l = l->Next) ++n;
  return n;
}

// Runs the working folder elsewhere for one scope: texture names in unit files
// are taken relative to it.
class WorkingFolder {
public:
  explicit WorkingFolder(const std::string& folder) : mOld(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(mOld); }

private:
  fs::path mOld;
};

class FormMainTest : public EditorTest {
protected:
  // Chooses the file in the open dialog and runs File > "Load ..." as the menu does.
  void LoadThroughMenu(const std::string& path) {
    AnswerFileDialog(path);
    FormMain->Load1->Click();
    ProcessEvents();
  }
  void SaveAsThroughMenu(const std::string& path) {
    AnswerFileDialog(path);
    FormMain->SaveAs1->Click();
    ProcessEvents();
  }

  static void Tick() {
    TMsg msg;
    msg.message = WM_TICK;
    bool handled = false;
    FormMain->AppMessage(msg, handled);
    EXPECT_TRUE(handled);
  }

  // A line whose start track lasts 1500 ms, so the time bar runs 0..1499.
  static void AddTrackOf1500() {
    TLineQD* line = LineAdd();
    TKeyQD& track = *line->DiffuseStart;
    track.KeyInsert(track.KeyCount);
    track.Durations[0] = 1000;
    track.Durations[1] = 500;
  }
};

// ---- Start-up ---------------------------------------------------------------------------

TEST_F(FormMainTest, StartsWithTheDeviceAndPresentsAFrame) {
  StartEditor();
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(FormMain->Caption(), "QD Unit");
  ASSERT_NE(Dev, nullptr);
  EXPECT_NE(D3D, nullptr);
  EXPECT_NE(D3D8Lib, nullptr);
  EXPECT_TRUE(FormMain->MM_View_ShowPoint->Checked());
  EXPECT_TRUE(ShowPointChecked);
  EXPECT_EQ(Eye.z, -3500.0f);
  EXPECT_GT(ViewCenterX, 0.0f);
  EXPECT_GT(ViewCenterY, 0.0f);
  EXPECT_EQ(KeyGroupCount, 1);
  EXPECT_EQ(KeyTime, 0);
  EXPECT_TRUE(DrawList.empty());
  EXPECT_EQ(FormMain->ITime->Picture()->Bitmap()->Width(), FormMain->ITime->Width());
  EXPECT_EQ(FormMain->ITime->Picture()->Bitmap()->Height(), FormMain->ITime->Height());
  const QImage frame = Frame();
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(QColor(frame.pixel(frame.width() / 2, frame.height() / 2)), QColor(0, 0, 0));
  Snapshot("Form_Main_start");
}

TEST_F(FormMainTest, ScreenCentreKeepsItsStartValueAfterAResize) {
  StartEditor();
  const float x = ViewCenterX, y = ViewCenterY;
  FormMain->SetWindowState(wsNormal);
  FormMain->SetBounds(10, 10, 800, 520);
  ProcessEvents();
  EXPECT_EQ(ViewCenterX, x);
  EXPECT_EQ(ViewCenterY, y);
}

TEST_F(FormMainTest, WithoutTheDeviceModuleTheWindowStillOpensAndDrawsNothing) {
  TempDir empty;
  StartEditor(empty.path());
  EXPECT_EQ(mMessages, std::vector<std::string>{"LoadLibrary"});
  EXPECT_EQ(FormMain->Caption(), "Sarven QDUnit");
  EXPECT_TRUE(FormMain->Widget()->isVisible());
  EXPECT_EQ(Dev, nullptr);
  EXPECT_EQ(D3D8Lib, nullptr);

  FormMain->CheckBoxPlay->SetChecked(true);
  for (int i = 0; i < 3; ++i) {
    Tick();
    FormMain->Timer1Timer(FormMain->Timer1);
  }
  PostMessageA(Application.Handle(), WM_TICK, 0, 0);
  ProcessEvents();
  EXPECT_TRUE(Frame().isNull());
  EXPECT_EQ(mMessages.size(), 1u);
}

TEST_F(FormMainTest, GridSettingsAreReadAtStart) {
  struct Case {
    int32_t stored;
    int32_t expected;
  } const cases[] = {{0, 1}, {25, 25}, {static_cast<int32_t>(0x80000000u), 1}, {-5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    RegWriteInt(u"", u"GridSize", c.stored);
    RegWriteInt(u"", u"GridColorH", static_cast<int32_t>(0xFF102030u));
    RegWriteInt(u"", u"GridColorV", static_cast<int32_t>(0xFF405060u));
    StartEditor();
    EXPECT_EQ(GridSize, c.expected);
    EXPECT_EQ(GridColorH, 0xFF102030u);
    EXPECT_EQ(GridColorV, 0xFF405060u);
    TearDown();
    SetUp();
  }
  RegWriteInt(u"", u"GridSize", 10);
  RegWriteInt(u"", u"GridColorH", static_cast<int32_t>(0xFF8F8F8Fu));
  RegWriteInt(u"", u"GridColorV", static_cast<int32_t>(0xFFFFFFFFu));
  GridSize = 10;
  GridColorH = 0xFF8F8F8Fu;
  GridColorV = 0xFFFFFFFFu;
}

TEST_F(FormMainTest, DestroyReleasesTheDevice) {
  StartEditor();
  ASSERT_NE(Dev, nullptr);
  Application.DestroyForms();
  FormMain = nullptr;
  EXPECT_EQ(Dev, nullptr);
  EXPECT_EQ(D3D, nullptr);
  EXPECT_EQ(D3D8Lib, nullptr);
  EXPECT_TRUE(DrawList.empty());
}

// ---- The tick ------------------------------------------------------------------------------

TEST_F(FormMainTest, TickAdvancesTimeOnlyWhilePlayingAndActive) {
  StartEditor();
  AddTrackOf1500();
  FormMain->SetTime(0);

  Tick();
  EXPECT_EQ(KeyTime, 0) << "Play is not ticked";

  FormMain->CheckBoxPlay->SetChecked(true);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(KeyTime, 100);
  EXPECT_EQ(FormMain->TBTime->Position(), 100);

  Application.SetActiveJX(false);
  Tick();
  EXPECT_EQ(KeyTime, 100) << "another application is active";
  Application.SetActiveJX(true);

  FormMain->SetTime(1480);
  Tick();
  EXPECT_EQ(KeyTime, 0) << "wraps past the longest track";
}

TEST_F(FormMainTest, ATickDuringATickIsDroppedAndOtherMessagesAreNotTicks) {
  StartEditor();
  AddTrackOf1500();
  FormMain->SetTime(0);
  FormMain->CheckBoxPlay->SetChecked(true);

  FormMain->FInTick = true;
  TMsg tick;
  tick.message = WM_TICK;
  bool handled = true;
  FormMain->AppMessage(tick, handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(KeyTime, 0);
  FormMain->FInTick = false;

  TMsg other;
  other.message = WM_USER + 1;
  handled = true;
  FormMain->AppMessage(other, handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(KeyTime, 0);
}

TEST_F(FormMainTest, TheTimerPostsTicksAndATickDuringATickIsDropped) {
  StartEditor();
  AddTrackOf1500();
  FormMain->SetTime(0);
  FormMain->CheckBoxPlay->SetChecked(true);

  TimerProc(0, 0, 0, 0, 0);
  ProcessEvents();
  EXPECT_EQ(KeyTime, 20);

  // A tick that arrives while a tick lets the pending messages run.
  bool nestedHandled = true;
  int nestedTicks = 0;
  QTimer::singleShot(0, [&] {
    TMsg tick;
    tick.message = WM_TICK;
    FormMain->AppMessage(tick, nestedHandled);
    ++nestedTicks;
  });
  Tick();
  EXPECT_EQ(nestedTicks, 1);
  EXPECT_FALSE(nestedHandled);
  EXPECT_EQ(KeyTime, 40);
  EXPECT_FALSE(FormMain->FInTick);
}

// ---- File commands ----------------------------------------------------------------------

TEST_F(FormMainTest, LoadShowsTheUnitAndSaveAsWritesItBack) {
  StartEditor();
  LoadThroughMenu(DataDir + "example.txt");
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(FormMain->Caption(), "QD Unit [example]");
  EXPECT_EQ(WideToAnsi(CurrentFileName), DataDir + "example.txt");
  ASSERT_EQ(PointCount(), 2);
  EXPECT_EQ(LineCount(), 1);
  ASSERT_EQ(KeyGroupCount, 1);
  EXPECT_EQ(KeyGroups[0]->Name, u"day");

  // (100, 0, -20.5) seen from 3500 before the origin: x * width / (z * tan 20°),
  // the width being the view's at start (twice the screen centre).
  const float scale = 2.0f * ViewCenterX;
  const float expectedX = 100.0f * scale / (3479.5f * std::tan(20.0f * 3.14159265f / 180.0f));
  TPointQD* origin = PointFirst;
  TPointQD* gate = PointFirst->Next;
  EXPECT_NEAR(origin->ViewPos.x, 0.0f, 1e-3f);
  EXPECT_NEAR(origin->ViewPos.y, 0.0f, 1e-3f);
  EXPECT_NEAR(gate->ViewPos.x, expectedX, 0.01f);
  EXPECT_NEAR(gate->ViewPos.y, 0.0f, 1e-3f);

  // Both markers are in the presented frame, blue while not selected.
  const QImage frame = Frame();
  ASSERT_FALSE(frame.isNull());
  for (TPointQD* p : {origin, gate}) {
    const QColor c(frame.pixel(static_cast<int>(std::lround(ViewCenterX + p->ViewPos.x)),
                               static_cast<int>(std::lround(ViewCenterY + p->ViewPos.y + 2))));
    EXPECT_GT(c.blue(), 100);
    EXPECT_LT(c.red(), 60);
  }
  Snapshot("Form_Main_example");

  TempDir dir;
  SaveAsThroughMenu(dir.file("copy.txt"));
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(readFileBytes(dir.file("copy.txt")), readFileBytes(DataDir + "example.txt"));
  EXPECT_EQ(FormMain->Caption(), "QD Unit [copy]");
  EXPECT_EQ(WideToAnsi(CurrentFileName), dir.file("copy.txt"));
}

// Under the C locale as under C.UTF-8: a file name and typed text beyond ASCII
// are written as the user gave them (UTF-8, as Qt names files) and read back.
TEST_F(FormMainTest, ANonAsciiFileNameSavesAndLoadsInTheCAndUtf8Locales) {
  StartEditor();
  const std::string title = "\xC3\xBCnit \xE2\x82\xAC";  // "ünit €"
  for (const std::string& locale : kUtf8Locales) {
    SCOPED_TRACE(locale);
    LocaleScope scope(locale);
    if (!scope.available()) continue;
    TempDir dir;
    const std::string path = dir.file(title + ".txt");
    LoadThroughMenu(DataDir + "example.txt");
    PointFirst->SetSelected(true);
    FormMain->UpdateInfo();
    static_cast<QLineEdit*>(FormMain->EditPointPortId->Widget())->setText(QString::fromUtf8("T\xC3\xBCr"));
    ASSERT_EQ(PointFirst->PortId, u"T\u00FCr");

    SaveAsThroughMenu(path);
    EXPECT_TRUE(mMessages.empty());
    EXPECT_EQ(FormMain->Caption(), "QD Unit [" + title + "]");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{title + ".txt"});
    EXPECT_NE(readFileBytes(path).find("        PortId=T\xC3\xBCr\r\n"), std::string::npos);

    LoadThroughMenu(DataDir + "example.txt");
    LoadThroughMenu(path);
    EXPECT_TRUE(mMessages.empty());
    EXPECT_EQ(PointFirst->PortId, u"T\u00FCr");
    EXPECT_EQ(CurrentFileName, Utf8ToWide(path));
    EXPECT_EQ(FormMain->Caption(), "QD Unit [" + title + "]");
  }
}

TEST_F(FormMainTest, SaveAsksForANameOnlyWhileUntitled) {
  StartEditor();
  TempDir dir;

  AnswerFileDialog(std::nullopt);
  FormMain->Save1->Click();
  EXPECT_TRUE(mFileAnswers.empty()) << "the dialog was shown";
  EXPECT_TRUE(CurrentFileName.empty());
  EXPECT_EQ(FormMain->Caption(), "QD Unit");

  AnswerFileDialog(dir.file("new.unit.txt"));
  FormMain->Save1->Click();
  EXPECT_EQ(FormMain->Caption(), "QD Unit [new.unit]");
  const std::string empty = readFileBytes(dir.file("new.unit.txt"));
  EXPECT_EQ(empty,
            "Version=1\r\nKeyGroup {\r\n    0 {\r\n    }\r\n}\r\nPoint {\r\n}\r\n"
            "Polygon {\r\n}\r\nLine {\r\n}\r\n");

  // With a name, Save writes at once: the queued answer stays unused.
  PointAdd()->Pos = TVector3{1, 2, 3};
  AnswerFileDialog(dir.file("other.txt"));
  FormMain->Save1->Click();
  EXPECT_EQ(mFileAnswers.size(), 1u);
  EXPECT_FALSE(fs::exists(dir.file("other.txt")));
  EXPECT_NE(readFileBytes(dir.file("new.unit.txt")), empty);
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(FormMainTest, CancelledDialogsChangeNothing) {
  StartEditor();
  LoadThroughMenu(DataDir + "example.txt");
  AnswerFileDialog(std::nullopt);
  FormMain->Load1->Click();
  AnswerFileDialog(std::nullopt);
  FormMain->SaveAs1->Click();
  EXPECT_EQ(PointCount(), 2);
  EXPECT_EQ(WideToAnsi(CurrentFileName), DataDir + "example.txt");
  EXPECT_EQ(FormMain->Caption(), "QD Unit [example]");
  EXPECT_TRUE(mMessages.empty());
}

// Everything of the unit a designer could tell apart: its file text, each
// value the file rounds (bit for bit), the selection with the picked corner
// and end, the key each track edits, the current group, the time and what was
// copied for pasting.
std::string DocumentState() {
  TBlockParJX root;
  UnitSaveBlock(root);
  TBufJX text;
  root.SaveToBufA(text, 0);
  std::string state(static_cast<const char*>(text.Buf), static_cast<size_t>(text.Len));
  char line[160];
  for (const TPointQD* p = PointFirst; p; p = p->Next) {
    std::snprintf(line, sizeof line, "point %a %a %a selected=%d\n", p->Pos.x, p->Pos.y, p->Pos.z, p->Selected);
    state += line;
  }
  int n = 0;
  for (const TTriangleQD* t = TriangleFirst; t; t = t->Next, ++n) {
    std::snprintf(line, sizeof line, "triangle %d selected=%d corner=%d copied=%d\n", n, t->Selected,
                  t->CurrentCorner, t == TriangleCopied);
    state += line;
    for (const TTriPoint& c : t->Corners) {
      std::snprintf(line, sizeof line, "  uv %a %a key=%d copied=%d\n", c.U, c.V, c.Diffuse->CurrentKey,
                    c.Diffuse == KeyCopied);
      state += line;
    }
  }
  for (const TLineQD* l = LineFirst; l; l = l->Next) {
    std::snprintf(line, sizeof line, "line selected=%d end=%d keys=%d,%d copied=%d,%d\n", l->Selected,
                  l->SelectedEnd, l->DiffuseStart->CurrentKey, l->DiffuseEnd->CurrentKey,
                  l->DiffuseStart == KeyCopied, l->DiffuseEnd == KeyCopied);
    state += line;
  }
  std::snprintf(line, sizeof line, "group=%d time=%d bar=%d drawn=%zu\n", KeyGroupCurrent, KeyTime,
                FormMain->TBTime->Position(), DrawList.size());
  return state + line;
}

// The lantern ring with a triangle added, values between the file's
// decimals, a selection, a picked corner and line end, edited keys, the
// second group, the time and copies: a designer's unsaved work.
void EditLanternRing() {
  TPointQD* p0 = PointFirst;
  TPointQD* p2 = p0->Next->Next;
  p0->SetPos({600.123456f, 1e-7f, -0.00004f});
  p0->SetSelected(true);
  p2->SetSelected(true);
  TTriangleQD* triangle = TriangleAdd();
  TPointQD* corners[] = {p0, p0->Next, p2};
  for (int c = 0; c < 3; ++c) {
    triangle->Corners[c].Point = corners[c];
    triangle->Corners[c].U = 0.1f * static_cast<float>(c) + 0.000031f;
    triangle->Corners[c].V = 1.0f / 3.0f;
    triangle->Corners[c].Diffuse->KeyInsert(0);
  }
  triangle->Corners[2].Diffuse->Durations[0] = 700;
  triangle->Corners[2].Diffuse->CurrentKey = 1;
  triangle->Selected = true;
  triangle->CurrentCorner = 2;
  TLineQD* line = LineFirst->Next;
  line->Selected = true;
  line->SelectedEnd = 1;
  line->DiffuseEnd->CurrentKey = line->DiffuseEnd->KeyCount - 1;
  TriangleCopied = triangle;
  KeyCopied = LineFirst->DiffuseStart;
  KeyGroupCurrent = 1;
  FormMain->SetTime(640);
  FormMain->BuildDrawOrder();
  FormMain->RenderFrame();
  FormMain->UpdateInfo();
}

// A load that fails, for whatever reason, gives the designer the unit that
// was open back as it was, under its name, with one fixed message shown over
// it; a later good load still replaces it.
TEST_F(FormMainTest, ALoadThatFailsKeepsTheUnitThatWasOpen) {
  TempDir dir;
  const std::string ring = readFileBytes(ExamplesDir + "lantern_ring.txt");
  const std::string unit = dir.write("ring.txt", ring);
  std::string noise(4096, '\0');
  std::mt19937 random(28);
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* name;
    std::string path;
  } const cases[] = {
      {"missing", dir.file("no_such_file.txt")},
      {"truncated", dir.write("truncated.txt", ring.substr(0, ring.find("519.6") + 5))},
      {"random bytes", dir.write("noise.txt", noise)},
      {"no Point block", DataDir + "broken.txt"},
  };
  StartEditor();
  LoadThroughMenu(unit);
  ASSERT_TRUE(mMessages.empty());
  EditLanternRing();
  const std::string before = DocumentState();
  QImage frameKept;
  ASSERT_EQ(FormMain->NInfo->ActivePage(), "LinePoint");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMessages.clear();
    std::string shownOver;
    SetMessageHookJX([&](const AnsiString& text, const AnsiString&, UINT) {
      mMessages.push_back(text);
      shownOver = DocumentState();
      return IDOK;
    });
    LoadThroughMenu(c.path);
    EXPECT_EQ(mMessages, std::vector<std::string>{"Error load file"});
    EXPECT_EQ(shownOver, before) << "the message is shown over the unit as it was";
    EXPECT_EQ(DocumentState(), before);
    EXPECT_EQ(WideToAnsi(CurrentFileName), unit);
    EXPECT_EQ(FormMain->Caption(), "QD Unit [ring]");
    EXPECT_EQ(FormMain->NInfo->ActivePage(), "LinePoint");
    // The elements are drawn in the order the kept unit was read in, which
    // may differ from the order they were made in where two overlap: each
    // restore draws the same frame.
    if (frameKept.isNull()) frameKept = Frame();
    EXPECT_EQ(Frame(), frameKept);
  }
  // Save writes the kept unit under its own name; a good load replaces it.
  FormMain->Save1->Click();
  EXPECT_NE(readFileBytes(unit), ring);
  LoadThroughMenu(DataDir + "example.txt");
  EXPECT_EQ(FormMain->Caption(), "QD Unit [example]");
  EXPECT_EQ(PointCount(), 2);
  EXPECT_EQ(KeyTime, 0);
  EXPECT_EQ(TriangleCopied, nullptr);
}

// The kept unit's missing texture was shown when it was loaded; the failed
// load shows only its own message. A unit loaded afterwards reads its
// textures anew and shows its own missing one; a texture of the kept unit
// that fails only when it is given back is shown after the load's message.
TEST_F(FormMainTest, ALoadThatFailsOverAUnitWithAMissingTextureShowsOnlyItsMessage) {
  const std::string missingTexture = "TqdTex.LoadFile. Error load file:no_such_texture.png";
  StartEditor();
  LoadThroughMenu(DataDir + "missing_texture.txt");
  ASSERT_EQ(mMessages, std::vector<std::string>{missingTexture});
  // Updated again (the time moved), the triangle holds the failed record.
  TriangleUpdateAll();
  mMessages.clear();
  LoadThroughMenu(DataDir + "broken.txt");
  EXPECT_EQ(mMessages, std::vector<std::string>{"Error load file"});
  EXPECT_EQ(FormMain->Caption(), "QD Unit [missing_texture]");
  ASSERT_NE(TriangleFirst, nullptr);
  EXPECT_EQ(TriangleFirst->Texture, u"no_such_texture.png");
  EXPECT_EQ(DrawList.size(), 1u);

  mMessages.clear();
  LoadThroughMenu(DataDir + "missing_texture.txt");
  EXPECT_EQ(mMessages, std::vector<std::string>{missingTexture});

  TempDir dir;
  dir.write("textured.txt", readFileBytes(DataDir + "textured.txt"));
  dir.write("checker_8x8.png", readFileBytes(DataDir + "checker_8x8.png"));
  const WorkingFolder here(dir.path());
  LoadThroughMenu("textured.txt");
  fs::remove(dir.file("checker_8x8.png"));
  mMessages.clear();
  LoadThroughMenu(DataDir + "broken.txt");
  EXPECT_EQ(mMessages, (std::vector<std::string>{"Error load file",
                                                 "TqdTex.LoadFile. Error load file:checker_8x8.png"}));
  EXPECT_EQ(FormMain->Caption(), "QD Unit [textured]");
}

// A Save As that fails keeps the name the unit had: the next Save writes the
// unit's own file, not the one that failed.
TEST_F(FormMainTest, AFailedSaveAsShowsItsMessageAndKeepsTheOldName) {
  TempDir dir;
  const std::string original = dir.write("unit.txt", readFileBytes(DataDir + "example.txt"));
  StartEditor();
  LoadThroughMenu(original);
  PointFirst->Pos = TVector3{5, 5, 5};

  const std::string target = dir.file("missing-folder/unit.txt");
  SaveAsThroughMenu(target);
  ASSERT_EQ(mMessages.size(), 1u);
  EXPECT_EQ(mMessages[0], "TFileJX.CreateNew. FileName=" + target);
  EXPECT_EQ(WideToAnsi(CurrentFileName), original);
  EXPECT_EQ(FormMain->Caption(), "QD Unit [unit]");
  EXPECT_FALSE(fs::exists(dir.file("missing-folder")));
  EXPECT_EQ(readFileBytes(original), readFileBytes(DataDir + "example.txt"));
  EXPECT_EQ(PointCount(), 2);

  // The next Save As offers the old name; Save writes the old file at once.
  AnswerFileDialog(std::nullopt);
  FormMain->SaveAs1->Click();
  EXPECT_EQ(FormMain->SaveDialog1->FileName, original);
  FormMain->Save1->Click();
  EXPECT_EQ(mMessages.size(), 1u);
  EXPECT_NE(readFileBytes(original).find("Pos=5.0000,5.0000,5.0000"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.file("missing-folder")));
}

// The message comes once, when the view is already up to date: also when the
// time bar stood elsewhere, so that setting it to 0 redraws on the way.
TEST_F(FormMainTest, AMissingTextureIsShownOnceAfterTheWholeRefresh) {
  struct Case {
    const char* name;
    int32_t timeBefore;
  } const cases[] = {{"bar at 0", 0}, {"bar moved", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartEditor();
    LoadThroughMenu(DataDir + "example.txt");
    FormMain->SetTime(c.timeBefore);
    ASSERT_EQ(FormMain->TBTime->Position(), c.timeBefore);

    struct Shown {
      std::string text;
      size_t drawn;
      bool lineUpdated;
    };
    std::vector<Shown> shown;
    SetMessageHookJX([&](const AnsiString& text, const AnsiString&, UINT) {
      shown.push_back({text, DrawList.size(), LineFirst && LineFirst->Geometry});
      return IDOK;
    });
    LoadThroughMenu(DataDir + "missing_texture.txt");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "TqdTex.LoadFile. Error load file:no_such_texture.png");
    EXPECT_EQ(shown[0].drawn, 1u) << "shown before the draw order was built";
    EXPECT_TRUE(shown[0].lineUpdated) << "shown before the lines were updated";

    EXPECT_EQ(FormMain->Caption(), "QD Unit [missing_texture]");
    EXPECT_EQ(KeyTime, 0);
    EXPECT_EQ(FormMain->TBTime->Position(), 0);
    EXPECT_FALSE(FormMain->TBTime->Enabled()) << "every track of the unit has one key";
    ASSERT_NE(TriangleFirst, nullptr);
    EXPECT_NE(TriangleFirst->Geometry, nullptr);
    EXPECT_EQ(TriangleFirst->Texture, u"no_such_texture.png");
    ASSERT_NE(LineFirst, nullptr);
    EXPECT_NE(LineFirst->Geometry, nullptr) << "lines are updated after the triangles";
    EXPECT_EQ(DrawList.size(), 1u);
    EXPECT_FALSE(Frame().isNull());
    TearDown();
    SetUp();
  }
}

TEST_F(FormMainTest, ATriangleWithoutAPointIsNeitherDrawnNorPicked) {
  TempDir dir;
  std::string text = readFileBytes(DataDir + "textured.txt");
  const std::string corner = "            Point=2\r\n";
  text.replace(text.find(corner), corner.size(), "            Point=9\r\n");
  const std::string path = dir.write("dangling.txt", text);
  StartEditor();
  LoadThroughMenu(path);
  EXPECT_TRUE(mMessages.empty());
  ASSERT_NE(TriangleFirst, nullptr);
  EXPECT_EQ(TriangleFirst->Geometry, nullptr);
  EXPECT_TRUE(DrawList.empty());
  // A click where the triangle would be selects nothing and nothing fails.
  FormMain->Panel3DMouseDown(FormMain->Panel3D, mbLeft, TShiftState{ssLeft},
                             static_cast<int>(ViewCenterX), static_cast<int>(ViewCenterY));
  FormMain->Panel3DMouseUp(FormMain->Panel3D, mbLeft, TShiftState(), static_cast<int>(ViewCenterX),
                           static_cast<int>(ViewCenterY));
  FormMain->RenderFrame();
  EXPECT_FALSE(TriangleFirst->Selected);
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(FormMainTest, EveryExampleLoadsWithItsTextures) {
  StartEditor();
  WorkingFolder repository(ExamplesDir + "..");
  int examples = 0;
  for (const auto& entry : fs::directory_iterator(ExamplesDir)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().string());
    ++examples;
    mMessages.clear();
    LoadThroughMenu(entry.path().string());
    EXPECT_TRUE(mMessages.empty());
    EXPECT_NE(PointFirst, nullptr);
    EXPECT_FALSE(CurrentFileName.empty());
    Snapshot("Form_Main_example_" + entry.path().stem().string());
  }
  EXPECT_GE(examples, 2);
}

TEST_F(FormMainTest, EveryExampleVisiblyPlays) {
  StartEditor();
  WorkingFolder repository(ExamplesDir + "..");
  const auto changedPixels = [](const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
  };
  for (const auto& entry : fs::directory_iterator(ExamplesDir)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().string());
    LoadThroughMenu(entry.path().string());
    ASSERT_TRUE(mMessages.empty()) << mMessages.front();
    const QImage start = Frame().copy();
    // Half a second of "Play": 25 ticks.
    FormMain->CheckBoxPlay->SetChecked(true);
    for (int tick = 0; tick < 25; ++tick) {
      PostMessageA(Application.Handle(), WM_TICK, 0, 0);
      ProcessEvents();
    }
    FormMain->CheckBoxPlay->SetChecked(false);
    EXPECT_EQ(KeyTime, 500);
    EXPECT_GT(changedPixels(start, Frame()), 1000) << "the animation shows";
  }
}

// ---- The frame as an image ------------------------------------------------------------

// Empty when the frame equals the reference; with SARVENS_UPDATE_GOLDEN=1 the
// reference is written instead. A mismatch leaves the actual frame beside the tests.
std::string CompareWithReference(const std::string& name, const QImage& frame) {
  return CompareWithReferenceImage(DataDir + name + ".png", frame, "Form_Main_" + name + "_actual");
}

TEST_F(FormMainTest, FrameOfATexturedTriangleALineAndPointMarkers) {
  StartEditor();
  {
    WorkingFolder data(DataDir);
    LoadThroughMenu(DataDir + "textured.txt");
  }
  ASSERT_TRUE(mMessages.empty()) << mMessages.front();
  ASSERT_EQ(DrawList.size(), 1u);
  FormMain->RenderFrame();
  const QImage frame = Frame();
  ASSERT_FALSE(frame.isNull());
  const std::string problem = CompareWithReference("textured_frame", frame);
  EXPECT_TRUE(problem.empty()) << problem;
}

// Passes everything to the real device but refuses the first draw.
class RefusingDrawDevice : public ForwardingDevice {
public:
  using ForwardingDevice::ForwardingDevice;
  bool mRefuse = true;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, UINT mi, UINT nv, UINT si, UINT pc) override {
    if (mRefuse) {
      mRefuse = false;
      return D3DERR_INVALIDCALL;
    }
    return ForwardingDevice::DrawIndexedPrimitive(t, mi, nv, si, pc);
  }
};

TEST_F(FormMainTest, AFailedDrawEndsTheSceneAndTheNextFrameIsWhole) {
  StartEditor();
  LoadThroughMenu(DataDir + "example.txt");
  ASSERT_TRUE(mMessages.empty());
  IDirect3DDevice8* real = Dev;
  RefusingDrawDevice refusing(real);
  Dev = &refusing;
  try {
    FormMain->RenderFrame();
    ADD_FAILURE() << "the refused draw was not reported";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TqdObj3D Draw");
  }
  const QImage before = Frame();
  EXPECT_NO_THROW(FormMain->RenderFrame()) << "the scene was left open";
  Dev = real;
  EXPECT_FALSE(Frame().isNull());
  EXPECT_NE(Frame().cacheKey(), before.cacheKey());
}

}  // namespace
