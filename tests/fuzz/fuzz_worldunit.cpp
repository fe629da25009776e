// Feeds arbitrary bytes to QDWorld's reading of a unit file: the
// parameter-block reader, then the key groups, points, triangles and lines
// of a placed unit. A failed read (a point at or beyond the sphere's centre,
// or too deep below the surface, among them) deletes the half-made unit, as
// the editor does, and must leave nothing behind. A unit that is read has
// every point above the centre at a radius whose square is a number, and a
// finite centre; it is placed twice (the second snapped to the first),
// bounded, updated as a tick updates it, and the world saved, opened and
// saved again to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "library/JX_BlockPar.h"
#include "tests/fuzz/WorldFuzzSupport.h"

namespace {

// Reads the bytes as a unit file into a new unit at (azimuth, polar); false
// when the read failed and the unit was deleted again.
bool PlaceBytes(const uint8_t* data, size_t size, float azimuth, float polar) {
  TBufJX in;
  if (size > 0) {
    in.SetLen(static_cast<int32_t>(size));
    std::memcpy(in.Buf, data, size);
  }
  in.Pointer = 0;
  TqdWorldUnit* unit = WorldUnitAdd();
  try {
    TBlockParJX tree;
    tree.LoadFromBuf(in, false);
    unit->FileName = u"fuzz.txt";
    unit->LoadModelBlock(tree, azimuth, polar);
    unit->CalcCenter();
  } catch (const Exception&) {
    WorldUnitDelete(unit);
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeWorldFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  ResetWorldGlobals();
  if (PlaceBytes(data, size, 30, 60)) {
    for (const TPointQD* p = PointFirst; p; p = p->Next)
      if (!(p->Radius > 0.0f) || !std::isfinite(p->Radius * p->Radius) || !std::isfinite(p->Azimuth) ||
          !std::isfinite(p->Polar))
        std::abort();
    const TVector3 centre = WorldUnitLast->Center;
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z)) std::abort();
    if (!PlaceBytes(data, size, 30.5f, 60)) std::abort();  // the same file reads the same way
    WorldUnitLast->SnapPorts();
    UpdateWorldAsTheTickDoes();
    CheckSaveOpenSave();
  } else if (!WorldIsEmpty() || Obj3DFirst) {
    std::abort();
  }
  CheckClearedWorld();
  return 0;
}
