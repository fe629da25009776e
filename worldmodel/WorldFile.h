#pragma once
// The world file (*.raw) as a whole: the magic "SQDW", the version, the world
// radius, then the sections of the placed units, the key-group lists, the
// points, the triangles, the lines and the zones with their links, each
// beginning with its count. Records refer to earlier sections by number:
// units by their 0-based position, lists by their 1-based Id, points by their
// 1-based number (0 for none), zones by their 1-based number. Version 3 is
// written; versions up to 3 are read (before 3 a unit has no TimeLength,
// before 2 a zone no Items and ItemFreq). Bytes after the last link are
// ignored. GUI thread only.
#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"

// The int32 0x57445153, "SQDW" in the file.
constexpr int32_t WorldFileMagic = 0x57445153;

// Empties the world: the zone links, the zones, the lines, the triangles, the
// points and the placed units with their key-group lists. The camera, the
// radius, KeyTime, the View menu's marks, CurrentFileName, the grid and any
// other 3D object are left as they are.
void WorldClear();

// Appends the whole world file to buf. Every point's Number is -1 again
// afterwards; units, lists and zones keep the numbers written.
void WorldSaveToBuf(TBufJX& buf);
// Writes the world to the file; the old file is replaced only after the whole
// file was written. Raises the file messages.
void WorldSaveToFile(const AnsiString& fileName);

// WorldClear, then reads a world file from buf's position and sets
// WorldRadius, CamDist (WorldRadius + CamDistAdd) and LoadVersion.
// Raises "Incorrect format" for another magic, "Incorrect version" for a
// version above FileVersion, "WorldLoadFromBuf. radius=<value>" for a
// radius that is not a finite number above 0, and the section readers'
// messages; the world is then cleared (WorldClear), so nothing of the partly
// read world remains, and WorldRadius and CamDist are as they were before.
void WorldLoadFromBuf(TBufJX& buf);
// WorldClear, then reads the file; on any failure the world is left empty,
// WorldRadius and CamDist as they were, and the failure is raised again (the
// file messages, or WorldLoadFromBuf's).
void WorldLoadFromFile(const AnsiString& fileName);
