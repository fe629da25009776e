// The world model on the generated large world (argument 100) and on a
// quarter of it (argument 25): the world file's open, save and failed open,
// clearing, deleting and reloading a unit, snapping a unit's ports, one
// tick's model update and the key-block pool. Where the model replaces a
// list walk by an index, the walk (tests/worldmodel/WorldLiteral.h) runs
// beside it under the same name with "Literal".
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/JX_Buf.h"
#include "library/aMyFunction.h"
#include "tests/worldmodel/WorldLiteral.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "tools/worldgen/WorldGenerator.h"
#include "worldmodel/KeyBlockPool.h"
#include "worldmodel/MapExport.h"
#include "worldmodel/WorldCamera.h"

namespace {

constexpr int Quarter = 25;
constexpr int Large = 100;
constexpr int TickStep = 20;  // ms
constexpr float OrbitStep = 0.5f;  // degrees of camera azimuth per tick

// A folder for the unit file and the world files, removed at exit.
class Folder {
public:
  Folder() {
    char pattern[] = "/tmp/sarvens-bench-XXXXXX";
    mPath = mkdtemp(pattern);
  }
  ~Folder() { std::filesystem::remove_all(mPath); }
  const std::string& Path() const { return mPath; }
  std::string File(const std::string& name) const { return mPath + "/" + name; }

private:
  std::string mPath;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// The world of a scale, generated once and kept as world-file bytes.
struct Saved {
  std::string bytes;
  std::string file;       // the bytes as a file
  std::string cutFile;    // the same file without its last link record: it fails at the very end
  float radius = 0;
};

const Saved& SavedWorldOf(int percent) {
  static std::map<int, Saved> saved;
  auto it = saved.find(percent);
  if (it != saved.end()) return it->second;
  Saved& s = saved[percent];
  BuildLargeWorld(percent / 100.0, TheFolder().Path());
  s.bytes = SavedWorld();
  s.radius = WorldRadius;
  s.file = TheFolder().File("world" + std::to_string(percent) + ".raw");
  s.cutFile = TheFolder().File("cut" + std::to_string(percent) + ".raw");
  for (const auto& [path, length] : {std::pair{s.file, s.bytes.size()}, {s.cutFile, s.bytes.size() - 4}}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(s.bytes.data(), 1, length, f);
    std::fclose(f);
  }
  WorldClear();
  return s;
}

void Open(int percent) {
  const Saved& s = SavedWorldOf(percent);
  UnitPath = Utf8ToWide(TheFolder().Path());
  if (!LoadWorldBytes(s.bytes).empty()) std::abort();
}

void Counters(benchmark::State& state) {
  state.counters["points"] = PointCount();
  state.counters["roots"] = PointCountRoots();
  state.counters["triangles"] = TriangleCount();
  state.counters["lines"] = LineCount();
  state.counters["units"] = WorldUnitCount();
}

// ---- The world file --------------------------------------------------------------

void BM_WorldOpen(benchmark::State& state) {
  const Saved& s = SavedWorldOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    WorldClear();
    state.ResumeTiming();
    WorldLoadFromFile(s.file);
  }
  Counters(state);
  WorldClear();
}

void BM_WorldSave(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  const std::string path = TheFolder().File("saved.raw");
  for (auto _ : state) WorldSaveToFile(path);
  Counters(state);
  WorldClear();
}

// The file is whole but for its last link: everything is read, then cleared.
void BM_WorldOpenFailed(benchmark::State& state) {
  const Saved& s = SavedWorldOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    try {
      WorldLoadFromFile(s.cutFile);
      std::abort();
    } catch (const Exception&) {
    }
  }
}

// The references of a file's records resolved by walking the lists, as the
// readers would without their tables: each point's owners, each element's
// list and unit.
void BM_WorldOpenReferencesLiteral(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  WorldUnitRenumber();
  int32_t id = 0;
  for (const auto& list : KeyGroupLists) list->Id = ++id;
  for (auto _ : state) {
    for (const TPointQD* p = PointFirst; p; p = p->Next)
      for (const TqdWorldUnit* unit : p->Units) benchmark::DoNotOptimize(WorldUnitFindByNumber(unit->Number));
    for (const TTriangleQD* t = TriangleFirst; t; t = t->Next) {
      benchmark::DoNotOptimize(LiteralKeyGroupListFindById(t->Corners[0].Diffuse->Groups->Id));
      benchmark::DoNotOptimize(WorldUnitFindByNumber(t->Unit->Number));
    }
    for (const TLineQD* l = LineFirst; l; l = l->Next) {
      benchmark::DoNotOptimize(LiteralKeyGroupListFindById(l->DiffuseStart->Groups->Id));
      benchmark::DoNotOptimize(WorldUnitFindByNumber(l->Unit->Number));
    }
  }
  WorldClear();
}

// ---- Clearing ----------------------------------------------------------------------

void BM_WorldClear(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Open(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    WorldClear();
  }
}

