#pragma once
// QDWorld's key tracks, key groups and key-group lists. Every colour track
// belongs to the key-group list of one placed unit: the list's groups are the
// track's value rows, and the track plays at the animation clock shifted by
// its unit's TimeOffset and folded into the unit's TimeLength window. Each
// placed unit has exactly one list, which it owns through KeyGroupLists.
// The key text and the colour rules are those both programs share (scene/KeyText.h).
// GUI thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"
#include "scene/KeyText.h"

class TKeyGroupList;
class TqdWorldUnit;
class TKeyQD;
using TKeyInterpolate = void (*)(TKeyQD& track, int32_t key, int32_t nextKey, float fraction);

// What a tick's update reads stands at the front, side by side.
class TKeyQD {
public:
  TKeyQD* Prev = nullptr;
  TKeyQD* Next = nullptr;
  TKeyGroupList* Groups = nullptr;  // not owned
  int32_t KeyCount = 1;
  int32_t CurrentKey = 0;
  int32_t ValueSize = 0;
  // Sum of Durations, set by Load (held at KeyDurationMax); 0 after creation.
  int32_t Total = 0;

private:
  int32_t mRows = 0;  // the value rows, one per group the track was made or loaded with
  // The row whose key 0 Current holds, for a still track that Update evaluated;
  // -1 when the keys, the values or Current changed since.
  int32_t mStillRow = -1;

public:
  TKeyInterpolate Interpolate = nullptr;
  uint8_t* Current = nullptr;  // ValueSize bytes: the value last evaluated; owned
  // rows x KeyCount values of ValueSize bytes, row by row; row r belongs to
  // group r of Groups.
  std::vector<uint8_t> Values;
  std::vector<int32_t> Durations;

  // Appended to the global track list and to groups' tracks: one key of
  // duration 0, one zero value per group of groups. Current is kept in
  // current when given (valueSize bytes that live as long as the track, as
  // its owner's do), else within the track.
  TKeyQD(TKeyGroupList* groups, int32_t valueSize, TKeyInterpolate interpolate, uint8_t* current = nullptr);
  ~TKeyQD();  // unlinks from both lists
  TKeyQD(const TKeyQD&) = delete;
  TKeyQD& operator=(const TKeyQD&) = delete;

  int32_t Rows() const;
  uint8_t* Value(int32_t row, int32_t key);
  const uint8_t* Value(int32_t row, int32_t key) const;

  // A new key at c (0..KeyCount) copying the key at c, or the last one.
  void KeyInsert(int32_t c);
  // Raises "TKeyQD.KeyDelete" through RaiseError for a column outside
  // 0..KeyCount-1 or a one-key track.
  void KeyDelete(int32_t c);
  // A new row at row copied from the row after it (the row before it when
  // the new row is the last).
  void GroupInsert(int32_t row);
  // The keys at the clock (ms) shifted by the unit's TimeOffset and folded
  // into its window; see QDKey.cpp.
  void FindKey(float clock, int32_t& key, int32_t& nextKey, float& fraction) const;
  // FindKey at KeyTime, then Interpolate.
  void Update();
  // The first 32 bits of Current, little-endian.
  uint32_t GetCurrent() const {
    return uint32_t(Current[0]) | uint32_t(Current[1]) << 8 | uint32_t(Current[2]) << 16 |
           uint32_t(Current[3]) << 24;
  }
  void SetCurrent(uint32_t value);
  // The key text of the track as it now is; the world file stores it.
  WideString SaveToStr() const;
  // Reads key text with one value row per group of Groups; a malformed text
  // raises the message of its first fault (KeyTextParse) before anything changes.
  void Load(const WideString& text);
  // Current was written other than by Update (the export's sampling does).
  void ForgetEvaluation();
  // Update, except that a still track (one key, colour interpolation) whose
  // Current already holds key 0 of row is passed over: its value cannot
  // have changed.
  void UpdateInRow(int32_t row);
  // Asks for the memory UpdateInRow (row) reads, ahead of it.
  void PrefetchInputs(int32_t row) const;
  // Would UpdateInRow (row) pass the track over?
  bool StillIn(int32_t row) const;

private:
  // Current's bytes: within the track for a colour, so that a tick reading
  // every visible colour touches no other memory for it.
  static constexpr int32_t InlineValueSize = 8;
  uint8_t mCurrentInline[InlineValueSize] = {};
  std::vector<uint8_t> mCurrentHeap;
  // The track's place among its list's live tracks, -1 when it is not one.
  int32_t mLiveIndex = -1;
  friend class TKeyGroupList;

  // mStillRow := -1: the next update evaluates the track again.
  void Invalidate();
};

class TKeyGroup {
public:
  WideString Name;
};

