// QDUnit's steps on large units: the draw order (fast and literal), a whole
// camera step (projection, order and frame on the software device at 800 x 600)
// and loading a unit file with the refresh that follows a load; the draw
// order of units that are hard for it beside the sphere of as many triangles,
// with the memory the process keeps after the hardest; the reading alone of a
// unit file of many key groups or of one long track; and what keeping the unit
// for a load that fails costs.
//
// The units are the generated ones of BenchUnits.h, seen from the start camera;
// the frame alone of the two-sided textured sphere is timed on the program's
// view also from inside the sphere.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "bench/BenchUnits.h"
#include "platform/d3d8/d3d8.h"
#include "uniteditor/draworder/DrawOrder.h"
#include "uniteditor/KeptUnit.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

constexpr UINT kWidth = 800;
constexpr UINT kHeight = 600;
constexpr float kStepDegrees = 2;  // one arrow-key step
constexpr float kZoomStep = 100;   // one Page Up
// The 3D view of the program's window maximised on a 1280 x 1024 screen.
constexpr UINT kViewWidth = 1100;
constexpr UINT kViewHeight = 912;

class Device {
public:
  explicit Device(UINT width = kWidth, UINT height = kHeight) {
    mD3D = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    mD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &Dev);
  }
  ~Device() {
    UnitClearDocument();
    while (Obj3DLast) Obj3DDelete(Obj3DLast);
    DrawList.clear();
    Dev->Release();
    Dev = nullptr;
    mD3D->Release();
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

private:
  IDirect3D8* mD3D = nullptr;
};

void StartCamera(UINT width = kWidth, UINT height = kHeight) {
  ViewCenterX = static_cast<float>(width) / 2.0f;
  ViewCenterY = static_cast<float>(height) / 2.0f;
  Eye = {0, 0, -3500};
  At = {0, 0, 0};
  Up = {0, 1, 0};
  UpdateCamera(static_cast<int32_t>(width));
}

void Refresh() {
  KeyUpdateAll();
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
}

void TurnCamera(UINT width = kWidth) {
  TMatrix4 turn;
  MatrixRotationAxis(Up, turn, kStepDegrees * static_cast<float>(std::numbers::pi) / 180);
  TVector3 eye;
  V3TransformCoord(turn, Eye, eye);
  Eye = eye;
  UpdateCamera(static_cast<int32_t>(width));
}

// Page Up: the eye kZoomStep closer to At (never through the origin here).
void ZoomIn(UINT width) {
  const TVector3 v{Eye.x - At.x, Eye.y - At.y, Eye.z - At.z};
  const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const float f = (d - kZoomStep) / d;
  Eye = {At.x + v.x * f, At.y + v.y * f, At.z + v.z * f};
  UpdateCamera(static_cast<int32_t>(width));
}

void Order(bool literal) {
  if (literal) BuildDrawOrderLiteral();
  else BuildDrawOrder();
}

void BM_DrawOrder(benchmark::State& state, bool literal) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  Refresh();
  for (auto _ : state) {
    Order(literal);
    benchmark::DoNotOptimize(DrawList.data());
  }
  state.counters["triangles"] = static_cast<double>(TriangleCount());
  state.counters["drawn"] = static_cast<double>(DrawList.size());
}

// The order of units that are hard for it, each beside the bench sphere of as
// many triangles: triangles stacked in depth, listed far to near and near to
// far; triangles without area; a corner just before the eye's plane. Each is
// timed once the order has been built for it, as it is rebuilt after every
// camera step, so that no shape pays for the memory the one before it left.
void Measure(benchmark::State& state) {
  Refresh();
  BuildDrawOrder();
  for (auto _ : state) {
    BuildDrawOrder();
    benchmark::DoNotOptimize(DrawList.data());
  }
  state.counters["triangles"] = static_cast<double>(TriangleCount());
  state.counters["drawn"] = static_cast<double>(DrawList.size());
}

void BM_OrderSphere(benchmark::State& state) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  Measure(state);
}

void BM_OrderStack(benchmark::State& state, bool farToNear) {
  Device device;
  StartCamera();
  benchunit::MakeStack(static_cast<int>(state.range(0)), farToNear);
  Measure(state);
}

void BM_OrderZeroArea(benchmark::State& state) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)), benchunit::SphereFaces::ZeroArea);
  Measure(state);
}

