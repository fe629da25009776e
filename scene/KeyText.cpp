#include "scene/KeyText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "scene/ProgramServices.h"

namespace {

constexpr int32_t FindKeyPasses = 2;
constexpr int32_t ColorBytes = 4;

const WideString Comma = u",";
const WideString Blank = u" ";

// The comma-separated fields of a text in order, each taken from where the
// one before it ended: reading them all passes over the text once, where
// GetStrParJX counts the separators from the start again for every field.
// The caller takes no more fields than GetCountParJX counts (one for an
// empty text).
class FieldCursor {
public:
  explicit FieldCursor(const WideString& text) : mText(text) {}

  WideString Next() {
    const size_t end = std::min(mText.find(u',', mStart), mText.size());
    WideString field = mText.substr(mStart, end - mStart);
    mStart = end + 1;
    return field;
  }

private:
  const WideString& mText;
  size_t mStart = 0;
};

}  // namespace

int32_t KeyDurationFromText(const WideString& text) {
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') continue;
    value = std::min<int64_t>(value * 10 + (c - u'0'), KeyDurationMax);
  }
  return static_cast<int32_t>(value);
}

TKeyText KeyTextParse(const WideString& text, int32_t valueSize, int32_t groupCount) {
  TKeyText parsed;
  FieldCursor fields(text);
  parsed.Count = DigitsToIntJX(fields.Next());
  if (parsed.Count < 1) RaiseError("TKeyQD.KeyDelete");
  // A count larger than the fields present fails at the first missing field,
  // before any key is made for it; the message is GetSmeParJX's.
  const int32_t fieldCount = GetCountParJX(text, Comma);
  const int64_t needed = 1 + int64_t(parsed.Count) * (1 + int64_t(groupCount));
  const int32_t firstMissing = needed > fieldCount ? fieldCount : -1;
  const int32_t durationFields = static_cast<int32_t>(std::min<int64_t>(parsed.Count, fieldCount - 1));
  for (int32_t k = 0; k < durationFields; ++k) parsed.Durations.push_back(KeyDurationFromText(fields.Next()));
  if (firstMissing >= 0 && firstMissing <= parsed.Count) GetSmeParJX(text, firstMissing, Comma);
  // Room for the values the text holds, not for all the groups ask for: a
  // short text in a unit of many groups fails at its end, having taken no more
  // memory than the text's size.
  const int64_t valueFields = std::min<int64_t>(int64_t(groupCount) * parsed.Count, fieldCount - 1 - parsed.Count);
  parsed.Values.reserve(static_cast<size_t>(std::max<int64_t>(valueFields, 0)) * static_cast<size_t>(valueSize));
  int32_t field = parsed.Count + 1;
  for (int32_t g = 0; g < groupCount; ++g) {
    for (int32_t k = 0; k < parsed.Count; ++k, ++field) {
      if (field == firstMissing) GetSmeParJX(text, field, Comma);
      const WideString value = TrimJX(fields.Next());
      if (GetCountParJX(value, Blank) != valueSize) RaiseError("TKeyQD.Load");
      for (int32_t c = 0; c < valueSize; ++c)
        parsed.Values.push_back(static_cast<uint8_t>(HexToIntJX(GetStrParJX(value, c, Blank))));
    }
  }
  return parsed;
}

void KeyTextAppendValue(WideString& text, const uint8_t* value, int32_t valueSize) {
  text += u",";
  for (int32_t c = 0; c < valueSize; ++c) {
    if (c > 0) text += u" ";
    text += ByteToHexJX(value[c]);
  }
}

void KeySearch(const int32_t* durations, int32_t count, int64_t period, float time, int32_t& key,
               int32_t& nextKey, float& fraction) {
  key = 0;
  nextKey = 0;
  fraction = 0.0f;
  if (count <= 1 || period <= 0) return;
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
  for (int32_t pass = 0; pass < FindKeyPasses; ++pass) {
    for (int32_t k = 0; k < count; ++k) {
      if (static_cast<double>(t) - durations[k] < 0.0) {
        key = k;
        nextKey = k + 1 == count ? 0 : k + 1;
        fraction = static_cast<float>(static_cast<double>(t) / durations[k]);
        return;
      }
      t = static_cast<float>(static_cast<double>(t) - durations[k]);
    }
  }
}

namespace {

// std::nearbyint for |x| < 2^51: adding and taking off 1.5 * 2^52 leaves x
// rounded to an integer in the current rounding mode (halves to even by
// default), without the library call that nearbyint is on x86-64's base
// instruction set. A tick evaluates four of these for every moving colour.
static_assert(FLT_EVAL_METHOD == 0, "doubles are rounded to double precision at each step");
double NearbyIntSmall(double x) {
  constexpr double RoundingShift = 6755399441055744.0;  // 1.5 * 2^52
  return (x + RoundingShift) - RoundingShift;
}

}  // namespace

void KeyColorBlend(const uint8_t* a, const uint8_t* b, float fraction, uint8_t* out) {
  if (fraction == 0.0f) {  // a key's own value: the common case of a still track
    std::memcpy(out, a, ColorBytes);
    return;
  }
  // Only a fraction beyond +-2^42 could take the product past NearbyIntSmall's range.
  const bool small = std::fabs(fraction) < 1e12f;
  for (int i = 0; i < ColorBytes; ++i) {
    const double product = (double(b[i]) - double(a[i])) * double(fraction);
    const double step = small ? NearbyIntSmall(product) : std::nearbyint(product);
    double c = std::clamp(double(a[i]) + step, 0.0, 255.0);
    out[i] = static_cast<uint8_t>(c);
  }
}
