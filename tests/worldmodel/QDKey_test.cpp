// World key tracks: the time window of their unit, evaluation of the visible
// units' tracks only, key text, key-group lists from unit files and world files.
#include "worldmodel/QDKey.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cmath>
#include <string>

#include "tests/worldmodel/WorldTestSupport.h"
#include "worldmodel/KeyBlockPool.h"

namespace {

// What FindKey gives for one clock: the key the time falls in, the key it moves toward, and how
// far along it is, 0 to 1.
struct Found {
  int32_t key, next;
  float fraction;
};

// Keys must match exactly, but fractions only to within 1e-6, so a value such as 499/500 written
// as 0.998f still compares equal.
bool operator==(const Found& a, const Found& b) {
  return a.key == b.key && a.next == b.next && std::fabs(a.fraction - b.fraction) < 1e-6f;
}

// Lets GoogleTest print a Found in a failed expectation, e.g. "(1->0 at 0.5)".
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "(" << f.key << "->" << f.next << " at " << f.fraction << ")";
}

// Each test starts from reset globals with one world unit whose key-group list holds a single
// group, so every track made here has exactly one row unless a test inserts more.
class WorldKeyTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    unit = WorldUnitAdd();
    list = KeyGroupListAdd(unit);
    // The first group: without one the list has no row for a track to evaluate.
    list->Insert(0);
  }
  void TearDown() override { ClearWholeModel(); }

  // A track of durations 500 and 500 on the unit's list.
  TKeyQD& Track(const WideString& text = u"2,500,500,00 00 00 ff,ff ff ff ff") {
    // Held through unique_ptr so the references Track hands out stay valid while the vector grows.
    tracks.push_back(std::make_unique<TKeyQD>(list, 4, KeyColorInterpolate));
    tracks.back()->Load(text);
    return *tracks.back();
  }
  // FindKey reports through three out parameters; this gathers them into one comparable value.
  static Found At(const TKeyQD& track, float clock) {
    Found f{};
    track.FindKey(clock, f.key, f.next, f.fraction);
    return f;
  }
  // Drops every track the fixture owns.
  void TearDownTracks() { tracks.clear(); }

  TqdWorldUnit* unit = nullptr;
  TKeyGroupList* list = nullptr;
  std::vector<std::unique_ptr<TKeyQD>> tracks;
};

// The shifted time is the clock plus TimeOffset. With TimeLength 1500 and a track of Total 1000,
// the first 500 ms rest on key zero and the track plays from 500 to 1500, so 1250 is half through
// key 1 and 1600 folds to 100, still resting. A TimeLength of 0, or one equal to Total, loops the
// track: 1250 becomes 250, half through key 0.
TEST_F(WorldKeyTest, TheUnitsWindowRestsOnKeyZeroBeforeTheTrackPlays) {
  TKeyQD& track = Track();
  // Total is the sum of the key durations, 500 + 500.
  EXPECT_EQ(track.Total, 1000);
  const struct {
    int32_t length, offset;
    float clock;
    Found expected;
  } cases[] = {
      {1500, 0, 0, {0, 0, 0}},     {1500, 0, 499, {0, 0, 0}},    {1500, 0, 500, {0, 1, 0}},
      {1500, 0, 1250, {1, 0, 0.5}}, {1500, 0, 1600, {0, 0, 0}},   {0, 0, 1250, {0, 1, 0.5}},
      {1000, 0, 1250, {0, 1, 0.5}}, {0, 250, 0, {0, 1, 0.5}},     {0, 250, 1000, {0, 1, 0.5}},
      {1500, 0, 1499, {1, 0, 0.998f}},
  };
  // Each case sets the unit's window and checks the key found for its clock.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "TimeLength " << c.length << " TimeOffset " << c.offset << " clock "
                                    << c.clock);
    unit->TimeLength = c.length;
    unit->TimeOffset = c.offset;
    EXPECT_EQ(At(track, c.clock), c.expected);
  }
}

