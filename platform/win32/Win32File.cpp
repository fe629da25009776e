#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win32/Win32.h"
#include "platform/win32/Drives.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file
constexpr mode_t kNewFolderMode = 0777;

// An open file. Handles are addresses of these records; the set of live ones lets
// a stale or foreign handle fail cleanly instead of being followed.
struct FileRecord {
  int fd;
};

thread_local DWORD gLastError = 0;

std::unordered_set<FileRecord*>& liveFiles() {
  static std::unordered_set<FileRecord*> files;
  return files;
}

HANDLE recordFor(int fd) {
  auto* record = new FileRecord{fd};
  liveFiles().insert(record);
  return record;
}

FileRecord* fileOf(HANDLE handle) {
  auto* record = static_cast<FileRecord*>(handle);
  if (liveFiles().count(record) == 0) return nullptr;
  return record;
}

BOOL fail(int code) {
  gLastError = static_cast<DWORD>(code);
  return FALSE;
}

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// One character of an 8-bit name in the locale's code set; an undecodable byte
// stands for itself so that such names still compare exactly.
wint_t nextFoldedChar(const char*& p, const char* end, mbstate_t& state) {
  wchar_t wc = 0;
  size_t used = mbrtowc(&wc, p, static_cast<size_t>(end - p), &state);
  if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
    state = mbstate_t{};
    wc = static_cast<wchar_t>(static_cast<unsigned char>(*p)) | 0x40000000;
    used = 1;
  }
  p += used;
  return towlower(static_cast<wint_t>(wc));
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  const char* pa = a.data();
  const char* pb = b.data();
  const char* endA = pa + a.size();
  const char* endB = pb + b.size();
  mbstate_t stateA{};
  mbstate_t stateB{};
  while (pa < endA && pb < endB) {
    if (nextFoldedChar(pa, endA, stateA) != nextFoldedChar(pb, endB, stateB)) return false;
  }
  return pa == endA && pb == endB;
}

// The entry of folder whose name equals component without regard to case; of
// several, the smallest name, so that the choice does not depend on the order
// the folder lists them. Empty when there is none.
std::string findIgnoringCase(const std::string& folder, const std::string& component) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (!sameIgnoringCase(name, component)) continue;
    if (best.empty() || name < best) best = name;
  }
  closedir(dir);
  return best;
}

std::vector<std::string> splitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string resolvePath(const char* name) {
  std::string path = MapDrivePathJX(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || pathExists(path)) return path;

  const bool absolute = path.front() == '/';
  const bool trailingSlash = path.back() == '/';
  std::string result = absolute ? "/" : "";
  bool matching = true;
  for (const std::string& component : splitComponents(path)) {
    std::string next = component;
    if (matching && !pathExists(result + component)) {
      std::string found = findIgnoringCase(result, component);
      if (found.empty())
        matching = false;  // nothing below a missing folder can match
      else
        next = found;
    }
    result += next;
    result += '/';
  }
  if (!trailingSlash && result.size() > 1) result.pop_back();
  return result;
}

int openFlags(DWORD access, DWORD disposition, bool& ok) {
  ok = true;
  int flags = O_CLOEXEC;
  const bool reading = (access & GENERIC_READ) != 0;
  const bool writing = (access & GENERIC_WRITE) != 0;
  flags |= writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    default: ok = false; return flags;
  }
}

// The error of a name that is there but no regular file.
int notAFileError(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : EINVAL; }

// 0 for an open descriptor of a regular file, else the error that refuses it.
int regularFileError(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  return S_ISREG(st.st_mode) ? 0 : notAFileError(st);
}

int seekOrigin(DWORD method) {
  switch (method) {
    case FILE_BEGIN: return SEEK_SET;
    case FILE_CURRENT: return SEEK_CUR;
    case FILE_END: return SEEK_END;
    default: return -1;
  }
}

}  // namespace

