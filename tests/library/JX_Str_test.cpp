/*
 * Exercises the JX string library: the TStringsJX doubly linked list of text elements, splitting
 * text into fields on a set of separator characters, stripping "//" comments, lenient integer,
 * float and hex readers, and smaller text helpers. Most tests run a table of cases under
 * SCOPED_TRACE, with utf8 giving a readable label for each. messageOf turns a raised Exception
 * into its text. textsOf and expectConsistent walk a list from First along Next; expectConsistent
 * also checks every Prev link and that Last is the final element.
 */
#include "library/JX_Str.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace {

// Returns the message of the raised Exception, or a fixed marker when nothing is raised, so a
// missing throw appears as a wrong string.
std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

std::vector<WideString> textsOf(const TStringsJX& list) {
  // Collects texts in Next order, which is the order that Sort, Set and El_Del are judged by.
  std::vector<WideString> texts;
  for (const TStringsElJX* el = list.First; el; el = el->Next) texts.push_back(el->Text);
  return texts;
}

// Walks the links both ways, so a broken Prev or Next shows.
void expectConsistent(const TStringsJX& list) {
  // Each element's Prev must be the element visited just before it, nil for the first. Last must
  // be the final element, and nil for an empty list.
  const TStringsElJX* prev = nullptr;
  for (const TStringsElJX* el = list.First; el; el = el->Next) {
    EXPECT_EQ(el->Prev, prev);
    prev = el;
  }
  EXPECT_EQ(list.Last, prev);
}

// Text that cannot be converted, such as a lone surrogate, gets a fixed label, so building a trace
// never fails.
std::string utf8(const WideString& s) { return TryWideToUtf8(s).value_or("(not UTF-8)"); }

const WideString kComma = u",";

}  // namespace

// ---- TStringsJX ---------------------------------------------------------------

TEST(TStringsJX, AddFindAndCount) {
  TStringsJX list;
  EXPECT_EQ(list.Count(), 0);
  // An empty list gives -1. Find returns the first index of an exact, case-sensitive, whole-text
  // match, so the second "alpha", at index 2, still reports 0.
  EXPECT_EQ(list.Find(u""), -1);
  list.Add(u"alpha");
  list.Add(u"Beta");
  list.Add(u"alpha");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Find(u"alpha"), 0);
  EXPECT_EQ(list.Find(u"Beta"), 1);
  EXPECT_EQ(list.Find(u"beta"), -1);  // case matters
  EXPECT_EQ(list.Find(u"alph"), -1);
  EXPECT_EQ(list.Get(1), u"Beta");
  expectConsistent(list);
}

TEST(TStringsJX, GetPastTheEndGrowsWithEmptyTexts) {
  TStringsJX list;
  // Reading past the end appends empty elements up to the index: Get(5) on an empty list leaves
  // six elements.
  EXPECT_EQ(list.Get(5), u"");
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(textsOf(list), std::vector<WideString>(6));
  expectConsistent(list);
}

TEST(TStringsJX, SetPastTheEndFillsTheGap) {
  TStringsJX list;
  list.Add(u"a");
  // Set(3) on a one-element list first appends empty texts at indexes 1 and 2, and El_GetEx(3)
  // must then return Last.
  list.Set(3, u"d");
  EXPECT_EQ(textsOf(list), (std::vector<WideString>{u"a", u"", u"", u"d"}));
  list.Set(1, u"b");
  EXPECT_EQ(textsOf(list), (std::vector<WideString>{u"a", u"b", u"", u"d"}));
  EXPECT_EQ(list.El_GetEx(3), list.Last);
  expectConsistent(list);
}

