// Feeds arbitrary bytes to QDWorld's world-file reader. A world that is read
// has a finite radius above 0 and is updated as a tick updates it, saved,
// opened again and saved again: the two saves must be the same bytes. A
// failed read (a refused radius among them) is an expected outcome
// (Exception) that must leave an empty world with the radius and camera
// distance of before; anything else is a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/fuzz/WorldFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeWorldFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  ResetWorldGlobals();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const float radius = WorldRadius;
  const float camDist = CamDist;
  if (LoadWorldBytes(bytes).empty()) {
    if (!(std::isfinite(WorldRadius) && WorldRadius > 0.0f)) std::abort();
    UpdateWorldAsTheTickDoes();
    CheckSaveOpenSave();
  } else if (!WorldIsEmpty() || WorldRadius != radius || CamDist != camDist) {
    std::abort();
  }
  CheckClearedWorld();
  return 0;
}
