#pragma once
// The rules for the texts the unit file stores (names, identifiers, ports,
// types, texture names): what the elements write, and what a typed text must
// avoid to come back unchanged.
#include "platform/codepage/CodePage.h"

// The text a name, identifier, port, type or texture is written as: without CR,
// LF, zero characters, '{' or '}', and with every "//" reduced to "/"; these
// would be read back as a line end, a block or a comment and break the file.
// Everything else, white space at either end included, stays. A value read from
// a unit file holds none of them, so it is written back as it was read.
WideString UnitSafeText(const WideString& text);

// Why text would not come back unchanged from a unit file ("it holds '{'", "it
// ends with white space", "it holds U+20AC, which the code page cannot hold"
// and the like, for the first such fault), or empty when it would. Text the
// user chooses or types is checked with it before it is stored.
AnsiString UnitTextFault(const WideString& text);

// The message that refuses text for such a fault: names the text, as far as
// the code page shows it, and the fault.
AnsiString UnitTextRefusal(const WideString& text, const AnsiString& fault);
