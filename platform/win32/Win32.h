#pragma once
// Our stand-in for the few kernel32 services the programs call: files over POSIX,
// the process heap, run-time modules, the last error code, and the window handle
// that the Direct3D device presents into. Names, arguments and results are those
// the callers expect of the Windows calls; only the behaviour listed here exists.
#include <cstddef>
#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using HRESULT = int32_t;
using HANDLE = void*;
using HMODULE = void*;
using FARPROC = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};

// ---- Files -----------------------------------------------------------------
// A '\' in a name is a folder separator, and a leading drive letter ("c:")
// stands for a folder of this machine (platform/win32/Drives.h). When the exact path does not exist,
// each component is looked up case-insensitively (data folders come from
// Windows). GetLastError() then returns the errno of the failing call.
// CreateFileA opens regular files only, at once: a folder fails with EISDIR,
// a named pipe, a socket or a device with EINVAL, refused before any open (a
// pipe put at the name just then is refused on its opened descriptor instead,
// or, opened only for writing while no one reads it, fails with ENXIO),
// without waiting for a pipe's other end.
HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                   DWORD disposition, DWORD flags, HANDLE templ);
// A handle for a descriptor of a regular file that the caller opened itself,
// which the handle then owns (CloseHandle closes it). INVALID_HANDLE_VALUE,
// with the descriptor left to the caller, for one that is not open (EBADF) or
// no regular file (EISDIR, EINVAL).
HANDLE FileHandleOfDescriptorJX(int fd);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
DWORD GetFileSize(HANDLE file, DWORD* high);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
BOOL CloseHandle(HANDLE handle);
BOOL FlushFileBuffers(HANDLE file);
// Makes one folder (not its parents), readable and writable as the umask
// allows. FALSE when it cannot be made, an existing folder included
// (GetLastError() then returns EEXIST).
BOOL CreateDirectoryA(const char* name, void* security);
DWORD GetLastError();
void SetLastError(DWORD code);

// The POSIX path a stored name stands for: '\' becomes '/', and when the exact
// path does not exist the longest existing prefix is matched component by
// component without regard to letter case. The rest stays as written.
const char* ResolvePathJX(const char* name, char* out, size_t outSize);

// ---- Process heap ----------------------------------------------------------
HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
void* HeapReAlloc(HANDLE heap, DWORD flags, void* block, size_t bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);
constexpr DWORD HEAP_ZERO_MEMORY = 0x8;

// ---- Run-time modules ------------------------------------------------------
// LoadLibraryA("d3d8.dll") opens "d3d8.so" from the module folder: the folder
// of the running program unless SetModuleFolderJX named another.
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
void SetModuleFolderJX(const char* folder);  // nullptr: back to the program's folder

// ---- Windows ----------------------------------------------------------------
// What a device needs of the window it draws into: its client size and a way to
// show a finished frame. The form glue implements it for its panels.
class WindowJX {
public:
  virtual void GetClientSize(int32_t& width, int32_t& height) = 0;
  // pixels: height rows of width 32-bit A8R8G8B8 values, pitch bytes apart.
  virtual void PresentPixels(const uint32_t* pixels, int32_t width, int32_t height,
                             int32_t pitch) = 0;

protected:
  ~WindowJX() = default;
};
using HWND = WindowJX*;