// The sphere and one triangle more whose corner lies range(1) / 10000 units
// before the eye's plane (at the Single nearest to that), or 200 units before
// the sphere when range(1) is 0: the same unit without the hard corner.
float NearEyeDepth(int64_t tenThousandths) { return -3500 + static_cast<float>(tenThousandths) / 10000; }

void BM_OrderNearEye(benchmark::State& state) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  TPointQD* corner = benchunit::AddNearEyeTriangle();
  if (state.range(1) > 0) corner->Pos.z = NearEyeDepth(state.range(1));
  state.counters["before_eye"] = static_cast<double>(corner->Pos.z) + 3500;
  Measure(state);
}

// The sphere seen from inside: the eye range(1) units from its centre, looking
// at it, as after Page Up has moved the camera in through the unit's surface.
// Triangles the eye's plane crosses are tested against every sample.
void BM_OrderInside(benchmark::State& state) {
  Device device;
  StartCamera();
  Eye = {0, 0, -static_cast<float>(state.range(1))};
  UpdateCamera(kWidth);
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  Measure(state);
}

// How far the position lies in front of the eye, along the view direction.
float ViewDepth(const TVector3& pos) {
  return pos.x * ViewMatrix._13 + pos.y * ViewMatrix._23 + pos.z * ViewMatrix._33 + ViewMatrix._43;
}

// The triangles of the draw order with a corner at or behind the eye's plane.
int CrossingListed() {
  int count = 0;
  for (const TTriangleQD* t : DrawList) {
    bool crossing = false;
    for (const TTriPoint& corner : t->Corners) crossing = crossing || !(ViewDepth(corner.Point->Pos) > 0);
    count += crossing ? 1 : 0;
  }
  return count;
}

// The frame alone of the sphere of range(0) triangles, two-sided and
// textured, on the program's view: the eye moved in by range(1) Page Ups
// (30 put it 500 from the centre, inside the sphere of radius 800) and, when
// range(2) is 1, turned by one Left arrow. The points are projected and the
// order built for that camera, as after the last key.
void BM_FrameSphere(benchmark::State& state) {
  Device device(kViewWidth, kViewHeight);
  StartCamera(kViewWidth, kViewHeight);
  for (int64_t k = 0; k < state.range(1); ++k) ZoomIn(kViewWidth);
  if (state.range(2) == 1) TurnCamera(kViewWidth);
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    t->Texture = SARVENS_SOURCE_DIR u"/examples/stone.png";
    t->BackFace = true;
  }
  Refresh();
  BuildDrawOrder();
  for (auto _ : state) RenderFrame(true);
  state.counters["triangles"] = static_cast<double>(TriangleCount());
  state.counters["listed"] = static_cast<double>(DrawList.size());
  state.counters["crossing_listed"] = CrossingListed();
  state.counters["eye"] = std::sqrt(Eye.x * Eye.x + Eye.y * Eye.y + Eye.z * Eye.z);
}

// The sphere with pole fans (19,936 triangles) on the program's view of
// 1100 x 912 pixels, the eye range(0) units from its centre, turned
// range(1) / 10 degrees about Up from the axis through the poles: on the
// axis the eye looks along it at the far pole's fan end-on; 500 units out
// the near plane lies on the eye (as 30 Page Up put it), 800 units out the
// eye lies on the near pole's point, and 400 units out the eye's plane
// passes through a ring of corners. Each one's twin is the same eye a little
// off the axis.
void BM_OrderPoleSphere(benchmark::State& state) {
  Device device(kViewWidth, kViewHeight);
  benchunit::MakePoleSphere(90, 112);
  ViewCenterX = kViewWidth / 2.0f;
  ViewCenterY = kViewHeight / 2.0f;
  At = {0, 0, 0};
  Up = {0, 1, 0};
  TMatrix4 turn;
  MatrixRotationAxis(Up, turn, static_cast<float>(state.range(1)) / 10 * static_cast<float>(std::numbers::pi) / 180);
  V3TransformCoord(turn, TVector3{0, 0, -static_cast<float>(state.range(0))}, Eye);
  UpdateCamera(kViewWidth);
  state.counters["eye_x"] = Eye.x;
  state.counters["eye_z"] = Eye.z;
  Measure(state);
}

