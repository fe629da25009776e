#pragma once
// Text of the library and the model is UTF-16; 8-bit text is in the "system code
// page", which here is the code set of the user's locale (LC_CTYPE).
#include <string>
#include <string_view>

using WideString = std::u16string;
using AnsiString = std::string;

// 8-bit text to UTF-16. A byte sequence the code set cannot decode becomes U+FFFD;
// never throws.
WideString AnsiToWide(std::string_view text);

// UTF-16 to 8-bit text. A character the code set cannot hold (a lone surrogate
// included) becomes '?'; never throws.
AnsiString WideToAnsi(std::u16string_view text);

// UTF-8 to UTF-16 and back, whatever the locale: for texts that cross into Qt or
// come from source literals.
WideString Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// The name of the current code set, as iconv knows it ("UTF-8", "ISO-8859-1", ...).
std::string CurrentCodeSet();
