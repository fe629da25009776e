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

// Owns its elements. There is no count field: Count walks the list.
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
  void El_Link(TStringsElJX* el);
  void El_Del(TStringsElJX* el);
  // Element i; the list grows with empty elements to reach it. i < 0 raises
  // "TStringsJX.El_GetEx. i=<i>".
  TStringsElJX* El_GetEx(int32_t i);
  int32_t Count() const;
  WideString Get(int32_t i);
  void Set(int32_t i, const WideString& s);
  int32_t Find(const WideString& s) const;
  void Add(const WideString& s);
  void Sort();
};

int32_t GetCountParJX(const WideString& s, const WideString& raz);
// Raises "GetSmeParJX. Str=<s> np=<missing> raz=<raz>" for a missing field.
int32_t GetSmeParJX(const WideString& s, int32_t np, const WideString& raz);
int32_t GetLenParJX(const WideString& s, int32_t sme, const WideString& raz);
WideString GetStrParJX(const WideString& s, int32_t np, const WideString& raz);
WideString GetStrParRangeJX(const WideString& s, int32_t np1, int32_t np2, const WideString& raz);
WideString GetCommentJX(const WideString& s);
WideString CutCommentJX(const WideString& s);
bool IsIntJX(const WideString& s);
int32_t DigitsToIntJX(const WideString& s);
int32_t StrToIntJX(const WideString& s);
// Digits before the first '.' and after it, every other character skipped, any
// '-' negates once, no exponent; the result is the Single nearest to the
// decimal number so read.
float StrToFloatJX(const WideString& s);
WideString ByteToHexJX(uint8_t b);
int32_t HexToIntJX(const WideString& s);
WideString TrimJX(const WideString& s);
WideString LowerCaseJX(const WideString& s);
// Zero-terminated texts; nullptr sorts first.
int32_t CompareWJX(const char16_t* a, const char16_t* b);
int32_t FindSubStrJX(const WideString& s, const WideString& sub, int32_t start);
WideString FileTitleJX(const WideString& path);