// The resident memory in MB (/proc/self/status), 0 where there is none.
double ResidentMB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// What the process holds after an ordinary build, after the hard one with a
// corner before the eye's plane, and after the next ordinary build.
void BM_OrderNearEyeMemory(benchmark::State& state) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  TPointQD* corner = benchunit::AddNearEyeTriangle();
  const TVector3 ordinary = corner->Pos;
  Refresh();
  for (auto _ : state) {
    BuildDrawOrder();
    state.counters["rss_before_MB"] = ResidentMB();
    corner->Pos.z = NearEyeDepth(state.range(1));
    Refresh();
    BuildDrawOrder();
    state.counters["rss_hard_MB"] = ResidentMB();
    corner->Pos = ordinary;
    Refresh();
    BuildDrawOrder();
    state.counters["rss_after_MB"] = ResidentMB();
  }
}

// An arrow key: camera, every element projected, the order, the frame.
void BM_CameraStep(benchmark::State& state, bool literal) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  Refresh();
  for (auto _ : state) {
    TurnCamera();
    PointUpdateAll();
    TriangleUpdateAll();
    LineUpdateAll();
    Order(literal);
    RenderFrame(true);
  }
  state.counters["triangles"] = static_cast<double>(TriangleCount());
}

// File > Load: the file read into a new document, then the refresh of a load
// (time 0, every element evaluated and projected, the order, one frame).
void BM_LoadUnit(benchmark::State& state, bool literal) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("sarvens-bench-unit-" + std::to_string(state.range(0)) + ".txt"))
                               .string();
  UnitSaveToFile(file);
  for (auto _ : state) {
    UnitLoadFromFile(file);
    KeyTime = 0;
    Refresh();
    Order(literal);
    RenderFrame(true);
  }
  state.counters["triangles"] = static_cast<double>(TriangleCount());
  std::remove(file.c_str());
}

// What File > Load adds to keep the unit for a load that fails: the unit
// kept before the clear (BM_KeepUnit), and read back when the load failed
// (BM_KeepAndRestoreUnit), beside BM_LoadUnit.
void BM_KeepUnit(benchmark::State& state) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TKeptUnit kept;
    benchmark::DoNotOptimize(&kept);
  }
  state.counters["triangles"] = static_cast<double>(TriangleCount());
}

void BM_KeepAndRestoreUnit(benchmark::State& state) {
  Device device;
  StartCamera();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TKeptUnit kept;
    kept.Restore();
  }
  state.counters["triangles"] = static_cast<double>(TriangleCount());
}

// File > Load's reading alone, of a unit generated by make with the argument.
void BM_ReadUnit(benchmark::State& state, void (*make)(int)) {
  Device device;
  make(static_cast<int>(state.range(0)));
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("sarvens-bench-read-" + std::to_string(state.range(0)) + ".txt"))
                               .string();
  UnitSaveToFile(file);
  for (auto _ : state) UnitLoadFromFile(file);
  state.counters["groups"] = static_cast<double>(KeyGroupCount);
  state.counters["keys"] = LineFirst ? static_cast<double>(LineFirst->DiffuseStart->KeyCount) : 0.0;
  std::remove(file.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(BM_DrawOrder, fast, false)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawOrder, literal, true)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_DrawOrder, literal, true)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OrderSphere)->Arg(1000)->Arg(2000)->Arg(3600)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderStack, near_to_far, false)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderStack, far_to_near, true)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderZeroArea)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderNearEye)->Args({3600, 0})->Args({3600, 10})->Args({3600, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderInside)->Args({4000, 300})->Args({16000, 300})->Args({16000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderPoleSphere)
    ->Args({500, 0})->Args({500, 20})->Args({800, 0})->Args({800, 10})->Args({400, 0})->Args({400, 20})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderNearEyeMemory)->Args({3600, 2})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameSphere)
    ->ArgNames({"triangles", "page_up", "left"})
    ->Args({20000, 0, 0})
    ->Args({20000, 30, 1})
    ->Args({20000, 28, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraStep, fast, false)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraStep, literal, true)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_LoadUnit, fast, false)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadUnit, literal, true)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeepUnit)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepAndRestoreUnit)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadUnit, groups, benchunit::MakeManyGroups)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadUnit, keys, benchunit::MakeLongTrack)->Arg(20000)->Unit(benchmark::kMillisecond);
