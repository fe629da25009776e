#pragma once
// Wide-string toolbox: a list of wide strings, separator-set fields, comments,
// lenient number parsers and small text helpers. Positions between the field
// routines are 1-based, field numbers 0-based; every length counts UTF-16 units.
#include <cstdint>

#include "platform/codepage/CodePage.h"

class TStringsElJX {
public:
  TStringsElJX* Prev = nullptr;
  TStringsElJX* Next = nullptr;
  WideString Text;
};

// Owns its elements (allocated with new) and frees them when cleared or
// destroyed. There is no count field: Count walks the list. Only El_GetEx (and
// Get/Set through it) raises; the list is then unchanged.
class TStringsJX {
public:
  TStringsElJX* First = nullptr;
  TStringsElJX* Last = nullptr;

  TStringsJX() = default;
  ~TStringsJX();
  TStringsJX(const TStringsJX&) = delete;
  TStringsJX& operator=(const TStringsJX&) = delete;

  void Clear();
  TStringsElJX* El_Add();
  // Appends el, which must not be in a list; the list takes ownership.
  void El_Link(TStringsElJX* el);
  // Unlinks and frees el, which must be an element of this list.
  void El_Del(TStringsElJX* el);
  // Element i; the list grows with empty elements to reach it. i < 0 raises
  // "TStringsJX.El_GetEx. i=<i>".
  TStringsElJX* El_GetEx(int32_t i);
  int32_t Count() const;
  WideString Get(int32_t i);
  void Set(int32_t i, const WideString& s);
  // Number of the first element whose text equals s exactly, else -1.
  int32_t Find(const WideString& s) const;
  void Add(const WideString& s);
  // Ascending by UTF-16 unit values (CompareWJX); texts move, elements stay.
  void Sort();
};

// Every character of raz is a separator; two in a row make an empty field.
// 0 for an empty s, else 1 + the number of separators in s.
int32_t GetCountParJX(const WideString& s, const WideString& raz);
// 1-based start of field np (np <= 0: 1). A missing field raises Exception
// "GetSmeParJX. Str=<s> np=<still missing> raz=<raz>" in the code page.
int32_t GetSmeParJX(const WideString& s, int32_t np, const WideString& raz);
// Length of the field starting at 1-based sme, 1 <= sme <= Length(s) + 1.
int32_t GetLenParJX(const WideString& s, int32_t sme, const WideString& raz);
// Field np, or fields np1 to np2 with their separators; a missing field raises
// the GetSmeParJX message.
WideString GetStrParJX(const WideString& s, int32_t np, const WideString& raz);
WideString GetStrParRangeJX(const WideString& s, int32_t np1, int32_t np2, const WideString& raz);
// The first "//" comment with the blanks, tabs, CR and LF right before it.
WideString GetCommentJX(const WideString& s);
// The text before the first "//", trailing codes <= 32 removed.
WideString CutCommentJX(const WideString& s);
// The parsers below never fail: characters they do not know are skipped.
// Non-empty and only digits and '-'.
bool IsIntJX(const WideString& s);
// The digits of s as one number, modulo 2^32, no sign.
int32_t DigitsToIntJX(const WideString& s);
// As DigitsToIntJX; a '-' before the first non-zero digit negates.
int32_t StrToIntJX(const WideString& s);
// Numbers typed into the editors' boxes, read as the two above, but a value
// beyond the int32 range is the nearest end of it, never wrapped: the digits
// alone give at most 2^31 - 1, a signed text -2^31 to 2^31 - 1. Files keep
// the modulo rule.
int32_t DigitsToIntClampJX(const WideString& s);
int32_t StrToIntClampJX(const WideString& s);
// Digits before the first '.' and after it, every other character skipped, any
// '-' negates once, no exponent; the result is the Single nearest to the
// decimal number so read (the largest finite Single beyond the range).
float StrToFloatJX(const WideString& s);
// Two lower-case hexadecimal digits, high nibble first.
WideString ByteToHexJX(uint8_t b);
// The hexadecimal digits of s (either case) as one number, modulo 2^32.
int32_t HexToIntJX(const WideString& s);
// Without leading and trailing codes 0, 9, 10, 13 and 32.
WideString TrimJX(const WideString& s);
// A-Z lowered on the way through the code page: what it cannot hold becomes '?'.
WideString LowerCaseJX(const WideString& s);
// -1, 0 or 1 by unsigned UTF-16 units of zero-terminated texts; nullptr sorts
// first. The texts are not checked otherwise.
int32_t CompareWJX(const char16_t* a, const char16_t* b);
// 0-based index of sub in s at or after start (start >= 0), else -1; -1 also
// when both are empty.
int32_t FindSubStrJX(const WideString& s, const WideString& sub, int32_t start);
// The name after the last '\' or '/' without its last extension.
WideString FileTitleJX(const WideString& path);
