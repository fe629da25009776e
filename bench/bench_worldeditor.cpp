// QDWorld's frame on the large world of the world model's generator, on one
// core: a tick's whole work (the tracks, the triangles, the camera, all screen
// geometry and the draw on the software device) from a few camera directions,
// the model update and the draw apart, and the commands a designer repeats
// with the mouse: moving a unit (one mouse move), turning it, and the picks of
// a click.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "scene/DeviceFrame.h"
#include "tests/support/ModelHelpers.h"
#include "tools/worldgen/WorldGenerator.h"
#include "worldeditor/WorldView.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldCamera.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

constexpr int32_t TickMs = 20;
constexpr int32_t GridCount = 32;

struct Direction {
  const char* name;
  float azimuth, polar;
};
constexpr Direction Directions[] = {
    {"start", 45, 45}, {"equator", 0, 90}, {"south", 200, 135}, {"pole", 300, 5}};

// The large world with the window's grid and background, drawn on a
// windowless software device of the view's size; made once.
class FrameWorld {
public:
  static FrameWorld& Get() {
    static FrameWorld world;
    return world;
  }
  std::vector<TqdWorldLine*> grid;
  TqdObj3D* background = nullptr;

private:
  FrameWorld() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "sarvens-bench-worldeditor";
    std::filesystem::create_directories(folder);
    BuildLargeWorld(1.0, folder.string());
    mD3D = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params = WindowlessPresentParameters(ViewWidth, ViewHeight, D3DFMT_X8R8G8B8);
    if (!mD3D || FAILED(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                           &Dev)))
      std::abort();
    ViewCenterX = ViewWidth / 2;
    ViewCenterY = ViewHeight / 2;
    ShowZoneChecked = true;
    grid = WorldLineBuildGrid(GridCount, 0xC0FFFFFFu, 0x00FFFFFFu);
    try {
      CreateBackgroundObject(background, folder.u16string(), false);  // no picture there: untextured
    } catch (...) {
    }
    std::filesystem::remove_all(folder);
  }
  IDirect3D8* mD3D = nullptr;
};

void Look(const Direction& d) {
  ViewAngles = TVector3{d.azimuth, d.polar, 0.0f};
  CamDist = WorldRadius + CamDistAdd;
  // Two frames: the first finds the units in front, whose tracks the second evaluates.
  for (int i = 0; i < 2; ++i) {
    WorldSetTime(KeyTime + TickMs);
    DrawWorldFrame(ViewWidth);
  }
}

int32_t VisibleUnits() {
  int32_t n = 0;
  for (const TqdWorldUnit* u = WorldUnitFirst; u; u = u->Next) n += u->Visible;
  return n;
}

// A tick as written out: the clock, the tracks, the triangles, then the frame
// (camera, all screen geometry, the draw).
void BM_Tick(benchmark::State& state) {
  FrameWorld::Get();
  const Direction& d = Directions[state.range(0)];
  Look(d);
  for (auto _ : state) {
    WorldSetTime(KeyTime + TickMs);
    DrawWorldFrame(ViewWidth);
  }
  state.SetLabel(d.name);
  state.counters["units_in_front"] = VisibleUnits();
}
BENCHMARK(BM_Tick)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The tick as the editor runs it when it draws: the clock without the
// triangle update the frame makes again.
void BM_TickDrawn(benchmark::State& state) {
  FrameWorld::Get();
  const Direction& d = Directions[state.range(0)];
  Look(d);
  for (auto _ : state) {
    SetTimeBeforeFrame(KeyTime + TickMs);
    DrawWorldFrame(ViewWidth);
  }
  state.SetLabel(d.name);
}
BENCHMARK(BM_TickDrawn)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The model side of a tick alone: the tracks, the triangles, the camera and
// the screen geometry.
void BM_TickModelUpdate(benchmark::State& state) {
  FrameWorld::Get();
  const Direction& d = Directions[state.range(0)];
  Look(d);
  for (auto _ : state) {
    WorldSetTime(KeyTime + TickMs);
    UpdateCamera(ViewWidth);
    WorldUpdateScreen();
  }
  state.SetLabel(d.name);
}
BENCHMARK(BM_TickModelUpdate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The tick's two model steps apart: the clock (tracks and triangles) and the
// frame's screen geometry.
void BM_TickSetTime(benchmark::State& state) {
  FrameWorld::Get();
  Look(Directions[0]);
  for (auto _ : state) WorldSetTime(KeyTime + TickMs);
}
BENCHMARK(BM_TickSetTime)->Unit(benchmark::kMillisecond);

void BM_TickScreen(benchmark::State& state) {
  FrameWorld::Get();
  Look(Directions[0]);
  for (auto _ : state) {
    UpdateCamera(ViewWidth);
    WorldUpdateScreen();
  }
}
BENCHMARK(BM_TickScreen)->Unit(benchmark::kMillisecond);

// The draw alone: clear, the two passes over the object list, present.
void BM_TickDraw(benchmark::State& state) {
  FrameWorld::Get();
  const Direction& d = Directions[state.range(0)];
  Look(d);
  for (auto _ : state) RenderDeviceFrame(Obj3DDrawPasses);
  state.SetLabel(d.name);
}
BENCHMARK(BM_TickDraw)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The same draw of the same objects, collected beforehand: the device's own
// share of the draw, without the walk of the whole object list.
void BM_TickDrawCollected(benchmark::State& state) {
  FrameWorld::Get();
  const Direction& d = Directions[state.range(0)];
  Look(d);
  std::vector<TqdObj3D*> drawn[2];
  for (int32_t key = 0; key < 2; ++key)
    for (TqdObj3D* o = Obj3DFirst; o; o = o->Next)
      if (o->Visible && o->Key == key) drawn[key].push_back(o);
  for (auto _ : state) {
    RenderDeviceFrame([&] {
      for (const auto& pass : drawn)
        for (TqdObj3D* o : pass) o->Draw();
    });
  }
  state.SetLabel(d.name);
  state.counters["objects_drawn"] = static_cast<double>(drawn[0].size() + drawn[1].size());
  int objects = 0;
  for (const TqdObj3D* o = Obj3DFirst; o; o = o->Next) ++objects;
  state.counters["objects"] = objects;
}
BENCHMARK(BM_TickDrawCollected)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One mouse move of a right-button drag on a unit: every point of the unit
// (and its weld sets) moved by a few pixels' arc, the owners' centres updated.
void BM_MoveUnitOneMouseMove(benchmark::State& state) {
  FrameWorld::Get();
  Look(Directions[0]);
  TqdWorldUnit* unit = WorldUnitFirst;
  for (int i = 0; i < 500; ++i) unit = unit->Next;
  const TVector3 c = unit->CalcCenter();
  float az = 0, pol = 0;
  VecToSphere(c, az, pol);
  float step = 0.05f;  // degrees, about a pixel; back and forth
  for (auto _ : state) {
    MovePointsWithMouse(PointListOfUnit(unit), az, pol, az + step, pol);
    step = -step;
  }
}
BENCHMARK(BM_MoveUnitOneMouseMove)->Unit(benchmark::kMicrosecond);

void BM_TurnUnitOneMouseMove(benchmark::State& state) {
  FrameWorld::Get();
  Look(Directions[0]);
  TqdWorldUnit* unit = WorldUnitFirst;
  for (int i = 0; i < 500; ++i) unit = unit->Next;
  float degrees = 0.5f;
  for (auto _ : state) {
    TurnUnit(unit, degrees);
    degrees = -degrees;
  }
}
BENCHMARK(BM_TurnUnitOneMouseMove)->Unit(benchmark::kMicrosecond);

// The search for the selected points a drag of points moves (every point of
// the world walked): too slow for every mouse move, so the editor does it
// again only when the point list or its selection changed (PointListChange).
void BM_SelectedPointsOneMouseMove(benchmark::State& state) {
  FrameWorld::Get();
  int n = 0;
  for (TPointQD* p = PointFirst; p; p = p->Next)
    if (++n % 5000 == 0) p->SetSelected(true);
  for (auto _ : state) {
    std::vector<TPointQD*> points;
    for (TPointQD* p = PointNextSelected(nullptr); p; p = PointNextSelected(p)) points.push_back(p);
    benchmark::DoNotOptimize(points);
  }
  for (TPointQD* p = PointFirst; p; p = p->Next) p->SetSelected(false);
}
BENCHMARK(BM_SelectedPointsOneMouseMove)->Unit(benchmark::kMicrosecond);

// A click's picks at the view centre: everything under the pixel (zone, link,
// unit by its triangles and lines, point), each a walk of its list.
void BM_ClickPickAll(benchmark::State& state) {
  FrameWorld::Get();
  Look(Directions[0]);
  for (auto _ : state) benchmark::DoNotOptimize(PickAll(ViewCenterX + 7, ViewCenterY - 11));
}
BENCHMARK(BM_ClickPickAll)->Unit(benchmark::kMillisecond);

// One mouse move's mapping of the pixel onto the sphere (the status label).
void BM_MouseMoveScreenToWorld(benchmark::State& state) {
  FrameWorld::Get();
  Look(Directions[0]);
  float az = 0, pol = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ScreenToWorld(ViewCenterX + 31, ViewCenterY - 17, az, pol));
}
BENCHMARK(BM_MouseMoveScreenToWorld)->Unit(benchmark::kMicrosecond);

}  // namespace
