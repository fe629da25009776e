#include "library/JX_File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/rtl/SysUtils.h"

namespace {

constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0666;       // narrowed by the umask, as for any new file
constexpr mode_t kPrivateMode = 0600;       // the temporary file's while it is written
constexpr int kTempNameAttempts = 100;      // names taken already before one is given up
constexpr int kTempNameLetters = 6;
constexpr int kMaxLinkHops = 40;            // as many links as the system follows in one name
constexpr char kTempNameAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

[[noreturn]] void raiseCreateNew(const AnsiString& name) {
  RaiseException("TFileJX.CreateNew. FileName=" + name);
}

AnsiString resolved(const AnsiString& name) {
  char path[PATH_MAX];
  if (!ResolvePathJX(name.c_str(), path, sizeof path)) return name;
  return path;
}

AnsiString folderOf(const AnsiString& path) {
  const size_t slash = path.rfind('/');
  if (slash == AnsiString::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

AnsiString baseNameOf(const AnsiString& path) {
  const size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// The file a save should replace: a symbolic link is followed, so the link
// stays and the file it names gets the new content, also when that file is
// not there yet (realpath fails for such a link, which is then read link by
// link, each relative to its own folder). Empty for a loop of links, which
// names no file.
AnsiString replacementTarget(const AnsiString& name) {
  AnsiString path = resolved(name);
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) return real;
    char link[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
    if (length < 0) return path;  // no link: a new file, or a name the create refuses
    const AnsiString next(link, static_cast<size_t>(length));
    path = next.front() == '/' ? next : folderOf(path) + "/" + next;
  }
  return {};
}

// Six letters for a temporary file's name, from a generator seeded once.
AnsiString randomLetters() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kTempNameAlphabet - 2);
  AnsiString letters;
  for (int i = 0; i < kTempNameLetters; ++i) letters += kTempNameAlphabet[pick(generator)];
  return letters;
}

// A new empty file beside target, hidden by a leading dot, and its descriptor;
// -1 on failure. Kept to its owner while it is written. When there is no
// target whose permissions the new file is to take, it is made as any new file
// is, so that createdMode learns the permission bits a new file gets here
// (0666 narrowed by the umask, or what the folder's default ACL gives)
// without the process-wide umask being changed to read it: for the moment
// before its own bits are set, it is then no more open than the saved file
// will be. Otherwise it is made for its owner alone from the start.
int makeTempBeside(const AnsiString& target, bool newTarget, AnsiString& path, unsigned& createdMode) {
  const AnsiString stem = folderOf(target) + "/." + baseNameOf(target) + ".";
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const AnsiString candidate = stem + randomLetters();
    const int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                        newTarget ? kNewFileMode : kPrivateMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || fchmod(fd, kPrivateMode) != 0) {
      close(fd);
      unlink(candidate.c_str());
      return -1;
    }
    createdMode = st.st_mode & kPermissionBits;
    path = candidate;
    return fd;
  }
  return -1;
}

bool flushFile(HANDLE handle, const AnsiString& path) {
  if (handle) return FlushFileBuffers(handle) != 0;
  HANDLE reopened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (reopened == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(reopened) != 0;
  CloseHandle(reopened);
  return flushed;
}

}  // namespace

TFileJX::~TFileJX() { Reset(); }

void TFileJX::closeAll() {
  if (Handle) CloseHandle(Handle);
  Handle = nullptr;
  OpenCount = 0;
  closeTempDescriptor();
  if (!mTempPath.empty()) unlink(mTempPath.c_str());
  mTempPath.clear();
  mReplacementFinished = false;
}

void TFileJX::closeTempDescriptor() {
  if (mTempFd >= 0) close(mTempFd);
  mTempFd = -1;
}

void TFileJX::Reset() {
  closeAll();
  FileName.clear();
}

void TFileJX::Init(const AnsiString& name) {
  Reset();
  FileName = name;
}

// Read access only: nothing writes through an open, and asking for more would
// make read-only files unreadable.
void TFileJX::Open() {
  if (OpenCount == 0) {
    HANDLE h = CreateFileA(FileName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) RaiseException("TFileJX.Open. FileName=" + FileName);
    Handle = h;
  }
  ++OpenCount;
}

