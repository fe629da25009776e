// Feeds arbitrary bytes to QDUnit's unit-file load: the parameter-block reader,
// then the key-group, point, triangle and line readers. A loaded unit is then
// evaluated, projected and built for drawing as the editor does after a load,
// and saved; the saved text must load again and save to the same bytes. A
// failed load is an expected outcome (Exception); anything else is a fault.
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/d3d8/d3d8.h"
#include "platform/rtl/SysUtils.h"
#include "scene/qd_Tex.h"
#include "tests/unitmodel/ModelTestSupport.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

constexpr size_t kMaxInput = static_cast<size_t>(std::numeric_limits<int32_t>::max());
constexpr UINT kPanelWidth = 160;
constexpr UINT kPanelHeight = 120;
constexpr float kCameraDistance = 3500.0f;
constexpr float kDepthRange = 500.0f;
constexpr double kFieldOfViewDegrees = 40.0;
// The times the loaded tracks are evaluated at: the start, inside a loop, and
// the largest time the clock can hold.
constexpr int32_t kTimes[] = {0, 1234567, std::numeric_limits<int32_t>::max()};

// The editor's camera, as its UpdateCamera sets it.
void setCamera() {
  ViewCenterX = kPanelWidth / 2.0f;
  ViewCenterY = kPanelHeight / 2.0f;
  MatrixLookAt({0, 0, -kCameraDistance}, {0, 0, 0}, {0, 1, 0}, ViewMatrix);
  MatrixProjection(ProjMatrix, kCameraDistance - kDepthRange, kCameraDistance + kDepthRange,
                   static_cast<float>(kFieldOfViewDegrees * std::numbers::pi / 180.0), kPanelWidth);
  MatrixMultiply(ProjMatrix, ViewMatrix, ViewProj);
}

// Both live for the whole run.
IDirect3D8* d3d = nullptr;

// Our software device without a window; the elements build their markers and
// geometry on it.
IDirect3DDevice8* createDevice() {
  d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!d3d) return nullptr;
  D3DPRESENT_PARAMETERS params = WindowlessPresentParameters(kPanelWidth, kPanelHeight);
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                               &device)))
    return nullptr;
  return device;
}

std::string savedText() {
  TBlockParJX root;
  UnitSaveBlock(root);
  TBufJX out;
  root.SaveToBufA(out, 0);
  return std::string(static_cast<const char*>(out.Buf), static_cast<size_t>(out.Len));
}

// Loads bytes as a unit file into the cleared document; false when the load failed.
bool load(const void* data, size_t size) {
  UnitClearDocument();
  TBufJX in;
  if (size > 0) {
    in.SetLen(static_cast<int32_t>(size));
    std::memcpy(in.Buf, data, size);
  }
  in.Pointer = 0;
  TBlockParJX root;
  try {
    root.LoadFromBuf(in, false);
    UnitLoadBlock(root);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// What the editor does after a load: every track at a time, then projection
// and the drawn objects.
void showDocument() {
  for (int32_t time : kTimes) {
    KeyTime = time;
    KeyUpdateAll();
  }
  PointUpdateAll();
  try {
    TriangleUpdateAll();  // a texture that cannot be read raises
  } catch (const Exception&) {
  }
  LineUpdateAll();
}

// A number too long for a Single reads as infinite, is written as "inf" and
// reads back as 0; such a document cannot round-trip, and that is known.
bool hasInfiniteNumber() {
  for (TPointQD* p = PointFirst; p; p = p->Next)
    if (!std::isfinite(p->Pos.x) || !std::isfinite(p->Pos.y) || !std::isfinite(p->Pos.z)) return true;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next)
    for (const TTriPoint& corner : t->Corners)
      if (!std::isfinite(corner.U) || !std::isfinite(corner.V)) return true;
  return false;
}

bool anyTextureHeld() {
  for (TqdTex* tex = TexFirst; tex; tex = tex->Next)
    if (tex->RefCount > 0 || tex->Tex) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlocale(LC_CTYPE, "C.UTF-8");
  Dev = createDevice();
  if (!Dev) std::abort();
  setCamera();
  KeyGroupReset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  if (load(data, size)) {
    showDocument();
    const bool roundTrips = !hasInfiniteNumber();
    const std::string first = savedText();
    // A saved unit must load again and save to the same bytes.
    if (!load(first.data(), first.size())) std::abort();
    if (roundTrips && savedText() != first) std::abort();
  }
  UnitClearDocument();
  // Clearing frees every element with its tracks, 3D objects and texture
  // references. A name that failed to load keeps its empty, unreferenced record.
  if (KeyFirst || Obj3DFirst || anyTextureHeld()) std::abort();
  return 0;
}