// Clearing many units, each with its key-group list and nothing else: each
// unit's lists are looked for from the back, or (Literal) by a walk over all lists.
template <bool Literal>
void UnitClearAll(benchmark::State& state) {
  const auto units = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < units; ++i) KeyGroupListAdd(WorldUnitAdd());
    state.ResumeTiming();
    if (!Literal) {
      WorldUnitClearAll();
      continue;
    }
    while (TqdWorldUnit* unit = WorldUnitLast) {
      LiteralKeyGroupListDeleteOfUnit(unit);
      unit->KeyGroupListCount = 0;
      WorldUnitDelete(unit);
    }
  }
}

void BM_UnitClearAll(benchmark::State& state) { UnitClearAll<false>(state); }
void BM_UnitClearAllLiteral(benchmark::State& state) { UnitClearAll<true>(state); }

// The points of a world whose lines and triangles are gone, as the world's
// clear meets them.
void BM_PointClearAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Open(static_cast<int>(state.range(0)));
    LineClearAll();
    TriangleClearAll();
    state.ResumeTiming();
    PointClearAll();
  }
  WorldClear();
}

// Each deleted root looks for its welded points by walking the list.
void BM_PointClearAllLiteral(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Open(static_cast<int>(state.range(0)));
    LineClearAll();
    TriangleClearAll();
    state.ResumeTiming();
    while (PointLast) {
      if (!PointLast->Master) benchmark::DoNotOptimize(LiteralPromotion(PointLast));
      PointDelete(PointLast);
    }
  }
  WorldClear();
}

// ---- A unit deleted and loaded again ------------------------------------------

TqdWorldUnit* MiddleUnit() {
  const int32_t middle = WorldUnitCount() / 2;
  TqdWorldUnit* unit = WorldUnitFirst;
  for (int32_t i = 0; i < middle; ++i) unit = unit->Next;
  return unit;
}

void ReloadMiddleUnit(bool literal) {
  TqdWorldUnit* old = MiddleUnit();
  float azimuth, polar;
  VecToSphere(old->CalcCenter(), azimuth, polar);
  const WideString name = old->FileName;
  if (literal) benchmark::DoNotOptimize(LiteralPointListOfUnit(old));  // the points the unit lists
  WorldUnitDelete(old);
  TqdWorldUnit* unit = PlaceUnit(name, azimuth, polar);
  if (!unit) std::abort();
  if (!literal) return;
  // The file's elements found their points in the whole list, and every
  // point's number was reset after the read.
  for (size_t i = 0; i < 3 * unit->Triangles.size() + 2 * unit->Lines.size(); ++i)
    benchmark::DoNotOptimize(PointFindByNumber(-2));
  PointResetNumbers();
}

void BM_UnitReload(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  for (auto _ : state) ReloadMiddleUnit(false);
  WorldClear();
}

void BM_UnitReloadLiteral(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  for (auto _ : state) ReloadMiddleUnit(true);
  WorldClear();
}

// ---- Snapping a unit's ports -------------------------------------------------------

// A new unit laid 10 units east of the middle unit's place, snapped and deleted.
void BM_UnitSnap(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  TqdWorldUnit* anchor = MiddleUnit();
  float azimuth, polar;
  VecToSphere(anchor->CalcCenter(), azimuth, polar);
  float heading = 90;
  SphereMove(azimuth, polar, heading, WorldRadius, 146);
  int64_t welds = 0;
  for (auto _ : state) {
    TqdWorldUnit* unit = PlaceUnit(anchor->FileName, azimuth, polar);
    unit->SnapPorts();
    for (const TPointQD* p : unit->Points) welds += p->Master ? 1 : 0;
    WorldUnitDelete(unit);
  }
  state.counters["welded per snap"] = static_cast<double>(welds) / static_cast<double>(state.iterations());
  WorldClear();
}

// The literal port list: every point's port fields are looked up among the
// ports made so far by walking them.
void BM_UnitSnapPortListLiteral(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  struct Port {
    const TqdWorldUnit* unit;
    WideString id;
    TVector3 pos;
    int32_t count;
  };
  for (auto _ : state) {
    std::vector<Port> ports;
    for (const TPointQD* p = PointFirst; p; p = p->Next) {
      if (p->PortId.empty() || p->PortLink.empty()) continue;
      const TqdWorldUnit* owner = p->Units.empty() ? nullptr : p->Units.front();
      const int32_t fields = GetCountParJX(p->PortId, u",");
      for (int32_t i = 0; i < fields; ++i) {
        const WideString id = TrimJX(GetStrParJX(p->PortId, i, u","));
        Port* found = nullptr;
        for (Port& port : ports)
          if (port.unit == owner && port.id == id) found = &port;
        if (found) {
          ++found->count;
        } else {
          ports.push_back({owner, id, p->Pos, 1});
        }
      }
    }
    benchmark::DoNotOptimize(ports.data());
  }
  WorldClear();
}

