#include "worldmodel/QDOpt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "library/JX_Mem.h"
#include "worldmodel/AllCores.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/WorldCamera.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr int32_t FullTurn = 360;
constexpr int32_t HalfTurn = 180;
constexpr int32_t CornerCount = 4;
constexpr int32_t CellEstimateBytes = 8;
constexpr int32_t UnitEstimateBytes = 48;
constexpr int32_t EntryEstimateBytes = 4;
constexpr uint32_t TableGrowStep = 0x80000;
constexpr int64_t HeaderBytes = 12;
constexpr int64_t WordBytes = 2;
constexpr int64_t CornerBytes = 12 * 4;
constexpr int64_t TableMaxBytes = 0x7FFFFFFF;
constexpr char Routine[] = "BuildOptTable";

// Puts the camera back as it was, however the build ends.
class CameraKeeper {
public:
  CameraKeeper()
      : mAngles(ViewAngles), mDist(CamDist), mView(ViewMatrix), mProj(ProjMatrix), mViewProj(ViewProj),
        mHorizon(HorizonZ) {}
  ~CameraKeeper() {
    ViewAngles = mAngles;
    CamDist = mDist;
    ViewMatrix = mView;
    ProjMatrix = mProj;
    ViewProj = mViewProj;
    HorizonZ = mHorizon;
  }
  CameraKeeper(const CameraKeeper&) = delete;
  CameraKeeper& operator=(const CameraKeeper&) = delete;

private:
  TVector3 mAngles;
  float mDist;
  TMatrix4 mView, mProj, mViewProj;
  float mHorizon;
};

void RefuseAbove16Bits(const char* what, size_t count) {
  if (count > static_cast<size_t>(OptNumberMax)) RawRefuse(Routine, what, static_cast<int64_t>(count));
}

// OptRoots and the position of every point's root in it.
std::unordered_map<const TPointQD*, uint16_t> CollectRoots() {
  size_t roots = 0;
  for (const TPointQD* point = PointFirst; point; point = point->Next)
    if (!point->Master) ++roots;
  RefuseAbove16Bits("points", roots);
  OptRoots.reserve(roots);
  std::unordered_map<const TPointQD*, uint16_t> rootOf;
  rootOf.reserve(roots);
  for (TPointQD* point = PointFirst; point; point = point->Next) {
    if (point->Master) continue;
    rootOf.emplace(point, static_cast<uint16_t>(OptRoots.size()));
    OptRoots.push_back(point);
  }
  return rootOf;
}

// The units with a bounding box, each with its points and triangles.
void CollectUnits(const std::unordered_map<const TPointQD*, uint16_t>& rootOf) {
  size_t units = 0, triangles = 0;
  for (const TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next)
    if (unit->BBState == 1) ++units;
  for (const TTriangleQD* t = TriangleFirst; t; t = t->Next) ++triangles;
  // Every opt-unit has a triangle: with the units checked first, each limit
  // can be the one named.
  RefuseAbove16Bits("units", units);
  RefuseAbove16Bits("triangles", triangles);

  std::unordered_map<const TqdWorldUnit*, size_t> indexOf;
  OptUnits.reserve(units);
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) {
    if (unit->BBState != 1) continue;
    indexOf.emplace(unit, OptUnits.size());
    TOptUnit& opt = OptUnits.emplace_back();
    opt.Unit = unit;
    for (int32_t k = 0; k < CornerCount; ++k) {
      opt.Corners[3 * k] = unit->BBCorner[k].Pos.x;
      opt.Corners[3 * k + 1] = unit->BBCorner[k].Pos.y;
      opt.Corners[3 * k + 2] = unit->BBCorner[k].Pos.z;
    }
    // The unit's point list is kept in point-list order, each point once.
    opt.Points.reserve(unit->Points.size());
    for (const TPointQD* point : unit->Points)
      opt.Points.push_back(rootOf.at(point->Master ? point->Master : point));
  }
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    auto it = indexOf.find(t->Unit);
    if (it != indexOf.end()) OptUnits[it->second].Triangles.push_back(t);
  }
}

