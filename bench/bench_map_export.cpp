// The map export on the generated large world (scale 1) and its quarter: the
// visibility table, the map sections and the key-block pool as the model
// builds them, beside the plain algorithm (linear repeat search per cell,
// pool walked from its start) on the same worlds; the table's zlib pass
// apart. Run all in one go, so the figures stand side by side.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "library/JX_Buf.h"
#include "tests/worldmodel/MapExportLiteral.h"
#include "tools/worldgen/WorldGenerator.h"
#include "worldmodel/Global.h"
#include "worldmodel/KeyBlockPool.h"
#include "worldmodel/MapExport.h"
#include "worldmodel/QDOpt.h"
#include "worldmodel/QDPoint.h"

namespace {

constexpr double Quarter = 0.25;
constexpr double Large = 1.0;

// The generated unit file's folder, removed at the end.
struct UnitFolder {
  std::string path;
  UnitFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/bench_map_export.XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~UnitFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// The generated world of the scale, built once for all the runs that use it.
void UseWorld(double scale) {
  static double built = -1;
  static UnitFolder folder;
  if (built == scale) return;
  ClearOptTable();
  BuildLargeWorld(scale, folder.path.empty() ? "." : folder.path);
  built = scale;
}

double ScaleOf(const benchmark::State& state) { return state.range(0) == 1 ? Large : Quarter; }

// What the export computes before it writes: the table, the sections and the pool.
int64_t FastExport(TBufJX& table) {
  ClearOptTable();
  BuildOptTable();
  KeyBlockPoolCreate();
  TBufJX sections, scratch;
  MapSaveSections(sections, scratch);
  WriteOptTable(table);
  const int64_t bytes = sections.Len + KeyBlockPool->Len;
  KeyBlockPoolFree();
  PointResetNumbers();
  return bytes;
}

void Describe(benchmark::State& state, const TBufJX& table, int64_t mapBytes) {
  state.counters["table_MB"] = table.Len / 1e6;
  state.counters["map_MB"] = static_cast<double>(mapBytes) / 1e6;
  state.counters["roots"] = PointCountRoots();
  state.SetLabel(ScaleOf(state) == Large ? "large world" : "quarter world");
}

void BM_ExportFast(benchmark::State& state) {
  UseWorld(ScaleOf(state));
  int64_t mapBytes = 0;
  TBufJX last;
  for (auto _ : state) {
    TBufJX table;
    mapBytes = FastExport(table);
    benchmark::DoNotOptimize(table.Buf);
  }
  FastExport(last);
  Describe(state, last, mapBytes);
}

void BM_ExportLiteral(benchmark::State& state) {
  UseWorld(ScaleOf(state));
  int64_t mapBytes = 0;
  TBufJX last;
  for (auto _ : state) {
    TBufJX pool, sections, table;
    LiteralSaveSections(sections, pool);
    LiteralBuildOptTable(table);
    PointResetNumbers();
    mapBytes = sections.Len + pool.Len;
    benchmark::DoNotOptimize(table.Buf);
  }
  FastExport(last);
  Describe(state, last, mapBytes);
}

// The parts of BM_ExportFast one by one.
void BM_BuildOptTable(benchmark::State& state) {
  UseWorld(ScaleOf(state));
  for (auto _ : state) {
    ClearOptTable();
    benchmark::DoNotOptimize(BuildOptTable());
  }
  // What the model keeps of the table between exports.
  size_t kept = OptRoots.capacity() * sizeof(TPointQD*) + OptCells.capacity() * sizeof(TOptCell);
  for (const TOptCell& cell : OptCells) kept += cell.Units.capacity() * sizeof(uint16_t);
  for (const TOptUnit& unit : OptUnits)
    kept += sizeof(TOptUnit) + unit.Points.capacity() * sizeof(uint16_t) + unit.Triangles.capacity() * sizeof(void*);
  state.counters["kept_MB"] = static_cast<double>(kept) / 1e6;
  state.SetLabel(ScaleOf(state) == Large ? "large world" : "quarter world");
}

void BM_SectionsAndPool(benchmark::State& state) {
  UseWorld(ScaleOf(state));
  for (auto _ : state) {
    KeyBlockPoolCreate();
    TBufJX sections, scratch;
    MapSaveSections(sections, scratch);
    KeyBlockPoolFree();
    PointResetNumbers();
  }
  state.SetLabel(ScaleOf(state) == Large ? "large world" : "quarter world");
}

void BM_WriteOptTable(benchmark::State& state) {
  UseWorld(ScaleOf(state));
  ClearOptTable();
  BuildOptTable();
  KeyBlockPoolCreate();
  TBufJX sections, scratch;
  MapSaveSections(sections, scratch);
  for (auto _ : state) {
    TBufJX table;
    WriteOptTable(table);
    benchmark::DoNotOptimize(table.Buf);
  }
  KeyBlockPoolFree();
  PointResetNumbers();
  state.SetLabel(ScaleOf(state) == Large ? "large world" : "quarter world");
}

// TBufJX.Compress of the large world's table: zlib's default level.
void BM_TableCompress(benchmark::State& state) {
  UseWorld(ScaleOf(state));
  TBufJX raw;
  FastExport(raw);
  int32_t packed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TBufJX table;
    table.SetLen(raw.Len);
    std::memcpy(table.Buf, raw.Buf, static_cast<size_t>(raw.Len));
    state.ResumeTiming();
    table.Compress();
    packed = table.Len;
  }
  state.counters["table_MB"] = raw.Len / 1e6;
  state.counters["packed_MB"] = packed / 1e6;
  state.counters["zlib_level"] = 6;  // Z_DEFAULT_COMPRESSION
  state.SetLabel(ScaleOf(state) == Large ? "large world" : "quarter world");
}

}  // namespace

// Grouped by world, so each is generated once.
BENCHMARK(BM_ExportFast)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportLiteral)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportFast)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportLiteral)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BuildOptTable)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SectionsAndPool)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOptTable)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableCompress)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
