#pragma once
// The unit file as a whole: one root parameter block holding "Version",
// "KeyGroup", "Point", "Polygon" and "Line" in that order, written as 8-bit text.
#include "library/JX_BlockPar.h"
#include "platform/codepage/CodePage.h"

// An empty unit: no line, triangle or point, one unnamed key group, and an
// empty draw order (DrawList), which points into the triangles.
void UnitClearDocument();

// Appends the document to root in file order (points numbered 0..n-1 first).
void UnitSaveBlock(TBlockParJX& root);
// Writes the document; the old file is replaced only after the whole text was
// written. Raises the file messages on failure.
void UnitSaveToFile(const AnsiString& fileName);

// Reads the blocks in the order KeyGroup, Point, Polygon, Line into the current
// (cleared) document. Raises the first fault's message; the document is then
// partly read and the caller clears it.
void UnitLoadBlock(TBlockParJX& root);
// Clears the document and loads the file; on any failure the document is left
// empty and the failure is raised again.
void UnitLoadFromFile(const AnsiString& fileName);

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
