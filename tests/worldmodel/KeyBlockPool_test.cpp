// The key-block pool: block and run layouts, the sampling, one block for
// identical tracks, the refusal of blocks too large, and the indexed lookup
// against the walk of the pool.
#include "worldmodel/KeyBlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "library/JX_Mem.h"
#include "tests/support/TempDir.h"
#include "tests/worldmodel/WorldLiteral.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "tools/worldgen/WorldGenerator.h"
#include "worldmodel/MapExport.h"

namespace {

constexpr uint32_t Black = 0xFF000000u;

class KeyBlockPoolTest : public testing::Test {
protected:
  void SetUp() override { ResetWorldGlobals(); }
  void TearDown() override {
    tracks.clear();
    KeyBlockPoolFree();
    ClearWholeModel();
  }
  // A unit of the type with a list of the named groups, current group 0.
  TKeyGroupList* List(TWorldUnitType type, const std::vector<std::u16string>& names = {u""}) {
    TqdWorldUnit* unit = WorldUnitAdd();
    unit->UnitType = type;
    TKeyGroupList* list = KeyGroupListAdd(unit);
    for (const auto& name : names) list->Insert(list->Count())->Name = name;
    return list;
  }
  TKeyQD& Track(TKeyGroupList* list, const WideString& text) {
    tracks.push_back(std::make_unique<TKeyQD>(list, 4, KeyColorInterpolate));
    tracks.back()->Load(text);
    return *tracks.back();
  }
  static std::vector<uint32_t> Words(const TBufJX& buf) {
    std::vector<uint32_t> words;
    for (int32_t p = 0; p + 4 <= buf.Len; p += 4) words.push_back(GetDWORDJX(static_cast<const char*>(buf.Buf) + p));
    return words;
  }
  std::vector<std::unique_ptr<TKeyQD>> tracks;
};

// Total 1000 and no window: 50 samples at 0 to 980 ms, 232 bytes.
TEST_F(KeyBlockPoolTest, ATypeZeroBlockHoldsOneRunOfTheCurrentGroup) {
  TKeyGroupList* list = List(0, {u"a", u"b"});
  list->CurrentGroup = 1;
  TKeyQD& track = Track(list, u"2,500,500,00 00 00 00,00 00 00 00,00 00 ff ff,ff 00 00 ff");
  TBufJX scratch;
  KeyBuildBlock(track, scratch);
  const std::vector<uint32_t> w = Words(scratch);
  ASSERT_EQ(scratch.Len, 232);
  EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 8), (std::vector<uint32_t>{0, 2, 0, 232, 24, 0, 0, 50}));
  EXPECT_EQ(w[8], 0xFFFF0000u);   // time 0: key 0 of group 1
  EXPECT_EQ(w[8 + 25], 0xFF0000FFu);  // time 500: key 1
  EXPECT_EQ(w[8 + 49], 0xFFF5000Au);  // time 980: 0.96 of the way back to key 0
  EXPECT_EQ(list->CurrentGroup, 1);
}

