#include "unitmodel/QDKey.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/JX_Mem.h"
#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "unitmodel/ProgramServices.h"
#include "unitmodel/UnitFile.h"

TKeyQD* KeyFirst = nullptr;
TKeyQD* KeyLast = nullptr;
std::vector<std::unique_ptr<TKeyGroup>> KeyGroups;
int32_t KeyGroupCount = 0;
int32_t KeyGroupCurrent = 0;
int32_t KeyTime = 0;
TKeyQD* KeyCopied = nullptr;

namespace {

constexpr int32_t kFindKeyPasses = 2;

const WideString kComma = u",";
const WideString kBlank = u" ";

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

uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The value fields of key text, each split into its blank-separated parts; the
// whole text is checked in the order a reader meets its fields, so a fault is
// reported with the message the first bad field gives.
struct ParsedKeyText {
  int32_t count = 0;
  std::vector<int32_t> durations;
  std::vector<std::vector<WideString>> values;  // [g * count + k] -> parts
};

ParsedKeyText parseKeyText(const WideString& text, int32_t valueSize) {
  ParsedKeyText parsed;
  parsed.count = DigitsToIntJX(GetStrParJX(text, 0, kComma));
  if (parsed.count < 1) RaiseError("TKeyQD.KeyDelete");
  // A count larger than the fields present fails at the first missing field,
  // before any key is made for it.
  const int32_t fields = GetCountParJX(text, kComma);
  const int64_t needed = 1 + int64_t(parsed.count) * (1 + int64_t(KeyGroupCount));
  const int32_t firstMissing = needed > fields ? fields : -1;
  const int32_t durationFields = std::min<int64_t>(parsed.count, fields - 1);
  for (int32_t k = 0; k < durationFields; ++k)
    parsed.durations.push_back(KeyDurationFromText(GetStrParJX(text, 1 + k, kComma)));
  if (firstMissing >= 0 && firstMissing <= parsed.count) GetSmeParJX(text, firstMissing, kComma);
  int32_t field = parsed.count + 1;
  for (int32_t g = 0; g < KeyGroupCount; ++g) {
    for (int32_t k = 0; k < parsed.count; ++k, ++field) {
      if (field == firstMissing) GetSmeParJX(text, field, kComma);
      WideString value = TrimJX(GetStrParJX(text, field, kComma));
      if (GetCountParJX(value, kBlank) != valueSize) RaiseError("TKeyQD.Load");
      std::vector<WideString> parts;
      for (int32_t c = 0; c < valueSize; ++c) parts.push_back(GetStrParJX(value, c, kBlank));
      parsed.values.push_back(std::move(parts));
    }
  }
  return parsed;
}

}  // namespace

int32_t KeyDurationFromText(const WideString& text) {
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') continue;
    value = std::min<int64_t>(value * 10 + (c - u'0'), KeyDurationMax);
  }
  return static_cast<int32_t>(value);
}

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

TKeyQD::~TKeyQD() {
  if (Prev) Prev->Next = Next;
  else KeyFirst = Next;
  if (Next) Next->Prev = Prev;
  else KeyLast = Prev;
  for (auto& row : Values) freeRow(row);
  FreeJX(Current);
  if (KeyCopied == this) KeyCopied = nullptr;
}

void TKeyQD::KeyInsert(int32_t c) {
  if (c < 0 || c > KeyCount) return;
  const int32_t source = c == KeyCount ? KeyCount - 1 : c;
  for (auto& row : Values) row.insert(row.begin() + c, copyValue(row[source], ValueSize));
  Durations.insert(Durations.begin() + c, Durations[source]);
  ++KeyCount;
}

void TKeyQD::KeyDelete(int32_t c) {
  if (c < 0 || c >= KeyCount || KeyCount <= 1) RaiseError("TKeyQD.KeyDelete");
  for (auto& row : Values) {
    FreeJX(row[c]);
    row.erase(row.begin() + c);
  }
  Durations.erase(Durations.begin() + c);
  --KeyCount;
  if (CurrentKey >= KeyCount) CurrentKey = KeyCount - 1;
}