TEST_F(WorldKeyTest, AStillTrackShowsKeyZeroAtEveryClock) {
  // Text form: key count, the durations, then each row's colours, one per key; bytes run lowest
  // first.
  TKeyQD& still = Track(u"1,700,11 22 33 44");
  // Three keys of duration 0 give a Total of 0; the test checks this track gives key zero like a
  // one-key track, with no step past it.
  TKeyQD& zero = Track(u"3,0,0,0,01 01 01 01,02 02 02 02,03 03 03 03");
  EXPECT_EQ(zero.Total, 0);
  for (int32_t length : {0, 1500}) {
    unit->TimeLength = length;
    for (float clock : {0.0f, 350.0f, 1e6f}) {
      EXPECT_EQ(At(still, clock), (Found{0, 0, 0}));
      EXPECT_EQ(At(zero, clock), (Found{0, 0, 0}));
    }
  }
}

// A shifted time below zero (a negative TimeOffset, the first samples of an
// export, a clock past 2^31) folds into the window like any other: the
// remainder is taken non-negative, and no key of duration 0 is divided by.
TEST_F(WorldKeyTest, ANegativeShiftedTimeFoldsIntoTheWindow) {
  TKeyQD& track = Track();
  unit->TimeOffset = -250;
  unit->TimeLength = 0;
  // 750 is 250 into key 1 of duration 500, so the fraction is 0.5.
  EXPECT_EQ(At(track, 0), (Found{1, 0, 0.5}));  // -250 is 750 into the loop
  unit->TimeLength = 1500;
  EXPECT_EQ(At(track, 0), (Found{1, 0, 0.5}));  // -250 is 1250 into the window
  // -1200 - 250 = -1450, and -1450 folded into 1500 is 50, inside the first 500 ms that rest on
  // key zero.
  EXPECT_EQ(At(track, -1200), (Found{0, 0, 0}));  // -1450 rests 50 ms into the window
  unit->TimeOffset = 0;
  unit->TimeLength = 0;
  // INT_MIN % 1000 is -648 in C++, so the clock INT_MIN must land where 352 does.
  EXPECT_EQ(At(track, static_cast<float>(INT_MIN)), At(track, static_cast<float>(INT_MIN % 1000 + 1000)));

  // Key 0 lasts 0 ms, so every negative offset below checks that the fraction stays within 0 to 1
  // when a key of duration 0 is met.
  TKeyQD& zeroFirst = Track(u"2,0,1000,00 00 00 00,ff ff ff ff");
  for (int32_t offset : {-1, -999, -1000, -123456, INT_MIN}) {
    unit->TimeOffset = offset;
    for (int32_t length : {0, 1000, 3000}) {
      unit->TimeLength = length;
      const Found f = At(zeroFirst, 0);
      EXPECT_TRUE(f.fraction >= 0 && f.fraction <= 1) << offset << " " << length << " " << f;
    }
  }
}

// Two rows: the first two colours belong to group 0, the last two to group 1.
TEST_F(WorldKeyTest, UpdateInterpolatesTheListsCurrentGroup) {
  list->Insert(1);
  TKeyQD& track = Track(u"2,500,500,00 00 00 00,10 10 10 10,00 00 00 ff,00 00 00 00");
  // Looped, 250 ms is half through key 0.
  KeyTime = 250;
  track.Update();
  // 00 to 10 at one half is 08 in every byte.
  EXPECT_EQ(track.GetCurrent(), 0x08080808u);
  list->CurrentGroup = 1;
  track.Update();
  EXPECT_EQ(track.GetCurrent(), 0x7F000000u);  // 255 to 0 at 0.5: -127.5 goes to the even -128
  list->CurrentGroup = 2;  // no such row: Current stays
  track.Update();
  EXPECT_EQ(track.GetCurrent(), 0x7F000000u);
}

