/*
 * Keeps key tracks: looping sequences of keys, each key holding one duration and one value per key
 * group. Every track sits in a global doubly linked list (KeyFirst to KeyLast), so KeyGroupInsert,
 * KeyGroupDelete and KeyGroupExchange walk that list and make the same row change in every track.
 * This keeps each track's Values rows in step with KeyGroups. To evaluate a track, FindKey sums
 * Durations and hands them to KeySearch, and Update passes the chosen keys and fraction to the
 * track's Interpolate function, which writes Current. GetValue and SetValue reach the cell at
 * KeyGroupCurrent and CurrentKey, and group names are saved in a "KeyGroup" block.
 */
#include "unitmodel/QDKey.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/JX_Mem.h"
#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "scene/ObjectSlots.h"
#include "scene/ProgramServices.h"
#include "unitmodel/UnitText.h"

// Ends of the list of all tracks in creation order; the constructor appends and the destructor
// unlinks.
TKeyQD* KeyFirst = nullptr;
TKeyQD* KeyLast = nullptr;
// Group names, index-aligned with the rows of every track's Values.
std::vector<std::unique_ptr<TKeyGroup>> KeyGroups;
// Kept equal to KeyGroups.size() by the functions below; a new track gets this many rows.
int32_t KeyGroupCount = 0;
int32_t KeyGroupCurrent = 0;
// The time at which Update evaluates a track, in the units of Durations.
int32_t KeyTime = 0;
// Cleared by the destructor of the track it names, so it is not left pointing at a deleted track.
TKeyQD* KeyCopied = nullptr;

