#pragma once
// The rows of one triangle handed to a row kernel at once: the rasteriser
// finds each row's first and last pixel, the kernel computes every row's
// start values and shades the rows. Used where the CPU has AVX-512; the
// pixels are those of the span kernels, bit for bit.
#include <cstdint>

#include "platform/d3d8/Rasterizer.h"

namespace sarvens::d3d8 {

enum class TexKind { None, Point, Linear };
enum class CombineKind { Diffuse, TextureColorModulateAlpha, ModulateColorTextureAlpha };
enum class BlendKind { Off, SrcAlpha };
enum class DepthKind { Off, LessEqual };

inline constexpr int kAttributeSlots = 8;  // blue, green, red, alpha, z, u, v, padding
inline constexpr int kZ = 4;
inline constexpr int kU = 5;
inline constexpr int kV = 6;
// Limits of start values in 16.16 (colours) and 48.16 (depth, texture
// coordinates) fixed point: far outside anything a visible pixel can take.
inline constexpr double kColorStartLimit = 1073741824.0;     // 2^30
inline constexpr double kWideStartLimit = 1125899906842624.0;  // 2^50

// value modulo modulus (> 0), in [0, modulus), for any modulus.
int64_t floorModAny(int64_t value, int64_t modulus);
// The same; pow2: modulus is a power of two.
inline int64_t floorMod(int64_t value, int64_t modulus, bool pow2) {
  return pow2 ? value & (modulus - 1) : floorModAny(value, modulus);
}

// Attribute planes of one triangle, f(x, y) = value + dx (x - ox) + dy (y - oy),
// in the units of SpanInput, and the per-pixel steps cut to fixed point.
struct TrianglePlanes {
  double ox = 0, oy = 0;
  // Filled whole for every triangle; left uninitialised here because zeroing
  // them first is a measurable part of a small triangle's set-up.
  alignas(64) double value[kAttributeSlots];
  alignas(64) double dx[kAttributeSlots];
  alignas(64) double dy[kAttributeSlots];
  int32_t colorStep[4] = {};
  int64_t zStep = 0, uStep = 0, vStep = 0;
};

// The rows of one triangle in the target: rows rowTop .. rowBottom - 1, the
// short edge being the upper one above rowMid and the lower one from there.
// An edge's first pixel column at row y is ceil(num / den) with
// num = base + y * step (all exact, in subpixel units).
struct TriangleRows {
  struct Edge {
    int64_t base = 0, step = 0, den = 1;
    double reciprocal = 1;  // 1 / den, rounded
  };
  Edge longEdge, upper, lower;
  bool longEdgeLeft = true;
  int64_t rowTop = 0, rowMid = 0, rowBottom = 0;

  // The edge from (xa, ya) to (xb, yb), ya < yb, in subpixels of `subpixel`.
  static Edge edge(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t subpixel) {
    const int64_t dy = yb - ya, dx = xb - xa;
    return {xa * dy - ya * dx, subpixel * dx, subpixel * dy, 1.0 / static_cast<double>(subpixel * dy)};
  }
};

// The AVX-512 row kernel for these states, or nullptr where the build has none.
RowKernel wideRowKernel(TexKind texture, CombineKind combine, BlendKind blend, DepthKind depth);
// Whether this build and CPU have the AVX-512 row kernels.
bool wideRowKernelsAvailable();

}  // namespace sarvens::d3d8
