#pragma once
// The map export done the plain, slow way, for the tests and the benchmarks
// to hold the fast one against: the visibility table with a linear search
// for a cell's repeated points and one camera after the other, and the
// key-block pool walked from its start for every track
// (LiteralKeyBlockPoolAdd). The output must be the same bytes as the
// model's (worldmodel/MapExport.h, worldmodel/QDOpt.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/JX_Buf.h"
#include "tests/worldmodel/WorldLiteral.h"
#include "worldmodel/Global.h"
#include "worldmodel/KeyBlockPool.h"
#include "worldmodel/MapExport.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDOpt.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldCamera.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace literal_export {

struct Unit {
  std::vector<TPointQD*> points;
  std::vector<TTriangleQD*> triangles;
  TVector3 corners[4];
};

struct Cell {
  std::vector<TPointQD*> points;
  std::vector<int32_t> units;
};

inline TPointQD* RootOf(TPointQD* point) { return point->Master ? point->Master : point; }

inline Unit CollectUnit(const TqdWorldUnit* placed) {
  Unit unit;
  for (TPointQD* point = PointFirst; point; point = point->Next)
    if (LiteralOwns(*point, placed)) unit.points.push_back(RootOf(point));
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next)
    if (t->Unit == placed) unit.triangles.push_back(t);
  for (int32_t k = 0; k < 4; ++k) unit.corners[k] = placed->BBCorner[k].Pos;
  return unit;
}

inline bool InSight(const Unit& unit) {
  for (const TVector3& corner : unit.corners) {
    TVector3 p;
    V3TransformCoord(ViewProj, corner, p);
    if (!InFrontOfHorizon(p.z)) return false;
  }
  return true;
}

inline Cell BuildCell(const std::vector<Unit>& units) {
  Cell cell;
  for (size_t u = 0; u < units.size(); ++u) {
    if (!InSight(units[u])) continue;
    cell.units.push_back(static_cast<int32_t>(u));
    for (TPointQD* root : units[u].points)
      if (std::find(cell.points.begin(), cell.points.end(), root) == cell.points.end())
        cell.points.push_back(root);
  }
  return cell;
}

inline void Word(TBufJX& buf, int64_t value) { buf.AddWord(static_cast<uint16_t>(value)); }

inline void LineSection(TBufJX& buf, TBufJX& scratch, TBufJX& pool) {
  buf.AddInteger(LineCount());
  for (TLineQD* line = LineFirst; line; line = line->Next) {
    buf.AddInteger(line->PointStart->Number);
    buf.AddInteger(line->PointEnd->Number);
    buf.AddByte(line->Show);
    buf.AddByte(line->Stop);
    if (!line->Show) continue;
    buf.AddInteger(LiteralKeyBlockPoolAdd(pool, *line->DiffuseStart, scratch));
    buf.AddInteger(LiteralKeyBlockPoolAdd(pool, *line->DiffuseEnd, scratch));
  }
}

inline void TriangleSection(TBufJX& buf, TBufJX& scratch, TBufJX& pool) {
  buf.AddInteger(TriangleCount());
  int32_t number = 0;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    t->Number = number++;
    buf.AddInteger(t->Unit->Number);
    for (TTriPoint& corner : t->Corners) {
      buf.AddInteger(corner.Point->Number);
      buf.AddInteger(LiteralKeyBlockPoolAdd(pool, *corner.Diffuse, scratch));
    }
  }
}

}  // namespace literal_export

// The visibility table of the world in its binary form, uncompressed, appended
// to table; returns the size estimate. Computes every unit's bounding box and
// leaves the camera above the last direction not excluded. Run it after
// LiteralSaveSections, which numbers the points and triangles.
inline int32_t LiteralBuildOptTable(TBufJX& table) {
  using namespace literal_export;
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) unit->CalcBB();
  CamDist = WorldRadius + CamDistAdd;
  int32_t estimate = 72 * 37 * 8;
  HorizonSetup();
  std::vector<Unit> units;
  for (const TqdWorldUnit* placed = WorldUnitFirst; placed; placed = placed->Next) {
    if (placed->BBState != 1) continue;
    units.push_back(CollectUnit(placed));
    estimate += 4 * static_cast<int32_t>(units.back().triangles.size()) + 48;
  }
  std::vector<Cell> cells;
  for (float azimuth = 0; azimuth < 359.999f; azimuth += 5) {
    for (float polar = 0; polar <= 180.001f; polar += 5) {
      Cell cell;
      if (!IsDirectionExcluded(azimuth, polar)) {
        ViewAngles = {azimuth, polar, 0.0f};
        UpdateCamera(ViewWidth);
        cell = BuildCell(units);
      }
      estimate += 4 * static_cast<int32_t>(cell.units.size() + cell.points.size());
      cells.push_back(std::move(cell));
    }
  }

  table.GrowStep = 0x80000;
  table.AddDWORD(72);
  table.AddDWORD(37);
  table.AddDWORD(static_cast<uint32_t>(units.size()));
  for (const Unit& unit : units) {
    Word(table, static_cast<int64_t>(unit.triangles.size()));
    for (const TTriangleQD* t : unit.triangles) Word(table, t->Number);
    for (const TVector3& corner : unit.corners) {
      table.AddSingle(corner.x);
      table.AddSingle(corner.y);
      table.AddSingle(corner.z);
    }
  }
  for (const Cell& cell : cells) {
    Word(table, static_cast<int64_t>(cell.points.size()));
    for (const TPointQD* point : cell.points) Word(table, point->Number);
    Word(table, static_cast<int64_t>(cell.units.size()));
    for (int32_t u : cell.units) Word(table, u);
  }
  return estimate;
}

// Numbers the units and appends the point, line, zone and triangle sections
// to sections; the key blocks go into pool.
inline void LiteralSaveSections(TBufJX& sections, TBufJX& pool) {
  using namespace literal_export;
  TBufJX scratch;
  WorldUnitRenumber();
  PointSaveMap(sections);
  LineSection(sections, scratch, pool);
  ZoneSaveMap(sections);
  TriangleSection(sections, scratch, pool);
}

// The whole map file (header, pool, sections) into map and the uncompressed
// table into table; every point's Number is -1 afterwards.
inline int32_t LiteralMapExport(TBufJX& map, TBufJX& table) {
  TBufJX pool, sections;
  LiteralSaveSections(sections, pool);
  const int32_t estimate = LiteralBuildOptTable(table);
  map.AddDWORD(MapFileMagic);
  map.AddInteger(MapFileVersion);
  map.AddSingle(WorldRadius);
  map.AddInteger(pool.Len);
  for (const TBufJX* part : {&pool, &sections}) {
    const int32_t start = map.Len;
    if (part->Len == 0) continue;
    map.SetLen(start + part->Len);
    std::memcpy(static_cast<char*>(map.Buf) + start, part->Buf, static_cast<size_t>(part->Len));
  }
  map.Pointer = map.Len;
  PointResetNumbers();
  return estimate;
}
