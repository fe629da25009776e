#pragma once
// Our stand-in for ole32's GUID calls: random version-4 GUIDs.
#include <cstdint>

#include "platform/win32/Win32.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// 16 random bytes from getrandom with the version-4 and variant bits set; S_OK,
// E_INVALIDARG for a null guid, or E_FAIL when the system gives no random bytes
// (*guid is then unchanged).
HRESULT CoCreateGuid(GUID* guid);

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal, the
// record's fields in order, Data4 byte by byte) and a zero into buffer; returns the
// number of units written including the zero (39), or 0 when buffer is null or
// maxUnits is too small (the buffer is then untouched).
int32_t StringFromGUID2(const GUID& guid, char16_t* buffer, int32_t maxUnits);