void TFileJX::CreateNew() {
  closeAll();
  HANDLE h = CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) raiseCreateNew(FileName);
  Handle = h;
  OpenCount = 1;
}

void TFileJX::Close() {
  --OpenCount;
  if (OpenCount > 0) return;
  if (Handle) CloseHandle(Handle);
  Handle = nullptr;
  OpenCount = 0;
}

uint32_t TFileJX::GetSize() {
  Open();
  const DWORD size = GetFileSize(Handle, nullptr);
  if (size == INVALID_FILE_SIZE) RaiseException("TFileJX.GetSize. FileName=" + FileName);
  Close();
  return size;
}

uint32_t TFileJX::SetPointer(int32_t distance, uint32_t method) {
  const DWORD position = SetFilePointer(Handle, distance, nullptr, method);
  if (position == INVALID_SET_FILE_POINTER)
    RaiseException("TFileJX.SetPointer. FileName=" + FileName);
  return position;
}

uint32_t TFileJX::GetPointer() { return SetPointer(0, FILE_CURRENT); }

void TFileJX::Read(void* buffer, uint32_t n) {
  DWORD got = 0;
  if (!ReadFile(Handle, buffer, n, &got, nullptr) || got != n)
    RaiseException("TFileJX.Read. FileName=" + FileName + " kolbyte=" + UIntToStr(n) +
                   " GetLastError=" + UIntToStr(GetLastError()));
}

void TFileJX::Write(const void* buffer, uint32_t n) {
  if (n == 0) return;
  DWORD put = 0;
  if (!WriteFile(Handle, buffer, n, &put, nullptr) || put != n)
    RaiseException("TFileJX.Write. FileName=" + FileName + " kolbyte=" + UIntToStr(n));
}

void TFileJX::CreateReplacement() {
  closeAll();

  const AnsiString target = replacementTarget(FileName);
  if (target.empty()) raiseCreateNew(FileName);
  // A file the user may not write stays as it is, as it would for CreateNew;
  // so does a folder of that name, which the commit could not replace: both
  // are refused before anything is written.
  struct stat st;
  const bool newTarget = stat(target.c_str(), &st) != 0;
  if (!newTarget && (S_ISDIR(st.st_mode) || access(target.c_str(), W_OK) != 0)) raiseCreateNew(FileName);
  AnsiString temp;
  const int fd = makeTempBeside(target, newTarget, temp, mCreatedMode);
  if (fd < 0) raiseCreateNew(FileName);
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    close(fd);
    unlink(temp.c_str());
    raiseCreateNew(FileName);
  }
  mTempPath = temp;
  mTempFd = fd;
  Handle = h;
  OpenCount = 1;
}

void TFileJX::FinishReplacement() {
  if (mTempPath.empty()) raiseCreateNew(FileName);
  if (mReplacementFinished) return;
  const AnsiString temp = mTempPath;
  const AnsiString target = replacementTarget(FileName);
  bool done = flushFile(Handle, temp);
  if (Handle) CloseHandle(Handle);
  Handle = nullptr;
  OpenCount = 0;

  // The new file keeps the permissions of the one it replaces; a new target
  // gets those of any new file, which the temporary file got when it was made
  // (a target gone since the save began leaves it to its owner).
  // Set through the file's own descriptor, which reaches this file whatever
  // has become of its name since.
  struct stat st;
  if (done) {
    const mode_t mode = stat(target.c_str(), &st) == 0 ? st.st_mode & kPermissionBits : mode_t{mCreatedMode};
    done = fchmod(mTempFd, mode) == 0;
  }
  closeTempDescriptor();
  if (!done) {
    unlink(temp.c_str());
    mTempPath.clear();
    raiseCreateNew(FileName);
  }
  mReplacementFinished = true;
}

void TFileJX::CommitReplacement() {
  FinishReplacement();
  const AnsiString temp = mTempPath;
  mTempPath.clear();
  mReplacementFinished = false;
  if (std::rename(temp.c_str(), replacementTarget(FileName).c_str()) != 0) {
    unlink(temp.c_str());
    raiseCreateNew(FileName);
  }
}
