#pragma once
// The map export: the world in the game's own form, a map file and beside it
// the visibility table (QDOpt.h), compressed. Nothing reads them back.
//
// Map file, little-endian: the characters "qdwm", int32 version 1, Single
// WorldRadius, int32 length L of the key-block pool, the L bytes of the pool
// (KeyBlockPool.h), then the point, line, zone and triangle sections. Points
// are numbered as roots 0..n-1 (a welded point as its root), units, zones and
// triangles 0..n-1 in list order; key offsets count from the pool's start.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"

// The int32 0x6D776471, "qdwm" in the file.
constexpr uint32_t MapFileMagic = 0x6D776471u;
constexpr int32_t MapFileVersion = 1;

class TKeyQD;

// The tracks whose key blocks the line and triangle sections ask for, in
// their order: a shown line's two ends, every triangle's three corners.
std::vector<TKeyQD*> MapExportTracks();

// Numbers the units (WorldUnitRenumber), then appends the point, line, zone
// and triangle sections to sections; the lines' and triangles' key blocks go
// into KeyBlockPool (created when there is none) through scratch. Raises the
// section writers' messages.
void MapSaveSections(TBufJX& sections, TBufJX& scratch);

// Writes the map file and the table file. When OptCells is empty the table is
// built first (BuildOptTable) and onTableBuilt, when given, gets its size
// estimate; otherwise the table built before is written again. Everything is
// computed before a file is touched; then each file is written to a temporary
// file in its folder (the folder is made when it is missing; its parent must
// exist), both are flushed, and only then each is renamed over its old one,
// the map file first. Raises the builders' and the file messages
// ("TFileJX.CreateNew. FileName=<name>", "TFileJX.Write. FileName=<name>
// kolbyte=<n>"); a failure before the renames (a write or a flush of either
// file) leaves both old files as they were. However it ends, the pool is
// freed and every point's Number is -1 again.
void MapExport(const WideString& mapFileName, const WideString& tableFileName,
               const std::function<void(int32_t estimate)>& onTableBuilt = {});
