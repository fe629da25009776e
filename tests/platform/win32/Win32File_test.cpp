/*
 * Tests the Win32 file calls emulated on POSIX. Names may use backslashes and any letter case, and
 * they are matched part by part against existing folders. Failures report an errno value through
 * GetLastError. Each test gets a fresh temporary tree with mixed-case names. The tests cover
 * resolving names, opening and creating files, dispositions, reads and writes, moving the file
 * position, and taking over descriptors. They also check that pipes, sockets, devices and invalid
 * handles are refused with a defined error and leave the file system as it was.
 */
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"
#include "tests/support/NamedPipe.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

namespace {

// Share mode 0, no security attributes and no template file, so tests differ only in name, access
// and disposition.
HANDLE openFile(const std::string& name, DWORD access, DWORD disposition) {
  return CreateFileA(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads at most 64 bytes in one call and trims to the count actually read. That is enough for the
// fixture's few-byte files.
std::string readAll(HANDLE h) {
  std::string bytes(64, '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
  bytes.resize(got);
  return bytes;
}

// A tree of folders as they come from Windows, in mixed letter case.
class Win32FileTest : public testing::Test {
protected:
  // The folder names differ in case from the names the tests use, so every lookup must fold case
  // to succeed.
  void SetUp() override {
    dir.write("Data/Edit.map", "map");
    dir.write("CFG/CD/QDWall.txt", "wall");
    dir.write("exact/x.txt", "x");
  }
  std::string root() const { return dir.path(); }
  TempDir dir;
};

TEST_F(Win32FileTest, ResolvesBackslashesAndLetterCase) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {root() + "\\DATA\\edit.map", root() + "/Data/Edit.map"},
      {root() + "/cfg/cd/qdwall.TXT", root() + "/CFG/CD/QDWall.txt"},
      {root() + "\\CFG\\cd\\", root() + "/CFG/CD/"},
      {root() + "/exact/x.txt", root() + "/exact/x.txt"},
      // A new last component is kept as written inside the matched folders.
      {root() + "\\data\\New.MAP", root() + "/Data/New.MAP"},
      // Below a missing folder nothing can match: the rest stays as written.
      {root() + "\\Missing\\DATA\\edit.map", root() + "/Missing/DATA/edit.map"},
  };
  // Matched folders take their stored case, and a trailing backslash stays as a trailing '/'. A
  // new last name, or anything below a missing folder, keeps the case it was written in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[4096];
    // On success ResolvePathJX returns the buffer it was given.
    ASSERT_EQ(ResolvePathJX(c.name.c_str(), out, sizeof out), out);
    EXPECT_EQ(std::string(out), c.expected);
  }
}

TEST_F(Win32FileTest, ResolvesRelativeNamesAgainstTheCurrentFolder) {
  const std::filesystem::path before = std::filesystem::current_path();
  // Changes the process's current folder. It is put back before any ASSERT can return early, so a
  // failure cannot leave later tests in the wrong folder.
  std::filesystem::current_path(root());
  char out[256];
  const char* result = ResolvePathJX("data\\EDIT.map", out, sizeof out);
  std::filesystem::current_path(before);
  ASSERT_EQ(result, out);
  // A relative name resolves against the current folder but stays relative.
  EXPECT_STREQ(out, "Data/Edit.map");
}

TEST_F(Win32FileTest, ResolveRefusesATooSmallBuffer) {
  char out[8] = "keep";
  SetLastError(0);
  // The resolved path is longer than 8 bytes, so the call returns nullptr and sets ENAMETOOLONG.
  EXPECT_EQ(ResolvePathJX((root() + "\\DATA\\edit.map").c_str(), out, sizeof out), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENAMETOOLONG));
}