// A second unit, marked hidden, whose track holds a value written by hand.
TEST_F(WorldKeyTest, KeyUpdateAllEvaluatesOnlyTheVisibleUnitsTracks) {
  TKeyQD& shown = Track();
  TqdWorldUnit* behind = WorldUnitAdd();
  TKeyGroupList* behindList = KeyGroupListAdd(behind);
  behindList->Insert(0);
  TKeyQD hidden(behindList, 4, KeyColorInterpolate);
  hidden.Load(u"2,500,500,00 00 00 ff,ff ff ff ff");
  hidden.SetCurrent(0x12345678u);
  unit->Visible = true;
  behind->Visible = false;
  KeyTime = 750;
  KeyUpdateAll();
  // 750 is half through key 1, moving back toward key 0: the low three bytes go from ff toward 00
  // and round to 7f, the top byte stays ff.
  EXPECT_EQ(shown.GetCurrent(), 0xFF7F7F7Fu);
  // The hidden unit's track is not evaluated, so the written value survives.
  EXPECT_EQ(hidden.GetCurrent(), 0x12345678u);
}

// A still track is evaluated again whenever something could have changed
// its value: its row, its text, a write of Current, the export's sampling.
TEST_F(WorldKeyTest, KeyUpdateAllKeepsStillTracksRight) {
  list->Insert(1);
  unit->Visible = true;
  unit->UnitType = 1;
  TKeyQD& still = Track(u"1,0,01 00 00 00,02 00 00 00");
  KeyUpdateAll();
  // Group 0's row holds 1, group 1's row holds 2.
  EXPECT_EQ(still.GetCurrent(), 1u);
  list->CurrentGroup = 1;
  KeyUpdateAll();
  EXPECT_EQ(still.GetCurrent(), 2u);
  // Writing Current by hand is undone by the next KeyUpdateAll.
  still.SetCurrent(7);
  KeyUpdateAll();
  EXPECT_EQ(still.GetCurrent(), 2u);
  // New text with rows 3 and 4 while group 1 is current.
  still.Load(u"1,0,03 00 00 00,04 00 00 00");
  KeyUpdateAll();
  EXPECT_EQ(still.GetCurrent(), 4u);
  list->CurrentGroup = 0;
  TBufJX scratch;
  KeyBuildBlock(still, scratch);  // samples every group, leaving the last one's value
  EXPECT_EQ(still.GetCurrent(), 4u);
  KeyUpdateAll();
  // Back on group 0, whose row now holds 3.
  EXPECT_EQ(still.GetCurrent(), 3u);
  list->Insert(0);  // a new first row copied from the row after it
  list->CurrentGroup = 0;
  KeyUpdateAll();
  EXPECT_EQ(still.GetCurrent(), 3u);
}

