// The kernels of every instruction set the build targets, and the choice of
// one at run time.
//
// Not built: SSSE3 (SSE4 and the portable code cover what it would), and the
// sets of scalable vectors (SVE, RVV), whose vectors cannot be members of the
// kernels' structures.
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
// Highway takes its one-lane fallback instead of the portable 128-bit code
// under GCC before 12.3, for a miscompiled multiply-high pattern on 32-bit
// and a few other architectures, not x86-64 or AArch64 (GCC bug 106322). The
// kernels need two colour channels to a 32-bit lane, which one lane cannot
// hold.
#if (defined(__x86_64__) || defined(__aarch64__)) && !defined(HWY_BROKEN_EMU128)
#define HWY_BROKEN_EMU128 0
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/d3d8/RasterKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "platform/d3d8/RasterKernels-inl.h"

HWY_BEFORE_NAMESPACE();
namespace sarvens::d3d8 {
namespace HWY_NAMESPACE {

const KernelTable* TargetKernels() {
  static const KernelTable table = makeTable();
  return &table;
}

}  // namespace HWY_NAMESPACE
}  // namespace sarvens::d3d8
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sarvens::d3d8 {

HWY_EXPORT(TargetKernels);

namespace {

// Highway's targets a level allows.
int64_t targetsUpTo(SimdLevel cap) {
  switch (cap) {
    case SimdLevel::Scalar:
      return 0;  // only the portable code, which is always there
#if HWY_ARCH_X86
    case SimdLevel::Sse4:
      return HWY_SSSE3 | HWY_SSE4;
    case SimdLevel::Avx2:
      return HWY_SSSE3 | HWY_SSE4 | HWY_AVX2;
#endif
    default:
      return ~int64_t{0};
  }
}

}  // namespace

const KernelTable& kernelTable(SimdLevel cap) {
  if (cap == kWidestSimd) return *HWY_DYNAMIC_DISPATCH(TargetKernels)();
  // HWY_DYNAMIC_DISPATCH's own look-up, with the CPU's targets capped.
  hwy::ChosenTarget chosen;
  chosen.Update(hwy::SupportedTargets() & targetsUpTo(cap));
  return *HWY_DISPATCH_TABLE(TargetKernels)[chosen.GetIndex()]();
}

SimdLevel simdLevelUnder(SimdLevel cap) { return kernelTable(cap).level; }

const char* simdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar:
      return "scalar";
    case SimdLevel::Sse4:
      return "sse4";
    case SimdLevel::Avx2:
      return "avx2";
    default:
      return "avx512";
  }
}

SimdLevel simdCapFromEnvironment() {
  static const SimdLevel cap = [] {
    const char* value = std::getenv("SARVENS_D3D8_SIMD");
    if (value == nullptr || *value == '\0') return kWidestSimd;
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse4, SimdLevel::Avx2, SimdLevel::Avx512})
      if (std::strcmp(value, simdLevelName(level)) == 0) return level;
    std::fprintf(stderr, "SARVENS_D3D8_SIMD=%s names no instruction set (avx512, avx2, sse4, scalar); ignored\n",
                 value);
    return kWidestSimd;
  }();
  return cap;
}

}  // namespace sarvens::d3d8
#endif  // HWY_ONCE
