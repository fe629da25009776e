/*
 * Turns integers and doubles into 8-bit or wide text and parses wide text into a signed 32-bit
 * integer, without the locale. Each wide variant formats as 8-bit text first and converts it with
 * AnsiToWide. StrToInt is TryStrToInt plus the exception on failure.
 */
#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <system_error>

namespace {

// Room for the sign, the 309 integer digits of the largest double and the point.
constexpr size_t kFixedIntegerRoom = 312;
// printf's default when the precision is negative.
constexpr int kDefaultDecimals = 6;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

AnsiString IntToStr(int64_t value) { return std::to_string(value); }
AnsiString UIntToStr(uint64_t value) { return std::to_string(value); }
WideString IntToStrW(int64_t value) { return AnsiToWide(IntToStr(value)); }

AnsiString FormatFixed(double value, int decimals) {
  if (decimals < 0) decimals = kDefaultDecimals;
  // The buffer has room for the widest fixed-notation double plus the decimals, and the resize
  // then cuts it to the characters to_chars wrote.
  AnsiString text(kFixedIntegerRoom + static_cast<size_t>(decimals), '\0');
  auto res = std::to_chars(text.data(), text.data() + text.size(), value,
                           std::chars_format::fixed, decimals);
  text.resize(static_cast<size_t>(res.ptr - text.data()));
  return text;
}

WideString FormatFixedW(double value, int decimals) {
  return AnsiToWide(FormatFixed(value, decimals));
}

bool TryStrToInt(const WideString& text, int32_t& value) {
  size_t i = 0, end = text.size();
  while (i < end && isBlank(text[i])) ++i;
  while (end > i && isBlank(text[end - 1])) --end;
  bool negative = false;
  // The sign comes before any '$' or "0x" prefix, so "-$10" gives -16.
  if (i < end && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int base = 10;
  if (i < end && text[i] == u'$') { base = 16; ++i; }
  else if (i + 1 < end && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) { base = 16; i += 2; }
  // Rejects text with no digits after the sign or prefix, such as "", "-", "$" or "0x".
  if (i >= end) return false;
  int64_t v = 0;
  for (; i < end; ++i) {
    int d = hexValue(text[i]);
    // hexValue accepts a-f in either case, and the base check rejects them in decimal text.
    if (d < 0 || d >= base) return false;
    v = v * base + d;
    // The cap is 2^31, so that "-2147483648" still parses. Example: "2147483648" reaches
    // 0x80000000, passes this test and is then rejected by the range check after the sign.
    if (v > 0x80000000LL) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const WideString& text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) RaiseException("'" + WideToAnsiShown(text) + "' is not a valid integer value");
  return v;
}