TEST_F(Win32FileTest, OpensAndCreatesThroughWindowsNames) {
  HANDLE h = openFile(root() + "\\DATA\\EDIT.MAP", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(readAll(h), "map");
  EXPECT_TRUE(CloseHandle(h));

  // "data" is matched to the existing Data folder, and only the new file name keeps the case given
  // here.
  h = openFile(root() + "\\data\\Out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &put, nullptr));
  EXPECT_EQ(put, 3u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(readFileBytes(root() + "/Data/Out.bin"), "abc");
}

// Each failed open returns INVALID_HANDLE_VALUE and leaves the matching errno value as the last
// error. A disposition of 99 is not a known one, so it gives EINVAL.
TEST_F(Win32FileTest, FailedOpensReportErrno) {
  struct Case {
    const char* what;
    std::string name;
    DWORD disposition;
    int error;
  } cases[] = {
      {"missing file", root() + "/Data/none.map", OPEN_EXISTING, ENOENT},
      {"missing folder", root() + "\\nowhere\\a.map", CREATE_ALWAYS, ENOENT},
      {"a folder", root() + "\\DATA", OPEN_EXISTING, EISDIR},
      {"existing file for CREATE_NEW", root() + "\\data\\edit.map", CREATE_NEW, EEXIST},
      {"unknown disposition", root() + "/Data/Edit.map", 99, EINVAL},
      {"empty name", "", OPEN_EXISTING, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(openFile(c.name, GENERIC_READ, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
  // The failed CREATE_NEW left the existing file's contents alone.
  EXPECT_EQ(readFileBytes(root() + "/Data/Edit.map"), "map");
}

// A named pipe or a device is no file: opening a pipe would wait for its
// other end for ever. Each is refused at once, whatever the access asked for,
// and the pipe stays a pipe.
TEST_F(Win32FileTest, ANameThatIsNoRegularFileIsRefusedAtOnce) {
  NamedPipe pipe(dir.file("pipe.txt"));
  ASSERT_TRUE(pipe.made());
  // Writing only, the pipe cannot be opened at all while nothing reads it
  // (ENXIO); while the other end is open it opens and is refused (EINVAL).
  const std::vector<DWORD> eitherError{ENXIO, EINVAL};
  const std::vector<DWORD> notAFile{EINVAL};
  struct Case {
    const char* what;
    std::string name;
    DWORD access;
    DWORD disposition;
    // A reference is enough here, because both vectors outlive the loop.
    const std::vector<DWORD>& errors;
  } cases[] = {
      {"a pipe to read", root() + "\\PIPE.txt", GENERIC_READ, OPEN_EXISTING, notAFile},
      {"a pipe to write", root() + "/pipe.txt", GENERIC_WRITE, OPEN_EXISTING, eitherError},
      {"a pipe to create", root() + "/pipe.txt", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, notAFile},
      {"a device", "/dev/null", GENERIC_READ, OPEN_EXISTING, notAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    HANDLE h = openFile(c.name, c.access, c.disposition);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Contains allows the write case to end with either of its two errors.
    EXPECT_THAT(c.errors, testing::Contains(GetLastError()));
  }
  // lstat shows that CREATE_ALWAYS did not replace the pipe with a regular file.
  struct stat st {};
  ASSERT_EQ(lstat(pipe.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Opening a device can do something of its own (and a pipe's open lets a
// writer waiting at its other end go on): a name that is no regular file (a
// pipe, a socket, a device) is refused from what it is, before any open, for
// every access and disposition.
TEST_F(Win32FileTest, ANameThatIsNoRegularFileIsNotEvenOpened) {
  struct Open {
    const char* what;
    DWORD access;
    DWORD disposition;
  } const opens[] = {
      {"to read", GENERIC_READ, OPEN_EXISTING},
      {"to read and write", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
      {"to create", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS},
      {"to open or create", GENERIC_WRITE, OPEN_ALWAYS},
  };
  for (SpecialFileKind kind : kSpecialFileKinds) {
    SCOPED_TRACE(NameOf(kind));
    const std::string name = dir.file(NameOf(kind) + ".txt");
    // Only a device node may fail to be made. GTEST_SKIP then ends the whole test, so any kinds
    // after it go unchecked.
    if (!MakeSpecialFile(kind, name)) {
      ASSERT_EQ(kind, SpecialFileKind::Device);
      GTEST_SKIP() << "a device node cannot be made here (it needs root)";
    }
    // Comparing identities before and after shows the name was neither replaced nor changed by any
    // disposition.
    const FileIdentity before = IdentityOf(name);
    OpenWatch watch(name);
    ASSERT_TRUE(watch.watching());
    for (const Open& o : opens) {
      SCOPED_TRACE(o.what);
      SetLastError(0);
      HANDLE h = openFile(name, o.access, o.disposition);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
      // Opened() staying false shows the refusal came from inspecting the name, not from opening
      // it.
      EXPECT_FALSE(watch.Opened());
    }
    EXPECT_EQ(IdentityOf(name), before);
  }
}

// A descriptor the caller opened becomes a handle that reads, writes and
// closes it; one that is no open regular file stays the caller's.
TEST_F(Win32FileTest, AHandleTakesOverADescriptorOfARegularFile) {
  const int fd = open((root() + "/exact/x.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The handle takes ownership of fd, which is why the test never closes fd itself.
  HANDLE h = FileHandleOfDescriptorJX(fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAll(h), "x");
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(h, "yz", 2, &put, nullptr));
  EXPECT_TRUE(CloseHandle(h));
  // F_GETFD returning -1 shows the descriptor was closed along with the handle.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed with the handle
  // readAll left the position after "x", so "yz" is appended and the file reads "xyz".
  EXPECT_EQ(readFileBytes(root() + "/exact/x.txt"), "xyz");

  NamedPipe pipe(dir.file("pipe.txt"));
  ASSERT_TRUE(pipe.made());
  // The pipe is opened with O_NONBLOCK so that this open does not wait for a writer.
  const struct {
    const char* what;
    int fd;
    int error;
  } refused[] = {
      {"a folder", open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), EISDIR},
      {"a pipe", open(pipe.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), EINVAL},
      {"no descriptor", -1, EBADF},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(FileHandleOfDescriptorJX(c.fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    // A refused descriptor stays open, so closing it here succeeds with 0.
    if (c.fd >= 0) {
      EXPECT_EQ(close(c.fd), 0);  // still open: the caller's to close
    }
  }
}

TEST_F(Win32FileTest, CreatesOneFolderThroughWindowsNames) {
  // Inside a folder matched without regard to case, the new one is named as written.
  EXPECT_TRUE(CreateDirectoryA((root() + "\\cfg\\New").c_str(), nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(root() + "/CFG/New"));

  // An existing folder in another case gives EEXIST, which shows the name is case-folded before
  // the folder is made.
  struct Case {
    const char* what;
    std::string name;
    int error;
  } cases[] = {
      {"an existing folder, in another case", root() + "\\data", EEXIST},
      {"below a missing folder", root() + "\\Missing\\DATA", ENOENT},
      {"empty name", "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(c.name.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
  // Only the last folder is made: no missing parents are created on failure.
  EXPECT_FALSE(std::filesystem::exists(root() + "/Missing"));
  EXPECT_EQ(readFileBytes(root() + "/Data/Edit.map"), "map");
}

// OPEN_ALWAYS keeps the 3 existing bytes or creates a missing file, while CREATE_ALWAYS truncates
// an existing file to 0 bytes.
TEST_F(Win32FileTest, DispositionsKeepOrTruncate) {
  const std::string name = root() + "/Data/Edit.map";
  HANDLE h = openFile(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  CloseHandle(h);

  h = openFile(root() + "/Data/fresh.map", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(std::filesystem::exists(root() + "/Data/fresh.map"));

  h = openFile(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);
}

TEST_F(Win32FileTest, ReadsWritesAndMovesThePosition) {
  HANDLE h = openFile(root() + "/rw.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_TRUE(FlushFileBuffers(h));
  // Starting high at 7 shows that GetFileSize overwrites it with 0.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);

  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
  // -3 from the end of 10 bytes gives position 7, so the next 3-byte read is "789".
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  char three[3];
  ASSERT_TRUE(ReadFile(h, three, 3, &n, nullptr));
  EXPECT_EQ(std::string(three, n), "789");
  // Moving to 2 from the beginning, then +1 from the current position, gives 3.
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), 3u);
  LONG highPart = 0;
  EXPECT_EQ(SetFilePointer(h, 4, &highPart, FILE_BEGIN), 4u);
  EXPECT_EQ(highPart, 0);

  SetLastError(0);
  // A negative absolute position, and move method 3, both fail with EINVAL. The position stays at
  // 4, as checked below.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);  // untouched by the failures
  EXPECT_TRUE(CloseHandle(h));
}

// A short read is a success that reports what it got; the last error is cleared
// so that a caller's message does not show a stale code.
TEST_F(Win32FileTest, ReadAtTheEndReportsTheBytesItGot) {
  HANDLE h = openFile(root() + "/exact/x.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[4] = {};
  // Starting n at 99, and the last error at 1234, shows that both are overwritten by the read.
  DWORD n = 99;
  SetLastError(1234);
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(GetLastError(), 0u);
  // A second read at the end of the file succeeds and reports 0 bytes.
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
}

TEST_F(Win32FileTest, AccessIsWhatWasAskedFor) {
  HANDLE h = openFile(root() + "/exact/x.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 99;
  // The handle was opened only for reading, so the write fails with EBADF and reports 0 bytes
  // written.
  EXPECT_FALSE(WriteFile(h, "y", 1, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
  CloseHandle(h);

  h = openFile(root() + "/exact/x.txt", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char c;
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
  CloseHandle(h);
  // The refused write left the file unchanged.
  EXPECT_EQ(readFileBytes(root() + "/exact/x.txt"), "x");
}

TEST_F(Win32FileTest, HandlesThatAreNotOpenFilesFail) {
  HANDLE closed = openFile(root() + "/exact/x.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(closed, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(closed));
  int notAFile = 0;
  // The cases are null, INVALID_HANDLE_VALUE, a handle already closed, and a pointer to an int
  // that was never a handle. All must fail with EBADF instead of being used.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, closed,
                   static_cast<HANDLE>(&notAFile)}) {
    SCOPED_TRACE(h);
    char c = 0;
    DWORD n = 5;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_FALSE(WriteFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_FALSE(FlushFileBuffers(h));
    // Closing an already closed or never valid handle fails, and the last error is still EBADF.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
  }
}

TEST(Win32LastError, KeepsWhatWasSet) {
  // The last error keeps any value it is given, not just errno values, and 0 clears it.
  SetLastError(42);
  EXPECT_EQ(GetLastError(), 42u);
  SetLastError(0);
  EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace
