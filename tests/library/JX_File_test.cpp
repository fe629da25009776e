#include "library/JX_File.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "tests/support/NamedPipe.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

namespace {

// How often this process has set its umask since the count was last cleared.
int UmaskCalls = 0;

}  // namespace

// This binary's umask: the system's own, counted, so that a test can see
// whether the code under test sets the process-wide mask.
extern "C" mode_t umask(mode_t mask) noexcept {
  ++UmaskCalls;
  static const auto systemUmask = reinterpret_cast<mode_t (*)(mode_t)>(dlsym(RTLD_NEXT, "umask"));
  return systemUmask(mask);
}

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFromStart = 0;
constexpr uint32_t kFromCurrent = 1;
constexpr uint32_t kFromEnd = 2;

template <typename F>
std::string messageOf(F&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

mode_t permissionsOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Every file of folder, so a test can see that no temporary file stayed.
std::string listing(const std::string& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder))
    names += entry.path().filename().string() + ";";
  return names;
}

// The hidden files below folder, as temporary files are named.
std::string temporaryFiles(const std::string& folder) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().front() == '.') names += entry.path().string() + ";";
  return names;
}

// The only hidden file of folder, as a replacement names its temporary file; "" when there is none.
std::string temporaryFileIn(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().front() == '.') return entry.path().string();
  return "";
}

// The file positions of every descriptor of this process that is open on the
// file at path. Descriptors that share one opening share one position.
std::vector<long> positionsOfDescriptorsOn(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return {};
  std::vector<long> positions;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (stat(entry.path().c_str(), &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);)
      if (line.rfind("pos:", 0) == 0) positions.push_back(std::stol(line.substr(4)));
  }
  return positions;
}

class TFileJXTest : public testing::Test {
protected:
  std::string make(const std::string& name, const std::string& bytes) {
    return dir.write(name, bytes);
  }
  TempDir dir;
  TFileJX file;
};

// ---- Opening, nesting, closing -------------------------------------------------

TEST_F(TFileJXTest, NestedOpensCloseOnTheLastClose) {
  file.Init(make("a.bin", "abc"));
  file.Open();
  HANDLE first = file.Handle;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  file.Open();
  EXPECT_EQ(file.Handle, first);
  EXPECT_EQ(file.OpenCount, 2);
  file.Close();
  EXPECT_EQ(file.Handle, first);
  EXPECT_EQ(file.OpenCount, 1);
  file.Close();
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);
  file.Close();  // an extra close is harmless
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);
}

TEST_F(TFileJXTest, CloseOnANeverOpenedObjectDoesNothing) {
  file.Init(dir.file("never.bin"));
  file.Close();
  EXPECT_EQ(file.OpenCount, 0);
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_FALSE(fs::exists(dir.file("never.bin")));
}

TEST_F(TFileJXTest, InitAndResetCloseAndForget) {
  file.Init(make("a.bin", "abc"));
  file.Open();
  file.Open();
  file.Init(dir.file("b.bin"));
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);
  EXPECT_EQ(file.FileName, dir.file("b.bin"));
  file.Reset();
  EXPECT_EQ(file.FileName, "");
}

TEST_F(TFileJXTest, OpenOfAMissingFileRaisesAndStaysClosed) {
  const std::string name = dir.file("missing.bin");
  file.Init(name);
  EXPECT_EQ(messageOf([&] { file.Open(); }), "TFileJX.Open. FileName=" + name);
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);
  EXPECT_EQ(file.FileName, name);
}

// A named pipe would keep an open waiting for its other end: it is refused
// at once with the open's message, like any name that is no regular file,
// and so is a create over it.
TEST_F(TFileJXTest, OpenOfANamedPipeOrADeviceRaisesAtOnce) {
  NamedPipe pipe(dir.file("unit.txt"));
  ASSERT_TRUE(pipe.made());
  for (const std::string& name : {pipe.path(), std::string("/dev/zero")}) {
    SCOPED_TRACE(name);
    file.Init(name);
    EXPECT_EQ(messageOf([&] { file.Open(); }), "TFileJX.Open. FileName=" + name);
    EXPECT_EQ(file.Handle, nullptr);
    EXPECT_EQ(file.OpenCount, 0);
    EXPECT_EQ(messageOf([&] { file.GetSize(); }), "TFileJX.Open. FileName=" + name);
  }
  file.Init(pipe.path());
  EXPECT_EQ(messageOf([&] { file.CreateNew(); }), "TFileJX.CreateNew. FileName=" + pipe.path());
  EXPECT_EQ(file.Handle, nullptr);
}

TEST_F(TFileJXTest, OpensWindowsNamesWithoutRegardToCase) {
  make("Data/Edit.map", "map");
  file.Init(dir.path() + "\\DATA\\edit.MAP");
  file.Open();
  char bytes[3];
  file.Read(bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), "map");
}

// Reading needs no write access: read-only unit, world and configuration files
// must open.
TEST_F(TFileJXTest, OpenReadsAReadOnlyFile) {
  const std::string name = make("ro.txt", "read me");
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  file.Init(name);
  file.Open();
  char bytes[7];
  file.Read(bytes, 7);
  EXPECT_EQ(std::string(bytes, 7), "read me");
}

TEST_F(TFileJXTest, OpenDoesNotAskForWriteAccess) {
  const std::string name = make("a.bin", "abc");
  file.Init(name);
  file.Open();
  EXPECT_EQ(messageOf([&] { file.Write("xyz", 3); }),
            "TFileJX.Write. FileName=" + name + " kolbyte=3");
  EXPECT_EQ(readFileBytes(name), "abc");
}

// ---- Reading, writing, size and position ---------------------------------------

TEST_F(TFileJXTest, ReadFailuresNameTheCountAndTheErrorCode) {
  const std::string name = make("short.bin", "12345");
  struct Case {
    const char* what;
    bool open;
    uint32_t skip;
    uint32_t n;
    int error;
  } cases[] = {
      {"past the end", true, 0, 6, 0},
      {"at the end", true, 5, 1, 0},
      {"closed", false, 0, 2, EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file.Init(name);
    if (c.open) {
      file.Open();
      file.SetPointer(static_cast<int32_t>(c.skip), kFromStart);
    }
    char bytes[8];
    EXPECT_EQ(messageOf([&] { file.Read(bytes, c.n); }),
              "TFileJX.Read. FileName=" + name + " kolbyte=" + UIntToStr(c.n) +
                  " GetLastError=" + UIntToStr(static_cast<uint32_t>(c.error)));
    EXPECT_EQ(file.OpenCount, c.open ? 1 : 0);  // the object stays usable
  }
}

TEST_F(TFileJXTest, WriteOfNothingSucceedsEvenWhenClosed) {
  const std::string name = make("a.bin", "abc");
  file.Init(name);
  file.Write("xyz", 0);
  EXPECT_EQ(messageOf([&] { file.Write("xyz", 3); }),
            "TFileJX.Write. FileName=" + name + " kolbyte=3");
  EXPECT_EQ(readFileBytes(name), "abc");
}

TEST_F(TFileJXTest, CreateNewTruncatesWritesAndMoves) {
  const std::string name = make("out.bin", "old content");
  file.Init(name);
  file.Open();
  file.Open();
  file.CreateNew();
  EXPECT_EQ(file.OpenCount, 1);
  EXPECT_EQ(file.GetSize(), 0u);
  file.Write("0123456789", 10);
  EXPECT_EQ(file.GetPointer(), 10u);
  EXPECT_EQ(file.GetSize(), 10u);
  EXPECT_EQ(file.OpenCount, 1);  // GetSize leaves the count as it found it
  EXPECT_EQ(file.SetPointer(-4, kFromEnd), 6u);
  EXPECT_EQ(file.SetPointer(1, kFromCurrent), 7u);
  char bytes[3];
  file.Read(bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), "789");
  file.Close();
  EXPECT_EQ(readFileBytes(name), "0123456789");
}

TEST_F(TFileJXTest, CreateNewFailureLeavesItClosed) {
  const std::string name = dir.path() + "/nowhere/out.bin";
  file.Init(name);
  EXPECT_EQ(messageOf([&] { file.CreateNew(); }), "TFileJX.CreateNew. FileName=" + name);
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);
}

