// Key text taken apart: the fields in order across many keys and groups, the
// first bad field's message, and the room a text asks for.
#include "scene/KeyText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/ModelHelpers.h"

namespace {

// The key text of count keys (durations 10, 20 ...) in groups groups, the
// value of key k in group g being the bytes g, k, k >> 8, 0xAB.
WideString KeyTextFor(int32_t count, int32_t groups) {
  std::vector<int32_t> durations;
  for (int32_t k = 0; k < count; ++k) durations.push_back(10 * (k + 1));
  std::vector<uint8_t> value(4);
  return KeyTextOf(durations, groups, 4, [&](int32_t g, int32_t k) {
    value = {static_cast<uint8_t>(g), static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 0xAB};
    return value.data();
  });
}

// Every field lands where the reader meets it, in tracks short and long, of
// one group and of several, and fields after the last one needed are left.
TEST(KeyTextParse, ReadsEveryFieldInOrder) {
  const struct {
    int32_t count, groups, groupsRead;
  } cases[] = {{1, 1, 1}, {3, 4, 4}, {300, 1, 1}, {2, 5, 3}, {1000, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " keys, " << c.groups << " groups, " << c.groupsRead << " read");
    const TKeyText parsed = KeyTextParse(KeyTextFor(c.count, c.groups), 4, c.groupsRead);
    ASSERT_EQ(parsed.Count, c.count);
    ASSERT_EQ(parsed.Durations.size(), static_cast<size_t>(c.count));
    ASSERT_EQ(parsed.Values.size(), static_cast<size_t>(c.count) * c.groupsRead * 4);
    for (int32_t k = 0; k < c.count; ++k) EXPECT_EQ(parsed.Durations[static_cast<size_t>(k)], 10 * (k + 1));
    for (int32_t g = 0; g < c.groupsRead; ++g)
      for (int32_t k = 0; k < c.count; ++k) {
        const uint8_t* v = &parsed.Values[static_cast<size_t>((g * c.count + k) * 4)];
        ASSERT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t>{static_cast<uint8_t>(g),
                                                                         static_cast<uint8_t>(k),
                                                                         static_cast<uint8_t>(k >> 8), 0xAB}))
            << "group " << g << " key " << k;
      }
  }
}

TEST(KeyTextParse, RaisesTheFirstBadFieldsMessage) {
  const struct {
    const char16_t* text;
    int32_t groups;
    const char* message;
  } cases[] = {
      {u"2,10,,01 02 03 04,05 06 07 08", 1, "(nothing raised)"},  // an empty duration is 0
      {u"2,10,20,01 02 03 04,05 06 07", 1, "TKeyQD.Load"},
      {u"2,10,20,01 02 03 04,05 06 07 08,", 2, "TKeyQD.Load"},  // an empty value field
      {u"2,10,20,01 02 03 04,05 06 07 08", 2, "GetSmeParJX. Str=2,10,20,01 02 03 04,05 06 07 08 np=1 raz=,"},
      {u"3,10,20", 1, "GetSmeParJX. Str=3,10,20 np=1 raz=,"},
      {u",10", 1, "TKeyQD.KeyDelete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToAnsiShown(c.text));
    EXPECT_EQ(MessageOf([&] { KeyTextParse(c.text, 4, c.groups); }), c.message);
  }
}

// A text holds values for the groups it was written with; in a unit of far
// more groups it fails at its end, having asked for room for no more values
// than it holds: room for every group's values of its 1000 keys would be
// terabytes, which no allocation gives.
TEST(KeyTextParse, AShortTextForVeryManyGroupsAsksOnlyForTheRoomItNeeds) {
  const WideString text = KeyTextFor(1000, 1);
  const int32_t groups = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(MessageOf([&] { KeyTextParse(text, 4, groups); }),
            "GetSmeParJX. Str=" + WideToAnsiShown(text) + " np=1 raz=,");
}

}  // namespace