void TKeyQD::KeyExchange(int32_t i, int32_t j) {
  std::swap(Durations[i], Durations[j]);
  for (auto& row : Values) std::swap(row[i], row[j]);
}

void TKeyQD::GroupInsert(int32_t r) {
  // The new row copies the row that stood at r, or the one before when r is the new last row.
  const size_t source = r < static_cast<int32_t>(Values.size()) ? r : r - 1;
  std::vector<uint8_t*> row;
  for (int32_t k = 0; k < KeyCount; ++k)
    row.push_back(Values.empty() ? newValue(ValueSize) : copyValue(Values[source][k], ValueSize));
  Values.insert(Values.begin() + r, std::move(row));
}

void TKeyQD::GroupDelete(int32_t r) {
  freeRow(Values[r]);
  Values.erase(Values.begin() + r);
}

void TKeyQD::GroupExchange(int32_t r, int32_t s) { std::swap(Values[r], Values[s]); }

void TKeyQD::FindKey(float time, int32_t& key, int32_t& nextKey, float& fraction) const {
  key = 0;
  nextKey = 0;
  fraction = 0.0f;
  if (KeyCount <= 1) return;
  int64_t period = 0;
  for (int32_t d : Durations) period += d;
  if (period <= 0) return;
  // Folding the time into one period first makes the search end, whatever the
  // time: subtracting small durations from a large Single would
  // otherwise leave it unchanged and never end. A time before 0 folds the same
  // way, so the found key always covers it and the fraction lies in 0..1.
  float t = time;
  if (!(t >= 0.0f && t < static_cast<float>(period))) {
    double folded = std::fmod(static_cast<double>(time), static_cast<double>(period));
    if (folded < 0.0) folded += static_cast<double>(period);
    t = std::isfinite(folded) ? static_cast<float>(folded) : 0.0f;
  }
  // Rounding to a Single can leave a folded time at the period's end; the second
  // pass then finds the key it wrapped into.
  for (int32_t pass = 0; pass < kFindKeyPasses; ++pass) {
    for (int32_t k = 0; k < KeyCount; ++k) {
      if (static_cast<double>(t) - Durations[k] < 0.0) {
        key = k;
        nextKey = k + 1 == KeyCount ? 0 : k + 1;
        fraction = static_cast<float>(static_cast<double>(t) / Durations[k]);
        return;
      }
      t = static_cast<float>(static_cast<double>(t) - Durations[k]);
    }
  }
}

int32_t TKeyQD::KeyStart(int32_t n) const {
  int64_t sum = 0;
  for (int32_t k = 0; k < n && k < KeyCount; ++k) sum += Durations[k];
  return static_cast<int32_t>(std::min<int64_t>(sum, KeyDurationMax));
}

int32_t TKeyQD::NearestKey(int32_t time) const {
  int32_t key, next;
  float fraction;
  FindKey(static_cast<float>(time), key, next, fraction);
  return fraction >= 0.5f ? next : key;
}

void TKeyQD::Update() {
  int32_t key, next;
  float fraction;
  FindKey(static_cast<float>(KeyTime), key, next, fraction);
  Interpolate(*this, key, next, fraction);
}

uint32_t TKeyQD::GetValue() const { return read32(Values[KeyGroupCurrent][CurrentKey]); }
void TKeyQD::SetValue(uint32_t value) { write32(Values[KeyGroupCurrent][CurrentKey], value); }

void TKeyQD::SetAll(uint32_t value) {
  for (auto& row : Values)
    for (uint8_t* v : row) write32(v, value);
}

uint32_t TKeyQD::GetCurrent() const { return read32(Current); }
void TKeyQD::SetCurrent(uint32_t value) { write32(Current, value); }

