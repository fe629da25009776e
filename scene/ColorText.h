#pragma once
// A colour as the user types and reads it in both programs' dialogs and side
// panels: alpha, red, green and blue as decimal numbers separated by ','.
#include "platform/codepage/CodePage.h"
#include "scene/VZ_DirectX3D8.h"

// "a,r,g,b", e.g. "192,255,255,255" for $C0FFFFFF.
AnsiString ColorToText(TColorARGB color);

// The colour of a typed text: fields 0 to 3 (alpha, red, green, blue), each
// its digits with the rest skipped and kept to the low 8 bits. False, with
// color untouched, when the text has fewer than four fields.
bool ColorFromText(const WideString& text, TColorARGB& color);
