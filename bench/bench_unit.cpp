// QDUnit's steps on large units: the draw order (fast and literal), a whole
// camera step (projection, order and frame on the software device at 800 x 600)
// and loading a unit file with the refresh that follows a load.
//
// The unit is the generated sphere of BenchUnits.h, seen from the start camera.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

#include "bench/BenchUnits.h"
#include "platform/d3d8/d3d8.h"
#include "uniteditor/DrawOrder.h"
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

class Device {
public:
  Device() {
    mD3D = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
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

void StartCamera() {
  ViewCenterX = kWidth / 2.0f;
  ViewCenterY = kHeight / 2.0f;
  Eye = {0, 0, -3500};
  At = {0, 0, 0};
  Up = {0, 1, 0};
  UpdateCamera(kWidth);
}

void Refresh() {
  KeyUpdateAll();
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
}

void TurnCamera() {
  TMatrix4 turn;
  MatrixRotationAxis(Up, turn, kStepDegrees * static_cast<float>(std::numbers::pi) / 180);
  TVector3 eye;
  V3TransformCoord(turn, Eye, eye);
  Eye = eye;
  UpdateCamera(kWidth);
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

}  // namespace

BENCHMARK_CAPTURE(BM_DrawOrder, fast, false)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawOrder, literal, true)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_DrawOrder, literal, true)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_CameraStep, fast, false)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraStep, literal, true)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_LoadUnit, fast, false)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadUnit, literal, true)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeepUnit)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepAndRestoreUnit)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
