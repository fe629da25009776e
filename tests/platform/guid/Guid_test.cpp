/*
 * Tests CoCreateGuid and StringFromGUID2. Random GUIDs must carry the version-4 and variant bits
 * and be distinct over 200 calls. Formatting writes the braced 38-character form plus a zero into
 * a char16_t buffer, returns the count with the zero, and returns 0 and writes nothing when the
 * buffer is null or too small.
 */
#include "platform/guid/Guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace {

// Narrows each UTF-16 unit to one byte, enough for the hex digits, braces and dashes
// StringFromGUID2 writes.
std::string utf8Of(const char16_t* units) {
  std::string out;
  for (; *units; ++units) out += static_cast<char>(*units);
  return out;
}

TEST(CoCreateGuid, GivesDistinctVersion4Guids) {
  // The eight Data4 bytes are folded into one 64-bit key so a whole GUID compares as a tuple; any
  // duplicate among the 200 would leave the set smaller.
  std::set<std::tuple<uint32_t, uint16_t, uint16_t, uint64_t>> seen;
  for (int i = 0; i < 200; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The top four bits of Data3 hold the version, 4; the top two bits of Data4[0] hold the
    // variant, binary 10, which is 2.
    EXPECT_EQ(g.Data3 >> 12, 4u);
    EXPECT_EQ(g.Data4[0] >> 6, 2u);
    uint64_t tail = 0;
    for (uint8_t b : g.Data4) tail = tail << 8 | b;
    seen.emplace(g.Data1, g.Data2, g.Data3, tail);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(CoCreateGuid, RefusesANullRecord) { EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG); }

TEST(StringFromGUID2, WritesTheBracedFieldsInRecordOrder) {
  const GUID g{0x0123abcd, 0x4e5f, 0x4a0b, {0x8c, 0x0d, 0xe1, 0xf2, 0x03, 0x04, 0xa5, 0xb6}};
  char16_t buffer[40];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // 38 visible units plus the zero make 39, returned even though the buffer has room for 40.
  ASSERT_EQ(StringFromGUID2(g, buffer, 40), 39);
  EXPECT_EQ(utf8Of(buffer), "{0123ABCD-4E5F-4A0B-8C0D-E1F20304A5B6}");
  EXPECT_EQ(buffer[38], u'\0');
  EXPECT_EQ(buffer[39], u'#');  // nothing past the zero
}

TEST(StringFromGUID2, NeedsRoomForThirtyNineUnits) {
  const GUID g{0xffffffff, 0, 0xffff, {0, 0, 0, 0, 0, 0, 0, 1}};
  char16_t exact[39];
  ASSERT_EQ(StringFromGUID2(g, exact, 39), 39);
  EXPECT_EQ(utf8Of(exact), "{FFFFFFFF-0000-FFFF-0000-000000000001}");

  char16_t small[38];
  std::fill(std::begin(small), std::end(small), u'#');
  // One unit short: nothing at all is written, not even a cut-off string, and 0 comes back.
  EXPECT_EQ(StringFromGUID2(g, small, 38), 0);
  for (char16_t c : small) EXPECT_EQ(c, u'#');
  EXPECT_EQ(StringFromGUID2(g, nullptr, 40), 0);
}

}  // namespace