// KeyUpdateAll evaluates moving tracks from copies of their keys, made again
// after every change: each step's values must be those Update gives.
TEST_F(WorldKeyTest, KeyUpdateAllGivesMovingTracksTheValuesUpdateGives) {
  // Three groups, and a window longer than any track's Total, so every track has its rest before
  // playing.
  list->Insert(1);
  list->Insert(2);
  unit->Visible = true;
  unit->TimeLength = 1500;
  TKeyQD& two = Track(u"2,500,500,00 00 00 ff,ff ff ff ff,10 20 30 40,50 60 70 80,01 02 03 04,f0 e0 d0 c0");
  // Three keys across three rows take nine colours; the five-key track below takes fifteen.
  TKeyQD& three = Track(u"3,400,300,300,00 00 00 00,80 80 80 80,ff 00 ff 00,11 11 11 11,22 22 22 22,"
                        u"33 33 33 33,44 44 44 44,55 55 55 55,66 66 66 66");
  TKeyQD& five = Track(u"5,100,200,300,200,100,00 00 00 00,10 10 10 10,20 20 20 20,30 30 30 30,40 40 40 40,"
                       u"01 00 00 00,02 00 00 00,03 00 00 00,04 00 00 00,05 00 00 00,"
                       u"00 01 00 00,00 02 00 00,00 03 00 00,00 04 00 00,00 05 00 00");
  TKeyQD& still = Track(u"1,0,01 02 03 04,05 06 07 08,09 0a 0b 0c");
  const std::vector<TKeyQD*> all = {&two, &three, &five, &still};
  const struct Step {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"clock only", [] {}},
      {"a key inserted", [&] { two.KeyInsert(1); }},
      {"a key deleted", [&] { three.KeyDelete(0); }},
      {"new keys", [&] { two.Load(u"4,100,200,300,400,00 00 00 00,40 40 40 40,80 80 80 80,c0 c0 c0 c0,"
                                  u"ff ff ff ff,ee ee ee ee,dd dd dd dd,cc cc cc cc,"
                                  u"01 01 01 01,02 02 02 02,03 03 03 03,04 04 04 04"); }},
      {"more keys than are copied", [&] { three.Load(five.SaveToStr()); }},
      {"back to fewer keys", [&] { five.Load(u"2,300,300,ff 00 00 00,00 ff 00 00,00 00 ff 00,00 00 00 ff,"
                                             u"10 00 00 00,00 10 00 00"); }},
      {"a still track moves", [&] { still.Load(u"2,250,250,00 00 00 00,ff ff ff ff,01 01 01 01,02 02 02 02,"
                                               u"03 03 03 03,04 04 04 04"); }},
      {"another group", [&] { list->CurrentGroup = 2; }},
      {"a new first group", [&] { list->Insert(0); }},
      {"the unit's window", [&] {
         unit->TimeLength = 0;
         unit->TimeOffset = 130;
       }},
      {"a value written", [&] { two.SetCurrent(0x01020304u); }},
  };
  // The clock is never reset: it moves 170 ms per tick across all steps, so steps fall at
  // different places in each window.
  int32_t clock = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    for (int32_t tick = 0; tick < 4; ++tick) {
      clock += 170;
      KeyTime = clock;
      KeyUpdateAll();
      for (TKeyQD* track : all) {
        // The value KeyUpdateAll left is compared with the one Update computes straight from the
        // track's keys and current row.
        const uint32_t fast = track->GetCurrent();
        track->Update();
        EXPECT_EQ(fast, track->GetCurrent()) << "clock " << clock << " keys " << track->KeyCount;
      }
    }
  }
}

// Blanks, upper-case digits and fields after the last one needed are read
// and not kept: the text a track gives is always in the one form it writes.
TEST_F(WorldKeyTest, LoadReadsKeyTextAndTheTrackGivesItInItsOwnForm) {
  // The blanks around 400, the upper-case FF and the trailing field are all accepted on read.
  TKeyQD& track = Track(u"2, 400 ,600,FF 00 00 ff,00 ff 00 ff,extra");
  EXPECT_EQ(track.Total, 1000);
  EXPECT_EQ(track.SaveToStr(), u"2,400,600,ff 00 00 ff,00 ff 00 ff");
  track.KeyInsert(1);
  // The new key at 1 carries the duration 600 and colour that key 1 had, and the text shows three
  // keys.
  EXPECT_EQ(track.SaveToStr(), u"3,400,600,600,ff 00 00 ff,00 ff 00 ff,00 ff 00 ff");

  // A count of zero keys is refused with the delete's message.
  EXPECT_EQ(MessageOf([&] { track.Load(u"0"); }), "TKeyQD.KeyDelete");
  // A colour of only three bytes is refused.
  EXPECT_EQ(MessageOf([&] { track.Load(u"2,1000,500,ff ff ff ff,00 00 ff"); }), "TKeyQD.Load");
  EXPECT_EQ(track.KeyCount, 3);  // a failed text changes nothing
  // Keys run 0 to 2, so 3 is refused.
  EXPECT_EQ(MessageOf([&] { track.KeyDelete(3); }), "TKeyQD.KeyDelete");
}