bool InSight(const TOptUnit& unit, const TMatrix4& viewProj) {
  for (int32_t k = 0; k < CornerCount; ++k) {
    TVector3 p;
    V3TransformCoord(viewProj, {unit.Corners[3 * k], unit.Corners[3 * k + 1], unit.Corners[3 * k + 2]}, p);
    if (!InFrontOfHorizon(p.z)) return false;
  }
  return true;
}

// A cell's root points are those of its units, each once, in order of first
// appearance. A stamp per root says which cell last took it, so a repeat is
// found in one look; each thread has its own stamps, and a cell's number
// marks it, so they never need clearing.
class CellRoots {
public:
  explicit CellRoots(size_t roots) : mStamp(roots, 0) {}

  // Calls take(root) for each of the cell's roots in order.
  template <class Take>
  void ForEach(const TOptCell& cell, size_t cellNumber, Take take) {
    const auto mark = static_cast<uint32_t>(cellNumber + 1);
    for (uint16_t u : cell.Units)
      for (uint16_t root : OptUnits[u].Points) {
        if (mStamp[root] == mark) continue;
        mStamp[root] = mark;
        take(root);
      }
  }

private:
  std::vector<uint32_t> mStamp;
};

void BuildCell(TOptCell& cell, size_t cellNumber, const TMatrix4& viewProj, CellRoots& roots) {
  for (size_t u = 0; u < OptUnits.size(); ++u)
    if (InSight(OptUnits[u], viewProj)) cell.Units.push_back(static_cast<uint16_t>(u));
  cell.PointCount = 0;
  roots.ForEach(cell, cellNumber, [&](uint16_t) { ++cell.PointCount; });
}

// Each cell depends only on its own camera, so the cells come out the same
// whatever the order they are built in.
void BuildCells(const std::vector<TMatrix4>& cameras, const std::vector<uint8_t>& hasCamera) {
  std::vector<CellRoots> roots(AllCoresWorkers(OptCells.size()), CellRoots(OptRoots.size()));
  OnAllCores(OptCells.size(), [&](size_t worker, size_t c) {
    if (hasCamera[c]) BuildCell(OptCells[c], c, cameras[c], roots[worker]);
  });
}

int64_t UnitBytes(const TOptUnit& unit) {
  return WordBytes * (1 + static_cast<int64_t>(unit.Triangles.size())) + CornerBytes;
}

int64_t CellBytes(const TOptCell& cell) {
  return WordBytes * (2 + static_cast<int64_t>(cell.PointCount) + static_cast<int64_t>(cell.Units.size()));
}

static_assert(std::endian::native == std::endian::little, "the table is stored little-endian");

uint8_t* PutWord(uint8_t* p, uint16_t value) {
  std::memcpy(p, &value, WordBytes);
  return p + WordBytes;
}

uint8_t* PutCell(uint8_t* p, const TOptCell& cell, size_t cellNumber, const std::vector<uint16_t>& rootNumber,
                 CellRoots& roots) {
  p = PutWord(p, static_cast<uint16_t>(cell.PointCount));
  roots.ForEach(cell, cellNumber, [&](uint16_t root) { p = PutWord(p, rootNumber[root]); });
  p = PutWord(p, static_cast<uint16_t>(cell.Units.size()));
  for (uint16_t unit : cell.Units) p = PutWord(p, unit);
  return p;
}

}  // namespace

int32_t OptAzCount = 0;
int32_t OptPolCount = 0;
std::vector<TOptUnit> OptUnits;
std::vector<TOptCell> OptCells;
std::vector<TPointQD*> OptRoots;

