// Key tracks and key groups: the key search, colour interpolation, key and group
// editing across tracks, key text and the "KeyGroup" block.
#include "unitmodel/QDKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "library/JX_Buf.h"
#include "platform/rtl/SysUtils.h"
#include "tests/unitmodel/ModelTestSupport.h"

namespace {

// The track's key text (count, durations, then each group's values as bytes) narrowed to a plain
// string, so expectations can be written as ordinary literals.
std::string Text(const TKeyQD& track) { return WideToAnsi(track.SaveToStr()); }

// The names of all groups in KeyGroups order, for comparing with an expected list in one check.
std::vector<std::string> GroupNames() {
  std::vector<std::string> names;
  for (const auto& group : KeyGroups) names.push_back(WideToAnsi(group->Name));
  return names;
}

// The group list, the track list, KeyTime and KeyGroupCurrent are globals, so each test starts
// from the reset group list and leaves them as it found them for the next test.
class KeyTest : public testing::Test {
protected:
  void SetUp() override { KeyGroupReset(); }
  // The tracks are destroyed first, which takes them off the global list, before the groups are
  // reset and KeyTime goes back to 0.
  void TearDown() override {
    tracks.clear();
    KeyGroupReset();
    KeyTime = 0;
  }

  // A track of 4-byte values blended with KeyColorInterpolate, owned by the fixture until
  // teardown. Each track sits behind its own unique_ptr, so the returned reference stays good when
  // the vector grows. A given text is loaded over the new track's single key.
  TKeyQD& NewTrack(const char16_t* text = nullptr) {
    tracks.push_back(std::make_unique<TKeyQD>(4, KeyColorInterpolate));
    if (text) tracks.back()->Load(text);
    return *tracks.back();
  }
  // A new track has one key; inserting at column KeyCount appends a copy of the last key, so
  // {1000, 500} grows from one key to two, and then the durations are set directly. The values
  // stay the copied zeros.
  TKeyQD& TrackWithDurations(const std::vector<int32_t>& durations) {
    TKeyQD& track = NewTrack();
    while (track.KeyCount < static_cast<int32_t>(durations.size())) track.KeyInsert(track.KeyCount);
    track.Durations = durations;
    return track;
  }
  // Groups named A and B.
  void TwoGroups() {
    KeyGroups[0]->Name = u"A";
    KeyGroupInsert(1)->Name = u"B";
  }

