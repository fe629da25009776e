/*
 * Table tests for PathRelative and TrimSlashRight. Each result is turned into UTF-8 with
 * WideToUtf8 before it is compared, so a mismatch prints as readable text. The PathRelative cases
 * fix one component walk: either separator is accepted, only A-Z are case-folded, and components
 * are compared trimmed while the returned rest keeps its spaces. Each base component left
 * unmatched adds one '..', and an empty path or an empty base gives an empty result.
 */
#include "library/aPathBuild.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
  const char16_t* path;
  const char16_t* base;
  const char16_t* expected;
};

// Declared in the same namespace as PathCase, so gtest's PrintToString picks this overload up and
// a failing case shows both paths as UTF-8 instead of as raw pointers.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << WideToUtf8(c.path) << " from " << WideToUtf8(c.base);
}

TEST(PathRelative, FollowsTheComponentWalk) {
  const PathCase cases[] = {
      {uR"(c:\units\ships\a.txt)", uR"(c:\units)", uR"(ships\a.txt)"},
      {uR"(c:\other\a.txt)", uR"(c:\units)", uR"(..\other\a.txt)"},
      {uR"(d:\a.txt)", uR"(c:\units)", uR"(..\..\d:\a.txt)"},  // no drive check
      {uR"(c:\units)", uR"(c:\units)", u""},
      {uR"(C:\UNITS\a.txt)", uR"(c:\units)", u"a.txt"},
      {uR"(c:\units)", uR"(c:\units\sub)", uR"(..\)"},
      {uR"(c:\units\\a.txt)", uR"(c:\units)", uR"(\a.txt)"},  // base used up after 'units'
      {uR"(c:\other\a.txt)", uR"(c:\units\)", uR"(..\..\other\a.txt)"},  // trailing separator: one more level
      {uR"(c:\units\a.txt)", uR"(c:\units\)", u"a.txt"},
      {uR"(c:/units/ships\a.txt)", uR"(c:\units)", uR"(ships\a.txt)"},  // either separator
      {uR"(c:\units\Ships\ A.txt)", uR"( C: \ Units )", uR"(Ships\ A.txt)"},  // compared trimmed, rest kept
      {uR"(c:\units\a\b\c.txt)", uR"(c:\units\x\y)", uR"(..\..\a\b\c.txt)"},
      {u"c:\\\u00dcnits\\a.txt", u"c:\\\u00fcnits", u"..\\\u00dcnits\\a.txt"},  // only A-Z are folded
      {u"", uR"(c:\units)", u""},
      {uR"(c:\units\a.txt)", u"", u""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_EQ(WideToUtf8(PathRelative(c.path, c.base)), WideToUtf8(c.expected));
  }
}

// Whitespace is trimmed from both ends first, then every trailing '/' or '\' is removed. A space
// inside the path, as in 'a/ b', is kept, and a string made only of separators ends up empty.
TEST(TrimSlashRight, TrimsThenDropsTrailingSeparators) {
  const struct {
    const char16_t* input;
    const char16_t* expected;
  } cases[] = {
      {uR"(c:\units\/)", uR"(c:\units)"},
      {uR"(\\//)", u""},
      {u"  c:\\a\\ \t", u"c:\\a"},
      {u"\t/x/ \n", u"/x"},
      {uR"(c:\a)", uR"(c:\a)"},
      {u"a/ b", u"a/ b"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.input));
    EXPECT_EQ(WideToUtf8(TrimSlashRight(c.input)), WideToUtf8(c.expected));
  }
}

}  // namespace
