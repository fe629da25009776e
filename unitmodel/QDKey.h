#pragma once
// Key tracks and key groups: every colour of a unit is a looping sequence of keys,
// each with a duration (milliseconds) and, for every key group of the document,
// a value. The document holds one ordered list of key groups, the current group
// and the animation time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "library/JX_BlockPar.h"
#include "platform/codepage/CodePage.h"
#include "scene/KeyText.h"

class TKeyQD;
using TKeyInterpolate = void (*)(TKeyQD& track, int32_t key, int32_t nextKey, float fraction);

class TKeyQD {
public:
  TKeyQD* Prev = nullptr;
  TKeyQD* Next = nullptr;
  int32_t KeyCount = 1;
  int32_t CurrentKey = 0;
  int32_t ValueSize = 0;
  // Values[g][k]: the value of key k in group g, ValueSize bytes from AllocClearJX.
  std::vector<std::vector<uint8_t*>> Values;
  std::vector<int32_t> Durations;
  uint8_t* Current = nullptr;  // the last evaluation's value
  TKeyInterpolate Interpolate = nullptr;

  // Appends the track to the global list: one key of duration 0, zero values in
  // every existing group.
  TKeyQD(int32_t valueSize, TKeyInterpolate interpolate);
  ~TKeyQD();  // unlinks; clears KeyCopied when it is this track
  // Kept side by side in large blocks (ObjectSlots.h): a unit holds three
  // for each triangle, which every camera step reads.
  static void* operator new(size_t size);
  static void operator delete(void* object, size_t size);
  TKeyQD(const TKeyQD&) = delete;
  TKeyQD& operator=(const TKeyQD&) = delete;

  void KeyInsert(int32_t c);
  // Raises "TKeyQD.KeyDelete" through RaiseError for a bad column or a one-key track.
  void KeyDelete(int32_t c);
  void KeyExchange(int32_t i, int32_t j);
  void GroupInsert(int32_t r);
  void GroupDelete(int32_t r);
  void GroupExchange(int32_t r, int32_t s);
  void FindKey(float time, int32_t& key, int32_t& nextKey, float& fraction) const;
  int32_t KeyStart(int32_t n) const;
  int32_t NearestKey(int32_t time) const;
  void Update();
  uint32_t GetValue() const;
  void SetValue(uint32_t value);
  void SetAll(uint32_t value);
  uint32_t GetCurrent() const;
  void SetCurrent(uint32_t value);
  WideString SaveToStr() const;
  // Reads key text. A malformed text raises the message of its first fault
  // ("TKeyQD.Load", "TKeyQD.KeyDelete" or the missing field's "GetSmeParJX. ...")
  // before anything changes.
  void Load(const WideString& text);
};

class TKeyGroup {
public:
  WideString Name;
};

extern TKeyQD* KeyFirst;
extern TKeyQD* KeyLast;
extern std::vector<std::unique_ptr<TKeyGroup>> KeyGroups;
extern int32_t KeyGroupCount;
extern int32_t KeyGroupCurrent;
extern int32_t KeyTime;
extern TKeyQD* KeyCopied;

void KeyGroupReset();
TKeyGroup* KeyGroupInsert(int32_t i);
void KeyGroupDelete(int32_t i);
void KeyGroupExchange(int32_t i, int32_t j);
void KeyGroupSaveBlock(TBlockParJX& block);
void KeyGroupLoadBlock(TBlockParJX& block);
void KeyUpdateAll();
int32_t KeyMaxLength();
void KeyColorInterpolate(TKeyQD& track, int32_t key, int32_t nextKey, float fraction);