  // Destroying an element here unlinks that track from the global list, as the first test checks.
  std::vector<std::unique_ptr<TKeyQD>> tracks;
};

// ---- Tracks and the global list ---------------------------------------------------

TEST_F(KeyTest, NewTrackHasOneZeroKeyPerGroupAndJoinsTheList) {
  TKeyQD& first = NewTrack();
  EXPECT_EQ(1, first.KeyCount);
  EXPECT_EQ(0, first.CurrentKey);
  EXPECT_EQ(4, first.ValueSize);
  // One key of duration 0, and one row of four zero bytes for the single group.
  EXPECT_EQ("1,0,00 00 00 00", Text(first));
  TwoGroups();
  TKeyQD& second = NewTrack();
  // With two groups a new track holds one value per key per group, hence two values.
  EXPECT_EQ("1,0,00 00 00 00,00 00 00 00", Text(second));
  TKeyQD& third = NewTrack();
  EXPECT_EQ(&first, KeyFirst);
  EXPECT_EQ(&third, KeyLast);

  KeyCopied = &second;
  // Destroying the middle track clears KeyCopied, which named it, and links its neighbours
  // directly.
  tracks.erase(tracks.begin() + 1);  // the middle one
  EXPECT_EQ(nullptr, KeyCopied);
  EXPECT_EQ(&third, first.Next);
  EXPECT_EQ(&first, third.Prev);
  tracks.clear();
  EXPECT_EQ(nullptr, KeyFirst);
  EXPECT_EQ(nullptr, KeyLast);
}

// ---- Key search ------------------------------------------------------------------

TEST_F(KeyTest, FindKeyWrapsAroundTheLoop) {
  // Durations {1000, 500} give a period of 1500. At 1200 the time is 200 into key 1, and 200 / 500
  // = 0.4, with next wrapping to key 0. At 2700 and at -300 the time lands on the same point of
  // the loop. 1572865024 is 1048576 periods plus 1024, which is 24 into key 1, giving 0.048. A
  // single key always gives key 0, next 0 and fraction 0.
  struct Case {
    const char* name;
    std::vector<int32_t> durations;
    float time;
    int32_t key, next;
    float fraction;
  };
  const Case cases[] = {
      {"inside the second key", {1000, 500}, 1200, 1, 0, 0.4f},
      {"the period's end is the next loop's start", {1000, 500}, 1500, 0, 1, 0.0f},
      {"second loop", {1000, 500}, 2700, 1, 0, 0.4f},
      {"a key's start", {1000, 500}, 1000, 1, 0, 0.0f},
      {"just before a key's end", {1000, 500}, 999, 0, 1, 0.999f},
      {"a zero-length key is passed over", {0, 1000}, 0, 1, 0, 0.0f},
      {"zero-length key at the loop's end", {0, 1000}, 1000, 1, 0, 0.0f},
      {"no key has a length", {0, 0, 0}, 500, 0, 0, 0.0f},
      {"one key", {700}, 300, 0, 0, 0.0f},
      {"one key past its length", {700}, 5000, 0, 0, 0.0f},
      {"a time before 0 counts back from the loop's end", {1000, 500}, -300, 1, 0, 0.4f},
      {"a time far beyond the period", {1000, 500}, 1572865024.0f, 1, 0, 0.048f},
      {"a huge key beside small ones", {1, 2147483647, 1}, 2147483647.0f, 0, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeyQD& track = TrackWithDurations(c.durations);
    // Each output starts at -1, so a FindKey that leaves one unset fails the checks.
    int32_t key = -1, next = -1;
    float fraction = -1;
    track.FindKey(c.time, key, next, fraction);
    EXPECT_EQ(c.key, key);
    EXPECT_EQ(c.next, next);
    EXPECT_FLOAT_EQ(c.fraction, fraction);
  }
}

// Extreme cases: lengths whose sum passes 2^31, zero-length keys, infinities, NaN, times at the
// int32 limits, and 16777217, which as a float rounds to 16777216. Whatever FindKey returns must
// be a real key, its successor and a fraction in 0..1.
TEST_F(KeyTest, FindKeyEndsInRangeForAnyTimeAndDurations) {
  const std::vector<int32_t> durationSets[] = {
      {1, 1}, {1, 2147483647, 1}, {0, 2147483647}, {2147483647, 2147483647, 3}, {3, 0, 0, 5}};
  const float inf = std::numeric_limits<float>::infinity();
  const float times[] = {0,     -1,    1e30f, -1e30f, std::numeric_limits<float>::max(),
                         -inf,  inf,   std::numeric_limits<float>::quiet_NaN(),
                         2147483648.0f, -2147483648.0f, 16777217.0f};
  for (const auto& durations : durationSets) {
    TKeyQD& track = TrackWithDurations(durations);
    // Every key holds the same colour, so a blend between any two keys at any fraction in range
    // must give that colour back.
    track.SetAll(0xFF00FF00u);
    for (float time : times) {
      SCOPED_TRACE(testing::Message() << "keys " << durations.size() << " time " << time);
      int32_t key = -1, next = -1;
      float fraction = -1;
      track.FindKey(time, key, next, fraction);
      ASSERT_GE(key, 0);
      ASSERT_LT(key, track.KeyCount);
      EXPECT_EQ((key + 1) % track.KeyCount, next);
      EXPECT_GE(fraction, 0.0f);
      EXPECT_LE(fraction, 1.0f);
      track.Interpolate(track, key, next, fraction);
      EXPECT_EQ(0xFF00FF00u, track.GetCurrent());
    }
  }
}

TEST_F(KeyTest, NearestKeyTakesTheNextKeyFromHalfWay) {
  const struct {
    int32_t time, expected;
  } cases[] = {{0, 0}, {499, 0}, {500, 1}, {1249, 1}, {1250, 0}, {1500, 0}};
  TKeyQD& track = TrackWithDurations({1000, 500});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(c.expected, track.NearestKey(c.time));
  }
}

TEST_F(KeyTest, KeyStartAndMaxLength) {
  // With no track in the list the longest length is 0.
  EXPECT_EQ(0, KeyMaxLength());
  TKeyQD& a = TrackWithDurations({1000, 500});
  TrackWithDurations({300});
  EXPECT_EQ(0, a.KeyStart(0));
  // KeyStart(n) is the sum of the durations before key n, so KeyStart(KeyCount) is the whole
  // length, 1500. KeyMaxLength takes the longest track.
  EXPECT_EQ(1000, a.KeyStart(1));
  EXPECT_EQ(1500, a.KeyStart(2));
  EXPECT_EQ(1500, KeyMaxLength());
  // Two keys of the longest duration still give a length in range.
  TrackWithDurations({KeyDurationMax, KeyDurationMax});
  EXPECT_EQ(KeyDurationMax, KeyMaxLength());
}

// ---- Evaluation ------------------------------------------------------------------

TEST_F(KeyTest, ColorInterpolationRoundsEachByteToEven) {
  // Values are uint32 written lowest byte first. In the first case the bytes ff, 03 and 01 at half
  // give 127.5 -> 128, 1.5 -> 2 and 0.5 -> 0, that is 0x00000280. 255 down to 0 gives 255 - 128 =
  // 127.
  struct Case {
    const char* name;
    uint32_t a, b;
    float fraction;
    uint32_t expected;
  };
  const Case cases[] = {
      {"0 to 255 gives 128, 0 to 3 gives 2, 0 to 1 gives 0", 0x00000000u, 0x000103FFu, 0.5f, 0x00000280u},
      {"255 down to 0 gives 127", 0xFF000000u, 0x00000000u, 0.5f, 0x7F000000u},
      {"every byte apart", 0x00FF00FFu, 0xFF00FF00u, 0.5f, 0x807F807Fu},
      {"a quarter", 0x10203040u, 0x50607080u, 0.25f, 0x20304050u},
      {"fraction 0", 0x12345678u, 0x9ABCDEF0u, 0.0f, 0x12345678u},
      {"fraction 1", 0x12345678u, 0x9ABCDEF0u, 1.0f, 0x9ABCDEF0u},
  };
  TKeyQD& track = TrackWithDurations({10, 10});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CurrentKey picks the key that SetValue writes. The blend goes to the track's current value,
    // which GetCurrent reads.
    track.CurrentKey = 0;
    track.SetValue(c.a);
    track.CurrentKey = 1;
    track.SetValue(c.b);
    KeyColorInterpolate(track, 0, 1, c.fraction);
    EXPECT_EQ(c.expected, track.GetCurrent());
  }
}