const char* ResolvePathJX(const char* name, char* out, size_t outSize) {
  if (!name || !out) {
    fail(EINVAL);
    return nullptr;
  }
  const std::string path = resolvePath(name);
  if (path.size() + 1 > outSize) {
    fail(ENAMETOOLONG);
    return nullptr;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  return out;
}

HANDLE CreateFileA(const char* name, DWORD access, DWORD /*share*/, void* /*security*/,
                   DWORD disposition, DWORD /*flags*/, HANDLE /*templ*/) {
  if (!name || !*name) {
    fail(ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  bool known = false;
  const int flags = openFlags(access, disposition, known);
  if (!known) {
    fail(EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = resolvePath(name);
  // Only a regular file is a file: reading a folder would fail later and less
  // clearly, and a pipe or a device is no data that stays. Such a name is
  // refused before it is opened, since opening a device can do something of
  // its own.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(notAFileError(st));
    return INVALID_HANDLE_VALUE;
  }
  // Without O_NONBLOCK the open of a named pipe that took the name since
  // would wait for its other end, for ever if none comes. What was opened is
  // looked at again through the descriptor itself, so no other file can take
  // its name in between.
  const int fd = open(path.c_str(), flags | O_NONBLOCK, kNewFileMode);
  if (fd < 0) {
    fail(errno);
    return INVALID_HANDLE_VALUE;
  }
  if (const int code = regularFileError(fd)) {
    close(fd);
    fail(code);
    return INVALID_HANDLE_VALUE;
  }
  // Reads and writes of the file wait as they always have.
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int code = errno;
    close(fd);
    fail(code);
    return INVALID_HANDLE_VALUE;
  }
  return recordFor(fd);
}

HANDLE FileHandleOfDescriptorJX(int fd) {
  if (const int code = fd < 0 ? EBADF : regularFileError(fd)) {
    fail(code);
    return INVALID_HANDLE_VALUE;
  }
  gLastError = 0;
  return recordFor(fd);
}

// Successful transfers clear the last error, so that a short read reports 0
// rather than a code left over from an unrelated call.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* /*overlapped*/) {
  if (read) *read = 0;
  FileRecord* record = fileOf(file);
  if (!record) return fail(EBADF);
  auto* bytes = static_cast<char*>(buffer);
  DWORD done = 0;
  while (done < toRead) {
    const ssize_t got = ::read(record->fd, bytes + done, toRead - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (read) *read = done;
      return fail(errno);
    }
    if (got == 0) break;  // end of file
    done += static_cast<DWORD>(got);
  }
  if (read) *read = done;
  gLastError = 0;
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
               void* /*overlapped*/) {
  if (written) *written = 0;
  FileRecord* record = fileOf(file);
  if (!record) return fail(EBADF);
  const auto* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < toWrite) {
    const ssize_t put = ::write(record->fd, bytes + done, toWrite - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      if (written) *written = done;
      return fail(errno);
    }
    done += static_cast<DWORD>(put);
  }
  if (written) *written = done;
  gLastError = 0;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
  FileRecord* record = fileOf(file);
  struct stat st;
  if (!record) {
    fail(EBADF);
    return INVALID_FILE_SIZE;
  }
  if (fstat(record->fd, &st) != 0) {
    fail(errno);
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  gLastError = 0;
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) {
  FileRecord* record = fileOf(file);
  const int origin = seekOrigin(method);
  if (!record || origin < 0) {
    fail(record ? EINVAL : EBADF);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t offset = distance;
  if (high)
    offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                  static_cast<uint32_t>(distance));
  const off_t position = lseek(record->fd, static_cast<off_t>(offset), origin);
  if (position < 0) {
    fail(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (high) *high = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  gLastError = 0;
  return static_cast<DWORD>(position);
}

BOOL CloseHandle(HANDLE handle) {
  FileRecord* record = fileOf(handle);
  if (!record) return fail(EBADF);
  liveFiles().erase(record);
  const int result = close(record->fd);
  const int code = errno;
  delete record;
  return result == 0 ? TRUE : fail(code);
}

BOOL CreateDirectoryA(const char* name, void* /*security*/) {
  if (!name || !*name) return fail(ENOENT);
  if (mkdir(resolvePath(name).c_str(), kNewFolderMode) != 0) return fail(errno);
  gLastError = 0;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  FileRecord* record = fileOf(file);
  if (!record) return fail(EBADF);
  if (fsync(record->fd) != 0) return fail(errno);
  return TRUE;
}

DWORD GetLastError() { return gLastError; }

void SetLastError(DWORD code) { gLastError = code; }
