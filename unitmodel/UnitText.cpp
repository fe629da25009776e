#include "unitmodel/UnitText.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Characters the reader would take as a line end, a block or a block's end.
bool breaksFile(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\0' || c == u'{' || c == u'}'; }

// What the reader trims from the end of a line that breaksFile leaves in a text.
bool isTrailingBlank(char16_t c) { return c == u' ' || c == u'\t'; }

AnsiString breakingCharacterFault(char16_t c) {
  if (c == u'\r' || c == u'\n') return "it holds a line break";
  if (c == u'\0') return "it holds a zero character";
  return std::string("it holds '") + static_cast<char>(c) + "'";
}

// The first character of text the code page cannot hold, named by its code.
AnsiString codePageFault(const WideString& text) {
  const std::optional<char32_t> missing = FirstMissingCharacter(text);
  if (!missing) return "";
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(*missing));
  return std::string("it holds ") + name + ", which the code page cannot hold";
}

}  // namespace

WideString UnitSafeText(const WideString& text) {
  WideString safe;
  safe.reserve(text.size());
  for (char16_t c : text) {
    if (breaksFile(c)) continue;
    // A run of slashes becomes one, so no "//" is left to start a comment.
    if (c == u'/' && !safe.empty() && safe.back() == u'/') continue;
    safe += c;
  }
  return safe;
}

AnsiString UnitTextFault(const WideString& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (breaksFile(text[i])) return breakingCharacterFault(text[i]);
    if (text[i] == u'/' && i + 1 < text.size() && text[i + 1] == u'/') return "it holds \"//\"";
  }
  if (!text.empty() && isTrailingBlank(text.back())) return "it ends with white space";
  return codePageFault(text);
}

AnsiString UnitTextRefusal(const WideString& text, const AnsiString& fault) {
  return "The unit file cannot store \"" + WideToAnsiShown(text) + "\": " + fault + ".";
}