// ---- One tick ------------------------------------------------------------------------

// The camera orbits while the clock runs: every tick projects everything.
template <bool Literal>
void Tick(benchmark::State& state, bool showPoints) {
  Open(static_cast<int>(state.range(0)));
  std::vector<TqdWorldLine*> grid = WorldLineBuildGrid(32, WLFront, WLBack);
  ShowPointChecked = showPoints;
  ViewAngles = {0, 60, 0};
  CamDist = WorldRadius + CamDistAdd;
  int32_t time = 0;
  WorldUnitFirst->Selected = true;
  for (auto _ : state) {
    time += TickStep;
    ViewAngles.x = Angle360(ViewAngles.x + OrbitStep);
    if (!Literal) {
      WorldSetTime(time);
      UpdateCamera(ViewWidth);
      WorldUpdateScreen();
      continue;
    }
    KeyTime = time;
    LiteralKeyUpdateAll();
    TriangleUpdateAll();
    UpdateCamera(ViewWidth);
    HorizonSetup();
    WorldUnitCalcVisibleAll();
    ZoneUpdateAll();
    LiteralZoneCircles();
    ZoneLinkUpdateAll();
    LiteralPointUpdateAll();
    TriangleUpdateAll();
    LineUpdateAll();
    WorldLineUpdateAll();
    WorldUnitUpdateSelected();
  }
  int32_t visible = 0;
  for (const TqdWorldUnit* u = WorldUnitFirst; u; u = u->Next) visible += u->Visible ? 1 : 0;
  state.counters["visible units"] = visible;
  ShowPointChecked = false;
  WorldLineClearAll();
  WorldClear();
}

void BM_Tick(benchmark::State& state) { Tick<false>(state, false); }
void BM_TickLiteral(benchmark::State& state) { Tick<true>(state, false); }
void BM_TickPointsShown(benchmark::State& state) { Tick<false>(state, true); }
void BM_TickPointsShownLiteral(benchmark::State& state) { Tick<true>(state, true); }

// ---- The key-block pool ------------------------------------------------------------

void BM_KeyBlockPool(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  const std::vector<TKeyQD*> tracks = MapExportTracks();
  TBufJX scratch;
  int32_t length = 0;
  for (auto _ : state) {
    KeyBlockPoolCreate();
    for (TKeyQD* track : tracks) benchmark::DoNotOptimize(KeyBlockPoolAdd(*track, scratch));
    length = KeyBlockPool->Len;
    KeyBlockPoolFree();
  }
  state.counters["tracks"] = static_cast<double>(tracks.size());
  state.counters["pool bytes"] = length;
  WorldClear();
}

void BM_KeyBlockPoolLiteral(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  const std::vector<TKeyQD*> tracks = MapExportTracks();
  TBufJX scratch;
  int32_t length = 0;
  for (auto _ : state) {
    TBufJX pool;
    for (TKeyQD* track : tracks) benchmark::DoNotOptimize(LiteralKeyBlockPoolAdd(pool, *track, scratch));
    length = pool.Len;
  }
  state.counters["tracks"] = static_cast<double>(tracks.size());
  state.counters["pool bytes"] = length;
  WorldClear();
}

// Only the block building of the same tracks, the part both lookups share.
void BM_KeyBlockBuild(benchmark::State& state) {
  Open(static_cast<int>(state.range(0)));
  const std::vector<TKeyQD*> tracks = MapExportTracks();
  TBufJX scratch;
  for (auto _ : state)
    for (TKeyQD* track : tracks) KeyBuildBlock(*track, scratch);
  WorldClear();
}

#define SCALES Arg(Quarter)->Arg(Large)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_WorldOpen)->SCALES;
BENCHMARK(BM_WorldSave)->SCALES;
BENCHMARK(BM_WorldOpenFailed)->SCALES;
BENCHMARK(BM_WorldOpenReferencesLiteral)->SCALES;
BENCHMARK(BM_WorldClear)->SCALES;
BENCHMARK(BM_UnitClearAll)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitClearAllLiteral)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointClearAll)->SCALES;
BENCHMARK(BM_PointClearAllLiteral)->Arg(Quarter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnitReload)->SCALES;
BENCHMARK(BM_UnitReloadLiteral)->SCALES;
BENCHMARK(BM_UnitSnap)->SCALES;
BENCHMARK(BM_UnitSnapPortListLiteral)->SCALES;
BENCHMARK(BM_Tick)->SCALES;
BENCHMARK(BM_TickLiteral)->SCALES;
BENCHMARK(BM_TickPointsShown)->SCALES;
BENCHMARK(BM_TickPointsShownLiteral)->SCALES;
BENCHMARK(BM_KeyBlockBuild)->SCALES;
BENCHMARK(BM_KeyBlockPool)->SCALES;
BENCHMARK(BM_KeyBlockPoolLiteral)->SCALES;

}  // namespace
