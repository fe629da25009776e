#pragma once
// The "system code page": how the 8-bit text of files, file names and controls
// and the UTF-16 text of the library and the model map onto each other. Every
// conversion between the two goes through here.
//
// 8-bit text is read in the code set of the current locale (LC_CTYPE, as
// nl_langinfo(CODESET) names it); the C/POSIX locale's ASCII counts as UTF-8.
//
// Bytes always survive. A byte 0x80..0xFF that is part of no sequence the code
// set decodes (and encodes back to the same bytes) becomes the escape unit
// 0xDC00 + byte, a lone low surrogate U+DC80..U+DCFF that no decoded text
// holds, and the conversion to 8 bits writes the byte again. So, in every
// locale and for every byte string b (zero bytes included):
//     WideToAnsi(AnsiToWide(b)) == b
// and a unit file or a file name of any code page comes back byte for byte.
//
// Text survives when the code set can hold it: for UTF-16 text w that
// TryWideToAnsi converts and that holds no escape unit,
//     AnsiToWide(WideToAnsi(w)) == w.
// A character the code set has no bytes for (in UTF-8: a lone surrogate outside
// the escape range) is never replaced: TryWideToAnsi gives nothing and
// WideToAnsi raises. An escape unit is written as its byte also where that byte
// joins its neighbours into a character (the bytes of "é" written as two escape
// units read back as "é"); an escape unit after a high surrogate is half of a
// pair, not an escape.
//
// UTF-16 text that came from elsewhere (a binary file's strings, Qt) is kept
// unit for unit in a WideString; it meets these rules only when it is turned
// into 8 bits, for a file, a file name or a control.
//
// The conversions keep no state between calls and may run on any thread; each
// follows the locale of the calling thread at the time of the call.
#include <optional>
#include <string>
#include <string_view>

using WideString = std::u16string;
using AnsiString = std::string;

// 8-bit text of the code set to UTF-16. Never fails.
WideString AnsiToWide(std::string_view bytes);

// UTF-16 to 8-bit text of the code set; nothing when a character cannot be held.
std::optional<AnsiString> TryWideToAnsi(std::u16string_view text);

// As TryWideToAnsi; a character that cannot be held raises Exception
// "WideToAnsi. Text=" + WideToAnsiShown(text) + " Char=U+" + its code in hexadecimal.
AnsiString WideToAnsi(std::u16string_view text);

// The first character of text that the code set cannot hold (its code point,
// or the unit of a lone surrogate), or nothing when TryWideToAnsi converts it.
std::optional<char32_t> FirstMissingCharacter(std::u16string_view text);

// For messages and display only, never for what is stored: as WideToAnsi, with
// '?' for each character the code set cannot hold. Never fails.
AnsiString WideToAnsiShown(std::u16string_view text);

// The same conversions with UTF-8 whatever the locale (escape units included):
// for source literals, and for file names that cross into Qt, which names files
// in UTF-8. WideToUtf8 raises "WideToUtf8. Text=..." as WideToAnsi does.
WideString Utf8ToWide(std::string_view bytes);
std::optional<std::string> TryWideToUtf8(std::u16string_view text);
std::string WideToUtf8(std::u16string_view text);

// The code set 8-bit text is read in: "UTF-8" (also for the C/POSIX locale),
// or the locale's name for it as iconv knows it ("ISO-8859-1", ...).
std::string CurrentCodeSet();

// Whether unit is an escape unit, the stand-in for one byte that did not decode.
constexpr bool IsByteEscape(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }
