#pragma once
// The map export done the slow, plain way, for the tests and the benchmarks
// to hold the fast one against: the visibility table with a linear search
// for a cell's repeated points and one camera after the other, and the
// key-block pool walked from its start for every track. The output must be
// the same bytes as the model's (worldmodel/MapExport.h, worldmodel/QDOpt.h).
// Point, zone and unit numbering are the model's own.
#include <cstdint>

#include "library/JX_Buf.h"

// The visibility table of the world in its binary form, uncompressed, appended
// to table; returns the size estimate. Computes every unit's bounding box and
// leaves the camera above the last direction not excluded. Run it after
// LiteralSaveSections, which numbers the points and triangles.
int32_t LiteralBuildOptTable(TBufJX& table);

// Numbers the units and appends the point, line, zone and triangle sections
// to sections; the key blocks go into pool.
void LiteralSaveSections(TBufJX& sections, TBufJX& pool);

// The whole map file (header, pool, sections) into map and the uncompressed
// table into table; every point's Number is -1 afterwards.
int32_t LiteralMapExport(TBufJX& map, TBufJX& table);