TEST_F(TFileJXTest, GetSizeOpensWhenClosed) {
  file.Init(make("a.bin", "abcd"));
  EXPECT_EQ(file.GetSize(), 4u);
  EXPECT_EQ(file.OpenCount, 0);
  EXPECT_EQ(file.Handle, nullptr);

  const std::string missing = dir.file("missing.bin");
  file.Init(missing);
  EXPECT_EQ(messageOf([&] { file.GetSize(); }), "TFileJX.Open. FileName=" + missing);
}

// 0xFFFFFFFF is the failure value of a 32-bit size; a sparse file shows it
// without filling the disk. The failed call keeps its open until Reset.
TEST_F(TFileJXTest, GetSizeOfTheFailureValueRaises) {
  const std::string name = make("huge.bin", "");
  ASSERT_EQ(truncate(name.c_str(), 0xFFFFFFFFll), 0);
  file.Init(name);
  EXPECT_EQ(messageOf([&] { file.GetSize(); }), "TFileJX.GetSize. FileName=" + name);
  EXPECT_EQ(file.OpenCount, 1);
  file.Reset();
  EXPECT_EQ(file.Handle, nullptr);
}

TEST_F(TFileJXTest, PointerMovesFailWithTheirMessage) {
  const std::string name = make("a.bin", "abc");
  file.Init(name);
  const std::string expected = "TFileJX.SetPointer. FileName=" + name;
  EXPECT_EQ(messageOf([&] { file.SetPointer(0, kFromStart); }), expected);  // closed
  EXPECT_EQ(messageOf([&] { file.GetPointer(); }), expected);
  file.Open();
  EXPECT_EQ(messageOf([&] { file.SetPointer(-1, kFromStart); }), expected);
  EXPECT_EQ(file.GetPointer(), 0u);
}

// ---- Replacing a file -------------------------------------------------------------

TEST_F(TFileJXTest, ReplacementTakesEffectOnlyAtTheCommit) {
  const std::string name = make("unit.txt", "old");
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  file.Init(name);
  file.CreateReplacement();
  EXPECT_EQ(file.OpenCount, 1);
  file.Write("new content", 11);
  EXPECT_EQ(readFileBytes(name), "old");
  file.CommitReplacement();
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);
  EXPECT_EQ(readFileBytes(name), "new content");
  EXPECT_EQ(permissionsOf(name), 0640u);
  EXPECT_EQ(listing(dir.path()), "unit.txt;");
}

// Finished, the temporary file is complete, closed and has the target's
// permissions; the target changes only at the commit, which renames it.
TEST_F(TFileJXTest, AFinishedReplacementIsCompleteButTakesEffectAtTheCommit) {
  const std::string name = make("edit.map", "old");
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  file.Init(name);
  file.CreateReplacement();
  file.Write("new content", 11);
  file.FinishReplacement();
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);
  EXPECT_EQ(readFileBytes(name), "old");
  std::string temp;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename() != "edit.map") temp = entry.path().string();
  ASSERT_NE(temp, "") << listing(dir.path());
  EXPECT_EQ(readFileBytes(temp), "new content");
  EXPECT_EQ(permissionsOf(temp), 0640u);
  file.FinishReplacement();  // a second finish has nothing left to do
  file.CommitReplacement();
  EXPECT_EQ(readFileBytes(name), "new content");
  EXPECT_EQ(listing(dir.path()), "edit.map;");
}

// A replacement closed early is flushed through its temporary file's name:
// with that file gone the finish fails, and nothing is left to commit.
TEST_F(TFileJXTest, AFailedFinishLeavesTheTargetAndNothingToCommit) {
  const std::string name = make("edit.opt", "old");
  file.Init(name);
  file.CreateReplacement();
  file.Write("new", 3);
  file.Close();
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename() != "edit.opt") fs::remove(entry.path());
  EXPECT_EQ(messageOf([&] { file.FinishReplacement(); }), "TFileJX.CreateNew. FileName=" + name);
  EXPECT_EQ(messageOf([&] { file.CommitReplacement(); }), "TFileJX.CreateNew. FileName=" + name);
  EXPECT_EQ(readFileBytes(name), "old");
  EXPECT_EQ(listing(dir.path()), "edit.opt;");
}