TEST_F(KeyBlockPoolTest, TheWindowSetsTheNumberOfSamples) {
  TKeyGroupList* list = List(0);
  TKeyQD& track = Track(list, u"2,500,500,00 00 00 ff,ff ff ff ff");
  list->Unit->TimeLength = 1500;
  TBufJX scratch;
  KeyBuildBlock(track, scratch);
  const std::vector<uint32_t> w = Words(scratch);
  ASSERT_EQ(w[7], 75u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(w[8 + i], Black) << "sample at " << 20 * i;  // the rest on key 0
  EXPECT_NE(w[8 + 30], Black);

  TKeyGroupList* still = List(0);
  still->Unit->TimeLength = 10;
  KeyBuildBlock(Track(still, u"1,0,01 02 03 04"), scratch);
  EXPECT_EQ(Words(scratch), (std::vector<uint32_t>{0, 1, 0, 36, 24, 0, 0, 1, 0x04030201u}));
}

// An exit unit gets a run per group, numbered by the group's name.
TEST_F(KeyBlockPoolTest, AnExitBlockHoldsARunOfEveryGroup) {
  TKeyGroupList* list = List(2, {u"1", u" 2 ", u"a"});
  list->CurrentGroup = 2;
  TKeyQD& track = Track(list, u"1,0,01 00 00 00,02 00 00 00,03 00 00 00");
  TBufJX scratch;
  KeyBuildBlock(track, scratch);
  const int32_t run = 8 + 4;
  EXPECT_EQ(Words(scratch), (std::vector<uint32_t>{0, 3, 2, static_cast<uint32_t>(16 + 3 * 8 + 3 * run),
                                                   40, 1, 40 + run, 2, 40 + 2 * run, 0, 0, 1, 1, 0, 1, 2, 0, 1, 3}));
  EXPECT_EQ(list->CurrentGroup, 2);
}

TEST_F(KeyBlockPoolTest, IdenticalBlocksShareOneOffset) {
  TKeyGroupList* a = List(0);
  TKeyGroupList* b = List(0);
  TKeyGroupList* exit = List(1);
  const WideString text = u"2,100,300,00 00 00 ff,ff 00 00 ff";
  TBufJX scratch;
  KeyBlockPoolCreate();
  EXPECT_EQ(KeyBlockPool->Len, 0);  // an empty world exports an empty pool
  EXPECT_EQ(KeyBlockPoolAdd(Track(a, text), scratch), 0);
  const int32_t length = KeyBlockPool->Len;
  EXPECT_EQ(KeyBlockPoolAdd(Track(b, text), scratch), 0);
  EXPECT_EQ(KeyBlockPool->Len, length);
  EXPECT_EQ(KeyBlockPoolAdd(Track(exit, text), scratch), length);  // another unit type: another block
  b->Unit->TimeOffset = 20;
  const int32_t shifted = KeyBlockPoolAdd(*tracks[1], scratch);
  EXPECT_EQ(shifted, KeyBlockPool->Len - scratch.Len);
}

// A window or a track of hundreds of millions of samples, or a block whose
// length would not fit its 32 bits, is refused before anything is written.
TEST_F(KeyBlockPoolTest, BlocksTooLargeAreRefused) {
  TKeyGroupList* list = List(0);
  TKeyQD& track = Track(list, u"2,500,500,00 00 00 ff,ff ff ff ff");
  list->Unit->TimeLength = 0x7FFFFFFF;
  TBufJX scratch, run;
  KeyBlockPoolCreate();
  EXPECT_EQ(MessageOf([&] { KeyBlockPoolAdd(track, scratch); }), "KeyBuildBlock. samples=107374182");
  EXPECT_EQ(MessageOf([&] { KeySampleRun(track, run); }), "KeySampleRun. samples=107374182");
  EXPECT_EQ(KeyBlockPool->Len, 0);
  EXPECT_EQ(run.Len, 0);
  EXPECT_EQ(MessageOf([&] { track.Load(u"3,2147483647,2147483647,5,00 00 00 ff,ff ff ff ff,00 00 00 00"); }),
            "(nothing raised)");
  list->Unit->TimeLength = 0;
  EXPECT_EQ(track.Total, 0x7FFFFFFF);  // held at the longest duration
  EXPECT_EQ(MessageOf([&] { KeyBuildBlock(track, scratch); }), "KeyBuildBlock. samples=107374182");

  std::vector<std::u16string> names(40, u"");
  TKeyGroupList* wide = List(1, names);
  wide->Unit->TimeLength = 20 * KeySamplesMax;
  TKeyQD& many = Track(wide, u"1,0" + [] {
    std::u16string values;
    for (int i = 0; i < 40; ++i) values += u",00 00 00 00";
    return values;
  }());
  EXPECT_EQ(MessageOf([&] { KeyBuildBlock(many, scratch); }), "KeyBuildBlock. length=2684355216");
}

// Blocks made ahead, where a track sampled from the inputs of an earlier one
// takes that one's block: each track gets the block and ends with the
// Current its own sampling gives, whatever input tells it apart, and a track
// asked for out of turn is sampled again.
TEST_F(KeyBlockPoolTest, BlocksMadeAheadAreThoseOfTheirOwnSampling) {
  const WideString text = u"2,100,300,00 00 00 ff,ff 00 00 ff,00 ff 00 ff,00 00 ff ff";
  const auto list = [&](TWorldUnitType type, std::vector<std::u16string> names, const std::function<void(TKeyGroupList&)>& change) {
    TKeyGroupList* made = List(type, std::move(names));
    change(*made);
    return made;
  };
  const auto same = [](TKeyGroupList&) {};
  TKeyGroupList* plain = list(0, {u"", u""}, same);
  std::vector<TKeyGroupList*> lists = {
      plain,
      list(0, {u"", u""}, same),
      list(0, {u"", u""}, [](TKeyGroupList& l) { l.CurrentGroup = 1; }),
      list(0, {u"", u""}, [](TKeyGroupList& l) { l.Unit->TimeOffset = 20; }),
      list(0, {u"", u""}, [](TKeyGroupList& l) { l.Unit->TimeLength = 1500; }),
      list(0, {u"", u"", u""}, same),
      list(1, {u"1", u"2"}, same),
      list(1, {u"3", u"4"}, same),
      list(2, {u"1", u"2"}, same),
      list(1, {u"1", u"2"}, [](TKeyGroupList& l) { l.CurrentGroup = 1; }),
      // A current group the track has no row for: its samples keep its Current.
      list(0, {u"", u""}, [](TKeyGroupList& l) { l.CurrentGroup = 5; }),
      list(0, {u"", u""}, [](TKeyGroupList& l) { l.CurrentGroup = 5; }),
  };
  std::vector<TKeyQD*> order;
  for (TKeyGroupList* l : lists) {
    const WideString rows = l->Count() == 3 ? u"2,100,300,00 00 00 ff,ff 00 00 ff,00 ff 00 ff,00 00 ff ff,01 02 03 04,05 06 07 08" : text;
    order.push_back(&Track(l, rows));
  }
  order.push_back(&Track(plain, text));           // the first one's twin in its own list
  order.push_back(&Track(plain, u"1,0,00 00 00 ff,ff 00 00 ff"));  // still
  order[10]->SetCurrent(0x11111111u);
  order[11]->SetCurrent(0x22222222u);

  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "asked for in reverse" : "asked for in turn");
    TBufJX literalPool, scratch;
    KeyBlockPoolCreate();
    KeyBlockPoolPrebuild(order);
    std::vector<TKeyQD*> asked = order;
    if (reversed) std::reverse(asked.begin(), asked.end());
    std::set<int32_t> offsets;
    for (TKeyQD* track : asked) {
      const int32_t offset = KeyBlockPoolAdd(*track, scratch);
      const uint32_t current = track->GetCurrent();
      EXPECT_EQ(offset, LiteralKeyBlockPoolAdd(literalPool, *track, scratch));
      EXPECT_EQ(track->GetCurrent(), current);
      offsets.insert(offset);
    }
    EXPECT_EQ(BytesOf(*KeyBlockPool), BytesOf(literalPool));
    // The second list and the twin share the first block; an exit unit samples
    // every group, whichever is current.
    EXPECT_EQ(offsets.size(), order.size() - 3);
  }
}

// The export's tracks of a generated world: the indexed pool holds the same
// bytes as the walked one and gives every track the same offset.
TEST_F(KeyBlockPoolTest, TheIndexedLookupMatchesTheWalkOfThePool) {
  TempDir folder;
  BuildLargeWorld(0.06, folder.path());
  WorldUnitRenumber();
  const std::vector<TKeyQD*> exported = MapExportTracks();
  ASSERT_GT(exported.size(), 1000u);
  TBufJX literalPool, scratch;
  KeyBlockPoolCreate();
  std::set<int32_t> offsets;
  for (TKeyQD* track : exported) {
    const int32_t literal = LiteralKeyBlockPoolAdd(literalPool, *track, scratch);
    ASSERT_EQ(KeyBlockPoolAdd(*track, scratch), literal);
    offsets.insert(literal);
  }
  EXPECT_EQ(BytesOf(*KeyBlockPool), BytesOf(literalPool));
  EXPECT_LT(offsets.size() * 10, exported.size());  // most blocks are shared
}

}  // namespace