TEST(TStringsJX, NegativeIndexRaisesAndChangesNothing) {
  TStringsJX list;
  list.Add(u"x");
  // All three entry points raise with El_GetEx in the message, so Get and Set reach elements
  // through it. The message carries the index, and the single element survives.
  EXPECT_EQ(messageOf([&] { list.El_GetEx(-1); }), "TStringsJX.El_GetEx. i=-1");
  EXPECT_EQ(messageOf([&] { list.Get(INT32_MIN); }), "TStringsJX.El_GetEx. i=-2147483648");
  EXPECT_EQ(messageOf([&] { list.Set(-3, u"y"); }), "TStringsJX.El_GetEx. i=-3");
  EXPECT_EQ(textsOf(list), std::vector<WideString>{u"x"});
}

TEST(TStringsJX, DeleteFixesTheEnds) {
  struct Case {
    int32_t index;
    std::vector<WideString> left;
  };
  // Deleting the first, middle and last element covers each way that First, Last and the
  // neighbours' links must be repaired.
  const Case cases[] = {
      {0, {u"b", u"c"}},
      {1, {u"a", u"c"}},
      {2, {u"a", u"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TStringsJX list;
    for (const char16_t* s : {u"a", u"b", u"c"}) list.Add(s);
    list.El_Del(list.El_GetEx(c.index));
    EXPECT_EQ(textsOf(list), c.left);
    expectConsistent(list);
  }
  TStringsJX single;
  // Deleting the only element must leave both ends nil.
  single.El_Del(single.El_Add());
  EXPECT_EQ(single.First, nullptr);
  EXPECT_EQ(single.Last, nullptr);
}

TEST(TStringsJX, LinkAppendsAnOwnedElementAndClearEmpties) {
  TStringsJX list;
  list.Add(u"a");
  // el is never deleted by the test; once linked, the list is expected to own it.
  auto* el = new TStringsElJX;
  el->Text = u"linked";
  list.El_Link(el);
  EXPECT_EQ(list.Last, el);
  // El_Add appends a fresh empty element after el and returns it.
  EXPECT_EQ(list.El_Add()->Prev, el);
  EXPECT_EQ(textsOf(list), (std::vector<WideString>{u"a", u"linked", u""}));
  expectConsistent(list);
  list.Clear();
  EXPECT_EQ(list.First, nullptr);
  EXPECT_EQ(list.Last, nullptr);
  EXPECT_EQ(list.Count(), 0);
  list.Add(u"again");  // a cleared list is usable
  EXPECT_EQ(textsOf(list), std::vector<WideString>{u"again"});
}

TEST(TStringsJX, SortOrdersByCodeUnitsAndKeepsTheElements) {
  TStringsJX list;
  // U+FFFD sorts after a surrogate pair: units, not code points, are compared.
  const std::vector<WideString> input = {u"b", u"B", u"\uFFFD", u"\U0001F600", u"ab",
                                         u"",  u"a", u"b",      u"Ä"};
  for (const WideString& s : input) list.Add(s);
  std::vector<const TStringsElJX*> elements;
  for (const TStringsElJX* el = list.First; el; el = el->Next) elements.push_back(el);

  // Comparison is by UTF-16 code units. The empty text comes first; 'B' (0x42) sorts before 'a'
  // (0x61); "a" sorts before "ab" because it is a prefix; Ä (U+00C4) follows ASCII; and the pair
  // starting 0xD83D precedes U+FFFD. Duplicates are kept.
  list.Sort();
  EXPECT_EQ(textsOf(list), (std::vector<WideString>{u"", u"B", u"a", u"ab", u"b", u"b", u"Ä",
                                                    u"\U0001F600", u"\uFFFD"}));
  std::vector<const TStringsElJX*> after;
  for (const TStringsElJX* el = list.First; el; el = el->Next) after.push_back(el);
  // The element addresses are the same, in the same list order, as before sorting. Sort therefore
  // moves texts between the existing elements instead of relinking them, and a held element
  // pointer keeps its position.
  EXPECT_EQ(after, elements);
  expectConsistent(list);
}

TEST(TStringsJX, SortOfShortListsLeavesThemAlone) {
  // An empty list and a one-element list are valid input for Sort.
  TStringsJX empty;
  empty.Sort();
  EXPECT_EQ(empty.Count(), 0);
  TStringsJX one;
  one.Add(u"z");
  one.Sort();
  EXPECT_EQ(textsOf(one), std::vector<WideString>{u"z"});
}

// ---- Fields -------------------------------------------------------------------

TEST(JX_StrFields, CountPar) {
  struct Case {
    WideString s, raz;
    int32_t count;
  };
  // raz is a set of separator characters, each of which starts a new field. Empty text has no
  // fields, and a trailing separator adds an empty last field, so "a," counts 2. An empty raz
  // makes the whole text one field.
  const Case cases[] = {
      {u"", u",", 0},      {u"a", u",", 1},       {u"a,", u",", 2},    {u",", u",", 2},
      {u"1,,3", u",", 3},  {u"a b;c", u" ;", 3},  {u"a b;c", u"", 1},  {u"a;;", u" ;", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s + u" | " + c.raz));
    EXPECT_EQ(GetCountParJX(c.s, c.raz), c.count);
  }
}

TEST(JX_StrFields, StartLengthAndTextOfAField) {
  struct Case {
    WideString s, raz;
    int32_t np;
    int32_t sme, len;
    WideString text;
  };
  // GetSmeParJX gives the 1-based start of field np, and GetLenParJX measures from that start to
  // the next separator. In "1,,3", field 1 starts at 3, right after the comma at 2, with length 0,
  // and field 2 starts at 4. In "a,", field 1 starts at 3, one past the end.
  const Case cases[] = {
      {u"1,,3", u",", 0, 1, 1, u"1"},
      {u"1,,3", u",", 1, 3, 0, u""},
      {u"1,,3", u",", 2, 4, 1, u"3"},
      {u"1,,3", u",", -4, 1, 1, u"1"},  // np <= 0 is field 0
      {u"a,", u",", 1, 3, 0, u""},      // empty last field one past the end
      {u"", u",", 0, 1, 0, u""},
      {u"a b;c", u" ;", 2, 5, 1, u"c"},
      {u"a b;c", u" ;", 1, 3, 1, u"b"},
      {u"key=value", u"=", 1, 5, 5, u"value"},
      {u"ab,cd", u"", 0, 1, 5, u"ab,cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s + u" | " + c.raz) + " np=" + std::to_string(c.np));
    EXPECT_EQ(GetSmeParJX(c.s, c.np, c.raz), c.sme);
    EXPECT_EQ(GetLenParJX(c.s, c.sme, c.raz), c.len);
    EXPECT_EQ(GetStrParJX(c.s, c.np, c.raz), c.text);
  }
}

TEST(JX_StrFields, RangeOfFields) {
  struct Case {
    WideString s, raz;
    int32_t np1, np2;
    WideString text;
  };
  // The result runs from the start of field np1 through the end of field np2, separators included,
  // and is empty when np2 is less than np1. For "a,,c" over fields 0 to 1, field 1 is empty, so
  // the result ends right after the first comma.
  const Case cases[] = {
      {u"a,b,c,d", u",", 1, 2, u"b,c"},  {u"a,b,c,d", u",", 0, 3, u"a,b,c,d"},
      {u"a,b,c,d", u",", 2, 2, u"c"},    {u"a,b,c,d", u",", 3, 1, u""},  // reversed
      {u"a,,c", u",", 0, 1, u"a,"},      {u"x.y.z", u".", 0, 1, u"x.y"},
      {u"a b;c", u" ;", 0, 2, u"a b;c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s) + " " + std::to_string(c.np1) + ".." + std::to_string(c.np2));
    EXPECT_EQ(GetStrParRangeJX(c.s, c.np1, c.np2, c.raz), c.text);
  }
}

TEST(JX_StrFields, MissingFieldRaisesWithTheCountStillMissing) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // The np in the message is the requested index minus the last existing one. "a b;c" has fields 0
  // to 2, so asking for 3 reports 1 and asking for 7 reports 5. In a range, np1=4 raises even
  // though the range is reversed.
  const Case cases[] = {
      {"sme", [] { GetSmeParJX(u"a b;c", 3, u" ;"); }, "GetSmeParJX. Str=a b;c np=1 raz= ;"},
      {"str", [] { GetStrParJX(u"a b;c", 7, u" ;"); }, "GetSmeParJX. Str=a b;c np=5 raz= ;"},
      {"empty", [] { GetStrParJX(u"", 1, kComma); }, "GetSmeParJX. Str= np=1 raz=,"},
      {"range np2", [] { GetStrParRangeJX(u"a,b", 0, 2, kComma); }, "GetSmeParJX. Str=a,b np=1 raz=,"},
      {"range np1", [] { GetStrParRangeJX(u"a,b", 4, 1, kComma); }, "GetSmeParJX. Str=a,b np=3 raz=,"},
      // Carried as 8-bit text in the code page (UTF-8 here); a lone surrogate cannot be.
      {"wide", [] { GetStrParJX(u"é,\xD800", 5, kComma); }, "GetSmeParJX. Str=é,? np=4 raz=,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(c.call), c.message);
  }
}

// ---- Comments -------------------------------------------------------------------

TEST(JX_StrComments, GetAndCut) {
  struct Case {
    WideString line, comment, cut;
  };
  // GetCommentJX returns everything from the first "//", together with the blanks before it,
  // including space, tab, CR and LF. CutCommentJX returns the text before it without trailing
  // codes <= 32. A single '/' starts no comment.
  const Case cases[] = {
      {u"x=1 \t// note", u" \t// note", u"x=1"},
      {u"// whole line", u"// whole line", u""},
      {u"  // indented", u"  // indented", u""},
      {u"no comment", u"", u"no comment"},
      {u"", u"", u""},
      {u"url=http://host", u"//host", u"url=http:"},  // "//" counts anywhere
      {u"v\r\n//c", u"\r\n//c", u"v"},
      {u"v\x01\x02 //c", u" //c", u"v"},  // Cut drops every code <= 32, Get only blanks
      {u"a // b // c", u" // b // c", u"a"},
      {u"a /", u"", u"a /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.line));
    EXPECT_EQ(GetCommentJX(c.line), c.comment);
    EXPECT_EQ(CutCommentJX(c.line), c.cut);
  }
}

// ---- Lenient numbers --------------------------------------------------------------

TEST(JX_StrNumbers, IntegerReaders) {
  struct Case {
    WideString s;
    bool isInt;
    int32_t digits, value;
  };
  // IsIntJX holds only when every character is a digit or '-'; empty text fails and "-" passes.
  // DigitsToIntJX skips every non-digit and wraps modulo 2^32, so "4294967296" gives 0. StrToIntJX
  // applies a '-' only while the value is still 0: "0-5" gives -5, "12-3" gives 123, and
  // "-4294967297" wraps to 1 before negation gives -1.
  const Case cases[] = {
      {u"", false, 0, 0},
      {u"123", true, 123, 123},
      {u"-5", true, 5, -5},
      {u"0-5", true, 5, -5},  // '-' while the value is still 0
      {u"5-", true, 5, 5},
      {u"--5", true, 5, -5},
      {u"12-3", true, 123, 123},
      {u"-", true, 0, 0},
      {u"--", true, 0, 0},
      {u"1-2", true, 12, 12},
      {u"1.5", false, 15, 15},
      {u"12a3", false, 123, 123},
      {u" 7 ", false, 7, 7},
      {u"abc", false, 0, 0},
      {u"-0", true, 0, 0},
      {u"2147483647", true, INT32_MAX, INT32_MAX},
      {u"2147483648", true, INT32_MIN, INT32_MIN},  // modulo 2^32
      {u"-2147483648", true, INT32_MIN, INT32_MIN},
      {u"4294967295", true, -1, -1},
      {u"4294967296", true, 0, 0},
      {u"-4294967297", true, 1, -1},
      {u"\uFF11", false, 0, 0},  // only ASCII digits count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s));
    EXPECT_EQ(IsIntJX(c.s), c.isInt);
    EXPECT_EQ(DigitsToIntJX(c.s), c.digits);
    EXPECT_EQ(StrToIntJX(c.s), c.value);
  }
}

// Typed numbers: the same reading, held at the ends of the int32 range.
TEST(JX_StrNumbers, TypedIntegerReadersHoldAtTheEndsOfTheRange) {
  struct Case {
    WideString s;
    int32_t digits, value;
  };
  // DigitsToIntClampJX never goes negative and stops at INT32_MAX, so "-2147483648" gives
  // INT32_MAX because 2147483648 exceeds it. StrToIntClampJX stops at INT32_MIN for negatives.
  // Leading zeros do not count toward overflow.
  const Case cases[] = {
      {u"", 0, 0},
      {u"1-2", 12, 12},
      {u"0-5", 5, -5},
      {u"2147483647", INT32_MAX, INT32_MAX},
      {u"2147483648", INT32_MAX, INT32_MAX},
      {u"-2147483648", INT32_MAX, INT32_MIN},
      {u"-2147483649", INT32_MAX, INT32_MIN},
      {u"4294967296", INT32_MAX, INT32_MAX},
      {u"12345678901", INT32_MAX, INT32_MAX},
      {u"-12345678901", INT32_MAX, INT32_MIN},
      {u"9999999999999999999999999", INT32_MAX, INT32_MAX},
      {u"00000000000000000007", 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s));
    EXPECT_EQ(DigitsToIntClampJX(c.s), c.digits);
    EXPECT_EQ(StrToIntClampJX(c.s), c.value);
  }
}

TEST(JX_StrNumbers, FloatReadingRules) {
  // Beyond the Single range: the largest finite Single, which is written and
  // read back unchanged (an infinity would come back from a file as 0).
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    WideString s;
    float value;
  };
  // Non-digits are skipped. Only the first '.' starts the fraction, so "1.2.5" reads 1.25, and
  // "1e5" reads 15. Any '-' negates the result, but only once. The result is rounded to the
  // nearest Single, so 16777217 becomes 16777216. Values past the range become the largest finite
  // Single, and a fraction too small for a Single reads 0.
  const Case cases[] = {
      {u"", 0.0f},
      {u"0", 0.0f},
      {u"1", 1.0f},
      {u"-1.25", -1.25f},
      {u"1.2.5", 1.25f},  // a second '.' is skipped
      {u"1e5", 15.0f},    // no exponent
      {u"1,5", 15.0f},
      {u"12a.5b", 12.5f},
      {u"5-", -5.0f},     // any '-' negates
      {u"--5", -5.0f},    // once
      {u".5", 0.5f},
      {u"5.", 5.0f},
      {u" 3.75 ", 3.75f},
      {u"0.1", 0.1f},
      {u"2047.3341", 2047.3341f},
      {u"-1234.5678", -1234.5678f},
      {u"16777217", 16777216.0f},  // the nearest Single, ties to even
      {u"0.1000000000000000000000000000000000000001", 0.1f},
      {u"340282346638528859811704183484516925440", std::numeric_limits<float>::max()},
      {u"1" + WideString(50, u'0'), kMax},
      {u"-1" + WideString(50, u'0') + u".5", -kMax},
      {FormatFixedW(kMax, 4), kMax},
      {u"0." + WideString(60, u'0') + u"1", 0.0f},
      {u"000000000000000000000000000000000000000000000000000000002.5", 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s));
    EXPECT_EQ(StrToFloatJX(c.s), c.value);
  }
  // A lone '-' and "-0.0" give negative zero, which compares equal to 0.0f; only signbit tells
  // them apart from "0.0".
  EXPECT_TRUE(std::signbit(StrToFloatJX(u"-")));  // negative zero
  EXPECT_TRUE(std::signbit(StrToFloatJX(u"-0.0")));
  EXPECT_FALSE(std::signbit(StrToFloatJX(u"0.0")));
}

// Unit files store "%.4f"; loading and saving again must not move a value.
TEST(JX_StrNumbers, FloatSurvivesRepeatedFourDecimalCycles) {
  const char16_t* const texts[] = {
      u"2047.3341", u"-2047.3341", u"1000.0001", u"1023.9999", u"4095.9375", u"12345.6789",
      u"-9999.9999", u"65535.5", u"131072.1", u"999999.9", u"0.0001", u"-0.0001",
      u"1.0005", u"511.0003", u"0.0000", u"16777216.0000", u"3.1416",
  };
  for (const char16_t* text : texts) {
    SCOPED_TRACE(utf8(text));
    const float first = StrToFloatJX(text);
    const WideString written = FormatFixedW(first, 4);
    float value = first;
    // Each cycle formats the current value and reads it back. Both the text and the float must
    // equal the first cycle's, so any drift across repeated saves shows.
    for (int cycle = 0; cycle < 5; ++cycle) {
      SCOPED_TRACE(cycle);
      const WideString again = FormatFixedW(value, 4);
      EXPECT_EQ(again, written);
      value = StrToFloatJX(again);
      EXPECT_EQ(value, first);
    }
  }
}

TEST(JX_StrNumbers, FourDecimalTextsBelowAThousandComeBackAsWritten) {
  // Below a thousand, four decimals need at most seven significant digits, within a Single's
  // precision, so the exact text comes back. The texts above a thousand are only required to be
  // stable.
  for (const char16_t* text : {u"2.0001", u"-123.4567", u"999.9999", u"0.3333", u"511.0003"}) {
    SCOPED_TRACE(utf8(text));
    EXPECT_EQ(FormatFixedW(StrToFloatJX(text), 4), text);
  }
}

TEST(JX_StrNumbers, Hexadecimal) {
  struct Case {
    WideString s;
    int32_t value;
  };
  // Non-hex characters are skipped rather than ending the read, so "0x1F", "$Ab" and "7f ff" each
  // read as their digits, and '-' is ignored. Only the low 32 bits are kept, so "1ffffffff" gives
  // -1 and "80000000" gives INT32_MIN.
  const Case cases[] = {
      {u"FF", 255},        {u"ff", 255},          {u"1g", 1},         {u"", 0},
      {u"0x1F", 0x1F},     {u"$Ab", 0xAB},        {u"7f ff", 0x7FFF}, {u"ffffffff", -1},
      {u"1ffffffff", -1},  {u"80000000", INT32_MIN}, {u"-10", 16},    {u"Gg", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s));
    EXPECT_EQ(HexToIntJX(c.s), c.value);
  }
  struct HexCase {
    uint8_t b;
    WideString text;
  };
  // Two lowercase digits with a leading zero, which HexToIntJX reads back as the same byte.
  const HexCase bytes[] = {{0x00, u"00"}, {0x0A, u"0a"}, {0x10, u"10"}, {0xAB, u"ab"}, {0xFF, u"ff"}};
  for (const HexCase& c : bytes) {
    SCOPED_TRACE(int(c.b));
    EXPECT_EQ(ByteToHexJX(c.b), c.text);
    EXPECT_EQ(HexToIntJX(ByteToHexJX(c.b)), c.b);
  }
}

