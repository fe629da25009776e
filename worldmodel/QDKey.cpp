#include "worldmodel/QDKey.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/JX_Str.h"
#include "scene/ModelList.h"
#include "scene/ProgramServices.h"
#include "scene/UnitFileKeys.h"
#include "worldmodel/Global.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/WorldUnit.h"

namespace {

constexpr int64_t MinListRecordBytes = 8;  // owner and group count
constexpr int64_t MinNameBytes = 2;        // the terminator
constexpr char ListSection[] = "KeyGroupListLoadRaw";

int64_t NonNegativeRemainder(int64_t value, int64_t divisor) {
  const int64_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

void Write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TKeyQD* KeyFirst = nullptr;
TKeyQD* KeyLast = nullptr;
int32_t KeyTime = 0;
std::vector<std::unique_ptr<TKeyGroupList>> KeyGroupLists;

// ---- Tracks ------------------------------------------------------------------------

TKeyQD::TKeyQD(TKeyGroupList* groups, int32_t valueSize, TKeyInterpolate interpolate, uint8_t* current)
    : Groups(groups), ValueSize(valueSize), mRows(groups ? groups->Count() : 0), Interpolate(interpolate) {
  Durations.assign(1, 0);
  Values.assign(static_cast<size_t>(mRows) * ValueSize, 0);
  if (current) {
    Current = current;
    std::memset(Current, 0, static_cast<size_t>(ValueSize));
  } else if (ValueSize > InlineValueSize) {
    mCurrentHeap.assign(static_cast<size_t>(ValueSize), 0);
    Current = mCurrentHeap.data();
  } else {
    Current = mCurrentInline;
  }
  ListAppend(KeyFirst, KeyLast, this);
  if (Groups) {
    Groups->Tracks.push_back(this);
    Groups->AddLive(this);
  }
}

TKeyQD::~TKeyQD() {
  ListUnlink(KeyFirst, KeyLast, this);
  if (Groups) {
    Groups->RemoveLive(this);
    EraseFromBack(Groups->Tracks, this);
  }
}

void TKeyQD::Invalidate() {
  mStillRow = -1;
  TriangleInputsChanged();
  if (Groups) Groups->AddLive(this);
}

void TKeyQD::ForgetEvaluation() { Invalidate(); }

int32_t TKeyQD::Rows() const { return mRows; }

uint8_t* TKeyQD::Value(int32_t row, int32_t key) {
  return Values.data() + (static_cast<size_t>(row) * KeyCount + key) * ValueSize;
}

const uint8_t* TKeyQD::Value(int32_t row, int32_t key) const {
  return Values.data() + (static_cast<size_t>(row) * KeyCount + key) * ValueSize;
}

void TKeyQD::KeyInsert(int32_t c) {
  if (c < 0 || c > KeyCount) return;
  Invalidate();
  const int32_t source = c == KeyCount ? KeyCount - 1 : c;
  const int32_t rows = Rows();
  std::vector<uint8_t> values;
  values.reserve(static_cast<size_t>(rows) * (KeyCount + 1) * ValueSize);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t k = 0; k <= KeyCount; ++k) {
      const int32_t from = k == c ? source : (k < c ? k : k - 1);
      const uint8_t* v = Value(r, from);
      values.insert(values.end(), v, v + ValueSize);
    }
  }
  Values = std::move(values);
  Durations.insert(Durations.begin() + c, Durations[source]);
  ++KeyCount;
}

void TKeyQD::KeyDelete(int32_t c) {
  if (c < 0 || c >= KeyCount || KeyCount <= 1) RaiseError("TKeyQD.KeyDelete");
  Invalidate();
  const int32_t rows = Rows();
  for (int32_t r = rows - 1; r >= 0; --r) {
    auto first = Values.begin() + static_cast<ptrdiff_t>((static_cast<size_t>(r) * KeyCount + c) * ValueSize);
    Values.erase(first, first + ValueSize);
  }
  Durations.erase(Durations.begin() + c);
  --KeyCount;
  if (CurrentKey >= KeyCount) CurrentKey = KeyCount - 1;
}

