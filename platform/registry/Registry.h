#pragma once
// Our stand-in for the advapi32 registry calls: a per-user typed settings store.
// A key "Software\<a>\<b>" under HKEY_CURRENT_USER is the file
// $XDG_CONFIG_HOME/<a>/<b>.reg (default ~/.config/<a>/<b>.reg); the file holds
// the key's values, one per line, with their types. A write replaces the file
// atomically (temporary file, then rename). The text format is described in the
// header comment of every file written.
//
// A key exists when its file does (a folder alone is no key). A leading
// "Software\" is matched without regard to case, the other components are used as
// written; empty components are skipped, and "." or ".." or a '/' in a component
// gives ERROR_INVALID_PARAMETER. Value names match without regard to the case of
// A-Z. Only HKEY_CURRENT_USER is a root. GUI thread only.
#include <cstdint>

#include "platform/win32/Win32.h"

using HKEY = void*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;

constexpr REGSAM KEY_QUERY_VALUE = 0x1;
constexpr REGSAM KEY_SET_VALUE = 0x2;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// ERROR_FILE_NOT_FOUND when the key's file does not exist.

LSTATUS RegOpenKeyExA(HKEY root, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// Creates the missing folders and an empty key file; *disposition (when given)
// tells whether the key was new.
LSTATUS RegCreateKeyExA(HKEY root, const char* subKey, DWORD reserved, char* keyClass,
                        DWORD options, REGSAM access, void* security, HKEY* result,
                        DWORD* disposition);
// data may be nullptr to ask for the size. A value longer than *dataSize gives
// ERROR_MORE_DATA with *dataSize set to the length needed; a missing value
// ERROR_FILE_NOT_FOUND; a key opened without KEY_QUERY_VALUE ERROR_ACCESS_DENIED.
// A null valueName is the unnamed value. REG_SZ data includes its zero.
LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                         BYTE* data, DWORD* dataSize);
// Replaces or appends the value and rewrites the file atomically; on failure the
// file is unchanged. A key opened without KEY_SET_VALUE gives ERROR_ACCESS_DENIED.
LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type,
                       const BYTE* data, DWORD dataSize);
LSTATUS RegCloseKey(HKEY key);
