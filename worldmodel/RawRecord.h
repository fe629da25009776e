#pragma once
// What the world-file section readers share: a count read and checked
// against the bytes left, and the message of a number that names nothing.
#include <cstdint>

#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"

// Raises Exception "<routine>. <name>=<value>".
[[noreturn]] void RawRefuse(const char* routine, const char* name, int64_t value);
// The shortest text that reads back as value: "1000", "-0.5", "1e+20",
// "nan", "-inf".
AnsiString RawSingleText(float value);
// An int32 count of records of at least minRecordBytes bytes each. A negative
// count, or one the bytes left cannot hold, raises "<routine>. count=<n>"
// before anything is made for it; a short buffer raises its own message.
int32_t RawReadCount(TBufJX& buf, int64_t minRecordBytes, const char* routine);
