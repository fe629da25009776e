#pragma once
// The rules of key tracks that both programs share: the key text (the unit
// file's and the world file's form of a track), the search for the key that
// covers a time, and the colour interpolation. Each program keeps its own
// track class; these routines work on plain durations and value bytes.
//
// Key text: the key count, the durations, then the values of every group,
// key by key, each value as blank-separated two-digit hexadecimal bytes, all
// fields separated by ",".
#include <cstdint>
#include <vector>

#include "library/JX_Str.h"
#include "platform/codepage/CodePage.h"
#include "platform/rtl/SysUtils.h"

// The longest duration a key may have; longer texts are clamped to it.
constexpr int32_t KeyDurationMax = 0x7FFFFFFF;
// All digits of text (every other character skipped) as a duration, held at
// KeyDurationMax instead of wrapping around.
int32_t KeyDurationFromText(const WideString& text);

// A key text taken apart: count keys, their durations, and groups x count
// values of valueSize bytes, group by group ([(g * count + k) * valueSize + c]).
struct TKeyText {
  int32_t Count = 0;
  std::vector<int32_t> Durations;
  std::vector<uint8_t> Values;
};

// Reads key text for a track of groupCount value rows. The whole text is
// checked in the order a reader meets its fields, so a fault raises the
// message of the first bad field: a count below 1 "TKeyQD.KeyDelete", a value
// without exactly valueSize parts "TKeyQD.Load" (both through RaiseError), a
// missing field the GetSmeParJX message. Fields after the last one needed
// are ignored.
TKeyText KeyTextParse(const WideString& text, int32_t valueSize, int32_t groupCount);

// Appends "," and the value's bytes as two lower-case hexadecimal digits
// each, separated by one blank.
void KeyTextAppendValue(WideString& text, const uint8_t* value, int32_t valueSize);

// The key text of a track: valueAt(group, key) gives the value bytes of
// each of the rows x durations.size() keys.
template <class ValueAt>
WideString KeyTextOf(const std::vector<int32_t>& durations, int32_t rows, int32_t valueSize,
                     ValueAt valueAt) {
  const int32_t count = static_cast<int32_t>(durations.size());
  WideString text = IntToStrW(count);
  for (int32_t d : durations) {
    // Two appends: GCC 12 at -O3 warns (-Wrestrict) falsely on u"literal" + WideString&&.
    text += u",";
    text += IntToStrW(d);
  }
  for (int32_t g = 0; g < rows; ++g)
    for (int32_t k = 0; k < count; ++k) KeyTextAppendValue(text, valueAt(g, k), valueSize);
  return text;
}

// The key that covers time on a track of count keys with the given durations,
// whose sum is period: from key 0, each key whose duration the time reaches
// is passed and its duration taken off; the first key it does not reach gives
// key, the following key (0 after the last) and the fraction of the key
// covered. A time outside 0..period is first folded into it. No key of
// positive duration (period 0 or less): key 0, next key 0, fraction 0.
void KeySearch(const int32_t* durations, int32_t count, int64_t period, float time, int32_t& key,
               int32_t& nextKey, float& fraction);

// out := each of the four bytes a + the integer nearest (b - a) * fraction
// (halves to even), held in 0..255.
void KeyColorBlend(const uint8_t* a, const uint8_t* b, float fraction, uint8_t* out);