// ---- Text helpers -------------------------------------------------------------------

TEST(JX_StrText, Trim) {
  struct Case {
    WideString s, trimmed;
  };
  // Space, tab, CR, LF and NUL are trimmed from both ends. Form feed, other control codes and
  // U+00A0 are not. The explicit length of 10 keeps the embedded NULs, which the literal alone
  // would end at.
  const Case cases[] = {
      {u"  a b  ", u"a b"},
      {WideString(u"\t\r\n \0a\tb \0", 10), u"a\tb"},  // inner tab stays
      {u"\fa", u"\fa"},                               // form feed is not trimmed
      {u"\x01x\x0B", u"\x01x\x0B"},
      {u"   ", u""},
      {u"", u""},
      {u"\u00A0a", u"\u00A0a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s));
    EXPECT_EQ(TrimJX(c.s), c.trimmed);
  }
}

TEST(JX_StrText, LowerCaseChangesOnlyAToZ) {
  struct Case {
    WideString s, lowered;
  };
  // Only 'A' to 'Z' change. '@', '[', '`' and '{', the neighbours of both letter ranges, stay as
  // they are.
  const Case cases[] = {
      {u"ABC xyz", u"abc xyz"},
      {u"@AZ[`az{", u"@az[`az{"},
      {u"ÄÖ Été", u"ÄÖ Été"},          // the UTF-8 code page holds them, unchanged
      {u"P\xD800Q", u"p?q"},            // a lone surrogate cannot cross the code page
      {u"\U0001F600X", u"\U0001F600x"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s));
    EXPECT_EQ(LowerCaseJX(c.s), c.lowered);
  }
}

