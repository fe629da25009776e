#pragma once
// The visibility table of the map export. For every viewing direction on a
// grid of 5 degrees (72 azimuths by 37 polar angles, both poles included) it
// lists the placed units whose bounding box lies wholly in front of the
// horizon while the camera stands above that direction, and the root points
// of those units. The export writes it, compressed, beside the map file.
//
// OptTable, little-endian: uint32 azimuth count, uint32 polar count, uint32
// opt-unit count; per opt-unit uint16 triangle count n, n uint16 triangle
// numbers and 12 Singles (bounding-box corners 0..3, x y z each); per cell
// uint16 point count k, k uint16 root-point numbers, uint16 unit count l and
// l uint16 opt-unit indexes. The numbers are those the map file's point and
// triangle sections gave.
//
// GUI thread only; the build spreads the directions over worker threads of
// its own and returns when they are done.
#include <cstdint>
#include <vector>

#include "library/JX_Buf.h"

class TPointQD;
class TTriangleQD;
class TqdWorldUnit;

// Degrees between neighbouring directions.
constexpr int32_t OptStep = 5;
// The largest count or number a 16-bit field of the table holds.
constexpr int32_t OptNumberMax = 0xFFFF;

// A placed unit with a bounding box. Its points are named by their roots'
// positions in OptRoots, two bytes each.
struct TOptUnit {
  // For each point that lists the unit among its owners, in point-list order,
  // its root (a root may occur twice).
  std::vector<uint16_t> Points;
  // The unit's triangles in triangle-list order.
  std::vector<TTriangleQD*> Triangles;
  // x, y, z of the bounding-box corners 0 to 3, in world coordinates.
  float Corners[12] = {};
  TqdWorldUnit* Unit = nullptr;
};

// One direction. Its points, the root points of the units in sight, each
// once in order of first appearance, follow from its units; a large world's
// cells list tens of millions of them, so only their count is kept here and
// WriteOptTable lists them as it writes.
struct TOptCell {
  // The opt-unit indexes of the units in sight, ascending.
  std::vector<uint16_t> Units;
  uint32_t PointCount = 0;
};

extern int32_t OptAzCount;   // 72 after a build
extern int32_t OptPolCount;  // 37 after a build
// The units whose BBState is 1, in unit-list order; the position is the opt-unit index.
extern std::vector<TOptUnit> OptUnits;
// OptAzCount x OptPolCount cells, azimuth-major: azimuth index a, polar index p
// is cell a * OptPolCount + p. Empty until a build.
extern std::vector<TOptCell> OptCells;
// The world's root points in point-list order.
extern std::vector<TPointQD*> OptRoots;

// Computes every unit's bounding box, then builds the table and returns the
// size estimate the export dialog shows: 8 bytes per cell, 48 per opt-unit
// and 4 per triangle and per cell entry. Raises "BuildOptTable. points=<n>",
// "BuildOptTable. units=<n>" or "BuildOptTable. triangles=<n>" (and leaves
// the table empty) when the world has more root points, opt-units or
// triangles than a 16-bit number can name; no cell can then hold more
// entries than that either, since a cell lists each root and unit once.
// The camera goes above each direction in turn (CamDist = WorldRadius +
// CamDistAdd); afterwards ViewAngles, CamDist, the camera matrices and
// HorizonZ are as they were before the call.
int32_t BuildOptTable();
// Does the direction lie inside an Exclude zone: less than its ArcRadius from
// its centre on the sphere of WorldRadius?
bool IsDirectionExcluded(float azimuth, float polar);
// Appends the table at buf's position. Run it after the map file's point and
// triangle sections have numbered the points and triangles.
void WriteOptTable(TBufJX& buf);
// Frees the cells, the opt-units and the roots.
void ClearOptTable();
