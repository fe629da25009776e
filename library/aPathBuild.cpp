/*
 * Builds relative paths by walking path and base one component at a time. Each cursor stops just
 * past a '\' or '/', so both always sit at the start of a component. Components are matched
 * trimmed and with A-Z lowered. TrimSlashRight stands apart and does not use the walk.
 */
#include "library/aPathBuild.h"

#include "library/JX_Str.h"

namespace {

constexpr char16_t kUpLevel[] = u"..\\";

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The characters from pos up to the next separator or the end; pos moves past
// that separator (or to the end).
WideString nextComponent(const WideString& s, size_t& pos) {
  size_t start = pos;
  while (pos < s.size() && !isSeparator(s[pos])) ++pos;
  WideString component = s.substr(start, pos - start);
  if (pos < s.size()) ++pos;
  return component;
}

bool sameComponent(const WideString& a, const WideString& b) {
  return LowerCaseJX(TrimJX(a)) == LowerCaseJX(TrimJX(b));
}

size_t separatorsFrom(const WideString& s, size_t pos) {
  size_t count = 0;
  for (; pos < s.size(); ++pos)
    if (isSeparator(s[pos])) ++count;
  return count;
}

}  // namespace

WideString TrimSlashRight(const WideString& s) {
  WideString result = TrimJX(s);
  while (!result.empty() && isSeparator(result.back())) result.pop_back();
  return result;
}

WideString PathRelative(const WideString& path, const WideString& base) {
  if (path.empty() || base.empty()) return WideString();
  size_t pa = 0, pb = 0;
  for (;;) {
    // On a mismatch the cursors go back to the start of the differing components, so that
    // component of base counts as a level to climb and that component of path is kept.
    const size_t savedPa = pa, savedPb = pb;
    const WideString componentOfPath = nextComponent(path, pa);
    const WideString componentOfBase = nextComponent(base, pb);
    if (!sameComponent(componentOfPath, componentOfBase)) {
      pa = savedPa;
      pb = savedPb;
      break;
    }
    // The walk stops as soon as either text is used up.
    if (pb >= base.size() || pa >= path.size()) break;
  }
  WideString result;
  if (pb < base.size()) {
    // Example: for path "c:\a\x" and base "c:\a\b\c", the common part is "c:" and "a". One
    // separator is left in "b\c", so 2 levels give "..\..\", and "x" follows.
    const size_t levels = 1 + separatorsFrom(base, pb);
    for (size_t i = 0; i < levels; ++i) result += kUpLevel;
  }
  if (pa < path.size()) result += path.substr(pa);
  return result;
}
