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
