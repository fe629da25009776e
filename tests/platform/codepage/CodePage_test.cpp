#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

std::string hexOf(const WideString& s) {
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

std::string hexOf(const std::string& s) {
  std::string out;
  char buf[4];
  for (char c : s) {
    snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// The test binaries run in a UTF-8 locale; this one switches to plain ASCII.
class AsciiLocale : public testing::Test {
protected:
  void SetUp() override { ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr); }
  void TearDown() override { setlocale(LC_CTYPE, "C.UTF-8"); }
};

struct DecodeCase {
  const char* name;
  std::string bytes;
  WideString wide;
};

// Well-formed and ill-formed UTF-8: every byte that starts no valid sequence
// becomes one U+FFFD and decoding goes on with the next byte.
const DecodeCase kUtf8Cases[] = {
    {"ascii", "plain 7-bit", u"plain 7-bit"},
    {"two-byte", "\xC3\xA9t\xC3\xA9", u"été"},
    {"three-byte", "\xE2\x82\xAC", u"€"},
    {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"zero byte", std::string("a\0b", 3), WideString(u"a\0b", 3)},
    {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
    {"invalid byte", "\xFF\xFE", u"\uFFFD\uFFFD"},
    {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"truncated at end", "x\xE2\x82", u"x\uFFFD\uFFFD"},
    {"interrupted", "\xE2" "A", u"\uFFFDA"},
    {"latin-1 text", "caf\xE9", u"caf\uFFFD"},
};

}  // namespace

TEST(CodePageUtf8, DecodingNeverThrows) {
  for (const DecodeCase& c : kUtf8Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexOf(Utf8ToWide(c.bytes)), hexOf(c.wide));
    // The locale is UTF-8, so the code page reads the same way.
    EXPECT_EQ(hexOf(AnsiToWide(c.bytes)), hexOf(c.wide));
  }
}

TEST(CodePageUtf8, EncodingOfLoneSurrogates) {
  struct Case {
    const char* name;
    WideString wide;
    std::string ansi, utf8;
  };
  const Case cases[] = {
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone high", u"a\xD83D" "b", "a?b", "a\xEF\xBF\xBD" "b"},
      {"lone low", u"\xDE00", "?", "\xEF\xBF\xBD"},
      {"high at end", u"x\xD800", "x?", "x\xEF\xBF\xBD"},
      {"low then high", u"\xDC00\xD800", "??", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bmp", u"Ä€\uFFFD", "\xC3\x84\xE2\x82\xAC\xEF\xBF\xBD", "\xC3\x84\xE2\x82\xAC\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexOf(WideToAnsi(c.wide)), hexOf(c.ansi));
    EXPECT_EQ(hexOf(WideToUtf8(c.wide)), hexOf(c.utf8));
  }
}

TEST(CodePageUtf8, RoundTrips) {
  const WideString texts[] = {u"", u"unit.txt", u"Zöne Ünit €5", u"\U0001F600 \U00010348",
                              WideString(u"nul\0inside", 10), u"\u00FF\u0100\uFFFF"};
  for (const WideString& text : texts) {
    SCOPED_TRACE(hexOf(text));
    EXPECT_EQ(CurrentCodeSet(), "UTF-8");
    EXPECT_EQ(hexOf(AnsiToWide(WideToAnsi(text))), hexOf(text));
    EXPECT_EQ(hexOf(Utf8ToWide(WideToUtf8(text))), hexOf(text));
  }
}

TEST_F(AsciiLocale, SevenBitsOnly) {
  EXPECT_EQ(CurrentCodeSet(), "ANSI_X3.4-1968");
  struct Case {
    const char* name;
    WideString wide;
    std::string ansi;
  };
  const Case cases[] = {
      {"ascii", u"Sarvens 1.0\t~", "Sarvens 1.0\t~"},
      {"latin", u"caf\u00E9", "caf?"},
      {"pair is one character", u"a\U0001F600b", "a?b"},
      {"lone surrogate", u"\xD800z", "?z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideToAnsi(c.wide), c.ansi);
  }
  EXPECT_EQ(hexOf(AnsiToWide("ok\x80\xC3\xA9")), hexOf(WideString(u"ok\uFFFD\uFFFD\uFFFD")));
  const WideString ascii = u"x=1 // note";
  EXPECT_EQ(AnsiToWide(WideToAnsi(ascii)), ascii);
  // UTF-8 conversions do not depend on the locale.
  EXPECT_EQ(Utf8ToWide("\xC3\xA9"), u"é");
  EXPECT_EQ(WideToUtf8(u"é"), "\xC3\xA9");
}