// A new file gets the permissions any new file gets under the umask, also
// one that leaves the owner no write; the replacement learns them without
// setting the process-wide umask, which other threads' files depend on.
TEST_F(TFileJXTest, ReplacementOfANewFileGetsTheUsualPermissions) {
  const struct {
    mode_t mask;
    mode_t expected;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0222, 0444}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.mask);
    const std::string name = dir.file("fresh" + std::to_string(c.mask) + ".txt");
    const mode_t mask = umask(c.mask);
    UmaskCalls = 0;
    file.Init(name);
    file.CreateReplacement();
    file.Write("x", 1);
    file.CommitReplacement();
    EXPECT_EQ(UmaskCalls, 0);
    umask(mask);
    EXPECT_EQ(readFileBytes(name), "x");
    EXPECT_EQ(permissionsOf(name), c.expected);
  }
}

TEST_F(TFileJXTest, ReplacementWithoutCommitLeavesNoTrace) {
  const std::string name = make("unit.txt", "old");
  file.Init(name);
  file.CreateReplacement();
  file.Write("half", 4);
  file.Reset();
  EXPECT_EQ(listing(dir.path()), "unit.txt;");
  {
    TFileJX scoped;
    scoped.Init(name);
    scoped.CreateReplacement();
    scoped.Write("half", 4);
  }
  EXPECT_EQ(listing(dir.path()), "unit.txt;");
  EXPECT_EQ(readFileBytes(name), "old");
}

// A folder where the file should go is refused at once, not at the commit
// (when other files of the same save may already be in place).
TEST_F(TFileJXTest, ReplacementOfAFolderIsRefusedBeforeAnyWrite) {
  fs::create_directories(dir.file("edit.opt"));
  file.Init(dir.file("edit.opt"));
  EXPECT_EQ(messageOf([&] { file.CreateReplacement(); }), "TFileJX.CreateNew. FileName=" + dir.file("edit.opt"));
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(listing(dir.path()), "edit.opt;");
  EXPECT_TRUE(fs::is_directory(dir.file("edit.opt")));
}

TEST_F(TFileJXTest, ReplacementFindsTheFileWithoutRegardToCase) {
  make("Units/Tower.txt", "old");
  file.Init(dir.path() + "\\UNITS\\tower.TXT");
  file.CreateReplacement();
  file.Write("new", 3);
  file.CommitReplacement();
  EXPECT_EQ(readFileBytes(dir.file("Units/Tower.txt")), "new");
  EXPECT_EQ(listing(dir.file("Units")), "Tower.txt;");
}

// A save through a symbolic link writes the file the link names and leaves
// the link a link, also when that file is not there yet (a dangling link);
// the link's text may be relative to its own folder, and lead through other
// links.
TEST_F(TFileJXTest, ReplacementWritesWhereASymbolicLinkPoints) {
  const struct {
    const char* what;
    std::string oldContent;  // empty: the file is not there
    std::vector<std::pair<std::string, std::string>> links;  // name, the text it holds
    std::string saved;  // through the first link
    std::string written;
  } cases[] = {
      {"a live link", "old", {{"live/link.txt", dir.file("live/real.txt")}}, "live/link.txt", "live/real.txt"},
      {"a dangling link", "", {{"dangling/link.txt", dir.file("dangling/real.txt")}}, "dangling/link.txt",
       "dangling/real.txt"},
      {"a dangling relative link", "", {{"relative/in/link.txt", "../real.txt"}}, "relative/in/link.txt",
       "relative/real.txt"},
      {"a chain of links", "", {{"chain/first.txt", "second.txt"}, {"chain/second.txt", "sub/real.txt"}},
       "chain/first.txt", "chain/sub/real.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(fs::path(dir.file(c.written)).parent_path());
    if (!c.oldContent.empty()) make(c.written, c.oldContent);
    for (const auto& [name, text] : c.links) {
      fs::create_directories(fs::path(dir.file(name)).parent_path());
      fs::create_symlink(text, dir.file(name));
    }
    file.Init(dir.file(c.saved));
    file.CreateReplacement();
    file.Write("new", 3);
    file.CommitReplacement();
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir.file(link.first))) << link.first;
    EXPECT_EQ(readFileBytes(dir.file(c.written)), "new");
    EXPECT_FALSE(fs::is_symlink(dir.file(c.written)));
    EXPECT_EQ(temporaryFiles(dir.path()), "");
  }
}