TEST_F(WorldKeyTest, InsertAddsARowToEveryTrackOfTheList) {
  TKeyQD& track = Track(u"1,0,01 01 01 01");
  ASSERT_NE(list->Insert(1), nullptr);  // the new last row copies the row before it
  ASSERT_NE(list->Insert(1), nullptr);
  // Neither the written value nor a group name shows in the saved text; only the rows do.
  track.SetCurrent(0);
  list->Groups[0]->Name = u"first";
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(track.Rows(), 3);
  EXPECT_EQ(track.SaveToStr(), u"1,0,01 01 01 01,01 01 01 01,01 01 01 01");
  // Positions -1 and 4 lie outside the three rows, and Insert gives nullptr.
  EXPECT_EQ(list->Insert(-1), nullptr);
  EXPECT_EQ(list->Insert(4), nullptr);
}

// Each case replaces the list's groups, so the count after LoadBlock is that of the case alone.
// Sub-blocks with names that are not numbers, such as x, are skipped; -7 counts; a group without a
// Name line gets an empty name.
TEST_F(WorldKeyTest, LoadBlockMakesAGroupOfEveryNumberedSubBlock) {
  const struct {
    std::string text;
    std::vector<std::u16string> names;
  } cases[] = {
      {"KeyGroup {\n 0 {\n Name=day\n }\n x {\n Name=no\n }\n 1 {\n }\n}\n", {u"day", u""}},
      {"KeyGroup {\n x {\n }\n -7 {\n Name=night\n }\n}\n", {u"night"}},
  };
  for (const auto& c : cases) {
    TBlockParJX tree;
    LoadBlockText(tree, c.text);
    list->LoadBlock(tree);
    ASSERT_EQ(list->Count(), static_cast<int32_t>(c.names.size())) << c.text;
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(list->Groups[i]->Name, c.names[i]);
  }
}

// A list without groups could evaluate no track: such a unit file is refused.
TEST_F(WorldKeyTest, LoadBlockRefusesAUnitFileWithoutGroups) {
  // One tree has only a non-numbered sub-block; the other has no KeyGroup block at all.
  TBlockParJX noGroup, noBlock;
  LoadBlockText(noGroup, "KeyGroup {\n x {\n }\n}\n");
  LoadBlockText(noBlock, "Point {\n}\n");
  EXPECT_EQ(MessageOf([&] { list->LoadBlock(noGroup); }), "TKeyGroupList.LoadBlock. groups=0");
  EXPECT_EQ(MessageOf([&] { list->LoadBlock(noBlock); }), "TBlockParJX.Block_Get. name=KeyGroup");
}

// ---- The world file's key-group-list section --------------------------------------

class KeyGroupSectionTest : public testing::Test {
protected:
  // The raw sections below are read with LoadVersion 3.
  void SetUp() override {
    ResetWorldGlobals();
    LoadVersion = 3;
  }
  void TearDown() override { ClearWholeModel(); }

  // Reads a placed-unit section of units with the given key groups, then the lists.
  std::string Read(const std::vector<int32_t>& keyGroups, const RawWriter& lists) {
    RawWriter units;
    units.Int(static_cast<int32_t>(keyGroups.size()));
    for (int32_t group : keyGroups) units.Str(u"u.txt").Int(0).Int(0).Int(group).Int(0);
    TBufJX buf;
    const std::string bytes = units.Bytes() + lists.Bytes();
    buf.SetLen(static_cast<int32_t>(bytes.size()));
    std::memcpy(buf.Buf, bytes.data(), bytes.size());
    // The reads start from the unit count at offset 0.
    buf.Pointer = 0;
    return MessageOf([&] {
      WorldUnitLoadRaw(buf);
      KeyGroupListLoadRaw(buf);
    });
  }
};

