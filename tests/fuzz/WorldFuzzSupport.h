#pragma once
// What the world model's fuzz targets share: the software device the
// elements' textures load on, the camera over the sphere, a tick of updates,
// the save and open of the world that must give the same bytes again, and
// the check that clearing the world leaves nothing behind.
#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/d3d8/d3d8.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "worldmodel/WorldCamera.h"

// Lives for the whole run.
inline IDirect3D8* FuzzD3D = nullptr;

inline IDirect3DDevice8* CreateFuzzDevice() {
  FuzzD3D = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3D8* d3d = FuzzD3D;
  if (!d3d) return nullptr;
  D3DPRESENT_PARAMETERS params = WindowlessPresentParameters(160, 120);
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device)))
    return nullptr;
  return device;
}

inline void InitializeWorldFuzzing() {
  setlocale(LC_CTYPE, "C.UTF-8");
  Dev = CreateFuzzDevice();
  if (!Dev) std::abort();
}

// The clock at three times (the start, inside a loop, past 2^31) and the
// screen from two camera positions, one of them rolled.
inline void UpdateWorldAsTheTickDoes() {
  ShowPointChecked = true;
  const int32_t times[] = {0, 1234567, static_cast<int32_t>(0x80000010u)};
  const TVector3 views[] = {{45, 45, 0}, {200, 170, 30}};
  for (int i = 0; i < 3; ++i) {
    try {
      WorldSetTime(times[i]);
    } catch (const Exception&) {  // a texture that cannot be read
    }
    ViewAngles = views[i % 2];
    UpdateCamera(ViewWidth);
    try {
      WorldUpdateScreen();
    } catch (const Exception&) {
    }
    if (TqdWorldUnit* unit = WorldUnitFirst) {
      unit->Selected = true;
      unit->CalcBB();
      unit->Update();
    }
  }
}

// A world saved must open again and save to the same bytes.
inline void CheckSaveOpenSave() {
  const std::string first = SavedWorld();
  if (!LoadWorldBytes(first).empty()) std::abort();
  if (SavedWorld() != first) std::abort();
}

// Clearing frees every element with its tracks and 3D objects; a texture's
// record may stay, unreferenced.
inline void CheckClearedWorld() {
  WorldClear();
  if (!WorldIsEmpty() || Obj3DFirst || !PointIndexTable.empty()) std::abort();
  for (TqdTex* tex = TexFirst; tex; tex = tex->Next)
    if (tex->RefCount > 0 || tex->Tex) std::abort();
}