int32_t BuildOptTable() {
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) unit->CalcBB();
  CameraKeeper keeper;
  CamDist = WorldRadius + CamDistAdd;
  ClearOptTable();
  try {
    OptAzCount = FullTurn / OptStep;
    OptPolCount = HalfTurn / OptStep + 1;
    const size_t cells = static_cast<size_t>(OptAzCount) * static_cast<size_t>(OptPolCount);
    OptCells.resize(cells);
    HorizonSetup();
    CollectUnits(CollectRoots());

    std::vector<TMatrix4> cameras(cells);
    std::vector<uint8_t> hasCamera(cells, 0);
    for (int32_t a = 0; a < OptAzCount; ++a)
      for (int32_t p = 0; p < OptPolCount; ++p) {
        const auto azimuth = static_cast<float>(a * OptStep);
        const auto polar = static_cast<float>(p * OptStep);
        if (IsDirectionExcluded(azimuth, polar)) continue;
        const size_t c = static_cast<size_t>(a * OptPolCount + p);
        ViewAngles = {azimuth, polar, 0.0f};
        UpdateCamera(ViewWidth);
        cameras[c] = ViewProj;
        hasCamera[c] = 1;
      }
    BuildCells(cameras, hasCamera);
  } catch (...) {
    ClearOptTable();
    throw;
  }

  int64_t estimate = static_cast<int64_t>(OptCells.size()) * CellEstimateBytes;
  for (const TOptUnit& unit : OptUnits)
    estimate += EntryEstimateBytes * static_cast<int64_t>(unit.Triangles.size()) + UnitEstimateBytes;
  for (const TOptCell& cell : OptCells)
    estimate += EntryEstimateBytes * (static_cast<int64_t>(cell.Units.size()) + cell.PointCount);
  return static_cast<int32_t>(estimate);
}

bool IsDirectionExcluded(float azimuth, float polar) {
  for (const TqdZone* zone = ZoneFirst; zone; zone = zone->Next) {
    if (zone->ZoneType != ZoneTypeExclude) continue;
    float bearing, distance;
    SphereDistance(bearing, distance, zone->Azimuth, zone->Polar, 0.0f, azimuth, polar, WorldRadius);
    if (distance < zone->ArcRadius) return true;
  }
  return false;
}

// The table's size is known before it is written, so the buffer is sized
// once and the cells are filled in place, on every core; each cell lists its
// points again from its units, so the table is held only here.
void WriteOptTable(TBufJX& buf) {
  buf.GrowStep = static_cast<int32_t>(TableGrowStep);
  int64_t bytes = HeaderBytes;
  for (const TOptUnit& unit : OptUnits) bytes += UnitBytes(unit);
  std::vector<int64_t> cellStart(OptCells.size());
  for (size_t c = 0; c < OptCells.size(); ++c) {
    cellStart[c] = bytes;
    bytes += CellBytes(OptCells[c]);
  }
  const int64_t start = buf.Pointer;
  if (start + bytes > TableMaxBytes) RawRefuse("WriteOptTable", "length", start + bytes);
  buf.SetLen(std::max<int32_t>(buf.Len, static_cast<int32_t>(start + bytes)));
  uint8_t* table = static_cast<uint8_t*>(buf.Buf) + start;

  SetDWORDJX(table, static_cast<uint32_t>(OptAzCount));
  SetDWORDJX(table + 4, static_cast<uint32_t>(OptPolCount));
  SetDWORDJX(table + 8, static_cast<uint32_t>(OptUnits.size()));
  uint8_t* p = table + HeaderBytes;
  for (const TOptUnit& unit : OptUnits) {
    p = PutWord(p, static_cast<uint16_t>(unit.Triangles.size()));
    for (const TTriangleQD* t : unit.Triangles) p = PutWord(p, static_cast<uint16_t>(t->Number));
    for (float corner : unit.Corners) {
      SetSingleJX(p, corner);
      p += 4;
    }
  }
  // The roots' numbers in one small array: the cells look them up tens of
  // millions of times.
  std::vector<uint16_t> rootNumber(OptRoots.size());
  for (size_t i = 0; i < OptRoots.size(); ++i) rootNumber[i] = static_cast<uint16_t>(OptRoots[i]->Number);
  std::vector<CellRoots> roots(AllCoresWorkers(OptCells.size()), CellRoots(OptRoots.size()));
  OnAllCores(OptCells.size(), [&](size_t worker, size_t c) {
    PutCell(table + cellStart[c], OptCells[c], c, rootNumber, roots[worker]);
  });
  buf.Pointer = static_cast<int32_t>(start + bytes);
}

void ClearOptTable() {
  std::vector<TOptCell>().swap(OptCells);
  std::vector<TOptUnit>().swap(OptUnits);
  std::vector<TPointQD*>().swap(OptRoots);
}
