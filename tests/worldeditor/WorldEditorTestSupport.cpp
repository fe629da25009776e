/*
 * Gives each world editor test its own surroundings and undoes them afterwards. SetUp records the
 * working folder, HOME and XDG_CONFIG_HOME, points them at the fixture's temp folders and moves
 * into the start folder. TearDown destroys the forms, clears the world, lines and 3D objects, puts
 * the globals back and then restores the folder and environment. The menu helpers queue a file
 * dialog answer before clicking, then process events.
 */
#include "tests/worldeditor/WorldEditorTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "platform/win32/Win32.h"
#include "worldeditor/QDWorld.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/qd_Obj3D.h"

const std::string WorldDataDir = SARVENS_TEST_DATA "/worldeditor/";
const std::string ExamplesDir = SARVENS_TEST_DATA "/../../examples/";

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives "", so TearDown sets it to empty rather than unsetting it.
  return value ? value : "";
}

// The program's globals as they are when it starts.
void ResetGlobals() {
  CurrentFileName.clear();
  StartDir.clear();
  UnitPath = u"c:";
  SarvensPath = u"c:\\Sarvens";
  WLCount = 32;
  WLFront = 0xC0FFFFFFu;
  WLBack = 0x00FFFFFFu;
  WorldRadius = 1000.0f;
  CamDist = 2300.0f;
  ViewAngles = TVector3{45.0f, 45.0f, 0.0f};
  KeyTime = 0;
  LoadVersion = 0;
}

}  // namespace

void WorldEditorTest::SetUp() {
  FormTest::SetUp();
  mOldFolder = std::filesystem::current_path().string();
  mOldHome = Environment("HOME");
  mOldConfig = Environment("XDG_CONFIG_HOME");
  // The final 1 tells setenv to overwrite any existing value.
  setenv("HOME", mHome.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", mConfig.path().c_str(), 1);
  std::filesystem::current_path(mStart.path());
}

void WorldEditorTest::TearDown() {
  // The window frees its grid, rectangle and background; the rest of the
  // world and any object left goes here.
  Application.DestroyForms();
  // Nulled after DestroyForms, so Frame and Snapshot see no main form.
  FormMain = nullptr;
  WorldClear();
  WorldLineClearAll();
  Obj3DClearAll();
  ResetGlobals();
  SetModuleFolderJX(nullptr);
  std::filesystem::current_path(mOldFolder);
  setenv("HOME", mOldHome.c_str(), 1);
  setenv("XDG_CONFIG_HOME", mOldConfig.c_str(), 1);
  FormTest::TearDown();
}

void WorldEditorTest::StartEditor(const std::string& moduleFolder) {
  // The device module lies beside the test binary, not in the start folder.
  const std::string binaryFolder = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  const std::string folder = moduleFolder.empty() ? binaryFolder : moduleFolder;
  SetModuleFolderJX(folder.c_str());
  CreateQDWorldForms();
  ASSERT_NE(FormMain, nullptr);
  FormMain->Show();
  ProcessEvents();
}

void WorldEditorTest::PutBackgroundPicture() const {
  std::filesystem::copy_file(ExamplesDir + "../bg.jpg", mStart.file("bg.jpg"),
                             std::filesystem::copy_options::overwrite_existing);
}

void WorldEditorTest::OpenThroughMenu(const std::string& path) {
  // The answer is queued before the click, so the dialog the menu opens finds it.
  AnswerFileDialog(path);
  FormMain->Open1->Click();
  ProcessEvents();
}

void WorldEditorTest::SaveAsThroughMenu(const std::string& path) {
  AnswerFileDialog(path);
  FormMain->SaveAs1->Click();
  ProcessEvents();
}

void WorldEditorTest::Tick() {
  TMsg msg;
  msg.message = WM_TICK;
  bool handled = false;
  // The tick message is handed straight to AppMessage, which must mark it handled.
  FormMain->AppMessage(msg, handled);
  EXPECT_TRUE(handled);
}

QImage WorldEditorTest::Frame() const { return FormMain ? FormMain->Panel3D->Frame() : QImage(); }
