#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/win32/Win32.h"

namespace {

constexpr DWORD kErrorModuleNotFound = 126;  // ERROR_MOD_NOT_FOUND
constexpr DWORD kErrorProcNotFound = 127;    // ERROR_PROC_NOT_FOUND
constexpr DWORD kErrorInvalidHandle = 6;     // ERROR_INVALID_HANDLE
constexpr size_t kPathMax = 4096;

std::string gModuleFolder;  // empty: the running program's folder

std::string programFolder() {
  char path[kPathMax];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string exe(path, static_cast<size_t>(length));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : exe.substr(0, slash);
}

bool endsWithDll(const std::string& name) {
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0;
}

// "<folder>/<name>" with a ".dll" ending turned into ".so"; a name with a
// folder of its own keeps it.
std::string modulePath(const char* name) {
  std::string file(name);
  if (endsWithDll(file)) file.replace(file.size() - 4, 4, ".so");
  if (file.find('/') != std::string::npos) return file;
  std::string folder = gModuleFolder.empty() ? programFolder() : gModuleFolder;
  if (folder.back() != '/') folder += '/';
  return folder + file;
}

}  // namespace

HMODULE LoadLibraryA(const char* name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(kErrorModuleNotFound);
    return nullptr;
  }
  // RTLD_NODELETE keeps the code mapped after FreeLibrary: objects the module
  // made (textures still held at program end) may be released later.
  void* module = dlopen(modulePath(name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) SetLastError(kErrorModuleNotFound);
  return module;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) SetLastError(kErrorProcNotFound);
  return symbol;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr || dlclose(module) != 0) {
    SetLastError(kErrorInvalidHandle);
    return FALSE;
  }
  return TRUE;
}

void SetModuleFolderJX(const char* folder) { gModuleFolder = folder ? folder : ""; }
