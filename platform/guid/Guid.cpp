/*
 * Produces random version-4 GUIDs and prints them in braced form. CoCreateGuid draws 16 bytes from
 * getrandom and copies them field by field into the record. StringFromGUID2 then writes the record
 * one field at a time through putHex.
 */
#include "platform/guid/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kGuidBytes = 16;
constexpr int32_t kBracedUnits = 39;  // 38 characters and the zero
constexpr uint16_t kVersionMask = 0x0FFF;
constexpr uint16_t kVersion4 = 0x4000;
constexpr uint8_t kVariantMask = 0x3F;
constexpr uint8_t kVariantRfc4122 = 0x80;
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// getrandom may return fewer bytes than asked or fail with EINTR, so the loop continues until all
// count bytes have arrived.
bool fillRandom(uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = getrandom(bytes + done, count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

char16_t* putHex(char16_t* out, uint32_t value, int digits) {
  // Writes digits high nibble first: value 0x2A with 4 digits gives 002A.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out++ = kHexDigits[(value >> shift) & 0xF];
  return out;
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  uint8_t bytes[kGuidBytes];
  if (!fillRandom(bytes, sizeof bytes)) return E_FAIL;
  GUID g;
  std::memcpy(&g.Data1, bytes, 4);
  std::memcpy(&g.Data2, bytes + 4, 2);
  std::memcpy(&g.Data3, bytes + 6, 2);
  std::memcpy(g.Data4, bytes + 8, 8);
  // Forces the top nibble of Data3 to 4, so 0xABCD becomes 0x4BCD. The next line forces the top
  // two bits of Data4[0] to 10, so 0xFF becomes 0xBF.
  g.Data3 = static_cast<uint16_t>((g.Data3 & kVersionMask) | kVersion4);
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & kVariantMask) | kVariantRfc4122);
  *guid = g;
  return S_OK;
}

int32_t StringFromGUID2(const GUID& guid, char16_t* buffer, int32_t maxUnits) {
  // The check runs before any write, so a short buffer stays untouched.
  if (!buffer || maxUnits < kBracedUnits) return 0;
  char16_t* out = buffer;
  *out++ = u'{';
  out = putHex(out, guid.Data1, 8);
  *out++ = u'-';
  out = putHex(out, guid.Data2, 4);
  *out++ = u'-';
  out = putHex(out, guid.Data3, 4);
  *out++ = u'-';
  for (int i = 0; i < 2; ++i) out = putHex(out, guid.Data4[i], 2);
  *out++ = u'-';
  for (int i = 2; i < 8; ++i) out = putHex(out, guid.Data4[i], 2);
  *out++ = u'}';
  *out = 0;
  return kBracedUnits;
}
