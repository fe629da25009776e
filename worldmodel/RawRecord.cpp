/*
 * Holds what the world-file section readers share: the refusal message, the float text and a
 * record count checked against the bytes left.
 */
#include "worldmodel/RawRecord.h"

#include <charconv>

#include "platform/rtl/SysUtils.h"

namespace {

constexpr size_t SingleTextRoom = 32;  // "-1.17549435e-38" and the like

}  // namespace

void RawRefuse(const char* routine, const char* name, int64_t value) {
  RaiseException(AnsiString(routine) + ". " + name + "=" + IntToStr(value));
}

AnsiString RawSingleText(float value) {
  char text[SingleTextRoom];
  // std::to_chars with no precision writes the shortest text that reads back exactly, and the room
  // holds the longest such float text.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return AnsiString(text, end);
}

int32_t RawReadCount(TBufJX& buf, int64_t minRecordBytes, const char* routine) {
  const int32_t count = buf.GetInteger();
  const int64_t left = static_cast<int64_t>(buf.Len) - buf.Pointer;
  // The product is computed in 64 bits, so it cannot wrap: a count of 100 at 53 bytes needs 5300
  // bytes left.
  if (count < 0 || count * minRecordBytes > left) RawRefuse(routine, "count", count);
  return count;
}