class TKeyGroupList {
public:
  // 1-based position in KeyGroupLists, assigned when the world file is written
  // or read (0 before).
  int32_t Id = 0;
  std::vector<std::unique_ptr<TKeyGroup>> Groups;
  int32_t CurrentGroup = 0;  // the row the tracks show; mirrors the owner's KeyGroup
  TqdWorldUnit* Unit = nullptr;  // the owner; not owned
  // The tracks whose Groups is this list, in track-list order.
  std::vector<TKeyQD*> Tracks;

  explicit TKeyGroupList(TqdWorldUnit* unit);
  // Clear; tracks still on the list are left without one.
  ~TKeyGroupList();
  TKeyGroupList(const TKeyGroupList&) = delete;
  TKeyGroupList& operator=(const TKeyGroupList&) = delete;

  int32_t Count() const;
  // Frees every group; CurrentGroup := 0; the tracks' rows stay.
  void Clear();
  // nullptr when row < 0 or row > Count; else a new unnamed group at row, and
  // a new row at row on every track of the list.
  TKeyGroup* Insert(int32_t row);
  // Clear, then one group per numbered sub-block of the unit file's block
  // "KeyGroup", named by its "Name". A missing block raises
  // "TBlockParJX.Block_Get. name=KeyGroup"; a block without numbered
  // sub-blocks raises "TKeyGroupList.LoadBlock. groups=0": such a list could
  // evaluate no track.
  void LoadBlock(TBlockParJX& tree);
  // The group count and the names of the list's world-file record.
  void SaveRaw(TBufJX& buf) const;
  void LoadRaw(TBufJX& buf);
  // UpdateInRow (CurrentGroup) of every track of the list, in some order:
  // each writes only its own value. A track the last such update left still
  // in this row, and not changed since, is passed over without being read.
  void UpdateTracks();

private:
  friend class TKeyQD;
  // A live track, and for a colour track of 2..InlineKeys keys what its
  // update in mLiveRow reads of it, copied: a tick then reads these side by
  // side instead of each track's scattered memory. KeyCount 0: not copied
  // yet (the track changed since); -1: the track is updated through itself.
  static constexpr int32_t InlineKeys = 4;
  static constexpr int32_t InlineValueSize = 4;
  struct TLiveTrack {
    TKeyQD* Track = nullptr;
    uint8_t* Current = nullptr;
    int32_t KeyCount = 0;
    int32_t Total = 0;
    int32_t Durations[InlineKeys] = {};
    uint8_t Values[InlineKeys][InlineValueSize] = {};
  };
  // The tracks UpdateInRow (mLiveRow) may not pass over; the others are
  // still and were evaluated in that row. Every track is live for another row.
  std::vector<TLiveTrack> mLive;
  int32_t mLiveRow = -1;
  // Makes the track live, or has its copy made again at the next update.
  void AddLive(TKeyQD* track);
  void RemoveLive(TKeyQD* track);
  // Copies what the update of live's track in row reads, where it can.
  static void CopyLive(TLiveTrack& live, int32_t row);
  // UpdateInRow (row) of live's track, from the copy.
  void UpdateCopied(const TLiveTrack& live) const;
};

extern TKeyQD* KeyFirst;
extern TKeyQD* KeyLast;
extern int32_t KeyTime;  // the animation clock in ms
// Every key-group list, in order; owns them.
extern std::vector<std::unique_ptr<TKeyGroupList>> KeyGroupLists;

// The colour of the two keys' values of row Groups.CurrentGroup at fraction;
// nothing for a row the track does not have.
void KeyColorInterpolate(TKeyQD& track, int32_t key, int32_t nextKey, float fraction);
// Update of every track whose list's unit is Visible; the others keep their
// last Current.
void KeyUpdateAll();

TKeyGroupList* KeyGroupListAdd(TqdWorldUnit* unit);
void KeyGroupListDeleteOfUnit(TqdWorldUnit* unit);
TKeyGroupList* KeyGroupListFindByUnit(const TqdWorldUnit* unit);
// The first list whose Id is id, or nullptr. Only the world file's write and
// read assign Ids (1-based positions), so an Id above 0 names one list.
TKeyGroupList* KeyGroupListFindById(int32_t id);
// The key-group-list section: Id := 1..n in order, then the records.
void KeyGroupListSaveRaw(TBufJX& buf);
// Reads the section after the placed-unit section. Raises
// "KeyGroupListLoadRaw. count=<n>" for a count the bytes left cannot hold,
// "KeyGroupListLoadRaw. owner=<n>" for an owner that is no unit read or has a
// list already, "KeyGroupListLoadRaw. KeyGroup=<k>" for an owner whose key
// group is no group of its list, and "KeyGroupListLoadRaw. unit=<n>" when a
// unit is left without a list; the buffer's messages for a short section.
void KeyGroupListLoadRaw(TBufJX& buf);