// A loop of links names no file: the save is refused, and the links stay.
TEST_F(TFileJXTest, ReplacementThroughALoopOfLinksIsRefused) {
  fs::create_symlink("b.txt", dir.file("a.txt"));
  fs::create_symlink("a.txt", dir.file("b.txt"));
  file.Init(dir.file("a.txt"));
  EXPECT_EQ(messageOf([&] { file.CreateReplacement(); }), "TFileJX.CreateNew. FileName=" + dir.file("a.txt"));
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_TRUE(fs::is_symlink(dir.file("a.txt")));
  EXPECT_TRUE(fs::is_symlink(dir.file("b.txt")));
  EXPECT_EQ(temporaryFiles(dir.path()), "");
}

TEST_F(TFileJXTest, ReplacementFailuresRaiseTheCreateNewMessage) {
  const std::string missing = dir.path() + "/nowhere/out.bin";
  file.Init(missing);
  EXPECT_EQ(messageOf([&] { file.CreateReplacement(); }),
            "TFileJX.CreateNew. FileName=" + missing);
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);

  file.Init(dir.file("never.bin"));
  EXPECT_EQ(messageOf([&] { file.CommitReplacement(); }),
            "TFileJX.CreateNew. FileName=" + dir.file("never.bin"));
  EXPECT_FALSE(fs::exists(dir.file("never.bin")));
}

// A folder put in the target's place after the replacement began makes the
// rename fail at the commit.
TEST_F(TFileJXTest, FailedCommitLeavesTheTargetAndNoTemporaryFile) {
  const std::string name = dir.file("target");
  file.Init(name);
  file.CreateReplacement();
  file.Write("new", 3);
  make("target/inside.txt", "keep");
  EXPECT_EQ(messageOf([&] { file.CommitReplacement(); }), "TFileJX.CreateNew. FileName=" + name);
  EXPECT_EQ(file.Handle, nullptr);
  EXPECT_EQ(file.OpenCount, 0);
  EXPECT_EQ(listing(dir.path()), "target;");
  EXPECT_EQ(readFileBytes(dir.file("target/inside.txt")), "keep");
}

// The temporary file is written through the opening its exclusive create
// made, not through a second open of its name, which another file could have
// taken in between: every descriptor on it shares that opening's position.
TEST_F(TFileJXTest, ReplacementWritesThroughItsExclusiveCreate) {
  const std::string name = make("unit.txt", "old");
  file.Init(name);
  file.CreateReplacement();
  file.Write("new content", 11);
  const std::string temp = temporaryFileIn(dir.path());
  ASSERT_NE(temp, "") << listing(dir.path());
  const std::vector<long> positions = positionsOfDescriptorsOn(temp);
  EXPECT_FALSE(positions.empty());
  EXPECT_EQ(positions, std::vector<long>(positions.size(), 11));
  file.CommitReplacement();
  EXPECT_EQ(readFileBytes(name), "new content");
}

