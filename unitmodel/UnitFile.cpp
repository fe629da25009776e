#include "unitmodel/UnitFile.h"

#include <cstdio>

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace {

constexpr bool kAnsiText = true;        // unit files are 8-bit text
constexpr bool kWithoutComments = false;

const WideString kVersionName = u"Version";
const WideString kVersionValue = u"1";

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

void UnitClearDocument() {
  // The draw order points into the triangles: a frame drawn before it is
  // rebuilt must find it empty, not read freed triangles.
  DrawList.clear();
  // Lines and triangles refer to points, so they go first.
  LineClearAll();
  TriangleClearAll();
  PointClearAll();
  KeyGroupReset();
}

void UnitSaveBlock(TBlockParJX& root) {
  root.Par_Add(kVersionName, kVersionValue);
  KeyGroupSaveBlock(root);
  PointSaveBlock(root);  // numbers the points for the triangles and lines
  TriangleSaveBlock(root);
  LineSaveBlock(root);
}

void UnitSaveToFile(const AnsiString& fileName) {
  TBlockParJX root;
  UnitSaveBlock(root);
  root.SaveToFile(fileName, kAnsiText);
}

void UnitLoadBlock(TBlockParJX& root) {
  // The group count must be known before any key text is read, and every point
  // must exist before a triangle or line refers to it.
  KeyGroupLoadBlock(root);
  PointLoadBlock(root);
  TriangleLoadBlock(root);
  LineLoadBlock(root);
}

void UnitLoadFromFile(const AnsiString& fileName) {
  UnitClearDocument();
  TBlockParJX root;
  try {
    root.LoadFromFile(fileName, kWithoutComments);
    UnitLoadBlock(root);
  } catch (...) {
    // A half-read unit is never left behind.
    UnitClearDocument();
    throw;
  }
}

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
