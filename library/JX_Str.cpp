/*
 * Implements the wide-string toolbox declared alongside it: a doubly linked list of texts, fields
 * cut by any character of a separator set, comment splitting, lenient number parsers and small
 * text helpers. TStringsJX keeps only First and Last, and El_GetEx is its one indexed access; Get
 * and Set go through it, so they grow the list rather than fail on a high index. The field
 * routines chain: GetSmeParJX finds a field's 1-based start, GetLenParJX measures it up to the
 * next separator, and substringAt cuts it. FileTitleJX is built from those same field routines.
 */
#include "library/JX_Str.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "platform/rtl/SysUtils.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789abcdef";
constexpr char16_t kCommentMark[] = u"//";
constexpr char16_t kPathSeparators[] = u"\\/";
constexpr char16_t kExtensionPoint[] = u".";

bool isSeparator(char16_t c, const WideString& raz) { return raz.find(c) != WideString::npos; }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

uint32_t digitValue(char16_t c) { return static_cast<uint32_t>(c - u'0'); }

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int32_t hexDigitValue(char16_t c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The characters TrimJX removes at either end.
bool isTrimmed(char16_t c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }

// The white space GetCommentJX keeps in front of a comment.
bool isCommentLead(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Turns the 1-based start used by the field routines into a 0-based substr position; a zero or
// negative length gives an empty text.
WideString substringAt(const WideString& s, int32_t sme, int32_t len) {
  if (len <= 0) return WideString();
  return s.substr(static_cast<size_t>(sme - 1), static_cast<size_t>(len));
}

// The decimal digits of s as "<int>.<frac>", the way StrToFloatJX reads them.
std::string decimalDigits(const WideString& s, bool& anyIntegerValue) {
  std::string whole, fraction;
  bool afterPoint = false;
  for (char16_t c : s) {
    if (c == u'.' && !afterPoint) afterPoint = true;
    else if (isDigit(c)) (afterPoint ? fraction : whole).push_back(static_cast<char>(c));
  }
  anyIntegerValue = whole.find_first_not_of('0') != std::string::npos;
  return (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
}

}  // namespace

// ---- TStringsJX -------------------------------------------------------------

TStringsJX::~TStringsJX() { Clear(); }

// El_Del moves Last back each time, so the loop ends when the list is empty.
void TStringsJX::Clear() {
  while (Last) El_Del(Last);
}

TStringsElJX* TStringsJX::El_Add() {
  auto* el = new TStringsElJX;
  El_Link(el);
  return el;
}

void TStringsJX::El_Link(TStringsElJX* el) {
  el->Prev = Last;
  el->Next = nullptr;
  if (Last) Last->Next = el;
  else First = el;
  Last = el;
}

void TStringsJX::El_Del(TStringsElJX* el) {
  if (el->Prev) el->Prev->Next = el->Next;
  else First = el->Next;
  if (el->Next) el->Next->Prev = el->Prev;
  else Last = el->Prev;
  delete el;
}

// The raise comes before any change. Otherwise the first loop ends with n equal to the old count
// and el null. For a list of 2 and i = 4, the second loop appends elements 2, 3 and 4 and returns
// the last one.
TStringsElJX* TStringsJX::El_GetEx(int32_t i) {
  if (i < 0) RaiseException("TStringsJX.El_GetEx. i=" + IntToStr(i));
  TStringsElJX* el = First;
  int32_t n = 0;
  for (; el; el = el->Next, ++n)
    if (n == i) return el;
  for (; n <= i; ++n) el = El_Add();
  return el;
}

int32_t TStringsJX::Count() const {
  int32_t n = 0;
  for (const TStringsElJX* el = First; el; el = el->Next) ++n;
  return n;
}

WideString TStringsJX::Get(int32_t i) { return El_GetEx(i)->Text; }

void TStringsJX::Set(int32_t i, const WideString& s) { El_GetEx(i)->Text = s; }

int32_t TStringsJX::Find(const WideString& s) const {
  int32_t n = 0;
  for (const TStringsElJX* el = First; el; el = el->Next, ++n)
    if (el->Text == s) return n;
  return -1;
}

void TStringsJX::Add(const WideString& s) { El_Add()->Text = s; }

// Exchange sort of the texts; the elements stay where they are.
void TStringsJX::Sort() {
  // Only Text is swapped, so element pointers a caller holds keep their positions while their
  // texts move; the cost is quadratic in the count.
  for (TStringsElJX* a = First; a; a = a->Next)
    for (TStringsElJX* b = a->Next; b; b = b->Next)
      if (CompareWJX(a->Text.c_str(), b->Text.c_str()) > 0) a->Text.swap(b->Text);
}

// ---- Fields -----------------------------------------------------------------

int32_t GetCountParJX(const WideString& s, const WideString& raz) {
  // Example: "a,,b" with raz "," has 2 separators, so 3 fields; the middle one is empty.
  if (s.empty()) return 0;
  int32_t n = 1;
  for (char16_t c : s)
    if (isSeparator(c, raz)) ++n;
  return n;
}

// np counts down at each separator, and the field starts one past the np-th. For "ab,cd" with np
// 1, the separator at index 2 gives 1-based 4. The message shows the part of np that was never
// reached.
int32_t GetSmeParJX(const WideString& s, int32_t np, const WideString& raz) {
  if (np <= 0) return 1;
  const int32_t len = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < len; ++i) {
    if (isSeparator(s[static_cast<size_t>(i)], raz) && --np == 0) return i + 2;
  }
  RaiseException(WideToAnsiShown(u"GetSmeParJX. Str=" + s + u" np=" + IntToStrW(np) + u" raz=" + raz));
}

// A field that runs to the end has length len - sme + 1. For "ab,cd" from 4 this is 2. sme =
// Length + 1, right after a trailing separator, gives 0.
int32_t GetLenParJX(const WideString& s, int32_t sme, const WideString& raz) {
  const int32_t len = static_cast<int32_t>(s.size());
  for (int32_t i = sme - 1; i < len; ++i) {
    if (isSeparator(s[static_cast<size_t>(i)], raz)) return i - (sme - 1);
  }
  return len - sme + 1;
}

WideString GetStrParJX(const WideString& s, int32_t np, const WideString& raz) {
  const int32_t sme = GetSmeParJX(s, np, raz);
  return substringAt(s, sme, GetLenParJX(s, sme, raz));
}

// The length runs from field np1's start to the end of field np2. For "a.b.c" with np1 0 and np2
// 1: a = 1, b = 3, c = 1, so 3 units, "a.b". When np2 lies before np1 the length is not positive
// and the result is empty.
WideString GetStrParRangeJX(const WideString& s, int32_t np1, int32_t np2, const WideString& raz) {
  const int32_t a = GetSmeParJX(s, np1, raz);
  const int32_t b = GetSmeParJX(s, np2, raz);
  const int32_t c = GetLenParJX(s, b, raz);
  return substringAt(s, a, b + c - a);
}

// ---- Comments ---------------------------------------------------------------

WideString GetCommentJX(const WideString& s) {
  // The walk back keeps the blanks before "//" as part of the comment, so concatenating
  // CutCommentJX and this result loses only those trailing codes that are not blank, tab, CR or
  // LF.
  size_t p = s.find(kCommentMark);
  if (p == WideString::npos) return WideString();
  while (p > 0 && isCommentLead(s[p - 1])) --p;
  return s.substr(p);
}

// Without "//" the text comes back as it is, trailing blanks included.
WideString CutCommentJX(const WideString& s) {
  const size_t p = s.find(kCommentMark);
  if (p == WideString::npos) return s;
  size_t end = p;
  while (end > 0 && s[end - 1] <= 32) --end;
  return s.substr(0, end);
}

// ---- Numbers ----------------------------------------------------------------

bool IsIntJX(const WideString& s) {
  // A '-' is accepted anywhere and any number of times, so "1-2" counts as an integer.
  if (s.empty()) return false;
  for (char16_t c : s)
    if (!isDigit(c) && c != u'-') return false;
  return true;
}

// Unsigned arithmetic, so that a long digit string wraps modulo 2^32 instead of
// overflowing: stored files and typed texts read the same on every build.
int32_t DigitsToIntJX(const WideString& s) {
  // Wraps modulo 2^32: "4294967297" reads as 1.
  uint32_t value = 0;
  for (char16_t c : s)
    if (isDigit(c)) value = value * 10 + digitValue(c);
  return static_cast<int32_t>(value);
}

// A '-' counts only while no non-zero digit has been read: "-12" and "0-12" are negative, while
// "1-2" reads 12. The negation is done in unsigned arithmetic so that it too wraps.
int32_t StrToIntJX(const WideString& s) {
  uint32_t value = 0;
  bool negative = false;
  for (char16_t c : s) {
    if (isDigit(c)) value = value * 10 + digitValue(c);
    else if (c == u'-' && value == 0) negative = true;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

namespace {

// The value of the digits of s, held at limit once it passes it; negative
// as StrToIntJX sees a sign.
uint64_t heldDigits(const WideString& s, uint64_t limit, bool& negative) {
  // Clamping at every step keeps value at most limit (at most 2^31), so value * 10 + 9 never
  // overflows 64 bits.
  uint64_t value = 0;
  negative = false;
  for (char16_t c : s) {
    if (isDigit(c)) value = std::min(value * 10 + digitValue(c), limit);
    else if (c == u'-' && value == 0) negative = true;
  }
  return value;
}

}  // namespace

// The sign is read but ignored here, so "-5" gives 5.
int32_t DigitsToIntClampJX(const WideString& s) {
  bool negative = false;
  return static_cast<int32_t>(heldDigits(s, std::numeric_limits<int32_t>::max(), negative));
}

// The limit is 2^31, taken in 64-bit arithmetic, so that a negative text can reach the int32
// minimum. A positive text is then capped one lower: "-3000000000" gives -2147483648, and
// "3000000000" gives 2147483647.
int32_t StrToIntClampJX(const WideString& s) {
  constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
  bool negative = false;
  const auto value = static_cast<int64_t>(heldDigits(s, static_cast<uint64_t>(-lowest), negative));
  return static_cast<int32_t>(negative ? -value : std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// from_chars rounds to the nearest Single, so a value written with "%.4f" reads
// back as the same Single; summing digit by digit in Single precision drifts.
// A number beyond the Single range reads as the largest finite Single: an
// infinity would be written as "inf" and read back as 0, losing the value.
float StrToFloatJX(const WideString& s) {
  bool anyIntegerValue = false;
  const std::string digits = decimalDigits(s, anyIntegerValue);
  float value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed);
  if (res.ec == std::errc::result_out_of_range)
    value = anyIntegerValue ? std::numeric_limits<float>::max() : 0.0f;
  // Any '-' anywhere negates the result once.
  return s.find(u'-') != WideString::npos ? -value : value;
}

// Example: 0xA7 gives "a7".
WideString ByteToHexJX(uint8_t b) { return {kHexDigits[b >> 4], kHexDigits[b & 0x0F]}; }

// Characters that are not hexadecimal digits are skipped, so "0x1F" reads as the digits 0, 1, F,
// giving 31.
int32_t HexToIntJX(const WideString& s) {
  uint32_t value = 0;
  for (char16_t c : s) {
    const int32_t d = hexDigitValue(c);
    if (d >= 0) value = value * 16 + static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(value);
}

// ---- Text -------------------------------------------------------------------

WideString TrimJX(const WideString& s) {
  // The second loop stops at begin, so a text made only of trimmed codes becomes empty.
  size_t begin = 0, end = s.size();
  while (begin < end && isTrimmed(s[begin])) ++begin;
  while (end > begin && isTrimmed(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// Through the code page on purpose: only A-Z change, and what the code page
// cannot hold comes back as '?'.
WideString LowerCaseJX(const WideString& s) {
  AnsiString text = WideToAnsiShown(s);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return AnsiToWide(text);
}

int32_t CompareWJX(const char16_t* a, const char16_t* b) {
  if (!a && !b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  // char16_t is unsigned, so units at 0x8000 and above sort after ASCII. The loop ends at the
  // first difference or at a shared terminator.
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

int32_t FindSubStrJX(const WideString& s, const WideString& sub, int32_t start) {
  const int32_t len = static_cast<int32_t>(s.size());
  const int32_t subLen = static_cast<int32_t>(sub.size());
  // The first test also rejects a start past the end. An empty sub in a non-empty s is found at
  // start itself.
  if (subLen > len - start || (len == 0 && subLen == 0)) return -1;
  for (int32_t i = start; i <= len - subLen; ++i) {
    if (s.compare(static_cast<size_t>(i), static_cast<size_t>(subLen), sub) == 0) return i;
  }
  return -1;
}

// Example: "C:\dir\a.b.txt" has 3 fields, and field 2 is "a.b.txt". That has 3 dot fields, and
// fields 0 to 1 keep "a.b". A name without '.' is kept whole, while ".bashrc" becomes empty. An
// empty path gives field -1, which resolves to position 1 with length 0, so the result is empty.
WideString FileTitleJX(const WideString& path) {
  const WideString separators = kPathSeparators;
  const WideString point = kExtensionPoint;
  WideString name = GetStrParJX(path, GetCountParJX(path, separators) - 1, separators);
  const int32_t m = GetCountParJX(name, point);
  if (m > 1) name = GetStrParRangeJX(name, 0, m - 2, point);
  return name;
}
