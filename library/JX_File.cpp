#include "library/JX_File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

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

AnsiString joined(const AnsiString& folder, const AnsiString& part) {
  if (folder.empty()) return part;
  return folder.back() == '/' ? folder + part : folder + "/" + part;
}

// The folder above folder, a path without links; "" is the current folder.
AnsiString parentOf(const AnsiString& folder) {
  if (folder == "/") return folder;
  if (folder.empty() || folder == ".." || folder.ends_with("/..")) return joined(folder, "..");
  const size_t slash = folder.rfind('/');
  if (slash == AnsiString::npos) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

// The components of path, last first, for a walk that takes them from the back.
std::vector<AnsiString> componentsLastFirst(const AnsiString& path) {
  std::vector<AnsiString> parts;
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == AnsiString::npos ? 0 : slash + 1;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == AnsiString::npos) break;
    end = slash;
  }
  return parts;
}

// In a folder that everyone may write and that has the sticky bit, anyone
// can plant a link, naming a file of whoever saves there: such a link is
// followed only when it belongs to this process's user or to the folder's
// owner, as the kernel's protected_symlinks rule has it whether or not that
// rule is on.
bool mayFollowLink(const struct stat& link, const AnsiString& folder) {
  struct stat st;
  if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
  const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == st.st_uid;
}

// The file a save should replace: symbolic links are followed component by
// component, each relative to its own folder, so a link stays a link and the
// file it names gets the new content, also when that file is not there yet.
// The result's folders hold no links. Empty for a name that names no file: a
// loop of links, a link the rule above does not let this user follow, or a
// name ending in '/'.
AnsiString replacementTarget(const AnsiString& name) {
  const AnsiString path = resolved(name);
  if (path.empty() || path.back() == '/') return {};
  std::vector<AnsiString> rest = componentsLastFirst(path);
  AnsiString folder = path.front() == '/' ? "/" : "";
  int hops = 0;
  while (!rest.empty()) {
    const AnsiString part = std::move(rest.back());
    rest.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      folder = parentOf(folder);
      continue;
    }
    const AnsiString next = joined(folder, part);
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) {
      // A new file, or a name below a missing folder that the create refuses.
      AnsiString written = next;
      while (!rest.empty()) {
        written = joined(written, rest.back());
        rest.pop_back();
      }
      return written;
    }
    if (!S_ISLNK(st.st_mode)) {
      folder = next;
      continue;
    }
    if (++hops > kMaxLinkHops || !mayFollowLink(st, folder)) return {};
    char text[PATH_MAX];
    const ssize_t length = readlink(next.c_str(), text, sizeof text - 1);
    if (length <= 0) return {};
    const AnsiString linkText(text, static_cast<size_t>(length));
    if (linkText.front() == '/') folder = "/";
    for (AnsiString& linked : componentsLastFirst(linkText)) rest.push_back(std::move(linked));
  }
  return folder;
}

// A save replaces a regular file or makes a new one; anything else at the
// name (a folder, a named pipe, a socket, a device) stays as it is.
bool replaceable(const AnsiString& target) {
  struct stat st;
  return lstat(target.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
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

}  // namespace

TFileJX::~TFileJX() { Reset(); }

void TFileJX::closeAll() {
  if (Handle) CloseHandle(Handle);
  Handle = nullptr;
  OpenCount = 0;
  closeTempDescriptor();
  if (!mTempPath.empty() && tempNameLeadsToIt()) unlink(mTempPath.c_str());
  mTempPath.clear();
  mReplacementFinished = false;
}

void TFileJX::closeTempDescriptor() {
  if (mTempFd >= 0) close(mTempFd);
  mTempFd = -1;
}

// Another user may put another file at the temporary file's name in a folder
// shared without the sticky bit: that one is neither renamed nor removed.
bool TFileJX::tempNameLeadsToIt() const {
  struct stat st;
  return lstat(mTempPath.c_str(), &st) == 0 && st.st_dev == mTempDevice && st.st_ino == mTempInode;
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
  // so does a name that is no regular file, which the commit would replace
  // with one: both are refused before anything is written.
  struct stat st;
  const bool newTarget = stat(target.c_str(), &st) != 0;
  if (!replaceable(target) || (!newTarget && access(target.c_str(), W_OK) != 0)) raiseCreateNew(FileName);
  AnsiString temp;
  const int fd = makeTempBeside(target, newTarget, temp, mCreatedMode);
  if (fd < 0) raiseCreateNew(FileName);
  // The writes go through the file the exclusive create made, never through
  // its name again. The handle has a copy of the descriptor, so that closing
  // it early leaves this one for the finish.
  const int writeFd = fstat(fd, &st) == 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  HANDLE h = writeFd < 0 ? INVALID_HANDLE_VALUE : FileHandleOfDescriptorJX(writeFd);
  if (h == INVALID_HANDLE_VALUE) {
    if (writeFd >= 0) close(writeFd);
    close(fd);
    unlink(temp.c_str());
    raiseCreateNew(FileName);
  }
  mTempPath = temp;
  mTempFd = fd;
  mTempDevice = st.st_dev;
  mTempInode = st.st_ino;
  Handle = h;
  OpenCount = 1;
}

void TFileJX::FinishReplacement() {
  if (mTempPath.empty()) raiseCreateNew(FileName);
  if (mReplacementFinished) return;
  const AnsiString temp = mTempPath;
  const AnsiString target = replacementTarget(FileName);
  if (Handle) CloseHandle(Handle);
  Handle = nullptr;
  OpenCount = 0;
  // Flushed, and given its permissions, through its own descriptor, which
  // reaches this file whatever has become of its name since; a name that no
  // longer leads to it leaves nothing to commit.
  const bool ours = tempNameLeadsToIt();
  bool done = ours && fsync(mTempFd) == 0;

  // The new file keeps the permissions of the one it replaces; a new target
  // gets those of any new file, which the temporary file got when it was made
  // (a target gone since the save began leaves it to its owner).
  struct stat st;
  if (done) {
    const mode_t mode = stat(target.c_str(), &st) == 0 ? st.st_mode & kPermissionBits : mode_t{mCreatedMode};
    done = fchmod(mTempFd, mode) == 0;
  }
  closeTempDescriptor();
  if (!done) {
    if (ours) unlink(temp.c_str());
    mTempPath.clear();
    raiseCreateNew(FileName);
  }
  mReplacementFinished = true;
}

void TFileJX::CommitReplacement() {
  FinishReplacement();
  // Checked again just before the rename: what took either name since the
  // replacement began is left alone.
  const bool ours = tempNameLeadsToIt();
  const AnsiString temp = mTempPath;
  mTempPath.clear();
  mReplacementFinished = false;
  if (!ours) raiseCreateNew(FileName);
  const AnsiString target = replacementTarget(FileName);
  if (target.empty() || !replaceable(target) || std::rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    raiseCreateNew(FileName);
  }
}