// In a folder shared without the sticky bit another user may put a file of
// their own at the temporary file's name: that file is neither put in the
// target's place nor removed.
TEST_F(TFileJXTest, ATemporaryFileSwappedForAnotherIsNotCommitted) {
  const struct {
    const char* what;
    bool finishedFirst;
  } cases[] = {{"before the finish", false}, {"between the finish and the commit", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = make("unit.txt", "old");
    file.Init(name);
    file.CreateReplacement();
    file.Write("new", 3);
    if (c.finishedFirst) file.FinishReplacement();
    const std::string temp = temporaryFileIn(dir.path());
    ASSERT_NE(temp, "");
    const std::string planted = make("planted", "planted");
    ASSERT_EQ(std::rename(planted.c_str(), temp.c_str()), 0);
    EXPECT_EQ(messageOf([&] { file.CommitReplacement(); }), "TFileJX.CreateNew. FileName=" + name);
    EXPECT_EQ(readFileBytes(name), "old");
    EXPECT_EQ(readFileBytes(temp), "planted");
    file.Reset();
    EXPECT_EQ(readFileBytes(temp), "planted");
    fs::remove(temp);
  }
}

// A save over a named pipe, a socket or a device would put a regular file in
// its place: it is refused from what the name is, before anything is opened
// or written, also through a link, and the name stays what it was.
TEST_F(TFileJXTest, ReplacementOfANameThatIsNoRegularFileIsRefused) {
  for (SpecialFileKind kind : kSpecialFileKinds) {
    SCOPED_TRACE(NameOf(kind));
    const std::string special = dir.file(NameOf(kind) + ".txt");
    if (!MakeSpecialFile(kind, special)) {
      ASSERT_EQ(kind, SpecialFileKind::Device);
      GTEST_SKIP() << "a device node cannot be made here (it needs root)";
    }
    const std::string link = dir.file(NameOf(kind) + "-link.txt");
    fs::create_symlink(special, link);
    const FileIdentity before = IdentityOf(special);
    OpenWatch watch(special);
    ASSERT_TRUE(watch.watching());
    for (const std::string& name : {special, link}) {
      SCOPED_TRACE(name);
      file.Init(name);
      EXPECT_EQ(messageOf([&] { file.CreateReplacement(); }), "TFileJX.CreateNew. FileName=" + name);
      EXPECT_EQ(file.Handle, nullptr);
      EXPECT_EQ(messageOf([&] { file.CommitReplacement(); }), "TFileJX.CreateNew. FileName=" + name);
      EXPECT_EQ(IdentityOf(special), before);
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_FALSE(watch.Opened());
      EXPECT_EQ(temporaryFiles(dir.path()), "");
    }
  }
}

TEST_F(TFileJXTest, ReplacementRefusesAFileTheUserMayNotWrite) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const std::string name = make("ro.txt", "old");
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  file.Init(name);
  EXPECT_EQ(messageOf([&] { file.CreateReplacement(); }), "TFileJX.CreateNew. FileName=" + name);
  EXPECT_EQ(readFileBytes(name), "old");
  EXPECT_EQ(listing(dir.path()), "ro.txt;");
}

// ---- Links in folders that everyone may write ----------------------------------

enum class Owner { Saver, Other };

constexpr uid_t kOtherUser = 65534;  // "nobody"

// A save through links: a link in a sticky folder that everyone may write
// (where anyone may plant one) is followed only when it belongs to the saver
// or to the folder's owner; elsewhere every link is followed. The links lead
// to home/unit.txt.
struct SharedLinkCase {
  const char* name;
  mode_t sharedMode;  // of the folder "shared"
  Owner sharedOwner;
  struct Link {
    const char* path;
    const char* text;  // "@" + a name: that file of the test's folder, by its whole path
    Owner owner;
  };
  std::vector<Link> links;
  const char* saved;  // the name saved to
  bool live;          // home/unit.txt is there before the save
  bool followed;
};

void PrintTo(const SharedLinkCase& c, std::ostream* os) { *os << c.name; }

class SharedFolderLinkTest : public testing::TestWithParam<SharedLinkCase> {
protected:
  uid_t uidOf(Owner owner) const { return owner == Owner::Saver ? geteuid() : kOtherUser; }
  static bool needsAnotherUser(const SharedLinkCase& c) {
    bool other = c.sharedOwner == Owner::Other;
    for (const auto& link : c.links) other = other || link.owner == Owner::Other;
    return other;
  }
  // The folders and links of the case; false when they cannot be given to another user here.
  bool build(const SharedLinkCase& c) {
    for (const char* folder : {"home", "mine", "shared"}) fs::create_directories(dir.file(folder));
    if (c.live) dir.write("home/unit.txt", "old");
    const std::string shared = dir.file("shared");
    if (chmod(shared.c_str(), c.sharedMode) != 0) return false;
    if (c.sharedOwner == Owner::Other && chown(shared.c_str(), kOtherUser, kOtherUser) != 0) return false;
    for (const auto& link : c.links) {
      const std::string text = link.text[0] == '@' ? dir.file(link.text + 1) : std::string(link.text);
      fs::create_symlink(text, dir.file(link.path));
      if (lchown(dir.file(link.path).c_str(), uidOf(link.owner), static_cast<gid_t>(-1)) != 0) return false;
    }
    return true;
  }
  TempDir dir;
  TFileJX file;
};

