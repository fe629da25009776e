/*
 * Tests the runtime helpers: FormatFixed and FormatFixedW against snprintf with "%.*f",
 * integer-to-text conversions at their limits, and StrToInt and TryStrToInt on decimal and
 * hexadecimal text. A bad input must leave TryStrToInt's output untouched and make StrToInt throw
 * an Exception with an exact message. RaiseException must throw a plain Exception carrying its
 * text.
 */
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// 1024 chars covers the longest case here: -1.7976931348623157e308 with 150 decimals is 309
// digits, a sign, a point and 150 decimals, 461 in all.
std::string printfFixed(double value, int decimals) {
  std::vector<char> buf(1024);
  snprintf(buf.data(), buf.size(), "%.*f", decimals, value);
  return buf.data();
}

}  // namespace

// The tests never change LC_NUMERIC, so printf runs in the "C" locale.
TEST(FormatFixed, EqualsPrintfFourDecimals) {
  // Signed zeros, ties at the fourth decimal, a float-widened value, huge and tiny magnitudes,
  // infinities and NaN must all match printf's text, including the sign of zero and printf's
  // spellings for infinity and NaN.
  const double values[] = {
      0.0,      -0.0,       1.0,        -1.0,       0.03125,    -0.03125,  // exact ties
      0.00005,  0.00015,    0.99995,    2047.3341f, 1234.5678,  -1234.5678,
      1e20,     -1e-20,     123456789.123456789,    0.1,        2.5,       1e300,
      std::numeric_limits<double>::max(),           std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::infinity(),      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
  };
  for (double v : values) {
    // 17 decimals show the double's stored value in any failure message.
    SCOPED_TRACE(printfFixed(v, 17));
    EXPECT_EQ(FormatFixed(v, 4), printfFixed(v, 4));
    // The wide form must be the same text, widened.
    EXPECT_EQ(FormatFixedW(v, 4), AnsiToWide(printfFixed(v, 4)));
  }
}

// 0.03125 lies exactly between 0.0312 and 0.0313: like printf it goes to the
// even digit; 0.00015 is not exact in binary and rounds by its true value.
TEST(FormatFixed, TiesGoToEven) {
  EXPECT_EQ(FormatFixed(0.03125, 4), "0.0312");
  EXPECT_EQ(FormatFixed(0.09375, 4), "0.0938");
  EXPECT_EQ(FormatFixed(-0.03125, 4), "-0.0312");
  // At 0 decimals 2.5 and 3.5 are exact halves: 2.5 goes down to 2 and 3.5 up to 4, each to the
  // even digit.
  EXPECT_EQ(FormatFixed(2.5, 0), "2");
  EXPECT_EQ(FormatFixed(3.5, 0), "4");
  EXPECT_EQ(FormatFixed(0.00015, 4), "0.0001");
}

TEST(FormatFixed, OtherPrecisionsEqualPrintf) {
  struct Case {
    double value;
    int decimals;
  };
  const Case cases[] = {
      {1.5, 0},     {0.5, 0},    {-0.4, 0},   {1.0 / 3, 1},  {1.0 / 3, 20},
      {2.0 / 3, 6}, {1.5, -1},   {1e308, 100},  {-1.7976931348623157e308, 150},
      {5e-324, 400}, {0.1, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " %." + std::to_string(c.decimals));
    EXPECT_EQ(FormatFixed(c.value, c.decimals), printfFixed(c.value, c.decimals));
  }
}

TEST(IntToStr, Decimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
  // INT64_MIN has no positive counterpart in int64_t, so its digits cannot come from negating the
  // value first.
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(UIntToStr(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(IntToStrW(-42), u"-42");
}

TEST(StrToInt, Accepts) {
  struct Case {
    WideString text;
    int32_t value;
  };
  // Accepted: spaces and tabs around the number, one + or - before any prefix, leading zeros, and
  // hex after $ or 0x/0X in either case; positive hex stops at $7FFFFFFF, while -0x80000000
  // reaches INT32_MIN.
  const Case cases[] = {
      {u"0", 0},          {u"123", 123},       {u"-123", -123},          {u"+7", 7},
      {u"007", 7},        {u" 42 ", 42},       {u"\t-1\t", -1},          {u"$1F", 31},
      {u"$ff", 255},      {u"0x1f", 31},       {u"0X10", 16},            {u"-$10", -16},
      {u"2147483647", INT32_MAX},              {u"-2147483648", INT32_MIN},
      {u"$7FFFFFFF", INT32_MAX},               {u"-0x80000000", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    EXPECT_EQ(StrToInt(c.text), c.value);
    int32_t value = 0;
    EXPECT_TRUE(TryStrToInt(c.text, value));
    EXPECT_EQ(value, c.value);
  }
}

TEST(StrToInt, Refuses) {
  // Refused: empty or blank text, a sign or prefix with no digits, inner spaces, a second sign,
  // fractions and exponents, values one past the int32 range either way, hex above $7FFFFFFF
  // instead of wrapping negative, and non-ASCII characters.
  const WideString texts[] = {
      u"",    u" ",      u"-",    u"+",          u"12a",         u"1 2",   u"- 5",     u"1.5",
      u"$",   u"0x",     u"x10",  u"--1",        u"2147483648",  u"-2147483649",
      u"$80000000",      u"$FFFFFFFF",           u"99999999999999999999", u"\uFF11",  u"é",
      u"1e3",
  };
  for (const WideString& text : texts) {
    SCOPED_TRACE(WideToUtf8(text));
    int32_t value = 77;
    EXPECT_FALSE(TryStrToInt(text, value));
    // The output keeps its old value whenever parsing fails.
    EXPECT_EQ(value, 77);  // untouched
    std::string message = "(nothing raised)";
    try {
      StrToInt(text);
    } catch (const Exception& e) {
      message = e.what();
    }
    // Built by appending: GCC 12 at -O3 warns (-Wrestrict) falsely on "literal" + std::string&&.
    std::string expected = "'";
    // The message quotes the text as WideToAnsiShown renders it.
    expected += WideToAnsiShown(text);
    expected += "' is not a valid integer value";
    EXPECT_EQ(message, expected);
  }
}

TEST(StrToInt, MessageCarriesTheTextInTheCodePage) {
  std::string message;
  try {
    StrToInt(u"Zwölf");
  } catch (const Exception& e) {
    message = e.what();
  }
  // The non-ASCII letter reaches the message as the two bytes C3 B6.
  EXPECT_EQ(message, "'Zw\xC3\xB6lf' is not a valid integer value");
}

TEST(RaiseException, ThrowsThePlainExceptionWithTheMessage) {
  try {
    RaiseException("TFileJX.Open. FileName=x");
    FAIL() << "nothing raised";
  } catch (const Exception& e) {
    // what() gives the text passed to RaiseException back unchanged.
    EXPECT_STREQ(e.what(), "TFileJX.Open. FileName=x");
  }
}
