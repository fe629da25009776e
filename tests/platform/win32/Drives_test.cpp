/*
 * Tests how Windows drive names map onto host folders. Each case gets its own empty HOME and
 * XDG_CONFIG_HOME, so by default every letter maps to the home folder. StoreDrives writes a
 * settings file under the config folder whose "letter"=value lines name another folder for a
 * drive. MapDrivePathJX and ResolvePathJX turn drive names into host paths, and DriveFormJX turns
 * a host path back into a drive name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/win32/Drives.h"
#include "platform/win32/Win32.h"
#include "tests/support/TempDir.h"

namespace {

// A home folder and a settings folder of the test's own for each case.
class DrivesTest : public testing::Test {
protected:
  // Records whether HOME existed at all, so TearDown can unset it again instead of leaving it set
  // to an empty value.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home) mOldHome = home;
    mHadHome = home != nullptr;
    // The 1 overwrites the caller's value, so the mapping sees only this test's folders.
    setenv("HOME", mHome.path().c_str(), 1);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config) mOldConfig = config;
    setenv("XDG_CONFIG_HOME", mConfig.path().c_str(), 1);
  }
  void TearDown() override {
    if (mHadHome) setenv("HOME", mOldHome.c_str(), 1);
    else unsetenv("HOME");
    setenv("XDG_CONFIG_HOME", mOldConfig.c_str(), 1);
  }
  // Drive settings are read from wum/Drives.reg inside XDG_CONFIG_HOME, which SetUp points at
  // mConfig.
  void StoreDrives(const std::string& lines) { mConfig.write("wum/Drives.reg", lines); }
  std::string Home() const { return mHome.path(); }

  TempDir mHome;
  TempDir mConfig;
  // A folder outside home, used as the target of a drive the settings name.
  TempDir mOther;

private:
  std::string mOldHome, mOldConfig;
  bool mHadHome = false;
};

TEST_F(DrivesTest, EveryDriveIsTheHomeFolderByDefault) {
  EXPECT_EQ(DriveFolderJX('c'), Home());
  EXPECT_EQ(DriveFolderJX('Z'), Home());
  // '1' is no drive letter, so it names no folder and gives an empty string.
  EXPECT_EQ(DriveFolderJX('1'), "");
  // Only a one-letter drive at the start of the name is replaced, and the rest keeps its
  // separators. For example, "c:\tex\a b.bmp" becomes home + "\tex\a b.bmp". A relative "d:rel\x"
  // gets a '/' between the folder and the rest. "cc:", "1:", a bare "c" and a colon inside a path
  // stay as written.
  struct Case {
    std::string name, expected;
  } const cases[] = {
      {"c:", Home()},
      {"C:\\Sarvens", Home() + "\\Sarvens"},
      {"c:\\tex\\a b.bmp", Home() + "\\tex\\a b.bmp"},
      {"c:/units/a.txt", Home() + "/units/a.txt"},
      {"d:rel\\x", Home() + "/rel\\x"},
      // Not drive names: stay as written.
      {"/tmp/c:\\x", "/tmp/c:\\x"},
      {"cc:\\x", "cc:\\x"},
      {"1:\\x", "1:\\x"},
      {"c", "c"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapDrivePathJX(c.name), c.expected);
  }
}

TEST_F(DrivesTest, ADriveTakesTheFolderTheSettingsName) {
  // Three settings: C names mOther with a trailing '/', e names "/", and D holds a dword instead
  // of a string.
  StoreDrives("\"C\"=\"" + mOther.path() + "/\"\n\"e\"=\"/\"\n\"D\"=dword:00000001\n");
  EXPECT_EQ(DriveFolderJX('c'), mOther.path());  // the trailing '/' is dropped
  EXPECT_EQ(DriveFolderJX('C'), mOther.path());
  EXPECT_EQ(MapDrivePathJX("C:\\Sarvens\\DATA"), mOther.path() + "\\Sarvens\\DATA");
  // The trailing '/' of "/" is dropped, leaving an empty folder, so "e:\etc" maps to "\etc".
  EXPECT_EQ(MapDrivePathJX("e:\\etc"), "\\etc");
  // A value of another type names no folder.
  EXPECT_EQ(DriveFolderJX('d'), Home());
}

TEST_F(DrivesTest, FilesOpenThroughDriveNamesInAnyLetterCase) {
  mHome.write("Sarvens/CFG/CD/QDWall.txt", "wall");
  char out[4096];
  // The lower-case name still finds Sarvens/CFG/CD/QDWall.txt: the drive maps to home, backslashes
  // become '/', and each part is matched without regard to case.
  ASSERT_EQ(ResolvePathJX("c:\\sarvens\\cfg\\cd\\qdwall.txt", out, sizeof out), out);
  EXPECT_EQ(std::string(out), Home() + "/Sarvens/CFG/CD/QDWall.txt");
  HANDLE h = CreateFileA("C:\\SARVENS\\CFG\\CD\\QDWALL.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char bytes[8] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, bytes, sizeof bytes, &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), "wall");
  CloseHandle(h);
}

TEST_F(DrivesTest, PathsInsideADriveFolderAreWrittenAsThatDrive) {
  StoreDrives("\"D\"=\"" + mOther.path() + "\"\n");
  struct Case {
    std::string path, drive, expected;
  } const cases[] = {
      {Home() + "/units/Tree/Pine.TXT", "c:", "c:\\units\\Tree\\Pine.TXT"},
      {Home() + "/units/a.txt", "C:\\units", "C:\\units\\a.txt"},
      {Home(), "c:", "c:"},
      {mOther.path() + "/x/y.txt", "d:\\x", "d:\\x\\y.txt"},
      // Outside the drive's folder, or a folder whose name only begins alike.
      {mOther.path() + "/x/y.txt", "c:", mOther.path() + "/x/y.txt"},
      {Home() + "2/a.txt", "c:", Home() + "2/a.txt"},
      // No drive to write it as.
      {Home() + "/a.txt", "/srv/units", Home() + "/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + c.drive);
    EXPECT_EQ(DriveFormJX(c.path, c.drive), c.expected);
  }
}

TEST_F(DrivesTest, WithoutAHomeFolderANameStaysAsWritten) {
  // TearDown puts HOME back, because the fixture recorded the earlier value.
  unsetenv("HOME");
  EXPECT_EQ(DriveFolderJX('c'), "");
  EXPECT_EQ(MapDrivePathJX("c:\\a"), "c:\\a");
  EXPECT_EQ(DriveFormJX("/a/b", "c:"), "/a/b");
}

}  // namespace