TEST_F(KeyGroupSectionTest, ListsAreNumberedInSectionOrder) {
  RawWriter lists;
  // Two lists: the first owned by unit 1 with groups a and b, the second by unit 0 with group c.
  lists.Int(2).Int(1).Int(2).Str(u"a").Str(u"b").Int(0).Int(1).Str(u"c");
  ASSERT_EQ(Read({0, 1}, lists), "(nothing raised)");
  ASSERT_EQ(KeyGroupLists.size(), 2u);
  const TKeyGroupList& first = *KeyGroupLists[0];
  EXPECT_EQ(first.Id, 1);
  EXPECT_EQ(first.Unit, WorldUnitLast);
  // Unit 1 was read with KeyGroup 1.
  EXPECT_EQ(first.CurrentGroup, 1);  // its owner's KeyGroup
  EXPECT_EQ(first.Groups[1]->Name, u"b");
  EXPECT_EQ(KeyGroupLists[1]->Id, 2);
  EXPECT_EQ(KeyGroupListFindById(2), KeyGroupLists[1].get());
  EXPECT_EQ(KeyGroupListFindByUnit(WorldUnitFirst), KeyGroupLists[1].get());

  // Writing renumbers every list, those added since included.
  KeyGroupListAdd(WorldUnitFirst)->Insert(0);
  // The list added last moves to position 0, so ids cannot simply follow the order lists were
  // added.
  std::swap(KeyGroupLists[0], KeyGroupLists[2]);
  WorldUnitRenumber();
  TBufJX out;
  KeyGroupListSaveRaw(out);
  // After the save, ids follow vector position: 1 at position 0, 3 at position 2.
  EXPECT_EQ(KeyGroupLists[0]->Id, 1);
  EXPECT_EQ(KeyGroupLists[2]->Id, 3);
  EXPECT_EQ(KeyGroupListFindById(3), KeyGroupLists[2].get());
  EXPECT_EQ(KeyGroupListFindById(4), nullptr);
}

// Owner indices count units in the section's order. Each case breaks one rule of the section, and
// the read fails with a message naming the field and its value.
TEST_F(KeyGroupSectionTest, BadNumbersFailTheRead) {
  const struct {
    const char* what;
    std::vector<int32_t> keyGroups;
    RawWriter lists;
    std::string message;
  } cases[] = {
      {"owner past the units", {0}, RawWriter().Int(1).Int(1).Int(1).Str(u"a"), "KeyGroupListLoadRaw. owner=1"},
      {"negative owner", {0}, RawWriter().Int(1).Int(-1).Int(1).Str(u"a"), "KeyGroupListLoadRaw. owner=-1"},
      {"second list of a unit", {0}, RawWriter().Int(2).Int(0).Int(1).Str(u"a").Int(0).Int(1).Str(u"b"),
       "KeyGroupListLoadRaw. owner=0"},
      {"key group past the groups", {2}, RawWriter().Int(1).Int(0).Int(2).Str(u"a").Str(u"b"),
       "KeyGroupListLoadRaw. KeyGroup=2"},
      {"negative key group", {-1}, RawWriter().Int(1).Int(0).Int(1).Str(u"a"), "KeyGroupListLoadRaw. KeyGroup=-1"},
      {"list without groups", {0}, RawWriter().Int(1).Int(0).Int(0), "KeyGroupListLoadRaw. KeyGroup=0"},
      {"unit without list", {0, 0}, RawWriter().Int(1).Int(1).Int(1).Str(u"a"), "KeyGroupListLoadRaw. unit=0"},
      {"count past the bytes", {0}, RawWriter().Int(3).Int(0).Int(1).Str(u"a"), "KeyGroupListLoadRaw. count=3"},
      {"negative count", {0}, RawWriter().Int(-1), "KeyGroupListLoadRaw. count=-1"},
      {"group count past the bytes", {0}, RawWriter().Int(1).Int(0).Int(1000000), "KeyGroupListLoadRaw. count=1000000"},
      {"truncated name", {0}, RawWriter().Int(1).Int(0).Int(1).Byte('a').Byte(0), "TBufJX.TestGet. len=4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.keyGroups, c.lists), c.message);
    // Units and lists from the previous case are cleared so each read starts empty.
    ClearWholeModel();
  }
}

}  // namespace
