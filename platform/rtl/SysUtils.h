#pragma once
// The few run-time-library services the programs use besides the C++ library:
// the plain exception type, and number conversions that never depend on the
// locale (the decimal separator is always '.').
#include <cstdint>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/rtl/Exception.h"

AnsiString IntToStr(int64_t value);
AnsiString UIntToStr(uint64_t value);
WideString IntToStrW(int64_t value);

// printf's "%.<decimals>f" of value in the "C" locale: correctly rounded from the
// exact binary value, ties to even, '.' as separator.
AnsiString FormatFixed(double value, int decimals);
WideString FormatFixedW(double value, int decimals);

// The standard integer conversion: optional blanks, an optional sign, then
// decimal digits (or '$' / "0x" and hexadecimal digits), optional trailing
// blanks, within the signed 32-bit range. Anything else raises
// "'<text>' is not a valid integer value".
int32_t StrToInt(const WideString& text);
bool TryStrToInt(const WideString& text, int32_t& value);