TEST(JX_StrText, Compare) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int32_t result;
  };
  // Nil sorts before the empty text. The result is -1, 0 or 1 by UTF-16 code units, so 'B' sorts
  // before 'a' and U+FFFD after a surrogate pair.
  const Case cases[] = {
      {nullptr, nullptr, 0}, {nullptr, u"", -1},     {u"", nullptr, 1},  {u"", u"", 0},
      {u"a", u"a", 0},       {u"a", u"ab", -1},      {u"ab", u"a", 1},   {u"B", u"a", -1},
      {u"a", u"B", 1},       {u"\uFFFD", u"\U0001F600", 1},              {u"\u0100", u"\u00FF", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(WideString(c.a ? c.a : u"(nil)") + u" vs " + (c.b ? c.b : u"(nil)")));
    EXPECT_EQ(CompareWJX(c.a, c.b), c.result);
  }
}

TEST(JX_StrText, FindSubStr) {
  struct Case {
    WideString s, sub;
    int32_t start, index;
  };
  // start and the result are 0-based, with -1 for no match, and matches may overlap, as "aa" in
  // "aaa" from 1. An empty sub is found at start while start is at most the length, so "abc" from
  // 3 gives 3 and from 4 gives -1. Empty text gives -1.
  const Case cases[] = {
      {u"abcabc", u"bc", 2, 4}, {u"abcabc", u"bc", 0, 1}, {u"abcabc", u"bc", 5, -1},
      {u"abc", u"", 0, 0},      {u"abc", u"", 3, 3},      {u"abc", u"", 4, -1},
      {u"", u"", 0, -1},        {u"", u"a", 0, -1},       {u"abc", u"abcd", 0, -1},
      {u"abc", u"abc", 0, 0},   {u"abc", u"c", 3, -1},    {u"aaa", u"aa", 1, 1},
      {u"abc", u"x", 0, -1},    {u"aBc", u"bc", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.s + u" | " + c.sub) + " from " + std::to_string(c.start));
    EXPECT_EQ(FindSubStrJX(c.s, c.sub, c.start), c.index);
  }
}

TEST(JX_StrText, FileTitle) {
  struct Case {
    WideString path, title;
  };
  // The title is the part after the last '\' or '/', cut at its last '.'. So "a.b\c" gives "c",
  // because that dot lies in a folder name, while "folder\" and ".txt" give empty text.
  const Case cases[] = {
      {u"c:\\a\\b.c.txt", u"b.c"}, {u".txt", u""},       {u"readme", u"readme"},
      {u"units/tower.txt", u"tower"}, {u"d:\\x/y\\z.gi", u"z"}, {u"folder\\", u""},
      {u"", u""},                   {u"name.", u"name"},  {u"a.b\\c", u"c"},
      {u"Été\\Ünit.TXT", u"Ünit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.path));
    EXPECT_EQ(FileTitleJX(c.path), c.title);
  }
}