WideString TKeyQD::SaveToStr() const {
  WideString s = IntToStrW(KeyCount);
  for (int32_t d : Durations) {
    // Two appends: GCC 12 at -O3 warns (-Wrestrict) falsely on u"literal" + WideString&&.
    s += u",";
    s += IntToStrW(d);
  }
  for (const auto& row : Values) {
    for (const uint8_t* v : row) {
      s += u",";
      for (int32_t c = 0; c < ValueSize; ++c) {
        if (c > 0) s += u" ";
        s += ByteToHexJX(v[c]);
      }
    }
  }
  return s;
}

void TKeyQD::Load(const WideString& text) {
  ParsedKeyText parsed = parseKeyText(text, ValueSize);
  while (KeyCount < parsed.count) KeyInsert(KeyCount);
  while (KeyCount > parsed.count) KeyDelete(KeyCount - 1);
  Durations = parsed.durations;
  size_t field = 0;
  for (int32_t g = 0; g < KeyGroupCount; ++g)
    for (int32_t k = 0; k < KeyCount; ++k, ++field)
      for (int32_t c = 0; c < ValueSize; ++c)
        Values[g][k][c] = static_cast<uint8_t>(HexToIntJX(parsed.values[field][c]));
}

void KeyGroupReset() {
  KeyGroups.clear();
  KeyGroups.push_back(std::make_unique<TKeyGroup>());
  KeyGroupCount = 1;
  KeyGroupCurrent = 0;  // the only group there is
}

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
  if (i < 0 || i >= KeyGroupCount || KeyGroupCount <= 1) return;
  KeyGroups.erase(KeyGroups.begin() + i);
  --KeyGroupCount;
  for (TKeyQD* t = KeyFirst; t; t = t->Next) t->GroupDelete(i);
  if (KeyGroupCurrent >= KeyGroupCount) KeyGroupCurrent = KeyGroupCount - 1;
}

void KeyGroupExchange(int32_t i, int32_t j) {
  std::swap(KeyGroups[i], KeyGroups[j]);
  for (TKeyQD* t = KeyFirst; t; t = t->Next) t->GroupExchange(i, j);
}

void KeyGroupSaveBlock(TBlockParJX& block) {
  TBlockParJX* groups = block.Block_Add(u"KeyGroup");
  for (int32_t i = 0; i < KeyGroupCount; ++i) {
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
  const int32_t count = groups->Block_Count();
  for (int32_t n = 0; n < count; ++n) {
    WideString name = groups->Block_GetName(n);
    if (name.empty() || !IsIntJX(name)) continue;
    TKeyGroup* group = n == 0 ? KeyGroups[0].get() : KeyGroupInsert(KeyGroupCount);
    TBlockParJX* sub = groups->Block_Get(n);
    if (sub->Par_Count(u"Name") > 0) group->Name = sub->Par_Get(u"Name");
  }
  // A file with fewer groups than the one before must not leave the current
  // group past the last one.
  KeyGroupCurrent = std::min(current, KeyGroupCount - 1);
}

void KeyUpdateAll() {
  for (TKeyQD* t = KeyFirst; t; t = t->Next) t->Update();
}

int32_t KeyMaxLength() {
  int32_t longest = 0;
  for (TKeyQD* t = KeyFirst; t; t = t->Next) longest = std::max(longest, t->KeyStart(t->KeyCount));
  return longest;
}

void KeyColorInterpolate(TKeyQD& track, int32_t key, int32_t nextKey, float fraction) {
  const uint8_t* a = track.Values[KeyGroupCurrent][key];
  const uint8_t* b = track.Values[KeyGroupCurrent][nextKey];
  for (int i = 0; i < 4; ++i) {
    // nearbyint rounds halves to the even integer under the default rounding mode.
    double step = std::nearbyint((double(b[i]) - double(a[i])) * double(fraction));
    double c = std::clamp(double(a[i]) + step, 0.0, 255.0);
    track.Current[i] = static_cast<uint8_t>(c);
  }
}