void TKeyQD::GroupInsert(int32_t row) {
  const int32_t rows = Rows();
  if (row < 0 || row > rows) return;
  Invalidate();
  const size_t rowBytes = static_cast<size_t>(KeyCount) * ValueSize;
  std::vector<uint8_t> copy(rowBytes, 0);
  if (rows > 0) {
    const int32_t source = row < rows ? row : row - 1;
    std::memcpy(copy.data(), Value(source, 0), rowBytes);
  }
  Values.insert(Values.begin() + static_cast<ptrdiff_t>(row * rowBytes), copy.begin(), copy.end());
  ++mRows;
}

// The clock shifted by the unit's offset is rounded to whole ms and folded:
// into the unit's window when it is longer than the track (its first
// TimeLength - Total ms rest on key 0), else into the track's own period. A
// shifted time below zero folds the same way (the remainder is taken
// non-negative), so the search always starts within one period.
namespace {

// TKeyQD::FindKey of a track with these keys on unit's list.
void FindKeyOf(const TqdWorldUnit* owner, int32_t keyCount, int32_t keysTotal, const int32_t* durations,
               float clock, int32_t& key, int32_t& nextKey, float& fraction) {
  key = 0;
  nextKey = 0;
  fraction = 0.0f;
  if (keyCount <= 1 || !owner) return;
  const TqdWorldUnit& unit = *owner;
  const int64_t total = keysTotal;
  const int64_t window = unit.TimeLength;
  const float shifted = static_cast<float>(static_cast<double>(unit.TimeOffset) + clock);
  const int64_t r = static_cast<int64_t>(std::nearbyint(static_cast<double>(shifted)));
  int64_t t;
  if (window > total) {
    const int64_t m = NonNegativeRemainder(r, window);
    if (m < window - total) return;
    t = m - (window - total);
  } else {
    if (total == 0) return;
    t = NonNegativeRemainder(r, total);
  }
  KeySearch(durations, keyCount, total, static_cast<float>(t), key, nextKey, fraction);
}

}  // namespace

void TKeyQD::FindKey(float clock, int32_t& key, int32_t& nextKey, float& fraction) const {
  FindKeyOf(Groups ? Groups->Unit : nullptr, KeyCount, Total, Durations.data(), clock, key, nextKey, fraction);
}

void TKeyQD::Update() {
  int32_t key, next;
  float fraction;
  FindKey(static_cast<float>(KeyTime), key, next, fraction);
  Interpolate(*this, key, next, fraction);
  TriangleInputsChanged();
}

void TKeyQD::SetCurrent(uint32_t value) {
  Write32(Current, value);
  Invalidate();
}

void TKeyQD::PrefetchInputs(int32_t row) const {
  if (KeyCount <= 1 && mStillRow == row) return;
  Prefetch(Values.data());
  Prefetch(Durations.data());
}

bool TKeyQD::StillIn(int32_t row) const {
  return KeyCount <= 1 && Interpolate == KeyColorInterpolate && mStillRow == row;
}

void TKeyQD::UpdateInRow(int32_t row) {
  const bool still = KeyCount <= 1 && Interpolate == KeyColorInterpolate;
  if (still && mStillRow == row) return;
  Update();
  mStillRow = still ? row : -1;
}

WideString TKeyQD::SaveToStr() const {
  return KeyTextOf(Durations, Rows(), ValueSize, [this](int32_t g, int32_t k) { return Value(g, k); });
}

void TKeyQD::Load(const WideString& text) {
  const int32_t rows = Groups ? Groups->Count() : 0;
  TKeyText parsed = KeyTextParse(text, ValueSize, rows);
  KeyCount = parsed.Count;
  Durations = std::move(parsed.Durations);
  Values = std::move(parsed.Values);
  mRows = rows;
  Invalidate();
  if (CurrentKey >= KeyCount) CurrentKey = KeyCount - 1;
  int64_t total = 0;
  for (int32_t d : Durations) total += d;
  Total = static_cast<int32_t>(std::min<int64_t>(total, KeyDurationMax));
}

void KeyColorInterpolate(TKeyQD& track, int32_t key, int32_t nextKey, float fraction) {
  const int32_t row = track.Groups ? track.Groups->CurrentGroup : -1;
  if (row < 0 || row >= track.Rows()) return;
  KeyColorBlend(track.Value(row, key), track.Value(row, nextKey), fraction, track.Current);
}

// Walking the lists of the visible units updates exactly the tracks the
// global list would; each track's update writes only its own value.
void KeyUpdateAll() {
  for (const auto& list : KeyGroupLists)
    if (list->Unit && list->Unit->Visible) list->UpdateTracks();
}

// ---- Key-group lists -------------------------------------------------------------