namespace {

uint8_t* newValue(int32_t size) { return static_cast<uint8_t*>(AllocClearJX(size)); }

uint8_t* copyValue(const uint8_t* src, int32_t size) {
  uint8_t* v = static_cast<uint8_t*>(AllocJX(size));
  std::memcpy(v, src, static_cast<size_t>(size));
  return v;
}

void freeRow(std::vector<uint8_t*>& row) {
  for (uint8_t* v : row) FreeJX(v);
  row.clear();
}

// Little-endian whatever the host: bytes 01 02 03 04 read as 0x04030201.
uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void* TKeyQD::operator new(size_t size) { return ObjectSlots<TKeyQD>::New(size); }

void TKeyQD::operator delete(void* object, size_t size) { ObjectSlots<TKeyQD>::Delete(object, size); }

// One key of duration 0. With KeyGroupCount 3 that is three rows of one zeroed value each; the max
// guards against a negative count.
TKeyQD::TKeyQD(int32_t valueSize, TKeyInterpolate interpolate)
    : ValueSize(valueSize), Interpolate(interpolate) {
  Durations.assign(1, 0);
  Values.resize(static_cast<size_t>(std::max(KeyGroupCount, 0)));
  for (auto& row : Values) row.push_back(newValue(ValueSize));
  Current = newValue(ValueSize);
  Prev = KeyLast;
  if (KeyLast) KeyLast->Next = this;
  else KeyFirst = this;
  KeyLast = this;
}

// Repairs the neighbour's link, or the global end when there is no neighbour, before freeing the
// values.
TKeyQD::~TKeyQD() {
  if (Prev) Prev->Next = Next;
  else KeyFirst = Next;
  if (Next) Next->Prev = Prev;
  else KeyLast = Prev;
  for (auto& row : Values) freeRow(row);
  FreeJX(Current);
  if (KeyCopied == this) KeyCopied = nullptr;
}

// c runs from 0 to KeyCount; anything else is ignored. The new key copies the key it displaces, or
// the last key when appending: with KeyCount 2 and c 2, the source is key 1.
void TKeyQD::KeyInsert(int32_t c) {
  if (c < 0 || c > KeyCount) return;
  const int32_t source = c == KeyCount ? KeyCount - 1 : c;
  for (auto& row : Values) row.insert(row.begin() + c, copyValue(row[source], ValueSize));
  Durations.insert(Durations.begin() + c, Durations[source]);
  ++KeyCount;
}

void TKeyQD::KeyDelete(int32_t c) {
  // A track keeps at least one key.
  if (c < 0 || c >= KeyCount || KeyCount <= 1) RaiseError("TKeyQD.KeyDelete");
  for (auto& row : Values) {
    FreeJX(row[c]);
    row.erase(row.begin() + c);
  }
  Durations.erase(Durations.begin() + c);
  --KeyCount;
  // Keeps CurrentKey valid: with 3 keys and CurrentKey 2, deleting leaves 2 keys and CurrentKey 1.
  if (CurrentKey >= KeyCount) CurrentKey = KeyCount - 1;
}

// No range check; both columns must exist.
void TKeyQD::KeyExchange(int32_t i, int32_t j) {
  std::swap(Durations[i], Durations[j]);
  for (auto& row : Values) std::swap(row[i], row[j]);
}

void TKeyQD::GroupInsert(int32_t r) {
  // The new row copies the row that stood at r, or the one before when r is the new last row.
  const size_t source = r < static_cast<int32_t>(Values.size()) ? r : r - 1;
  // One value per key; a track without rows gets zeroed values, and source is then unused.
  std::vector<uint8_t*> row;
  for (int32_t k = 0; k < KeyCount; ++k)
    row.push_back(Values.empty() ? newValue(ValueSize) : copyValue(Values[source][k], ValueSize));
  Values.insert(Values.begin() + r, std::move(row));
}

void TKeyQD::GroupDelete(int32_t r) {
  freeRow(Values[r]);
  Values.erase(Values.begin() + r);
}

// Swaps the row vectors whole; no value bytes move.
void TKeyQD::GroupExchange(int32_t r, int32_t s) { std::swap(Values[r], Values[s]); }

void TKeyQD::FindKey(float time, int32_t& key, int32_t& nextKey, float& fraction) const {
  // Summed in 64 bits so many long durations cannot overflow before KeySearch.
  int64_t period = 0;
  for (int32_t d : Durations) period += d;
  KeySearch(Durations.data(), KeyCount, period, time, key, nextKey, fraction);
}

// Start time of key n, the sum of the durations before it; n at or past KeyCount gives the whole
// loop. For durations 100, 200, 300 and n 2 this is 300. The result is capped at KeyDurationMax.
int32_t TKeyQD::KeyStart(int32_t n) const {
  int64_t sum = 0;
  for (int32_t k = 0; k < n && k < KeyCount; ++k) sum += Durations[k];
  return static_cast<int32_t>(std::min<int64_t>(sum, KeyDurationMax));
}

int32_t TKeyQD::NearestKey(int32_t time) const {
  int32_t key, next;
  float fraction;
  FindKey(static_cast<float>(time), key, next, fraction);
  // A tie at 0.5 goes to the next key.
  return fraction >= 0.5f ? next : key;
}

void TKeyQD::Update() {
  int32_t key, next;
  float fraction;
  FindKey(static_cast<float>(KeyTime), key, next, fraction);
  // Interpolate must be set; it writes the evaluated value into Current.
  Interpolate(*this, key, next, fraction);
}

// Reads four bytes, so ValueSize must be at least 4.
uint32_t TKeyQD::GetValue() const { return read32(Values[KeyGroupCurrent][CurrentKey]); }
void TKeyQD::SetValue(uint32_t value) { write32(Values[KeyGroupCurrent][CurrentKey], value); }

// Writes every key of every group.
void TKeyQD::SetAll(uint32_t value) {
  for (auto& row : Values)
    for (uint8_t* v : row) write32(v, value);
}

uint32_t TKeyQD::GetCurrent() const { return read32(Current); }
void TKeyQD::SetCurrent(uint32_t value) { write32(Current, value); }

WideString TKeyQD::SaveToStr() const {
  return KeyTextOf(Durations, static_cast<int32_t>(Values.size()), ValueSize,
                   [this](int32_t g, int32_t k) { return Values[g][k]; });
}

void TKeyQD::Load(const WideString& text) {
  // Parsing comes first, so a malformed text raises before the track changes.
  const TKeyText parsed = KeyTextParse(text, ValueSize, KeyGroupCount);
  while (KeyCount < parsed.Count) KeyInsert(KeyCount);
  while (KeyCount > parsed.Count) KeyDelete(KeyCount - 1);
  // Assigned after the resize, because KeyInsert and KeyDelete also edit Durations.
  Durations = parsed.Durations;
  // Parsed values are group-major: with 3 keys and ValueSize 4, group 1 key 0 starts at byte 12.
  const uint8_t* value = parsed.Values.data();
  for (int32_t g = 0; g < KeyGroupCount; ++g)
    for (int32_t k = 0; k < KeyCount; ++k, value += ValueSize)
      std::memcpy(Values[g][k], value, static_cast<size_t>(ValueSize));
}

// Leaves one unnamed group; the tracks' rows are not touched here.
void KeyGroupReset() {
  KeyGroups.clear();
  KeyGroups.push_back(std::make_unique<TKeyGroup>());
  KeyGroupCount = 1;
  KeyGroupCurrent = 0;  // the only group there is
}

// i from 0 to KeyGroupCount, else nullptr. The group stays owned by KeyGroups, and every track
// gains a row copied by GroupInsert.
TKeyGroup* KeyGroupInsert(int32_t i) {
  if (i < 0 || i > KeyGroupCount) return nullptr;
  auto group = std::make_unique<TKeyGroup>();
  TKeyGroup* result = group.get();
  KeyGroups.insert(KeyGroups.begin() + i, std::move(group));
  ++KeyGroupCount;
  for (TKeyQD* t = KeyFirst; t; t = t->Next) t->GroupInsert(i);
  return result;
}

void KeyGroupDelete(int32_t i) {
  // Out-of-range indices and the last remaining group are ignored.
  if (i < 0 || i >= KeyGroupCount || KeyGroupCount <= 1) return;
  KeyGroups.erase(KeyGroups.begin() + i);
  --KeyGroupCount;
  for (TKeyQD* t = KeyFirst; t; t = t->Next) t->GroupDelete(i);
  if (KeyGroupCurrent >= KeyGroupCount) KeyGroupCurrent = KeyGroupCount - 1;
}

// No range check; both groups must exist.
void KeyGroupExchange(int32_t i, int32_t j) {
  std::swap(KeyGroups[i], KeyGroups[j]);
  for (TKeyQD* t = KeyFirst; t; t = t->Next) t->GroupExchange(i, j);
}

void KeyGroupSaveBlock(TBlockParJX& block) {
  TBlockParJX* groups = block.Block_Add(u"KeyGroup");
  for (int32_t i = 0; i < KeyGroupCount; ++i) {
    // Each sub-block is named by the group's index.
    TBlockParJX* sub = groups->Block_Add(IntToStrW(i));
    // A name holding '}' or "//" would otherwise end the block or the whole file early.
    const WideString name = UnitSafeText(KeyGroups[i]->Name);
    if (!name.empty()) sub->Par_Add(u"Name", name);
  }
}

void KeyGroupLoadBlock(TBlockParJX& block) {
  const int32_t current = KeyGroupCurrent;
  KeyGroupReset();
  TBlockParJX* groups = block.Block_Get(u"KeyGroup");
  // One walk over the elements: asking for sub-block n by its number would
  // walk the list again for every group.
  int32_t n = 0;  // the sub-block's position among the sub-blocks
  for (TBlockParElJX* el = groups->First; el; el = el->Next) {
    if (el->Kind != TBlockParElJX::KindBlock) continue;
    const bool first = n++ == 0;
    if (!IsIntJX(el->Name)) continue;
    // The first sub-block reuses the group left by KeyGroupReset; each later one appends a group,
    // which also adds a row to every track.
    TKeyGroup* group = first ? KeyGroups[0].get() : KeyGroupInsert(KeyGroupCount);
    if (el->Sub->Par_Count(u"Name") > 0) group->Name = el->Sub->Par_Get(u"Name");
  }
  // A file with fewer groups than the one before must not leave the current
  // group past the last one.
  KeyGroupCurrent = std::min(current, KeyGroupCount - 1);
}

void KeyUpdateAll() {
  for (TKeyQD* t = KeyFirst; t; t = t->Next) t->Update();
}

// The longest loop length among all tracks, or 0 when there is none.
int32_t KeyMaxLength() {
  int32_t longest = 0;
  for (TKeyQD* t = KeyFirst; t; t = t->Next) longest = std::max(longest, t->KeyStart(t->KeyCount));
  return longest;
}

// Blends the two keys' values of the current group into Current; QDLine hands this to its colour
// tracks as Interpolate.
void KeyColorInterpolate(TKeyQD& track, int32_t key, int32_t nextKey, float fraction) {
  KeyColorBlend(track.Values[KeyGroupCurrent][key], track.Values[KeyGroupCurrent][nextKey], fraction,
                track.Current);
}
