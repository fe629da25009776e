// The map export on the generated large world (scale 1) and its quarter: the
// visibility table, the map sections and the key-block pool as the model
// builds them, beside the plain algorithm (linear repeat search per cell,
// pool walked from its start) on the same worlds; the table's zlib pass
// apart, and the first export after a world is made with its peak memory.
// Run all in one go, so the figures stand side by side.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// A field of /proc/self/status ("VmRSS", "VmHWM") in MB; 0 where there is none.
double StatusMB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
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

// The first export after the world was made, as a designer's first "Save
// test" after opening it, and the memory it takes at its peak above the
// world's (the peak is reset first).
void BM_ExportFirst(benchmark::State& state) {
  UseWorld(ScaleOf(state));
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = StatusMB("VmRSS");
  int64_t mapBytes = 0;
  for (auto _ : state) {
    TBufJX table;
    mapBytes = FastExport(table);
    benchmark::DoNotOptimize(table.Buf);
  }
  state.counters["peak_MB"] = StatusMB("VmHWM") - before;
  TBufJX last;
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

// Grouped by world, so each is generated once. The model's runs are repeated
// (the machine is shared: read the medians); the plain one runs once, its
// large world taking about two minutes.
constexpr int Repeats = 5;
BENCHMARK(BM_ExportFirst)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportFast)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(Repeats);
BENCHMARK(BM_ExportLiteral)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportFirst)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportFast)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(Repeats);
BENCHMARK(BM_ExportLiteral)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BuildOptTable)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(Repeats);
BENCHMARK(BM_SectionsAndPool)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(Repeats);
BENCHMARK(BM_WriteOptTable)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(Repeats);
BENCHMARK(BM_TableCompress)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(Repeats);