TKeyGroupList::TKeyGroupList(TqdWorldUnit* unit) : Unit(unit) {}

TKeyGroupList::~TKeyGroupList() {
  Clear();
  for (TKeyQD* track : Tracks) {
    track->Groups = nullptr;
    track->mLiveIndex = -1;
  }
}

void TKeyGroupList::AddLive(TKeyQD* track) {
  if (track->mLiveIndex >= 0) {
    mLive[static_cast<size_t>(track->mLiveIndex)].KeyCount = 0;
    return;
  }
  track->mLiveIndex = static_cast<int32_t>(mLive.size());
  mLive.push_back(TLiveTrack{.Track = track});
}

// The last live track takes the place of the one leaving.
void TKeyGroupList::RemoveLive(TKeyQD* track) {
  const int32_t index = track->mLiveIndex;
  if (index < 0) return;
  mLive[static_cast<size_t>(index)] = mLive.back();
  mLive[static_cast<size_t>(index)].Track->mLiveIndex = index;
  mLive.pop_back();
  track->mLiveIndex = -1;
}

void TKeyGroupList::CopyLive(TLiveTrack& live, int32_t row) {
  const TKeyQD& track = *live.Track;
  live.KeyCount = -1;
  if (track.Interpolate != KeyColorInterpolate || track.ValueSize != InlineValueSize || track.KeyCount < 2 ||
      track.KeyCount > InlineKeys || row < 0 || row >= track.Rows())
    return;
  live.Current = track.Current;
  live.Total = track.Total;
  for (int32_t k = 0; k < track.KeyCount; ++k) {
    live.Durations[k] = track.Durations[static_cast<size_t>(k)];
    std::memcpy(live.Values[k], track.Value(row, k), InlineValueSize);
  }
  live.KeyCount = track.KeyCount;
}

// What TKeyQD::UpdateInRow does for a moving colour track: FindKey at
// KeyTime, then KeyColorInterpolate.
void TKeyGroupList::UpdateCopied(const TLiveTrack& live) const {
  int32_t key, next;
  float fraction;
  FindKeyOf(Unit, live.KeyCount, live.Total, live.Durations, static_cast<float>(KeyTime), key, next, fraction);
  KeyColorBlend(live.Values[key], live.Values[next], fraction, live.Current);
  TriangleInputsChanged();
}

// A still track UpdateInRow left with its row's value leaves the live
// tracks; a change to it (Invalidate) or another row brings it back. The
// copies are made at the first update after a change, when the change is whole.
void TKeyGroupList::UpdateTracks() {
  constexpr size_t Ahead = 16;
  const int32_t row = CurrentGroup;
  if (row != mLiveRow) {
    for (TKeyQD* track : Tracks) AddLive(track);
    mLiveRow = row;
  }
  size_t i = 0;
  while (i < mLive.size()) {
    if (i + Ahead < mLive.size()) {
      const TLiveTrack& ahead = mLive[i + Ahead];
      if (ahead.KeyCount > 0) {
        Prefetch(ahead.Current);
      } else {
        PrefetchLines(ahead.Track, sizeof(TKeyQD));
      }
    }
    if (i + Ahead / 2 < mLive.size() && mLive[i + Ahead / 2].KeyCount <= 0)
      mLive[i + Ahead / 2].Track->PrefetchInputs(row);
    TLiveTrack& live = mLive[i];
    if (live.KeyCount == 0) CopyLive(live, row);
    if (live.KeyCount > 0) {
      UpdateCopied(live);
      ++i;
      continue;
    }
    TKeyQD* track = live.Track;
    track->UpdateInRow(row);
    if (track->StillIn(row)) {
      RemoveLive(track);
    } else {
      ++i;
    }
  }
}

int32_t TKeyGroupList::Count() const { return static_cast<int32_t>(Groups.size()); }

void TKeyGroupList::Clear() {
  Groups.clear();
  CurrentGroup = 0;
}

TKeyGroup* TKeyGroupList::Insert(int32_t row) {
  if (row < 0 || row > Count()) return nullptr;
  auto group = std::make_unique<TKeyGroup>();
  TKeyGroup* result = group.get();
  Groups.insert(Groups.begin() + row, std::move(group));
  for (TKeyQD* track : Tracks) track->GroupInsert(row);
  return result;
}

