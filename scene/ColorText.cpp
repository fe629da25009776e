/*
 * Turns a colour into its "a,r,g,b" text and back. Reading splits the text on ',' and keeps each
 * field's low byte, so a typed 300 becomes 44 instead of being refused.
 */
#include "scene/ColorText.h"

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr char16_t FieldSeparator[] = u",";
constexpr int32_t ColorFields = 4;
constexpr uint32_t ByteMask = 0xFFu;

uint8_t FieldByte(const WideString& text, int32_t field) {
  return static_cast<uint8_t>(static_cast<uint32_t>(DigitsToIntJX(GetStrParJX(text, field, FieldSeparator))) &
                              ByteMask);
}

}  // namespace

AnsiString ColorToText(TColorARGB color) {
  return IntToStr(ColorA(color)) + "," + IntToStr(ColorR(color)) + "," + IntToStr(ColorG(color)) + "," +
         IntToStr(ColorB(color));
}

bool ColorFromText(const WideString& text, TColorARGB& color) {
  // Fields after the fourth are ignored, so "1,2,3,4,5" still reads.
  if (GetCountParJX(text, FieldSeparator) < ColorFields) return false;
  color = ColorARGB(FieldByte(text, 0), FieldByte(text, 1), FieldByte(text, 2), FieldByte(text, 3));
  return true;
}
