#include "worldmodel/RawRecord.h"

#include "platform/rtl/SysUtils.h"

void RawRefuse(const char* routine, const char* name, int64_t value) {
  RaiseException(AnsiString(routine) + ". " + name + "=" + IntToStr(value));
}

int32_t RawReadCount(TBufJX& buf, int64_t minRecordBytes, const char* routine) {
  const int32_t count = buf.GetInteger();
  const int64_t left = static_cast<int64_t>(buf.Len) - buf.Pointer;
  if (count < 0 || count * minRecordBytes > left) RawRefuse(routine, "count", count);
  return count;
}