TEST_P(SharedFolderLinkTest, IsFollowedOnlyWhereItsOwnerMayBeTrusted) {
  const SharedLinkCase& c = GetParam();
  if (needsAnotherUser(c) && geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made by root";
  if (!build(c)) GTEST_SKIP() << "this system cannot give a file to user " << kOtherUser;
  const std::string saved = dir.file(c.saved);
  file.Init(saved);
  if (c.followed) {
    file.CreateReplacement();
    file.Write("new", 3);
    file.CommitReplacement();
    EXPECT_EQ(readFileBytes(dir.file("home/unit.txt")), "new");
  } else {
    EXPECT_EQ(messageOf([&] { file.CreateReplacement(); }), "TFileJX.CreateNew. FileName=" + saved);
    EXPECT_EQ(file.Handle, nullptr);
    EXPECT_EQ(messageOf([&] { file.CommitReplacement(); }), "TFileJX.CreateNew. FileName=" + saved);
    EXPECT_EQ(listing(dir.file("home")), c.live ? "unit.txt;" : "");
    EXPECT_EQ(readFileBytes(dir.file("home/unit.txt")), c.live ? "old" : "");
  }
  for (const auto& link : c.links) {
    struct stat st {};
    ASSERT_EQ(lstat(dir.file(link.path).c_str(), &st), 0) << link.path;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.path;
    EXPECT_EQ(st.st_uid, uidOf(link.owner)) << link.path;
  }
  EXPECT_EQ(temporaryFiles(dir.path()), "");
}

const SharedLinkCase kSharedLinkCases[] = {
    {"AnotherUsersDanglingLinkInAStickySharedFolder", 01777, Owner::Saver,
     {{"shared/link.txt", "@home/unit.txt", Owner::Other}}, "shared/link.txt", false, false},
    {"AnotherUsersLiveLinkInAStickySharedFolder", 01777, Owner::Saver,
     {{"shared/link.txt", "@home/unit.txt", Owner::Other}}, "shared/link.txt", true, false},
    {"AnotherUsersLinkToAFolderInAStickySharedFolder", 01777, Owner::Saver,
     {{"shared/home", "@home", Owner::Other}}, "shared/home/unit.txt", true, false},
    {"OnesOwnLinkLeadingToAnotherUsersLinkInAStickySharedFolder", 01777, Owner::Saver,
     {{"mine/link.txt", "../shared/link.txt", Owner::Saver}, {"shared/link.txt", "@home/unit.txt", Owner::Other}},
     "mine/link.txt", true, false},
    {"OnesOwnDanglingLinkInAStickySharedFolder", 01777, Owner::Saver,
     {{"shared/link.txt", "@home/unit.txt", Owner::Saver}}, "shared/link.txt", false, true},
    {"OnesOwnLiveLinkInAStickySharedFolder", 01777, Owner::Saver,
     {{"shared/link.txt", "@home/unit.txt", Owner::Saver}}, "shared/link.txt", true, true},
    {"OnesOwnRelativeLinkInAStickySharedFolder", 01777, Owner::Saver,
     {{"shared/link.txt", "../home/unit.txt", Owner::Saver}}, "shared/link.txt", false, true},
    {"TheFolderOwnersLinkInItsStickySharedFolder", 01777, Owner::Other,
     {{"shared/link.txt", "@home/unit.txt", Owner::Other}}, "shared/link.txt", true, true},
    {"AnotherUsersLinkInASharedFolderWithoutTheStickyBit", 0777, Owner::Saver,
     {{"shared/link.txt", "@home/unit.txt", Owner::Other}}, "shared/link.txt", false, true},
    {"AnotherUsersLinkInAStickyFolderOthersMayNotWrite", 01755, Owner::Saver,
     {{"shared/link.txt", "@home/unit.txt", Owner::Other}}, "shared/link.txt", true, true},
};

INSTANTIATE_TEST_SUITE_P(TFileJX, SharedFolderLinkTest, testing::ValuesIn(kSharedLinkCases),
                         [](const testing::TestParamInfo<SharedLinkCase>& info) { return info.param.name; });

}  // namespace