void TKeyGroupList::LoadBlock(TBlockParJX& tree) {
  Clear();
  TBlockParJX* block = tree.Block_Get(UnitKey::KeyGroupBlock);
  for (TBlockParElJX* el = block->First; el; el = el->Next) {
    if (el->Kind != TBlockParElJX::KindBlock || !IsIntJX(el->Name)) continue;
    TKeyGroup* group = Insert(Count());
    if (el->Sub->Par_Count(UnitKey::Name) > 0) group->Name = el->Sub->Par_Get(UnitKey::Name);
  }
  if (Count() == 0) RawRefuse("TKeyGroupList.LoadBlock", "groups", 0);
}

void TKeyGroupList::SaveRaw(TBufJX& buf) const {
  buf.AddInteger(Count());
  for (const auto& group : Groups) buf.AddWideStr(group->Name);
}

void TKeyGroupList::LoadRaw(TBufJX& buf) {
  const int32_t count = RawReadCount(buf, MinNameBytes, ListSection);
  for (int32_t i = 0; i < count; ++i) Insert(Count())->Name = buf.GetWideStr();
}

TKeyGroupList* KeyGroupListAdd(TqdWorldUnit* unit) {
  KeyGroupLists.push_back(std::make_unique<TKeyGroupList>(unit));
  if (unit) ++unit->KeyGroupListCount;
  return KeyGroupLists.back().get();
}

// Every list of the unit, found from the back: a unit's lists stand after
// the lists of the units made before it, so clearing the world from its last
// unit costs each unit its own lists, not the whole vector. The count only
// stops the search early; a list cleared away by other means makes the
// search walk further, never stop short.
void KeyGroupListDeleteOfUnit(TqdWorldUnit* unit) {
  if (!unit) {
    std::erase_if(KeyGroupLists, [](const auto& list) { return !list->Unit; });
    return;
  }
  int32_t left = unit->KeyGroupListCount;
  for (size_t i = KeyGroupLists.size(); i > 0 && left > 0; --i) {
    if (KeyGroupLists[i - 1]->Unit != unit) continue;
    KeyGroupLists.erase(KeyGroupLists.begin() + static_cast<ptrdiff_t>(i - 1));
    --left;
  }
  unit->KeyGroupListCount = 0;
}

TKeyGroupList* KeyGroupListFindByUnit(const TqdWorldUnit* unit) {
  for (const auto& list : KeyGroupLists)
    if (list->Unit == unit) return list.get();
  return nullptr;
}

// Only the world file's write and read assign Ids, as 1-based positions, so
// no two lists share an Id above 0, and the list at position id - 1 is the
// one asked for unless lists were added or deleted since; then the walk finds it.
TKeyGroupList* KeyGroupListFindById(int32_t id) {
  if (id > 0 && id <= static_cast<int32_t>(KeyGroupLists.size()) && KeyGroupLists[id - 1]->Id == id)
    return KeyGroupLists[id - 1].get();
  for (const auto& list : KeyGroupLists)
    if (list->Id == id) return list.get();
  return nullptr;
}

void KeyGroupListSaveRaw(TBufJX& buf) {
  buf.AddInteger(static_cast<int32_t>(KeyGroupLists.size()));
  int32_t id = 0;
  for (const auto& list : KeyGroupLists) {
    list->Id = ++id;
    buf.AddInteger(list->Unit ? list->Unit->Number : -1);
    list->SaveRaw(buf);
  }
}

void KeyGroupListLoadRaw(TBufJX& buf) {
  const int32_t count = RawReadCount(buf, MinListRecordBytes, ListSection);
  std::vector<bool> hasList(static_cast<size_t>(WorldUnitCount()), false);  // by unit Number
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t number = buf.GetInteger();
    TqdWorldUnit* owner = WorldUnitFromTable(number);
    if (!owner || hasList[static_cast<size_t>(number)]) RawRefuse(ListSection, "owner", number);
    hasList[static_cast<size_t>(number)] = true;
    TKeyGroupList* list = KeyGroupListAdd(owner);
    list->Id = i;
    list->CurrentGroup = owner->KeyGroup;
    list->LoadRaw(buf);
    if (owner->KeyGroup < 0 || owner->KeyGroup >= list->Count())
      RawRefuse(ListSection, "KeyGroup", owner->KeyGroup);
  }
  for (size_t number = 0; number < hasList.size(); ++number)
    if (!hasList[number]) RawRefuse(ListSection, "unit", static_cast<int64_t>(number));
}
