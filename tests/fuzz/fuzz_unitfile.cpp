// Feeds arbitrary bytes to QDUnit's unit-file load: the parameter-block reader,
// then the key-group, point, triangle and line readers. A loaded unit is then
// evaluated, projected and built for drawing as the editor does after a load,
// its draw order built from the editor's camera, from one whose eye lies
// inside the unit's box (corners next to and behind the eye's plane), the
// same turned a little, and from one whose eye lies on a corner point, each
// the same as the literal build's, and saved; the saved text must load again
// and save to the same bytes. A failed load is an expected outcome
// (Exception), and so is the 8-bit save's refusal of text read from a wide
// file that the code set cannot hold; anything else is a fault.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/d3d8/d3d8.h"
#include "platform/rtl/SysUtils.h"
#include "scene/qd_Tex.h"
#include "tests/unitmodel/ModelTestSupport.h"
#include "uniteditor/draworder/DrawOrder.h"
#include "uniteditor/UnitView.h"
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
constexpr char kRefusedText[] = "TBlockParJX.SaveToBufA. text=";
// The times the loaded tracks are evaluated at: the start, inside a loop, and
// the largest time the clock can hold.
constexpr int32_t kTimes[] = {0, 1234567, std::numeric_limits<int32_t>::max()};

// A camera as the editor's UpdateCamera sets it from its eye and target.
void setCamera(const TVector3& eye, const TVector3& at) {
  ViewCenterX = kPanelWidth / 2.0f;
  ViewCenterY = kPanelHeight / 2.0f;
  Eye = eye;
  At = at;
  Up = {0, 1, 0};
  UpdateCamera(kPanelWidth);
}

// The editor's camera at start.
void setStartCamera() { setCamera({0, 0, -3500}, {0, 0, 0}); }

bool isFinite(const TVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The centre of the box of the unit's points with finite positions, and how
// far the box reaches along z from it (at least 1).
void unitCentre(TVector3& centre, float& reach) {
  TVector3 low{0, 0, 0}, high{0, 0, 0};
  bool any = false;
  for (TPointQD* p = PointFirst; p; p = p->Next) {
    const TVector3& v = p->Pos;
    if (!isFinite(v)) continue;
    low = any ? TVector3{std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)} : v;
    high = any ? TVector3{std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)} : v;
    any = true;
  }
  centre = {low.x / 2 + high.x / 2, low.y / 2 + high.y / 2, low.z / 2 + high.z / 2};
  reach = std::max(high.z / 2 - low.z / 2, std::max(std::fabs(centre.z), 1.0f));
}

// A camera whose eye lies inside the unit's box, at its centre, looking
// along +z (along an axis of a unit built round one): some corners lie next
// to the eye's plane, some behind it. Turned by degrees about Up round the
// point it looks at, the same eye a little off that axis.
void setCloseCamera(float degrees) {
  TVector3 centre{};
  float ahead = 0;
  unitCentre(centre, ahead);
  const TVector3 at{centre.x, centre.y, centre.z + ahead};
  if (degrees == 0) {
    setCamera(centre, at);
    return;
  }
  TMatrix4 turn;
  MatrixRotationAxis({0, 1, 0}, turn, degrees * 3.14159265f / 180);
  TVector3 offset{};
  V3TransformCoord(turn, TVector3{centre.x - at.x, centre.y - at.y, centre.z - at.z}, offset);
  setCamera({at.x + offset.x, at.y + offset.y, at.z + offset.z}, at);
}

// A camera whose eye lies exactly on the first corner point of the unit's
// first triangle, looking at the centre of its box (or along +z from a
// centre on the point): rays through a point the eye shares with triangles.
// False when no triangle has a finite corner.
bool setVertexCamera() {
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    if (!t->HasAllPoints() || !isFinite(t->Corner(0).Point->Pos)) continue;
    const TVector3 eye = t->Corner(0).Point->Pos;
    TVector3 centre{};
    float reach = 0;
    unitCentre(centre, reach);
    if (centre.x == eye.x && centre.y == eye.y && centre.z == eye.z) centre.z += reach;
    setCamera(eye, centre);
    return true;
  }
  return false;
}

// The draw order from the current camera (the points projected with it)
// must be the literal build's, list and pick depths alike.
void checkDrawOrder() {
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) t->PickDepth = 0;
  BuildDrawOrderLiteral();
  const std::vector<TTriangleQD*> literal = DrawList;
  std::vector<float> depths;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) depths.push_back(t->PickDepth);
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) t->PickDepth = 0;
  BuildDrawOrder();
  if (DrawList != literal) std::abort();
  size_t k = 0;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next, ++k)
    if (std::memcmp(&t->PickDepth, &depths[k], sizeof(float)) != 0) std::abort();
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

// The document as 8-bit text; false when the save refuses text the code set
// cannot hold.
bool savedText(std::string& text) {
  TBlockParJX root;
  UnitSaveBlock(root);
  TBufJX out;
  try {
    root.SaveToBufA(out, 0);
  } catch (const Exception& e) {
    if (std::strncmp(e.what(), kRefusedText, sizeof kRefusedText - 1) != 0) std::abort();
    return false;
  }
  text.assign(static_cast<const char*>(out.Buf), static_cast<size_t>(out.Len));
  return true;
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

// What the editor does after a load: every track at a time, then projection,
// the drawn objects and the draw order; then the draw order from close by
// and from a corner point.
void showDocument() {
  for (int32_t time : kTimes) {
    KeyTime = time;
    KeyUpdateAll();
  }
  setStartCamera();
  PointUpdateAll();
  try {
    TriangleUpdateAll();  // a texture that cannot be read raises
  } catch (const Exception&) {
  }
  LineUpdateAll();
  checkDrawOrder();
  for (const float degrees : {0.0f, 2.0f}) {
    setCloseCamera(degrees);
    PointUpdateAll();
    checkDrawOrder();
  }
  if (setVertexCamera()) {
    PointUpdateAll();
    checkDrawOrder();
  }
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
  setStartCamera();
  KeyGroupReset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  if (load(data, size)) {
    showDocument();
    const bool roundTrips = !hasInfiniteNumber();
    // A saved unit must load again and save to the same bytes.
    std::string first;
    if (savedText(first)) {
      if (!load(first.data(), first.size())) std::abort();
      std::string second;
      if (roundTrips && (!savedText(second) || second != first)) std::abort();
    }
  }
  UnitClearDocument();
  // Clearing frees every element with its tracks, 3D objects and texture
  // references. A name that failed to load keeps its empty, unreferenced record.
  if (KeyFirst || Obj3DFirst || anyTextureHeld()) std::abort();
  return 0;
}
