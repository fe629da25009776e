// The unit file's text rules: what an element writes of a text, and why a
// typed text would not come back unchanged.
#include "unitmodel/UnitText.h"

#include <gtest/gtest.h>

#include "tests/support/Locales.h"

TEST(UnitSafeText, RemovesOnlyWhatWouldBreakTheFile) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"gate", u"gate"},
      {u"", u""},
      {u"  gate  ", u"  gate  "},
      {u"a{b}c", u"abc"},
      {u"line\r\nbreak", u"linebreak"},
      {u"gate//x", u"gate/x"},
      {u"a///b////", u"a/b/"},
      {u"/{/}/", u"/"},
      {u"{ gate }", u" gate "},
      {u"\t tab\t", u"\t tab\t"},
      {u"in side", u"in side"},
      {u"a=b", u"a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.text));
    EXPECT_EQ(WideString(c.expected), UnitSafeText(c.text));
  }
  const WideString withZero(u"a\0b", 3);
  EXPECT_EQ(u"ab", UnitSafeText(withZero));
}

TEST(UnitTextFault, NamesWhatWouldNotComeBack) {
  const struct {
    WideString text;
    const char* fault;
  } cases[] = {
      {u"gate", ""},
      {u"", ""},
      {u" \tlead", ""},  // a value's leading white space is read back
      {u"a=b", ""},
      {u"\xDCE9t\xDCE9", ""},  // bytes that did not decode go back as they came
      {u"a{b", "it holds '{'"},
      {u"a}b", "it holds '}'"},
      {u"x//y", "it holds \"//\""},
      {u"a\rb", "it holds a line break"},
      {u"a\nb", "it holds a line break"},
      {WideString(u"a\0b", 3), "it holds a zero character"},
      {u"tail ", "it ends with white space"},
      {u"tail\t", "it ends with white space"},
      {u"a\xD800", "it holds U+D800, which the code page cannot hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToAnsiShown(c.text));
    EXPECT_EQ(UnitTextFault(c.text), c.fault);
  }
  LocaleScope latin("en_US.ISO-8859-15");
  if (!latin.available()) return;
  EXPECT_EQ(UnitTextFault(u"€"), "");
  EXPECT_EQ(UnitTextFault(u"Жук"), "it holds U+0416, which the code page cannot hold");
}
