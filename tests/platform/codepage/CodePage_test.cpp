// 8-bit text and UTF-16 under every locale of the tests: every byte string
// comes back unchanged, what decodes reads as its characters, and a character
// the code set cannot hold is refused, never replaced.
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "tests/support/Locales.h"

namespace {

// Prints each UTF-16 unit as four hex digits and a space, so escape units such as DC80 and the
// halves of surrogate pairs stay visible in failure messages; the 5 characters and the terminator
// fit in buf.
std::string hexOf(std::u16string_view s) {
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// Prints two hex digits and a space per byte, which is 3 characters plus the terminator in buf of
// 4. The unsigned char cast stops bytes 0x80..0xFF from being printed as FFFFFF80 and similar.
std::string hexOf(std::string_view s) {
  std::string out;
  char buf[4];
  for (char c : s) {
    snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// A refused conversion prints as '(refused)'. That text can never equal a hex string, not even the
// empty one that an empty result gives.
std::string hexOfResult(const std::optional<std::string>& s) { return s ? hexOf(*s) : "(refused)"; }

// Byte strings of every kind: text of several code sets, broken sequences,
// every byte alone, every pair of high bytes, and random runs.
std::vector<std::string> byteSamples() {
  std::vector<std::string> samples = {
      "",
      "plain 7-bit = {x} // y",
      std::string("zero\0inside", 11),
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // UTF-8
      "caf\xE9 \x80\x81\x8D\x8F\x90\x9D\xA4",              // a Windows code page
      "\xC6\xFC\xCB\xDC \xA4\xA2 \x8E\xB1 \x8F\xAB\xB1",  // EUC-JP
      "\xED\xB2\x80",                                       // U+DC80 written as UTF-8
      "\xC0\xAF \xF4\x90\x80\x80 \xE2\x82 \xE2" "A \xFF\xFE",  // never valid UTF-8
      "\xC3",                                               // a sequence cut at the end
  };
  // Adds all 256 single bytes, including NUL and lone high bytes that start no complete sequence
  // in any code set.
  for (int b = 0; b < 256; ++b) samples.emplace_back(1, static_cast<char>(b));
  // Adds all 128 x 128 = 16384 pairs of high bytes, so every lead/trail combination a two-byte
  // code set could form is tried.
  for (int a = 0x80; a < 256; ++a)
    for (int b = 0x80; b < 256; ++b) samples.push_back({static_cast<char>(a), static_cast<char>(b)});
  // A fixed seed gives the same random runs every time, so a failing sample can be reproduced.
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    // Each run is 1 to 9 bytes long. When random() % 3 is nonzero (about two times in three) the
    // byte is high, 0x80..0xFF; otherwise it is 7-bit.
    std::string run(1 + random() % 9, ' ');
    for (char& c : run) c = static_cast<char>(random() % 3 ? 0x80 + random() % 128 : random() % 128);
    samples.push_back(run);
  }
  return samples;
}

}  // namespace

// Decoding and then encoding must give back the exact bytes, through both TryWideToAnsi and the
// throwing WideToAnsi. After 5 failing samples in one locale the test moves on to the next locale,
// so one broken locale does not flood the log.
TEST(CodePage, EveryByteStringComesBackInEveryLocale) {
  const std::vector<std::string> samples = byteSamples();
  for (const std::string& locale : kTextLocales) {
    SCOPED_TRACE(locale);
    LocaleScope scope(locale);
    // A locale the machine does not have is skipped, not failed; every locale loop below does the
    // same.
    if (!scope.available()) continue;
    int failures = 0;
    for (const std::string& bytes : samples) {
      const WideString wide = AnsiToWide(bytes);
      const std::optional<AnsiString> back = TryWideToAnsi(wide);
      if (back == bytes && WideToAnsi(wide) == bytes) continue;
      ADD_FAILURE() << hexOf(bytes) << "came back as " << hexOfResult(back) << "through " << hexOf(wide);
      if (++failures == 5) break;
    }
  }
}

TEST(CodePage, BytesReadAsTheCharactersOfTheLocale) {
  struct Case {
    const char* locale;
    std::string bytes;
    WideString wide;
  };
  // In the UTF-8 locales an encoded surrogate (ED B2 80), an overlong form (C0 AF) and a cut
  // sequence after a complete one all decode byte by byte to escapes. In EUC-JP a lead byte with
  // no valid trail does too, as C6 before 'A'.
  const Case cases[] = {
      // The C locale reads as UTF-8; a byte that decodes in no sequence is kept as its escape.
      {"C", "\xC3\xBCnit", u"ünit"},
      {"C", "caf\xE9", u"caf\xDCE9"},
      {"C", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
      {"C", "\xF0\x9F\x98\x80\xF0\x9F", u"\U0001F600\xDCF0\xDC9F"},
      {"C.UTF-8", "\xE2\x82\xAC=\xE2\x82", u"€=\xDCE2\xDC82"},
      {"C.UTF-8", "\xC0\xAF", u"\xDCC0\xDCAF"},
      // ISO-8859-15 holds every byte; its euro sign stands where Latin-1 has '¤'.
      {"en_US.ISO-8859-15", "\xA4 caf\xE9", u"€ café"},
      {"en_US.ISO-8859-15", "\xC3\xA9", u"Ã©"},
      {"en_US.ISO-8859-15", "\x80\x9F", u"\u0080\u009F"},
      {"ja_JP.EUC-JP", "\xC6\xFC\xCB\xDC=\xA4\xA2", u"日本=あ"},
      {"ja_JP.EUC-JP", "\x8E\xB1\x8F\xAB\xB1", u"ｱé"},
      {"ja_JP.EUC-JP", "\xFF\xA4", u"\xDCFF\xDCA4"},
      {"ja_JP.EUC-JP", "\xC6" "A", u"\xDCC6" "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + hexOf(c.bytes));
    LocaleScope scope(c.locale);
    if (!scope.available()) continue;
    // Comparing hex strings rather than WideStrings makes gtest print the code units of both sides
    // when they differ.
    EXPECT_EQ(hexOf(AnsiToWide(c.bytes)), hexOf(c.wide));
  }
}

// One expectation covers three encoders: TryWideToAnsi gives nullopt, WideToAnsiShown puts one '?'
// per unencodable character (a surrogate pair counts as one), and WideToAnsi throws Exception. An
// escape unit encodes back to its byte; a lone surrogate outside DC80..DCFF and a character the
// code set lacks are refused.
TEST(CodePage, TextTheCodeSetCannotHoldIsRefused) {
  struct Case {
    const char* locale;
    WideString wide;
    std::optional<std::string> bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"C", u"ünit", "\xC3\xBCnit", "\xC3\xBCnit"},
      {"C", u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"C", u"a\xDCE9", "a\xE9", "a\xE9"},                 // an escape is its byte
      {"C", u"\xD83D\xDC80", "\xF0\x9F\x92\x80", "\xF0\x9F\x92\x80"},  // a pair, not an escape
      {"C", u"a\xD800" "b", std::nullopt, "a?b"},
      {"C.UTF-8", u"\xDC7F", std::nullopt, "?"},            // below the escape range
      {"C.UTF-8", u"x\xDE00", std::nullopt, "x?"},
      {"C.UTF-8", u"\xDBFF", std::nullopt, "?"},
      {"en_US.ISO-8859-15", u"€ café", "\xA4 caf\xE9", "\xA4 caf\xE9"},
      {"en_US.ISO-8859-15", u"\xDCA4", "\xA4", "\xA4"},
      {"en_US.ISO-8859-15", u"5 ¤", std::nullopt, "5 ?"},
      {"en_US.ISO-8859-15", u"Жук", std::nullopt, "???"},
      {"ja_JP.EUC-JP", u"日本=あ", "\xC6\xFC\xCB\xDC=\xA4\xA2", "\xC6\xFC\xCB\xDC=\xA4\xA2"},
      {"ja_JP.EUC-JP", u"€\U0001F600", std::nullopt, "??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + hexOf(c.wide));
    LocaleScope scope(c.locale);
    if (!scope.available()) continue;
    EXPECT_EQ(hexOfResult(TryWideToAnsi(c.wide)), hexOfResult(c.bytes));
    EXPECT_EQ(hexOf(WideToAnsiShown(c.wide)), hexOf(c.shown));
    if (c.bytes) {
      EXPECT_EQ(hexOf(WideToAnsi(c.wide)), hexOf(*c.bytes));
    } else {
      EXPECT_THROW(WideToAnsi(c.wide), Exception);
    }
  }
}

// FirstMissingCharacter returns the first code point the locale cannot encode, joining a surrogate
// pair into one value such as 0x1F600. The exception text puts the WideToAnsiShown form after
// 'Text=' and the code point after 'Char=U+', padded to four hex digits as in U+0416.
TEST(CodePage, ARefusedTextIsNamedWithItsFirstMissingCharacter) {
  const struct {
    const char* locale;
    WideString wide;
    char32_t missing;
    std::string message;
  } cases[] = {
      {"C", u"gate\xD800x\xDFFF", 0xD800, "WideToAnsi. Text=gate?x? Char=U+D800"},
      {"en_US.ISO-8859-15", u"Ж5 ¤", 0x416, "WideToAnsi. Text=?5 ? Char=U+0416"},
      {"en_US.ISO-8859-15", u"a\U0001F600", 0x1F600, "WideToAnsi. Text=a? Char=U+1F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    LocaleScope scope(c.locale);
    if (!scope.available()) continue;
    EXPECT_EQ(FirstMissingCharacter(c.wide), c.missing);
    EXPECT_EQ(FirstMissingCharacter(u"ok"), std::nullopt);
    try {
      WideToAnsi(c.wide);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The C and POSIX locales report UTF-8 as their code set, which matches the UTF-8 decoding that
// the C-locale cases above expect.
TEST(CodePage, TheLocaleNamesTheCodeSet) {
  const struct {
    const char* locale;
    const char* codeSet;
  } cases[] = {{"C", "UTF-8"}, {"POSIX", "UTF-8"}, {"C.UTF-8", "UTF-8"},
               {"en_US.ISO-8859-15", "ISO-8859-15"}, {"ja_JP.EUC-JP", "EUC-JP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    LocaleScope scope(c.locale);
    if (!scope.available()) continue;
    EXPECT_EQ(CurrentCodeSet(), c.codeSet);
  }
}

// The UTF-8 conversions use the same escape scheme as the locale conversions: a lone 0xE9 becomes
// DCE9, and DCE9 becomes 0xE9 again. They give the same result whatever locale is set. A lone D800
// is refused by the optional form and the throwing form alike.
TEST(CodePage, Utf8ConversionsIgnoreTheLocale) {
  for (const std::string& locale : kTextLocales) {
    SCOPED_TRACE(locale);
    LocaleScope scope(locale);
    if (!scope.available()) continue;
    EXPECT_EQ(hexOf(Utf8ToWide("\xC3\xA9\xE9")), hexOf(u"é\xDCE9"));
    EXPECT_EQ(hexOf(WideToUtf8(u"é\xDCE9")), hexOf("\xC3\xA9\xE9"));
    EXPECT_EQ(TryWideToUtf8(u"\xD800"), std::nullopt);
    EXPECT_THROW(WideToUtf8(u"\xD800"), Exception);
  }
}

// The escape range is exactly DC80..DCFF, one unit for each byte value 0x80..0xFF; DC7F and DD00
// are the units just outside it.
TEST(CodePage, EscapeUnits) {
  EXPECT_FALSE(IsByteEscape(0xDC7F));
  EXPECT_TRUE(IsByteEscape(0xDC80));
  EXPECT_TRUE(IsByteEscape(0xDCFF));
  EXPECT_FALSE(IsByteEscape(0xDD00));
}
