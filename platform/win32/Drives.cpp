/*
 * Maps Windows-style names that begin with a drive letter to folders of this machine, and back.
 * Each letter's folder is the text value of that letter under the drives key, falling back to
 * $HOME, with trailing separators removed. MapDrivePathJX swaps the folder in for the letter;
 * DriveFormJX swaps the letter back in for the folder.
 */
#include "platform/win32/Drives.h"

#include <cstdlib>
#include <vector>

#include "platform/registry/Registry.h"

namespace {

constexpr char kDrivesKey[] = "Software\\wum\\Drives";

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasDrive(const std::string& name) { return name.size() >= 2 && isLetter(name[0]) && name[1] == ':'; }

// The text value of letter under the drives key; empty when there is none.
std::string storedFolder(char letter) {
  HKEY key = nullptr;
  // A key that cannot be opened yields an empty result, so DriveFolderJX falls back to $HOME.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kDrivesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  const char name[2] = {upper(letter), '\0'};
  DWORD type = REG_NONE;
  DWORD size = 0;
  std::string folder;
  // The first query asks only for the type and size; only a non-empty REG_SZ value is read.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size > 0) {
    std::vector<BYTE> data(size);
    // The size includes any stored terminator, so trailing NULs are stripped afterwards.
    if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
      folder.assign(reinterpret_cast<const char*>(data.data()), size);
    while (!folder.empty() && folder.back() == '\0') folder.pop_back();
  }
  RegCloseKey(key);
  return folder;
}

// At least one character stays, so "/" remains "/" while "/srv/c//" becomes "/srv/c".
std::string withoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && isSeparator(folder.back())) folder.pop_back();
  return folder;
}

}  // namespace

std::string DriveFolderJX(char letter) {
  if (!isLetter(letter)) return {};
  std::string folder = storedFolder(letter);
  if (folder.empty()) {
    const char* home = std::getenv("HOME");
    if (home) folder = home;
  }
  return withoutTrailingSeparators(folder);
}

std::string MapDrivePathJX(const std::string& name) {
  if (!hasDrive(name)) return name;
  const std::string folder = DriveFolderJX(name[0]);
  if (folder.empty()) return name;
  const std::string rest = name.substr(2);
  if (rest.empty()) return folder;
  // A root folder takes the rest alone: "c:\a" with folder "/" gives "\a", not "/\a".
  if (isSeparator(rest.front())) return folder == "/" ? rest : folder + rest;
  return folder + "/" + rest;
}

std::string DriveFormJX(const std::string& path, const std::string& drivePath) {
  if (!hasDrive(drivePath)) return path;
  const std::string folder = DriveFolderJX(drivePath[0]);
  if (folder.empty()) return path;
  const bool isRoot = folder == "/";
  if (path.compare(0, folder.size(), folder) != 0) return path;
  // For the root folder nothing is cut, so "/x/y" becomes "c:\x\y".
  const std::string rest = path.substr(isRoot ? 0 : folder.size());
  if (!rest.empty() && !isSeparator(rest.front())) return path;  // "/home/me2" is not inside "/home/me"
  // Keeps drivePath's own letter case, e.g. "c:".
  std::string result = drivePath.substr(0, 2);
  for (char c : rest) result += isSeparator(c) ? '\\' : c;
  return result;
}
