#pragma once
// What the rasteriser shares with its kernels: the steps of a triangle's
// set-up, the rows of a triangle, and the table of kernels of one instruction
// set. The kernels (RasterKernels-inl.h) are one source compiled for every
// instruction set the build targets; the widest the CPU has is chosen at run
// time, up to a cap (SARVENS_D3D8_SIMD). Every kernel draws the pixels of the
// general pipeline, bit for bit.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/d3d8/Rasterizer.h"

namespace sarvens::d3d8 {

enum class TexKind { None, Point, Linear };
enum class CombineKind { Diffuse, TextureColorModulateAlpha, ModulateColorTextureAlpha };
enum class BlendKind { Off, SrcAlpha };
enum class DepthKind { Off, LessEqual };

// Screen positions are scanned in fixed point with this many fractional bits.
inline constexpr int kSubpixelBits = 8;
inline constexpr int64_t kSubpixel = int64_t{1} << kSubpixelBits;
// Vertices farther than this (in pixels) beyond the target are clipped away
// first, which keeps every product of the fixed-point scan within 64 bits.
inline constexpr double kGuardBand = 16384.0;
inline constexpr double kFixedOne = 65536.0;
inline constexpr double kHalfFixed = 32768.0;
inline constexpr double kDepthScale = 65535.0 * kFixedOne;
// Limits of per-pixel steps in 16.16 / 48.16 fixed point. They lie far
// outside anything a visible pixel can take, so they only tame degenerate or
// far-off primitives, and keep 32 768 steps free of overflow.
inline constexpr double kColorStepLimit = 16777216.0;  // 2^24: 256 levels a pixel
inline constexpr double kWideStepLimit = 1099511627776.0;  // 2^40

inline constexpr int kAttributeSlots = 8;  // blue, green, red, alpha, u, v, z, padding
inline constexpr int kAttributeCount = 7;
// u and v side by side as in a vertex, so that the kernels load them at once.
inline constexpr int kU = 4;
inline constexpr int kV = 5;
inline constexpr int kZ = 6;
static_assert(kAttributeSlots == kTriangleSlots);
// Limits of start values in 16.16 (colours) and 48.16 (depth, texture
// coordinates) fixed point: far outside anything a visible pixel can take.
inline constexpr double kColorStartLimit = 1073741824.0;     // 2^30
inline constexpr double kWideStartLimit = 1125899906842624.0;  // 2^50

// The largest texture side and pitch the kernels take (texel coordinates
// modulo the side in 32-bit lanes).
inline constexpr int32_t kFastTextureSide = 8192;
inline constexpr int32_t kFastTexturePitch = 32767;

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
  // The first four are the colour steps (the kernels store a vector of them).
  alignas(32) int32_t colorStep[kAttributeSlots] = {};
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

// ---- Steps of a triangle's set-up, shared by the general pipeline and the
// kernels (which compile them for their own instruction set).

inline bool isFinite(float f) { return (std::bit_cast<uint32_t>(f) & 0x7F800000u) != 0x7F800000u; }
// No exponent of all ones in x, y, z, u and v (rhw is not used).
inline bool isFinite(const RasterVertex& v) {
  return isFinite(v.x) && isFinite(v.y) && isFinite(v.z) && isFinite(v.u) && isFinite(v.v);
}
// The same for z, u and v of three vertices, every one tested (cheaper than
// the branches).
inline bool attributesFinite(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
  unsigned finite = 1;
  for (const RasterVertex* v : {&a, &b, &c}) {
    finite &= isFinite(v->z);
    finite &= isFinite(v->u);
    finite &= isFinite(v->v);
  }
  return finite != 0;
}

inline bool isLinear(DWORD filter) { return filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC; }

// Clamps into [-limit, limit]; NaN becomes -limit.
inline double clampMagnitude(double value, double limit) {
  if (!(value > -limit)) return -limit;
  if (!(value < limit)) return limit;
  return value;
}
inline int64_t toWideFixed(double value, double limit) { return static_cast<int64_t>(clampMagnitude(value, limit)); }
inline int32_t toColorFixed(double value, double limit) {
  return static_cast<int32_t>(clampMagnitude(value, limit));
}

inline int64_t floorDivInteger(int64_t num, int64_t den) {  // den > 0
  const int64_t q = num / den;
  return (num % den < 0) ? q - 1 : q;
}

// A screen coordinate in subpixels, rounded to nearest (halves to even);
// |pixels| must stay within the guard band, far below 2^43.
inline int64_t toSubpixels(double pixels) {
  constexpr double kRounder = 6755399441055744.0;  // 1.5 * 2^52: drops every fraction bit
  const double scaled = pixels * static_cast<double>(kSubpixel);
  return static_cast<int64_t>((scaled + kRounder) - kRounder);
}

// The attributes of a vertex in SpanInput units (u and v before the
// half-texel shift of the linear filter); the last slot is padding.
[[gnu::always_inline]] inline void vertexAttributes(const RasterVertex& v, int32_t texWidth, int32_t texHeight,
                                                    double* out) {
  for (int c = 0; c < 4; ++c) out[c] = static_cast<double>((v.diffuse >> (8 * c)) & 0xFFu) * kFixedOne;
  out[kZ] = static_cast<double>(v.z) * kDepthScale + kHalfFixed;
  out[kU] = static_cast<double>(v.u) * texWidth * kFixedOne;
  out[kV] = static_cast<double>(v.v) * texHeight * kFixedOne;
  out[kAttributeSlots - 1] = 0;
}

// The planes through three vertices' attributes (f0 at the origin).
[[gnu::always_inline]] inline void planesThrough(const double* f0, const double* f1, const double* f2, double e1x,
                                                 double e1y, double e2x, double e2y, double inverseArea,
                                                 TrianglePlanes& g) {
  for (int i = 0; i < kAttributeSlots; ++i) {
    const double d1 = f1[i] - f0[i];
    const double d2 = f2[i] - f0[i];
    g.value[i] = f0[i];
    g.dx[i] = (d1 * e2y - d2 * e1y) * inverseArea;
    g.dy[i] = (d2 * e1x - d1 * e2x) * inverseArea;
  }
}

// Texels a pixel step covers along x and along y decide between the
// magnification and the minification filter; the linear filter samples half
// a texel earlier.
inline bool linearFilterFor(TrianglePlanes& g, DWORD minFilter, DWORD magFilter) {
  const double ux = g.dx[kU] / kFixedOne, vx = g.dx[kV] / kFixedOne;
  const double uy = g.dy[kU] / kFixedOne, vy = g.dy[kV] / kFixedOne;
  const bool minified = std::max(ux * ux + vx * vx, uy * uy + vy * vy) > 1.0;
  const bool linear = isLinear(minified ? minFilter : magFilter);
  if (linear) {
    g.value[kU] -= kHalfFixed;
    g.value[kV] -= kHalfFixed;
  }
  return linear;
}

// The kernels take a vertex's attributes in SpanInput units as its colour
// bytes, u, v and z times these scales plus these offsets, slot by slot: the
// products of vertexAttributes, as a texture's sides are powers of two there
// (u w 2^16 is exact either way). An offset of -0 leaves every value as it
// is, -0 too.
inline void slotScalesFor(int32_t texWidth, int32_t texHeight, double* scale) {
  for (int c = 0; c < 4; ++c) scale[c] = kFixedOne;
  scale[kU] = texWidth * kFixedOne;
  scale[kV] = texHeight * kFixedOne;
  scale[kZ] = kDepthScale;
  scale[kAttributeSlots - 1] = 0;
}
alignas(64) inline constexpr double kSlotOffset[kAttributeSlots] = {-0.0, -0.0, -0.0, -0.0,
                                                                    -0.0, -0.0, kHalfFixed, -0.0};
// Step limits by slot.
alignas(64) inline constexpr double kSlotStepLimit[kAttributeSlots] = {
    kColorStepLimit, kColorStepLimit, kColorStepLimit, kColorStepLimit,
    kWideStepLimit,  kWideStepLimit,  kWideStepLimit,  kWideStepLimit};

// The per-pixel steps of the planes in fixed point.
[[gnu::always_inline]] inline void cutSteps(TrianglePlanes& g) {
  for (int i = 0; i < 4; ++i) g.colorStep[i] = toColorFixed(g.dx[i], kColorStepLimit);
  g.zStep = toWideFixed(g.dx[kZ], kWideStepLimit);
  g.uStep = toWideFixed(g.dx[kU], kWideStepLimit);
  g.vStep = toWideFixed(g.dx[kV], kWideStepLimit);
}

inline bool insideGuardBand(const double* xs, const double* ys, int count, const RenderTarget& target) {
  const double minX = -kGuardBand, maxX = target.width + kGuardBand;
  const double minY = -kGuardBand, maxY = target.height + kGuardBand;
  // Every comparison made (not short-circuited): they are cheaper than the
  // branches.
  unsigned inside = 1;
  for (int i = 0; i < count; ++i) {
    inside &= xs[i] >= minX;
    inside &= xs[i] <= maxX;
    inside &= ys[i] >= minY;
    inside &= ys[i] <= maxY;
  }
  return inside != 0;
}

// A triangle in subpixels, its corners sorted top to bottom, and the rows of
// the target it covers.
struct SortedTriangle {
  int64_t x0, y0, x1, y1, x2, y2;
  bool longEdgeLeft;
  int64_t rowTop, rowMid, rowBottom;
};

// Pixel (x, y) is inside when its centre is, with the top-left rule for
// centres on an edge: rows from ceil(top) up to but not including
// ceil(bottom), columns from ceil(left edge) up to but not including
// ceil(right edge). False when no row of a target `height` rows is covered.
inline bool sortRows(const int64_t* fx, const int64_t* fy, int32_t height, SortedTriangle& s) {
  int order[3] = {0, 1, 2};
  if (fy[order[1]] < fy[order[0]]) std::swap(order[0], order[1]);
  if (fy[order[2]] < fy[order[1]]) std::swap(order[1], order[2]);
  if (fy[order[1]] < fy[order[0]]) std::swap(order[0], order[1]);
  s.x0 = fx[order[0]], s.y0 = fy[order[0]];
  s.x1 = fx[order[1]], s.y1 = fy[order[1]];
  s.x2 = fx[order[2]], s.y2 = fy[order[2]];
  if (s.y0 == s.y2) return false;
  const int64_t cross = (s.x1 - s.x0) * (s.y2 - s.y0) - (s.y1 - s.y0) * (s.x2 - s.x0);
  if (cross == 0) return false;
  s.longEdgeLeft = cross > 0;
  // ceil(y / kSubpixel): an arithmetic shift is the floor of a division by
  // a power of two.
  auto ceilRow = [](int64_t y) { return -(-y >> kSubpixelBits); };
  s.rowTop = std::max<int64_t>(ceilRow(s.y0), 0);
  s.rowMid = std::clamp<int64_t>(ceilRow(s.y1), s.rowTop, height);
  s.rowBottom = std::min<int64_t>(ceilRow(s.y2), height);
  return s.rowTop < s.rowBottom;
}

inline TriangleRows rowsOf(const SortedTriangle& s) {
  TriangleRows rows;
  rows.longEdge = TriangleRows::edge(s.x0, s.y0, s.x2, s.y2, kSubpixel);
  rows.upper = TriangleRows::edge(s.x0, s.y0, s.x1, s.y1, kSubpixel);
  rows.lower = TriangleRows::edge(s.x1, s.y1, s.x2, s.y2, kSubpixel);
  rows.longEdgeLeft = s.longEdgeLeft;
  rows.rowTop = s.rowTop;
  rows.rowMid = s.rowMid;
  rows.rowBottom = s.rowBottom;
  return rows;
}

// The pixel of a line's centre i (0 .. count - 1); false when it lies
// outside the target.
[[gnu::always_inline]] inline bool linePixel(const LineSteps& l, int64_t i, int64_t& x, int64_t& y) {
  const double k = l.first + static_cast<double>(l.direction * i);
  const double minor = l.n0 + (k - l.m0) * l.slope + 0.5;
  if (!(minor >= 0 && minor < l.minorSize)) return false;
  const auto major = static_cast<int64_t>(k);
  const auto pixel = static_cast<int64_t>(minor);
  x = l.xMajor ? major : pixel;
  y = l.xMajor ? pixel : major;
  return true;
}

// The line kernels address a target's pixels in 32-bit offsets, its depths
// in 32-bit byte offsets.
inline bool lineKernelsReach(const RenderTarget& target) {
  const int64_t rows = std::max(target.height, 1);
  return rows * std::max(target.colorPitch, target.width) < (int64_t{1} << 31) &&
         rows * std::max(target.depthPitch, target.width) < (int64_t{1} << 30);
}

// ---- The kernels of one instruction set

// Kernels by state: [texture][combine][blend][depth] for rows and lines (the
// untextured ones under CombineKind::Diffuse), [textured][combine][blend][depth]
// for whole triangles (textures of power-of-two sides only).
struct KernelTable {
  SimdLevel level = SimdLevel::Scalar;
  const char* name = "";
  RowKernel rows[3][3][2][2] = {};
  LineKernel lines[3][3][2][2] = {};
  TriangleKernel triangles[2][3][2][2] = {};
};

// The kernels of the widest instruction set this build and CPU have, at most
// `cap`.
const KernelTable& kernelTable(SimdLevel cap);

}  // namespace sarvens::d3d8