// The blend as written: each byte a + nearbyint ((b - a) * fraction), held in 0..255.
TEST(KeyColorBlendTest, EveryPairOfBytesBlendsAsNearbyintRoundsIt) {
  std::vector<float> fractions = {0.5f, 0.25f, 0.75f, 0.125f, 1.0f / 3, 2.0f / 3, 0.998f, 1.0f, 1e-7f,
                                  std::nextafter(0.5f, 0.0f), std::nextafter(0.5f, 1.0f), -0.5f, 1.5f, 3e12f};
  // Fractions just past multiples of 1/64, so most products fall between halves rather than on
  // them.
  for (int i = 1; i < 64; ++i) fractions.push_back(static_cast<float>(i * 0.015625 + i * 1e-4));
  int mismatches = 0;
  for (float fraction : fractions) {
    for (int a = 0; a < 256; ++a) {
      uint8_t from[4], to[4], out[4];
      for (int k = 0; k < 4; ++k) from[k] = static_cast<uint8_t>(a);
      for (int b = 0; b < 256; b += 4) {
        // The four bytes take b..b+3, so 64 calls per a cover every target byte.
        for (int k = 0; k < 4; ++k) to[k] = static_cast<uint8_t>(b + k);
        KeyColorBlend(from, to, fraction, out);
        for (int k = 0; k < 4; ++k) {
          // An integer below 256 times a float is exact in double, even at 3e12. nearbyint in the
          // default rounding mode rounds halves to even, so this reference has no rounding error
          // of its own.
          const double step = std::nearbyint((double(b + k) - double(a)) * double(fraction));
          const auto expected = static_cast<uint8_t>(std::clamp(double(a) + step, 0.0, 255.0));
          // Only the first five mismatches are printed; the total is checked at the end.
          if (out[k] != expected && ++mismatches <= 5)
            ADD_FAILURE() << "a " << a << " b " << b + k << " fraction " << fraction << ": " << int(out[k])
                          << " for " << int(expected);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(KeyTest, UpdateEvaluatesEveryTrackAtKeyTimeInTheCurrentGroup) {
  TwoGroups();
  // Key 1 blends back into key 0; group B is the same scaled by 2.
  TKeyQD& track = NewTrack(u"2,1000,500,64 fa 00 00,00 00 00 00,c8 fa 00 00,00 00 00 00");
  TKeyQD& still = NewTrack(u"1,0,01 02 03 04,05 06 07 08");
  track.CurrentKey = 1;
  KeyTime = 1200;
  KeyUpdateAll();
  EXPECT_EQ(0x00006428u, track.GetCurrent());
  EXPECT_EQ(0x04030201u, still.GetCurrent());
  EXPECT_EQ(1, track.CurrentKey);  // evaluation never moves the edited key
  KeyGroupCurrent = 1;
  KeyUpdateAll();
  EXPECT_EQ(0x00006450u, track.GetCurrent());
  EXPECT_EQ(0x08070605u, still.GetCurrent());
}

TEST_F(KeyTest, ValuesAreReadAndWrittenInTheCurrentGroup) {
  TwoGroups();
  // The text lists group A's values for keys 0 and 1, then group B's, so key 1 of group B is the
  // fourth value, 04.
  TKeyQD& track = NewTrack(u"2,10,10,01 00 00 00,02 00 00 00,03 00 00 00,04 00 00 00");
  track.CurrentKey = 1;
  EXPECT_EQ(0x02u, track.GetValue());
  KeyGroupCurrent = 1;
  EXPECT_EQ(0x04u, track.GetValue());
  // Written lowest byte first into that fourth slot only.
  track.SetValue(0xFFFF0000u);
  EXPECT_EQ("2,10,10,01 00 00 00,02 00 00 00,03 00 00 00,00 00 ff ff", Text(track));
  track.SetCurrent(0x11223344u);
  EXPECT_EQ(0x11223344u, track.GetCurrent());
  // SetAll writes every key of every group.
  track.SetAll(0xFFFFFFFFu);
  EXPECT_EQ("2,10,10,ff ff ff ff,ff ff ff ff,ff ff ff ff,ff ff ff ff", Text(track));
}

// ---- Key editing -----------------------------------------------------------------

constexpr char16_t kThreeKeys[] = u"3,100,200,300,0a 00 00 00,0b 00 00 00,0c 00 00 00,"
                                  u"1a 00 00 00,1b 00 00 00,1c 00 00 00";

TEST_F(KeyTest, KeyInsertCopiesTheKeyAtTheColumnInEveryGroup) {
  TwoGroups();
  const struct {
    int32_t column;
    const char* expected;
  } cases[] = {
      {0, "4,100,100,200,300,0a 00 00 00,0a 00 00 00,0b 00 00 00,0c 00 00 00,"
          "1a 00 00 00,1a 00 00 00,1b 00 00 00,1c 00 00 00"},
      {1, "4,100,200,200,300,0a 00 00 00,0b 00 00 00,0b 00 00 00,0c 00 00 00,"
          "1a 00 00 00,1b 00 00 00,1b 00 00 00,1c 00 00 00"},
      {3, "4,100,200,300,300,0a 00 00 00,0b 00 00 00,0c 00 00 00,0c 00 00 00,"
          "1a 00 00 00,1b 00 00 00,1c 00 00 00,1c 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    TKeyQD& track = NewTrack(kThreeKeys);
    track.KeyInsert(c.column);
    EXPECT_EQ(4, track.KeyCount);
    EXPECT_EQ(c.expected, Text(track));
    // The copy is a value of its own: changing it leaves the key it came from.
    const int32_t source = c.column == 3 ? 2 : c.column + 1;
    track.CurrentKey = source;
    const uint32_t sourceValue = track.GetValue();
    track.CurrentKey = c.column;
    track.SetValue(0xFFFFFFFFu);
    track.CurrentKey = source;
    EXPECT_EQ(sourceValue, track.GetValue());
  }
}

TEST_F(KeyTest, KeyDeleteRemovesTheKeyAndKeepsCurrentKeyInRange) {
  TwoGroups();
  const struct {
    int32_t column;
    const char* expected;
  } cases[] = {
      {0, "2,200,300,0b 00 00 00,0c 00 00 00,1b 00 00 00,1c 00 00 00"},
      {1, "2,100,300,0a 00 00 00,0c 00 00 00,1a 00 00 00,1c 00 00 00"},
      {2, "2,100,200,0a 00 00 00,0b 00 00 00,1a 00 00 00,1b 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    TKeyQD& track = NewTrack(kThreeKeys);
    // CurrentKey 2 is past the end of two keys whichever column goes, so it drops to the last key,
    // 1.
    track.CurrentKey = 2;
    track.KeyDelete(c.column);
    EXPECT_EQ(2, track.KeyCount);
    EXPECT_EQ(1, track.CurrentKey);
    EXPECT_EQ(c.expected, Text(track));
  }
  TKeyQD& track = NewTrack(kThreeKeys);
  track.CurrentKey = 1;
  track.KeyDelete(2);
  // The key deleted was after the current key, and 1 is still in range.
  EXPECT_EQ(1, track.CurrentKey);  // still a key: left alone
}

// -1 and the count are out of range, and a track keeps at least one key. Each case fails with the
// message shown, and the text is unchanged.
TEST_F(KeyTest, KeyDeleteOfABadColumnOrTheOnlyKeyFailsAndChangesNothing) {
  TKeyQD& three = NewTrack(kThreeKeys);
  const std::string before = Text(three);
  for (int32_t column : {-1, 3}) {
    SCOPED_TRACE(column);
    EXPECT_EQ("TKeyQD.KeyDelete", MessageOf([&] { three.KeyDelete(column); }));
    EXPECT_EQ(before, Text(three));
  }
  TKeyQD& one = NewTrack(u"1,40,01 02 03 04");
  EXPECT_EQ("TKeyQD.KeyDelete", MessageOf([&] { one.KeyDelete(0); }));
  EXPECT_EQ("1,40,01 02 03 04", Text(one));
}

TEST_F(KeyTest, KeyExchangeSwapsDurationsAndValuesInEveryGroup) {
  TwoGroups();
  TKeyQD& track = NewTrack(kThreeKeys);
  // Columns 0 and 2 trade places in both groups' rows, together with their durations.
  track.KeyExchange(0, 2);
  EXPECT_EQ("3,300,200,100,0c 00 00 00,0b 00 00 00,0a 00 00 00,1c 00 00 00,1b 00 00 00,1a 00 00 00",
            Text(track));
}

// ---- Key groups across tracks ------------------------------------------------------

TEST_F(KeyTest, KeyGroupInsertCopiesTheRowAtTheIndexIntoEveryTrack) {
  struct Case {
    int32_t index;
    std::vector<std::string> names;
    const char* first;
    const char* second;
  };
  // The new row copies the row found at its index: 0 copies A's values and 1 copies B's. Index 2,
  // the count, appends a copy of the last row. The new group's name is empty.
  const Case cases[] = {
      {0, {"", "A", "B"}, "1,5,0a 00 00 00,0a 00 00 00,0b 00 00 00", "1,0,1a 00 00 00,1a 00 00 00,1b 00 00 00"},
      {1, {"A", "", "B"}, "1,5,0a 00 00 00,0b 00 00 00,0b 00 00 00", "1,0,1a 00 00 00,1b 00 00 00,1b 00 00 00"},
      {2, {"A", "B", ""}, "1,5,0a 00 00 00,0b 00 00 00,0b 00 00 00", "1,0,1a 00 00 00,1b 00 00 00,1b 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Each case starts from fresh groups. The previous case's tracks were already cleared at the
    // end of the loop.
    KeyGroupReset();
    TwoGroups();
    TKeyQD& first = NewTrack(u"1,5,0a 00 00 00,0b 00 00 00");
    TKeyQD& second = NewTrack(u"1,0,1a 00 00 00,1b 00 00 00");
    TKeyGroup* group = KeyGroupInsert(c.index);
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(KeyGroups[c.index].get(), group);
    EXPECT_EQ(3, KeyGroupCount);
    EXPECT_EQ(c.names, GroupNames());
    EXPECT_EQ(c.first, Text(first));
    EXPECT_EQ(c.second, Text(second));
    tracks.clear();
  }
}

TEST_F(KeyTest, KeyGroupInsertOfABadIndexReturnsNilAndChangesNothing) {
  TwoGroups();
  TKeyQD& track = NewTrack(u"1,5,0a 00 00 00,0b 00 00 00");
  for (int32_t index : {-1, 3}) {
    SCOPED_TRACE(index);
    // Any index outside 0..count gives nullptr and leaves the names and the rows alone.
    EXPECT_EQ(nullptr, KeyGroupInsert(index));
    EXPECT_EQ(2, KeyGroupCount);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), GroupNames());
    EXPECT_EQ("1,5,0a 00 00 00,0b 00 00 00", Text(track));
  }
}

TEST_F(KeyTest, KeyGroupDeleteRemovesTheRowAndKeepsTheCurrentGroupInRange) {
  TwoGroups();
  KeyGroupInsert(2)->Name = u"C";
  TKeyQD& track = NewTrack(u"1,5,0a 00 00 00,0b 00 00 00,0c 00 00 00");
  KeyGroupCurrent = 2;
  // Deleting A from A, B, C leaves two groups, so a current group of 2 is held to the last, 1.
  // Each track loses A's row.
  KeyGroupDelete(0);
  EXPECT_EQ(2, KeyGroupCount);
  EXPECT_EQ(1, KeyGroupCurrent);
  EXPECT_EQ((std::vector<std::string>{"B", "C"}), GroupNames());
  EXPECT_EQ("1,5,0b 00 00 00,0c 00 00 00", Text(track));
  KeyGroupCurrent = 0;
  KeyGroupDelete(1);
  EXPECT_EQ(0, KeyGroupCurrent);
  EXPECT_EQ("1,5,0b 00 00 00", Text(track));
  // Bad indexes and the only group: nothing happens.
  for (int32_t index : {-1, 1, 0}) {
    SCOPED_TRACE(index);
    KeyGroupDelete(index);
    EXPECT_EQ(1, KeyGroupCount);
    EXPECT_EQ((std::vector<std::string>{"B"}), GroupNames());
    EXPECT_EQ("1,5,0b 00 00 00", Text(track));
  }
}

TEST_F(KeyTest, KeyGroupExchangeSwapsNamesAndRowsAndKeepsTheCurrentNumber) {
  TwoGroups();
  TKeyQD& first = NewTrack(u"2,5,6,0a 00 00 00,0a 00 00 01,0b 00 00 00,0b 00 00 01");
  TKeyQD& second = NewTrack(u"1,0,1a 00 00 00,1b 00 00 00");
  KeyGroupCurrent = 1;
  // Names and every track's rows trade places. KeyGroupCurrent keeps its number 1, which now names
  // group A.
  KeyGroupExchange(0, 1);
  EXPECT_EQ((std::vector<std::string>{"B", "A"}), GroupNames());
  EXPECT_EQ(1, KeyGroupCurrent);
  EXPECT_EQ("2,5,6,0b 00 00 00,0b 00 00 01,0a 00 00 00,0a 00 00 01", Text(first));
  EXPECT_EQ("1,0,1b 00 00 00,1a 00 00 00", Text(second));
}

// ---- Key text ---------------------------------------------------------------------

TEST_F(KeyTest, SaveToStrWritesCountDurationsAndEveryGroupsBytes) {
  TKeyQD& track = TrackWithDurations({1000, 500});
  track.CurrentKey = 0;
  track.SetValue(0xFFFFFFFFu);
  track.CurrentKey = 1;
  track.SetValue(0xFFFF0000u);
  EXPECT_EQ("2,1000,500,ff ff ff ff,00 00 ff ff", Text(track));
  // Inserting at the end copies group 0's row into the new group. The writes below change only
  // group 1's values.
  KeyGroupInsert(1);
  KeyGroupCurrent = 1;
  track.SetValue(0xFF0000FFu);
  track.CurrentKey = 0;
  track.SetValue(0xFF0000FFu);
  EXPECT_EQ("2,1000,500,ff ff ff ff,00 00 ff ff,ff 00 00 ff,ff 00 00 ff", Text(track));
}

TEST_F(KeyTest, LoadSetsKeysDurationsAndValues) {
  struct Case {
    const char* name;
    const char16_t* text;
    const char* expected;
  };
  // The track starts with three keys and CurrentKey 2. Hex digits may be upper case and are
  // written back in lower case, blanks around a value are dropped, and only the low 8 bits of each
  // part are kept (fff -> ff, 100 -> 00). Non-digits in numbers are skipped (1a0 -> 10, -20 ->
  // 20). Values for groups the track lacks are not read.
  const Case cases[] = {
      {"fewer keys than the track has", u"1,0,ff ff ff ff", "1,0,ff ff ff ff"},
      {"more keys", u"4,1,2,3,4,01 00 00 00,02 00 00 00,03 00 00 00,04 00 00 00",
       "4,1,2,3,4,01 00 00 00,02 00 00 00,03 00 00 00,04 00 00 00"},
      {"upper-case digits", u"1,0,FF Aa 0B c0", "1,0,ff aa 0b c0"},
      {"blanks around a value", u"1,5,  01 02 03 04  ", "1,5,01 02 03 04"},
      {"the low 8 bits of each part", u"1,0,fff 1ff 100 01", "1,0,ff ff 00 01"},
      {"digits only in the numbers", u"x2,1a0,-20,01 00 00 00,02 00 00 00", "2,10,20,01 00 00 00,02 00 00 00"},
      {"a duration beyond 2^31-1 is held there", u"2,99999999999,5,01 00 00 00,02 00 00 00",
       "2,2147483647,5,01 00 00 00,02 00 00 00"},
      {"a second group's values in the text are ignored",
       u"2,1000,500,ff ff ff ff,00 00 ff ff,ff 00 00 ff,ff 00 00 ff", "2,1000,500,ff ff ff ff,00 00 ff ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeyQD& track = NewTrack(kThreeKeys);
    track.CurrentKey = 2;
    track.Load(c.text);
    EXPECT_EQ(c.expected, Text(track));
    // A shorter text must bring CurrentKey back inside the new count.
    EXPECT_LT(track.CurrentKey, track.KeyCount);
  }
  TKeyQD& white = NewTrack(kThreeKeys);
  white.Load(u"1,0,ff ff ff ff");
  EXPECT_EQ(1, white.KeyCount);
  EXPECT_EQ(0, white.Durations[0]);
  EXPECT_EQ(0xFFFFFFFFu, white.GetValue());
}

TEST_F(KeyTest, CopiedTextPastesIntoAnotherTrack) {
  TwoGroups();
  TKeyQD& source = NewTrack(u"2,300,700,01 02 03 04,05 06 07 08,09 0a 0b 0c,0d 0e 0f 10");
  TKeyQD& target = NewTrack();
  // Text saved from one track loads into another with the same groups and reproduces it.
  target.Load(source.SaveToStr());
  EXPECT_EQ(Text(source), Text(target));
  // The target holds values of its own: clearing it leaves the source as it was.
  target.SetAll(0);
  EXPECT_EQ("2,300,700,01 02 03 04,05 06 07 08,09 0a 0b 0c,0d 0e 0f 10", Text(source));
}

TEST_F(KeyTest, MalformedKeyTextFailsWithTheFirstFaultAndChangesNothing) {
  struct Case {
    const char* name;
    const char16_t* text;
    const char* message;
  };
  // Wrong byte counts report TKeyQD.Load; a count of 0 or less, including 3000000000 wrapped as
  // int32, reports TKeyQD.KeyDelete; a missing part reports GetSmeParJX with the text. In the
  // fourth case the bad value comes before the missing one, and its fault is the one reported.
  const Case cases[] = {
      {"three bytes", u"2,1000,500,ff ff ff,00 00 ff ff", "TKeyQD.Load"},
      {"two blanks between bytes", u"2,1000,500,ff  ff ff ff,00 00 ff ff", "TKeyQD.Load"},
      {"five bytes in the second value", u"2,1000,500,ff ff ff ff,00 00 ff ff 00", "TKeyQD.Load"},
      {"a bad value before a missing one", u"2,1000,500,ff ff ff", "TKeyQD.Load"},
      {"count 0", u"0", "TKeyQD.KeyDelete"},
      {"empty text", u"", "TKeyQD.KeyDelete"},
      {"a count that wraps below 0", u"3000000000,1", "TKeyQD.KeyDelete"},
      {"durations missing", u"2,1000", "GetSmeParJX. Str=2,1000 np=1 raz=,"},
      {"a value missing", u"2,1000,500,ff ff ff ff", "GetSmeParJX. Str=2,1000,500,ff ff ff ff np=1 raz=,"},
      {"a huge count", u"999999999,1,ff ff ff ff", "GetSmeParJX. Str=999999999,1,ff ff ff ff np=1 raz=,"},
      {"a huge count without values", u"2147483647", "GetSmeParJX. Str=2147483647 np=1 raz=,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeyQD& track = NewTrack(kThreeKeys);
    track.CurrentKey = 2;
    EXPECT_EQ(c.message, MessageOf([&] { track.Load(c.text); }));
    // The whole text is checked before the track changes, so any failure leaves the keys and
    // CurrentKey as they were.
    EXPECT_EQ("3,100,200,300,0a 00 00 00,0b 00 00 00,0c 00 00 00", Text(track));
    EXPECT_EQ(2, track.CurrentKey);
  }
}

TEST_F(KeyTest, KeyDurationFromTextHoldsLongNumbersAtTheLimit) {
  const struct {
    const char16_t* text;
    int32_t expected;
  } cases[] = {{u"", 0},          {u"1000", 1000},          {u"-5", 5},
               {u"1a2", 12},      {u"2147483647", KeyDurationMax}, {u"2147483648", KeyDurationMax},
               {u"4294967296", KeyDurationMax}, {u"99999999999999999999", KeyDurationMax},
               {u"0002147483646", 2147483646}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.text));
    EXPECT_EQ(c.expected, KeyDurationFromText(c.text));
  }
}

// ---- The "KeyGroup" block -----------------------------------------------------------

std::string SavedText(TBlockParJX& block) {
  TBufJX buf;
  // The tree is written from level 0, and Len bytes of the buffer are taken as narrow text.
  block.SaveToBufA(buf, 0);
  return std::string(static_cast<const char*>(buf.Buf), static_cast<size_t>(buf.Len));
}

TEST_F(KeyTest, KeyGroupSaveBlockNumbersTheGroupsAndWritesTheirNames) {
  KeyGroups[0]->Name = u"day";
  KeyGroupInsert(1);
  KeyGroupInsert(2)->Name = u" a}b//c{ ";  // texts that would break the file
  KeyGroupInsert(3)->Name = u"{}";
  TBlockParJX root;
  KeyGroupSaveBlock(root);
  // Groups are numbered from 0, with lines ending in CRLF and four spaces of indent per level.
  // Braces are dropped from names and // becomes /, keeping blanks. A name left empty, like group
  // 1's or the braces-only {}, gets no Name line.
  EXPECT_EQ(
      "KeyGroup {\r\n"
      "    0 {\r\n        Name=day\r\n    }\r\n"
      "    1 {\r\n    }\r\n"
      "    2 {\r\n        Name= ab/c \r\n    }\r\n"
      "    3 {\r\n    }\r\n"
      "}\r\n",
      SavedText(root));
  EXPECT_EQ(u" a}b//c{ ", KeyGroups[2]->Name);  // the group itself is untouched
}

TEST_F(KeyTest, KeyGroupLoadBlockMakesOneGroupPerNumberedSubBlock) {
  struct Case {
    const char* name;
    std::vector<const char16_t*> subBlocks;
    std::vector<std::string> names;
  };
  // The cases show that the first sub-block names the group the reset leaves, and each later one
  // that counts adds a group. x and the empty name are skipped, while 7 and -1 count. A name is
  // taken from the first Name parameter, so each group gets n and its position, never second.
  const Case cases[] = {
      {"0, x, 1: x is skipped", {u"0", u"x", u"1"}, {"n0", "n2"}},
      {"x, 0: the reset's group stays unnamed", {u"x", u"0"}, {"", "n1"}},
      {"numbers are not kept", {u"7", u"-1", u"", u"3"}, {"n0", "n1", "n3"}},
      {"no sub-block", {}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBlockParJX root;
    TBlockParJX* groups = root.Block_Add(u"KeyGroup");
    for (size_t n = 0; n < c.subBlocks.size(); ++n) {
      // Only sub-blocks count: a parameter of the same name and a comment
      // stand before each.
      groups->Par_Add(c.subBlocks[n], u"p");
      groups->El_Add()->Comment = u"// c";
      TBlockParJX* sub = groups->Block_Add(c.subBlocks[n]);
      sub->Par_Add(u"Other", u"x");
      sub->Par_Add(u"Name", u"n" + IntToStrW(static_cast<int64_t>(n)));
      sub->Par_Add(u"Name", u"second");
    }
    // The name old never survives: the load resets the groups first, so with no sub-block one
    // unnamed group remains.
    KeyGroups[0]->Name = u"old";
    KeyGroupLoadBlock(root);
    EXPECT_EQ(static_cast<int32_t>(c.names.size()), KeyGroupCount);
    EXPECT_EQ(c.names, GroupNames());
  }
}

TEST_F(KeyTest, KeyGroupLoadBlockWithoutTheBlockFailsAfterTheReset) {
  TwoGroups();
  KeyGroupCurrent = 1;
  TBlockParJX root;
  root.Block_Add(u"Keygroup");  // names compare exactly
  // The reset happens before the block lookup fails, so after the error there is one unnamed group
  // and the current group is 0.
  EXPECT_EQ("TBlockParJX.Block_Get. name=KeyGroup", MessageOf([&] { KeyGroupLoadBlock(root); }));
  EXPECT_EQ(1, KeyGroupCount);
  EXPECT_EQ(std::vector<std::string>{""}, GroupNames());
  EXPECT_EQ(0, KeyGroupCurrent);
}

TEST_F(KeyTest, TheCurrentGroupNeverPointsPastTheLastGroup) {
  // The root is held in a unique_ptr, so each tree built here is freed after its load.
  auto blockOf = [](int groups) {
    auto root = std::make_unique<TBlockParJX>();
    TBlockParJX* block = root->Block_Add(u"KeyGroup");
    for (int i = 0; i < groups; ++i) block->Block_Add(IntToStrW(i));
    return root;
  };
  TwoGroups();
  KeyGroupInsert(2);
  KeyGroupCurrent = 2;
  KeyGroupReset();
  EXPECT_EQ(0, KeyGroupCurrent);

  KeyGroupLoadBlock(*blockOf(3));
  KeyGroupCurrent = 2;
  // A file with two groups holds a current group of 2 at the last group, 1. A group that still
  // exists is left current, and with one group the current group is 0.
  KeyGroupLoadBlock(*blockOf(2));  // a file with fewer groups
  EXPECT_EQ(1, KeyGroupCurrent);
  KeyGroupLoadBlock(*blockOf(4));  // a group that still exists stays current
  EXPECT_EQ(1, KeyGroupCurrent);
  KeyGroupCurrent = 3;
  KeyGroupLoadBlock(*blockOf(1));
  EXPECT_EQ(0, KeyGroupCurrent);
}

}  // namespace
