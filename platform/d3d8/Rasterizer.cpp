#include "platform/d3d8/Rasterizer.h"

#include "platform/d3d8/RasterRows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The AVX2 paths are built with a function target and chosen at run time.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define SARVENS_D3D8_AVX2 1
#include <immintrin.h>
#endif

namespace sarvens::d3d8 {
namespace {

constexpr uint32_t kDepthMax = 65535;

// Depths of a run that all lie in 0 .. kNarrowMax fit 32-bit lanes.
constexpr int64_t kNarrowMax = 0xFFFFFFFF;
// The largest texture side and pitch the fast paths take (texel coordinates
// modulo the side in 32-bit lanes; pitch products in signed 16-bit lanes).
constexpr int32_t kFastTextureSide = 8192;
constexpr int32_t kFastTexturePitch = 32767;
// A quotient estimated in double precision is within one of the exact one
// while the dividend stays below this.
constexpr int64_t kExactDivisionLimit = int64_t{1} << 52;

// Runs shorter than this go pixel by pixel (when the texture needs no
// division to wrap).
constexpr int32_t kQuadRunMinimum = 8;

constexpr int kAttributeCount = 7; // blue, green, red, alpha, z, u, v


int64_t roundToInt64(double value) {
#if defined(__SSE2__)
  return _mm_cvtsd_si64(_mm_set_sd(value));
#else
  return std::llrint(value);
#endif
}

// floorDivInteger, mostly through a double division (far cheaper than a
// 64-bit integer one), corrected by the exact remainder.
int64_t floorDiv(int64_t num, int64_t den) { // den > 0
  if (num <= -kExactDivisionLimit || num >= kExactDivisionLimit ||
      den >= kExactDivisionLimit)
    return floorDivInteger(num, den);
  int64_t q =
      static_cast<int64_t>(static_cast<double>(num) / static_cast<double>(den));
  const int64_t r = num - q * den;
  if (r < 0)
    --q;
  else if (r >= den)
    ++q;
  return q;
}

bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// ---- Scalar pixel arithmetic (the general pipeline; the fast paths match it)
// --

uint32_t channel(uint32_t color, int shift) { return (color >> shift) & 0xFFu; }

// t / 255 for t = a * b with a, b in 0..255, within one step, and exact
// when a or b is 0 or 255 (so selecting by a factor of 1 changes nothing).
uint32_t div255(uint32_t t) { return (t + 255) >> 8; }

uint32_t mul8(uint32_t a, uint32_t b) { return div255(a * b); }

uint32_t clampByte(int32_t value) {
  return value < 0 ? 0u : value > 255 ? 255u : static_cast<uint32_t>(value);
}

uint32_t packColor(const uint32_t *fixed) { // blue, green, red, alpha in 16.16
  uint32_t packed = 0;
  for (int k = 0; k < 4; ++k)
    packed |= clampByte(static_cast<int32_t>(fixed[k]) >> 16) << (8 * k);
  return packed;
}

uint32_t depthValue(int64_t z) {
  int64_t d = z >> 16;
  return d < 0 ? 0u : d > kDepthMax ? kDepthMax : static_cast<uint32_t>(d);
}

bool depthPasses(DWORD func, uint32_t z, uint32_t stored) {
  switch (func) {
  case D3DCMP_NEVER:
    return false;
  case D3DCMP_LESS:
    return z < stored;
  case D3DCMP_EQUAL:
    return z == stored;
  case D3DCMP_GREATER:
    return z > stored;
  case D3DCMP_NOTEQUAL:
    return z != stored;
  case D3DCMP_GREATEREQUAL:
    return z >= stored;
  case D3DCMP_ALWAYS:
    return true;
  default:
    return z <= stored; // LESSEQUAL, and what no comparison names
  }
}

// The texel index for coordinate i of an axis of the given size, or -1 for
// the border colour.
int64_t addressTexel(int64_t i, int64_t size, DWORD mode) {
  switch (mode) {
  case D3DTADDRESS_CLAMP:
    return std::clamp<int64_t>(i, 0, size - 1);
  case D3DTADDRESS_BORDER:
    return (i < 0 || i >= size) ? -1 : i;
  case D3DTADDRESS_MIRROR: {
    int64_t m = i % (2 * size);
    if (m < 0)
      m += 2 * size;
    return m < size ? m : 2 * size - 1 - m;
  }
  default: { // WRAP
    int64_t m = i % size;
    return m < 0 ? m + size : m;
  }
  }
}

uint32_t texelAt(const KernelContext &k, int64_t x, int64_t y) {
  int64_t tx = addressTexel(x, k.texWidth, k.addressU);
  int64_t ty = addressTexel(y, k.texHeight, k.addressV);
  if (tx < 0 || ty < 0)
    return k.borderColor;
  return k.texels[ty * k.texPitch + tx];
}

// Vertical first, then horizontal, with 8-bit weights.
uint32_t bilinear(uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11,
                  uint32_t fu, uint32_t fv) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t left =
        (channel(t00, shift) * (256 - fv) + channel(t10, shift) * fv) >> 8;
    uint32_t right =
        (channel(t01, shift) * (256 - fv) + channel(t11, shift) * fv) >> 8;
    out |= ((left * (256 - fu) + right * fu) >> 8) << shift;
  }
  return out;
}

uint32_t sampleGeneral(const KernelContext &k, int64_t u, int64_t v) {
  int64_t x = u >> 16;
  int64_t y = v >> 16;
  if (!k.linear)
    return texelAt(k, x, y);
  auto fu = static_cast<uint32_t>((u >> 8) & 0xFF);
  auto fv = static_cast<uint32_t>((v >> 8) & 0xFF);
  return bilinear(texelAt(k, x, y), texelAt(k, x + 1, y), texelAt(k, x, y + 1),
                  texelAt(k, x + 1, y + 1), fu, fv);
}

uint32_t stageArgument(const KernelContext &k, DWORD arg, uint32_t diffuse,
                       uint32_t texel) {
  uint32_t value;
  switch (arg & D3DTA_SELECTMASK) {
  case D3DTA_TEXTURE:
    value = texel;
    break;
  case D3DTA_TFACTOR:
    value = k.textureFactor;
    break;
  case D3DTA_SPECULAR:
    value = 0;
    break; // the vertices carry no specular colour
  default:
    value = diffuse;
    break; // DIFFUSE, and CURRENT at stage 0
  }
  if (arg & D3DTA_ALPHAREPLICATE)
    value = (value >> 24) * 0x01010101u;
  if (arg & D3DTA_COMPLEMENT)
    value = ~value;
  return value;
}

uint32_t stageChannel(DWORD op, uint32_t arg1, uint32_t arg2, uint32_t current,
                      int shift) {
  uint32_t a = channel(arg1, shift);
  uint32_t b = channel(arg2, shift);
  switch (op) {
  case D3DTOP_SELECTARG1:
    return a;
  case D3DTOP_SELECTARG2:
    return b;
  case D3DTOP_MODULATE:
    return mul8(a, b);
  case D3DTOP_MODULATE2X:
    return std::min(255u, 2 * mul8(a, b));
  case D3DTOP_MODULATE4X:
    return std::min(255u, 4 * mul8(a, b));
  case D3DTOP_ADD:
    return std::min(255u, a + b);
  default:
    return channel(
        current,
        shift); // an operation this device does not do passes the colour on
  }
}

uint32_t combineGeneral(const KernelContext &k, uint32_t diffuse,
                        uint32_t texel) {
  if (k.colorOp == D3DTOP_DISABLE)
    return diffuse;
  uint32_t c1 = stageArgument(k, k.colorArg1, diffuse, texel);
  uint32_t c2 = stageArgument(k, k.colorArg2, diffuse, texel);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= stageChannel(k.colorOp, c1, c2, diffuse, shift) << shift;
  uint32_t alpha = channel(diffuse, 24);
  if (k.alphaOp != D3DTOP_DISABLE) {
    uint32_t a1 = stageArgument(k, k.alphaArg1, diffuse, texel);
    uint32_t a2 = stageArgument(k, k.alphaArg2, diffuse, texel);
    alpha = stageChannel(k.alphaOp, a1, a2, diffuse, 24);
  }
  return out | alpha << 24;
}

uint32_t blendFactor(DWORD factor, bool isSource, uint32_t src, uint32_t dst,
                     int shift) {
  uint32_t sa = channel(src, 24);
  uint32_t da = channel(dst, 24);
  switch (factor) {
  case D3DBLEND_ZERO:
    return 0;
  case D3DBLEND_ONE:
    return 255;
  case D3DBLEND_SRCCOLOR:
    return channel(src, shift);
  case D3DBLEND_INVSRCCOLOR:
    return 255 - channel(src, shift);
  case D3DBLEND_SRCALPHA:
    return sa;
  case D3DBLEND_INVSRCALPHA:
    return 255 - sa;
  case D3DBLEND_DESTALPHA:
    return da;
  case D3DBLEND_INVDESTALPHA:
    return 255 - da;
  case D3DBLEND_DESTCOLOR:
    return channel(dst, shift);
  case D3DBLEND_INVDESTCOLOR:
    return 255 - channel(dst, shift);
  case D3DBLEND_SRCALPHASAT:
    return shift == 24 ? 255 : std::min(sa, 255 - da);
  default:
    return isSource ? 255 : 0; // an unknown factor acts as the state's default
  }
}

uint32_t blendGeneral(const KernelContext &k, uint32_t src, uint32_t dst) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t sum =
        channel(src, shift) * blendFactor(k.srcBlend, true, src, dst, shift) +
        channel(dst, shift) * blendFactor(k.destBlend, false, src, dst, shift);
    out |= std::min(255u, div255(sum)) << shift;
  }
  return out;
}

// Every state read at run time; the reference for the fast paths.
void generalSpan(const KernelContext &k, const SpanInput &s, uint32_t *color,
                 uint16_t *depth, int32_t count) {
  uint32_t c[4];
  for (int i = 0; i < 4; ++i)
    c[i] = static_cast<uint32_t>(s.color[i]);
  int64_t z = s.z;
  int64_t u = s.u;
  int64_t v = s.v;
  for (int32_t i = 0; i < count; ++i) {
    bool visible = true;
    if (k.depthTest) {
      uint32_t zi = depthValue(z);
      visible = depthPasses(k.depthFunc, zi, depth[i]);
      if (visible && k.depthWrite)
        depth[i] = static_cast<uint16_t>(zi);
    }
    if (visible) {
      uint32_t texel = k.sampleTexture ? sampleGeneral(k, u, v) : 0;
      uint32_t src = combineGeneral(k, packColor(c), texel);
      color[i] = k.blend ? blendGeneral(k, src, color[i]) : src;
    }
    for (int j = 0; j < 4; ++j)
      c[j] += static_cast<uint32_t>(s.colorStep[j]);
    z += s.zStep;
    u += s.uStep;
    v += s.vStep;
  }
}

// Walks a line's pixel centres along its major axis: plot(color, depth) for
// each pixel inside the target, step() after every centre.
template <class Plot, class Step>
[[gnu::always_inline]] inline void
walkLine(const RenderTarget &t, const LineSteps &l, Plot plot, Step step) {
  for (int64_t i = 0; i < l.count; ++i) {
    const double k = l.first + static_cast<double>(l.direction * i);
    const double minor = l.n0 + (k - l.m0) * l.slope + 0.5;
    if (minor >= 0 && minor < l.minorSize) {
      const auto major = static_cast<int32_t>(k);
      const auto pixel = static_cast<int32_t>(minor);
      const int32_t x = l.xMajor ? major : pixel;
      const int32_t y = l.xMajor ? pixel : major;
      plot(t.color + static_cast<int64_t>(y) * t.colorPitch + x,
           t.depth ? t.depth + static_cast<int64_t>(y) * t.depthPitch + x
                   : nullptr);
    }
    step();
  }
}

void generalLine(const KernelContext &k, const RenderTarget &t,
                 const LineSteps &l, SpanInput &s) {
  walkLine(
      t, l,
      [&](uint32_t *color, uint16_t *depth) {
        generalSpan(k, s, color, depth, 1);
      },
      [&] {
        for (int j = 0; j < 4; ++j)
          s.color[j] =
              static_cast<int32_t>(static_cast<uint32_t>(s.color[j]) +
                                   static_cast<uint32_t>(s.colorStep[j]));
        s.z += s.zStep;
        s.u += s.uStep;
        s.v += s.vStep;
      });
}

#if defined(__SSE2__)

// ---- SSE2 fast paths
// --------------------------------------------------------- Colours are worked
// in 16-bit lanes (b, g, r, a), two pixels to a register; runs of pixels go
// four at a time. Every step is the scalar arithmetic of the general pipeline,
// so the pixels are the same bit for bit.

[[gnu::always_inline]] inline __m128i unpackTexel(uint32_t texel) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(texel)),
                           _mm_setzero_si128());
}

[[gnu::always_inline]] inline __m128i div255x(__m128i t) {
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(255)), 8);
}

[[gnu::always_inline]] inline __m128i mul8x(__m128i a, __m128i b) {
  return div255x(_mm_mullo_epi16(a, b));
}

[[gnu::always_inline]] inline __m128i select(__m128i mask, __m128i ifSet,
                                             __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet),
                      _mm_andnot_si128(mask, ifClear));
}

// The wrapping texture the fast paths read, copied out of the context so that
// the pixel stores cannot make the compiler fetch it again.
struct WrapTexture {
  const uint32_t *texels;
  int32_t width, height, pitch;
  uint32_t maskU, maskV;
  bool pow2U, pow2V;
};

[[gnu::always_inline]] inline WrapTexture wrapTexture(const KernelContext &k) {
  return WrapTexture{k.texels, k.texWidth, k.texHeight, k.texPitch,
                     k.maskU,  k.maskV,    k.pow2U,     k.pow2V};
}

// i modulo size, in [0, size).
[[gnu::always_inline]] inline uint32_t wrapIndex(int64_t i, int32_t size,
                                                 uint32_t mask, bool pow2) {
  if (pow2)
    return static_cast<uint32_t>(i) & mask;
  int64_t m = i % size;
  return static_cast<uint32_t>(m < 0 ? m + size : m);
}

[[gnu::always_inline]] inline __m128i pointTexel(const WrapTexture &t,
                                                 int64_t u, int64_t v) {
  uint32_t x = wrapIndex(u >> 16, t.width, t.maskU, t.pow2U);
  uint32_t y = wrapIndex(v >> 16, t.height, t.maskV, t.pow2V);
  return unpackTexel(t.texels[y * static_cast<uint32_t>(t.pitch) + x]);
}

// Both rows of the filter: t00 t01 over t10 t11 in 16-bit lanes.
[[gnu::always_inline]] inline __m128i bilinearPair(__m128i top, __m128i bottom,
                                                   __m128i fu, __m128i fv) {
  const __m128i full = _mm_set1_epi16(256);
  __m128i column = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(top, _mm_sub_epi16(full, fv)),
                    _mm_mullo_epi16(bottom, fv)),
      8);
  __m128i h =
      _mm_mullo_epi16(column, _mm_unpacklo_epi64(_mm_sub_epi16(full, fu), fu));
  return _mm_srli_epi16(_mm_add_epi16(h, _mm_srli_si128(h, 8)), 8);
}

[[gnu::always_inline]] inline __m128i linearTexel(const WrapTexture &t,
                                                  int64_t u, int64_t v) {
  auto uu = static_cast<uint32_t>(u);
  auto vv = static_cast<uint32_t>(v);
  uint32_t x0 = wrapIndex(u >> 16, t.width, t.maskU, t.pow2U);
  uint32_t x1 = x0 + 1 == static_cast<uint32_t>(t.width) ? 0 : x0 + 1;
  uint32_t y0 = wrapIndex(v >> 16, t.height, t.maskV, t.pow2V);
  uint32_t y1 = y0 + 1 == static_cast<uint32_t>(t.height) ? 0 : y0 + 1;
  const uint32_t *row0 = t.texels + y0 * static_cast<uint32_t>(t.pitch);
  const uint32_t *row1 = t.texels + y1 * static_cast<uint32_t>(t.pitch);
  const __m128i zero = _mm_setzero_si128();
  __m128i top = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row0[x0])),
                         _mm_cvtsi32_si128(static_cast<int>(row0[x1]))),
      zero);
  __m128i bottom = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row1[x0])),
                         _mm_cvtsi32_si128(static_cast<int>(row1[x1]))),
      zero);
  return bilinearPair(top, bottom,
                      _mm_set1_epi16(static_cast<short>((uu >> 8) & 0xFF)),
                      _mm_set1_epi16(static_cast<short>((vv >> 8) & 0xFF)));
}

// The stage's result from the clamped diffuse colour and the texel, for one
// or two pixels.
template <CombineKind C>
[[gnu::always_inline]] inline __m128i combine(__m128i diffuse, __m128i texel) {
  const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  const __m128i c255 = _mm_set1_epi16(255);
  if constexpr (C == CombineKind::TextureColorModulateAlpha)
    return mul8x(texel, select(alphaLanes, diffuse, c255));
  else if constexpr (C == CombineKind::ModulateColorTextureAlpha)
    return mul8x(texel, select(alphaLanes, c255, diffuse));
  else
    return diffuse;
}

// SRCALPHA / INVSRCALPHA, for one or two pixels.
[[gnu::always_inline]] inline __m128i blendSrcAlpha(__m128i src, __m128i dst) {
  const __m128i c255 = _mm_set1_epi16(255);
  __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
  return div255x(_mm_add_epi16(_mm_mullo_epi16(src, a),
                               _mm_mullo_epi16(dst, _mm_sub_epi16(c255, a))));
}

// Diffuse channels of two pixels from their 16.16 values, clamped to 0..255.
[[gnu::always_inline]] inline __m128i diffusePair(__m128i c0, __m128i c1) {
  __m128i d = _mm_packs_epi32(_mm_srai_epi32(c0, 16), _mm_srai_epi32(c1, 16));
  return _mm_min_epi16(_mm_max_epi16(d, _mm_setzero_si128()),
                       _mm_set1_epi16(255));
}

// One pixel; lines draw with it.
template <TexKind T, CombineKind C, BlendKind B, DepthKind D>
[[gnu::always_inline]] inline void
shadePixel(const WrapTexture &tex, bool depthWrite, __m128i c, int64_t z,
           int64_t u, int64_t v, uint32_t *color, uint16_t *depth) {
  if constexpr (D == DepthKind::LessEqual) {
    uint32_t zi = depthValue(z);
    if (zi > *depth)
      return;
    if (depthWrite)
      *depth = static_cast<uint16_t>(zi);
  }
  __m128i src = diffusePair(c, c);
  if constexpr (T != TexKind::None)
    src = combine<C>(src, T == TexKind::Linear ? linearTexel(tex, u, v)
                                               : pointTexel(tex, u, v));
  if constexpr (B == BlendKind::SrcAlpha)
    src = blendSrcAlpha(src, unpackTexel(*color));
  *color = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(src, src)));
}

// ---- Four pixels at a time ----

// The first n (1..4) pixels or depths of a run; lanes past n are zero.
[[gnu::always_inline]] inline __m128i loadColors(const uint32_t *p, int n) {
  switch (n) {
  case 1:
    return _mm_cvtsi32_si128(static_cast<int>(p[0]));
  case 2:
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
  case 3:
    return _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
        _mm_cvtsi32_si128(static_cast<int>(p[2])));
  default:
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }
}

[[gnu::always_inline]] inline void storeColors(uint32_t *p, __m128i x, int n) {
  switch (n) {
  case 1:
    p[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(x));
    break;
  case 2:
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), x);
    break;
  case 3:
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), x);
    p[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 8)));
    break;
  default:
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), x);
    break;
  }
}

[[gnu::always_inline]] inline __m128i loadDepths(const uint16_t *p, int n) {
  switch (n) {
  case 1:
    return _mm_cvtsi32_si128(p[0]);
  case 2:
    return _mm_cvtsi32_si128(static_cast<int>(p[0] | uint32_t{p[1]} << 16));
  case 3:
    return _mm_insert_epi16(
        _mm_cvtsi32_si128(static_cast<int>(p[0] | uint32_t{p[1]} << 16)), p[2],
        2);
  default:
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
  }
}

[[gnu::always_inline]] inline void storeDepths(uint16_t *p, __m128i x, int n) {
  if (n == 4) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), x);
    return;
  }
  p[0] = static_cast<uint16_t>(_mm_extract_epi16(x, 0));
  if (n > 1)
    p[1] = static_cast<uint16_t>(_mm_extract_epi16(x, 1));
  if (n > 2)
    p[2] = static_cast<uint16_t>(_mm_extract_epi16(x, 2));
}


// A 48.16 texture coordinate of four successive pixels, kept modulo the
// texture's size (at most 8192 << 16, so 32-bit lanes hold it exactly); the
// texel index and the filter weight come out of the reduced value unchanged.
struct WrapLanes {
  __m128i value = _mm_setzero_si128(), step4 = value, limit = value,
          modulus = value;

  [[gnu::always_inline]] void start(int64_t start, const uint32_t *lanes,
                                    uint32_t laneStep4, int32_t size,
                                    bool pow2) {
    const int64_t m = int64_t{size} << 16;
    modulus = _mm_set1_epi32(static_cast<int>(m));
    limit = _mm_set1_epi32(static_cast<int>(m - 1));
    step4 = _mm_set1_epi32(static_cast<int>(laneStep4));
    value = _mm_add_epi32(
        _mm_set1_epi32(static_cast<int>(floorMod(start, m, pow2))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes)));
    wrap();
  }
  [[gnu::always_inline]] void next() {
    value = _mm_add_epi32(value, step4);
    wrap();
  }
  [[gnu::always_inline]] void wrap() {
    value = _mm_sub_epi32(
        value, _mm_and_si128(_mm_cmpgt_epi32(value, limit), modulus));
  }
};

// Offsets of pixels 0..7 from pixel 0 and the step of four, of a coordinate
// modulo size << 16.
void wrapSteps(int64_t step, int32_t size, bool pow2, uint32_t *lanes,
               uint32_t &step4) {
  const int64_t m = int64_t{size} << 16;
  auto add = [m](int64_t a, int64_t b) {
    return a + b >= m ? a + b - m : a + b;
  };
  const int64_t d = floorMod(step, m, pow2);
  lanes[0] = 0;
  for (int i = 1; i < 8; ++i)
    lanes[i] = static_cast<uint32_t>(add(lanes[i - 1], d));
  step4 = lanes[4];
}

// Gathers the texels of four pixels (texel indices x, y) for the point filter.
[[gnu::always_inline]] inline void pointTexels(const WrapTexture &t, __m128i u,
                                               __m128i v, __m128i &lo,
                                               __m128i &hi) {
  const __m128i pitch = _mm_set1_epi32(t.pitch);
  alignas(16) int32_t offset[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(offset),
                  _mm_add_epi32(_mm_madd_epi16(_mm_srli_epi32(v, 16), pitch),
                                _mm_srli_epi32(u, 16)));
  __m128i texels = _mm_setr_epi32(static_cast<int>(t.texels[offset[0]]),
                                  static_cast<int>(t.texels[offset[1]]),
                                  static_cast<int>(t.texels[offset[2]]),
                                  static_cast<int>(t.texels[offset[3]]));
  lo = _mm_unpacklo_epi8(texels, _mm_setzero_si128());
  hi = _mm_unpackhi_epi8(texels, _mm_setzero_si128());
}

// Bilinear texels of two pixels from their texel pairs (t00 t01 and t10 t11)
// and weights (each pixel's weight in its four lanes).
[[gnu::always_inline]] inline __m128i bilinearTwo(__m128i top0, __m128i top1,
                                                  __m128i bottom0,
                                                  __m128i bottom1, __m128i fu,
                                                  __m128i fv) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(256);
  const __m128i top =
      _mm_unpacklo_epi32(top0, top1); // p0.t00 p1.t00 p0.t01 p1.t01
  const __m128i bottom = _mm_unpacklo_epi32(bottom0, bottom1);
  const __m128i ifv = _mm_sub_epi16(full, fv);
  __m128i left = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), ifv),
                    _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), fv)),
      8);
  __m128i right = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(top, zero), ifv),
                    _mm_mullo_epi16(_mm_unpackhi_epi8(bottom, zero), fv)),
      8);
  return _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(full, fu)),
                    _mm_mullo_epi16(right, fu)),
      8);
}

// Each of four 32-bit weights spread over the four lanes of its pixel.
[[gnu::always_inline]] inline void spreadWeights(__m128i w, __m128i &lo,
                                                 __m128i &hi) {
  __m128i words = _mm_packs_epi32(w, w);
  words = _mm_unpacklo_epi16(words, words);
  lo = _mm_unpacklo_epi32(words, words);
  hi = _mm_unpackhi_epi32(words, words);
}

[[gnu::always_inline]] inline void linearTexels(const WrapTexture &t, __m128i u,
                                                __m128i v, __m128i &lo,
                                                __m128i &hi) {
  const __m128i pitch = _mm_set1_epi32(t.pitch);
  const __m128i lastColumn = _mm_set1_epi32(t.width - 1);
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i x0 = _mm_srli_epi32(u, 16);
  const __m128i y0 = _mm_srli_epi32(v, 16);
  __m128i y1 = _mm_add_epi32(y0, _mm_set1_epi32(1));
  y1 = _mm_andnot_si128(_mm_cmpeq_epi32(y1, _mm_set1_epi32(t.height)), y1);
  alignas(16) int32_t top[4], bottom[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(top),
                  _mm_add_epi32(_mm_madd_epi16(y0, pitch), x0));
  _mm_store_si128(reinterpret_cast<__m128i *>(bottom),
                  _mm_add_epi32(_mm_madd_epi16(y1, pitch), x0));
  const int wraps =
      _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x0, lastColumn)));
  __m128i fuLo, fuHi, fvLo, fvHi;
  spreadWeights(_mm_and_si128(_mm_srli_epi32(u, 8), byteMask), fuLo, fuHi);
  spreadWeights(_mm_and_si128(_mm_srli_epi32(v, 8), byteMask), fvLo, fvHi);
  const uint32_t *texels = t.texels;
  if (wraps == 0) { // t01 follows t00 in memory
    auto pair = [texels](int32_t offset) {
      return _mm_loadl_epi64(
          reinterpret_cast<const __m128i *>(texels + offset));
    };
    lo = bilinearTwo(pair(top[0]), pair(top[1]), pair(bottom[0]),
                     pair(bottom[1]), fuLo, fvLo);
    hi = bilinearTwo(pair(top[2]), pair(top[3]), pair(bottom[2]),
                     pair(bottom[3]), fuHi, fvHi);
    return;
  }
  const int32_t back = t.width - 1;
  auto pair = [texels, wraps, back](int32_t offset, int p) {
    const int32_t step = (wraps >> p & 1) ? -back : 1;
    return _mm_unpacklo_epi32(
        _mm_cvtsi32_si128(static_cast<int>(texels[offset])),
        _mm_cvtsi32_si128(static_cast<int>(texels[offset + step])));
  };
  lo = bilinearTwo(pair(top[0], 0), pair(top[1], 1), pair(bottom[0], 0),
                   pair(bottom[1], 1), fuLo, fvLo);
  hi = bilinearTwo(pair(top[2], 2), pair(top[3], 3), pair(bottom[2], 2),
                   pair(bottom[3], 3), fuHi, fvHi);
}

// The per-run values of four successive pixels.
struct Quad {
  __m128i c[4]; // 16.16 colour of each pixel
  __m128i z;    // depth of each pixel, 0..65535
  __m128i u, v; // texture coordinates, reduced (see WrapLanes)
};

// Shades the first n (1..4) pixels of a quad. Whole reads and writes back
// pixels n..3 unchanged (they must lie inside the target row); otherwise only
// the first n are touched.
template <TexKind T, CombineKind C, BlendKind B, DepthKind D, bool Whole>
[[gnu::always_inline]] inline void
shadeQuad(const WrapTexture &tex, bool depthWrite, const Quad &q,
          uint32_t *color, uint16_t *depth, int n) {
  const int loaded = Whole ? 4 : n;
  // Per 16-bit lane (the low four): the pixel keeps its colour and depth.
  __m128i keep16 = _mm_setzero_si128();
  if constexpr (Whole)
    keep16 = _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                             _mm_set1_epi16(static_cast<short>(n - 1)));
  if constexpr (D == DepthKind::LessEqual) {
    const __m128i bias = _mm_set1_epi16(-32768);
    const __m128i z = _mm_packs_epi32(_mm_sub_epi32(q.z, _mm_set1_epi32(32768)),
                                      _mm_setzero_si128());
    const __m128i stored = _mm_xor_si128(loadDepths(depth, loaded), bias);
    keep16 = _mm_or_si128(keep16, _mm_cmpgt_epi16(z, stored));
    const int lanes = Whole ? 0xFF : (1 << (2 * n)) - 1;
    if ((_mm_movemask_epi8(keep16) & lanes) == lanes)
      return;
    if (depthWrite)
      storeDepths(depth, _mm_xor_si128(select(keep16, stored, z), bias),
                  loaded);
  }
  __m128i lo = diffusePair(q.c[0], q.c[1]);
  __m128i hi = diffusePair(q.c[2], q.c[3]);
  if constexpr (T != TexKind::None) {
    __m128i texLo, texHi;
    if constexpr (T == TexKind::Linear)
      linearTexels(tex, q.u, q.v, texLo, texHi);
    else
      pointTexels(tex, q.u, q.v, texLo, texHi);
    lo = combine<C>(lo, texLo);
    hi = combine<C>(hi, texHi);
  }
  constexpr bool keeps = Whole || D == DepthKind::LessEqual;
  __m128i dst = _mm_setzero_si128();
  if constexpr (B == BlendKind::SrcAlpha || keeps)
    dst = loadColors(color, loaded);
  if constexpr (B == BlendKind::SrcAlpha) {
    const __m128i zero = _mm_setzero_si128();
    lo = blendSrcAlpha(lo, _mm_unpacklo_epi8(dst, zero));
    hi = blendSrcAlpha(hi, _mm_unpackhi_epi8(dst, zero));
  }
  __m128i out = _mm_packus_epi16(lo, hi);
  if constexpr (keeps)
    out = select(_mm_unpacklo_epi16(keep16, keep16), dst, out);
  storeColors(color, out, loaded);
}

template <TexKind T, CombineKind C, BlendKind B, DepthKind D>
void fastSpan(const KernelContext &context, const SpanInput &s, uint32_t *color,
              uint16_t *depth, int32_t count) {
  const WrapTexture tex = wrapTexture(context);
  const bool depthWrite = context.depthWrite;
  if (count < kQuadRunMinimum &&
      (T == TexKind::None || (tex.pow2U && tex.pow2V))) {
    // Short runs of small triangles: setting up the quads costs more than
    // they save.
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.color));
    const __m128i dc =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.colorStep));
    int64_t z = s.z, u = s.u, v = s.v;
    for (int32_t i = 0; i < count; ++i, c = _mm_add_epi32(c, dc), z += s.zStep,
                 u += s.uStep, v += s.vStep)
      shadePixel<T, C, B, D>(tex, depthWrite, c, z, u, v, color + i,
                             D == DepthKind::LessEqual ? depth + i : nullptr);
    return;
  }
  Quad q{};
  const __m128i dc =
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.colorStep));
  const __m128i dc2 = _mm_add_epi32(dc, dc);
  const __m128i dc4 = _mm_add_epi32(dc2, dc2);
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.color));
  // Depth in 32-bit lanes when every depth of the run lies in 0 .. 2^32 - 1
  // (then z >> 16 needs no clamp); otherwise pixel by pixel.
  const int64_t zLast = s.z + (count - 1) * s.zStep;
  const bool narrowZ =
      s.z >= 0 && s.z <= kNarrowMax && zLast >= 0 && zLast <= kNarrowMax;
  __m128i zLanes = _mm_add_epi32(
      _mm_set1_epi32(static_cast<int>(s.z)),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(context.zLanes)));
  const __m128i dz4 = _mm_set1_epi32(static_cast<int>(context.zStep4));
  int64_t z = s.z;
  WrapLanes u, v;
  if constexpr (T != TexKind::None) {
    u.start(s.u, context.uLanes, context.uStep4, tex.width, tex.pow2U);
    v.start(s.v, context.vLanes, context.vStep4, tex.height, tex.pow2V);
  }
  for (int32_t i = 0; i < count; i += 4) {
    q.c[0] = c;
    q.c[1] = _mm_add_epi32(c, dc);
    q.c[2] = _mm_add_epi32(c, dc2);
    q.c[3] = _mm_add_epi32(q.c[1], dc2);
    if constexpr (D == DepthKind::LessEqual) {
      if (narrowZ)
        q.z = _mm_srli_epi32(zLanes, 16);
      else
        q.z = _mm_setr_epi32(static_cast<int>(depthValue(z)),
                             static_cast<int>(depthValue(z + s.zStep)),
                             static_cast<int>(depthValue(z + 2 * s.zStep)),
                             static_cast<int>(depthValue(z + 3 * s.zStep)));
    }
    if constexpr (T != TexKind::None) {
      q.u = u.value;
      q.v = v.value;
    }
    const int32_t n = count - i;
    uint16_t *depthAt = D == DepthKind::LessEqual ? depth + i : nullptr;
    if (n >= 4 || s.room - i >= 4)
      shadeQuad<T, C, B, D, true>(tex, depthWrite, q, color + i, depthAt,
                                  std::min(n, 4));
    else
      shadeQuad<T, C, B, D, false>(tex, depthWrite, q, color + i, depthAt, n);
    c = _mm_add_epi32(c, dc4);
    zLanes = _mm_add_epi32(zLanes, dz4);
    z += 4 * s.zStep;
    if constexpr (T != TexKind::None) {
      u.next();
      v.next();
    }
  }
}

// A line's pixels through shadePixel.
template <TexKind T, CombineKind C, BlendKind B, DepthKind D>
void fastLine(const KernelContext &context, const RenderTarget &target,
              const LineSteps &line, SpanInput &s) {
  const WrapTexture tex = wrapTexture(context);
  const bool depthWrite = context.depthWrite;
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.color));
  const __m128i dc =
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.colorStep));
  int64_t z = s.z, u = s.u, v = s.v;
  walkLine(
      target, line,
      [&](uint32_t *color, uint16_t *depth) {
        shadePixel<T, C, B, D>(tex, depthWrite, c, z, u, v, color, depth);
      },
      [&] {
        c = _mm_add_epi32(c, dc);
        z += s.zStep;
        u += s.uStep;
        v += s.vStep;
      });
}

#if defined(SARVENS_D3D8_AVX2)

// ---- AVX2 fast paths --------------------------------------------------------
// The channels of four pixels fill the sixteen 16-bit lanes of one register
// (pixels 0 and 1 in the low half, 2 and 3 in the high one) and texel pairs
// are gathered. Chosen at run time on CPUs that have AVX2; the arithmetic is
// that of the SSE2 paths step by step, so the pixels are the same bit for
// bit. Depth and the final select stay in 128-bit registers.

#define SARVENS_AVX2_INLINE                                                    \
  __attribute__((always_inline, target("avx2"))) inline

SARVENS_AVX2_INLINE __m256i div255y(__m256i t) {
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(255)), 8);
}

SARVENS_AVX2_INLINE __m256i mul8y(__m256i a, __m256i b) {
  return div255y(_mm256_mullo_epi16(a, b));
}

// Diffuse channels of pixels 0..3 from their 16.16 values (pixels 0 | 2 and
// 1 | 3), clamped to 0..255.
SARVENS_AVX2_INLINE __m256i diffuseQuad(__m256i c02, __m256i c13) {
  const __m256i d = _mm256_packs_epi32(_mm256_srai_epi32(c02, 16),
                                       _mm256_srai_epi32(c13, 16));
  return _mm256_min_epi16(_mm256_max_epi16(d, _mm256_setzero_si256()),
                          _mm256_set1_epi16(255));
}

// The pixels whose weights `pixels` picks (one in each half) from their
// gathered texel pairs: vertical, then horizontal, as bilinearTwo; the result
// is in the low 64 bits of each half.
SARVENS_AVX2_INLINE __m256i bilinearHalves(__m256i top, __m256i bottom,
                                           __m256i weights, __m256i pixels) {
  const __m256i full = _mm256_set1_epi16(256);
  // Each pixel's (fu, fv) word pair in its half, then spread over its lanes.
  const __m256i w = _mm256_permutevar8x32_epi32(weights, pixels);
  const __m256i fv = _mm256_shuffle_epi8(w, _mm256_set1_epi32(0x03020302));
  const __m256i fu = _mm256_shuffle_epi8(w, _mm256_set1_epi32(0x01000100));
  const __m256i fuPair =
      _mm256_blend_epi32(_mm256_sub_epi16(full, fu), fu, 0xCC);
  __m256i column = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(top, _mm256_sub_epi16(full, fv)),
                       _mm256_mullo_epi16(bottom, fv)),
      8);
  column = _mm256_mullo_epi16(column, fuPair);
  return _mm256_srli_epi16(
      _mm256_add_epi16(column, _mm256_srli_si256(column, 8)), 8);
}

// The texture's sizes in every lane, set up once a run.
struct WideTexture {
  const uint32_t *texels;
  __m128i pitch, height, lastColumn, width;

  explicit WideTexture(const WrapTexture &t)
      : texels(t.texels), pitch(_mm_set1_epi32(t.pitch)),
        height(_mm_set1_epi32(t.height)),
        lastColumn(_mm_set1_epi32(t.width - 1)),
        width(_mm_set1_epi32(t.width)) {}
};

SARVENS_AVX2_INLINE __m256i linearTexelsY(const WideTexture &t, __m128i u,
                                          __m128i v) {
  const __m128i one = _mm_set1_epi32(1);
  const __m128i x0 = _mm_srli_epi32(u, 16);
  const __m128i y0 = _mm_srli_epi32(v, 16);
  __m128i y1 = _mm_add_epi32(y0, one);
  y1 = _mm_andnot_si128(_mm_cmpeq_epi32(y1, t.height), y1);
  const __m128i top = _mm_add_epi32(_mm_madd_epi16(y0, t.pitch), x0);
  const __m128i bottom = _mm_add_epi32(_mm_madd_epi16(y1, t.pitch), x0);
  const __m128i wraps = _mm_cmpeq_epi32(x0, t.lastColumn);
  __m256i topPairs, bottomPairs;
  if (_mm_testz_si128(wraps, wraps)) { // t01 follows t00 in memory
    const auto *pairs = reinterpret_cast<const long long *>(t.texels);
    topPairs = _mm256_i32gather_epi64(pairs, top, 4);
    bottomPairs = _mm256_i32gather_epi64(pairs, bottom, 4);
  } else { // t01 of the last column is the first of its row
    const auto *texels = reinterpret_cast<const int *>(t.texels);
    const __m128i step = _mm_sub_epi32(one, _mm_and_si128(wraps, t.width));
    const __m128i topRight = _mm_add_epi32(top, step);
    const __m128i bottomRight = _mm_add_epi32(bottom, step);
    topPairs = _mm256_i32gather_epi32(
        texels,
        _mm256_set_m128i(_mm_unpackhi_epi32(top, topRight),
                         _mm_unpacklo_epi32(top, topRight)),
        4);
    bottomPairs = _mm256_i32gather_epi32(
        texels,
        _mm256_set_m128i(_mm_unpackhi_epi32(bottom, bottomRight),
                         _mm_unpacklo_epi32(bottom, bottomRight)),
        4);
  }
  // fu in the low word and fv in the high word of each pixel's lane.
  const __m128i weights = _mm_or_si128(
      _mm_and_si128(_mm_srli_epi32(u, 8), _mm_set1_epi32(0xFF)),
      _mm_and_si128(_mm_slli_epi32(v, 8), _mm_set1_epi32(0xFF0000)));
  const __m256i w = _mm256_broadcastsi128_si256(weights);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i even =
      bilinearHalves(_mm256_unpacklo_epi8(topPairs, zero),
                     _mm256_unpacklo_epi8(bottomPairs, zero), w,
                     _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
  const __m256i odd = bilinearHalves(_mm256_unpackhi_epi8(topPairs, zero),
                                     _mm256_unpackhi_epi8(bottomPairs, zero), w,
                                     _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
  return _mm256_unpacklo_epi64(even, odd);
}

SARVENS_AVX2_INLINE __m256i pointTexelsY(const WideTexture &t, __m128i u,
                                         __m128i v) {
  const __m128i offset = _mm_add_epi32(
      _mm_madd_epi16(_mm_srli_epi32(v, 16), t.pitch), _mm_srli_epi32(u, 16));
  return _mm256_cvtepu8_epi16(
      _mm_i32gather_epi32(reinterpret_cast<const int *>(t.texels), offset, 4));
}

template <CombineKind C>
SARVENS_AVX2_INLINE __m256i combineY(__m256i diffuse, __m256i texel) {
  const __m256i c255 = _mm256_set1_epi16(255);
  constexpr int kAlphaLanes = 0x88;
  if constexpr (C == CombineKind::TextureColorModulateAlpha)
    return mul8y(texel, _mm256_blend_epi16(c255, diffuse, kAlphaLanes));
  else if constexpr (C == CombineKind::ModulateColorTextureAlpha)
    return mul8y(texel, _mm256_blend_epi16(diffuse, c255, kAlphaLanes));
  else
    return diffuse;
}

SARVENS_AVX2_INLINE __m256i blendSrcAlphaY(__m256i src, __m256i dst) {
  const __m256i c255 = _mm256_set1_epi16(255);
  const __m256i a =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(src, 0xFF), 0xFF);
  return div255y(
      _mm256_add_epi16(_mm256_mullo_epi16(src, a),
                       _mm256_mullo_epi16(dst, _mm256_sub_epi16(c255, a))));
}

// shadeQuad with the colour work in 256-bit registers; c02 and c13 hold the
// 16.16 colours of pixels 0 | 2 and 1 | 3.
template <TexKind T, CombineKind C, BlendKind B, DepthKind D, bool Whole>
SARVENS_AVX2_INLINE void shadeQuadY(const WideTexture &tex, bool depthWrite,
                                    __m256i c02, __m256i c13, __m128i zq,
                                    __m128i u, __m128i v, uint32_t *color,
                                    uint16_t *depth, int n) {
  const int loaded = Whole ? 4 : n;
  __m128i keep16 = _mm_setzero_si128();
  if constexpr (Whole)
    keep16 = _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                             _mm_set1_epi16(static_cast<short>(n - 1)));
  if constexpr (D == DepthKind::LessEqual) {
    const __m128i bias = _mm_set1_epi16(-32768);
    const __m128i z = _mm_packs_epi32(_mm_sub_epi32(zq, _mm_set1_epi32(32768)),
                                      _mm_setzero_si128());
    const __m128i stored = _mm_xor_si128(loadDepths(depth, loaded), bias);
    keep16 = _mm_or_si128(keep16, _mm_cmpgt_epi16(z, stored));
    const int lanes = Whole ? 0xFF : (1 << (2 * n)) - 1;
    if ((_mm_movemask_epi8(keep16) & lanes) == lanes)
      return;
    if (depthWrite)
      storeDepths(depth,
                  _mm_xor_si128(_mm_blendv_epi8(z, stored, keep16), bias),
                  loaded);
  }
  __m256i src = diffuseQuad(c02, c13);
  if constexpr (T == TexKind::Linear)
    src = combineY<C>(src, linearTexelsY(tex, u, v));
  else if constexpr (T == TexKind::Point)
    src = combineY<C>(src, pointTexelsY(tex, u, v));
  constexpr bool keeps = Whole || D == DepthKind::LessEqual;
  __m128i dst = _mm_setzero_si128();
  if constexpr (B == BlendKind::SrcAlpha || keeps)
    dst = Whole ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(color))
                : loadColors(color, loaded);
  if constexpr (B == BlendKind::SrcAlpha)
    src = blendSrcAlphaY(src, _mm256_cvtepu8_epi16(dst));
  const __m256i packed = _mm256_packus_epi16(src, src);
  __m128i out = _mm_unpacklo_epi64(_mm256_castsi256_si128(packed),
                                   _mm256_extracti128_si256(packed, 1));
  if constexpr (keeps)
    out = _mm_blendv_epi8(out, dst, _mm_unpacklo_epi16(keep16, keep16));
  if (Whole)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(color), out);
  else
    storeColors(color, out, loaded);
}

// fastSpan's runs of quads with shadeQuadY.
template <TexKind T, CombineKind C, BlendKind B, DepthKind D>
__attribute__((target("avx2"))) void
wideSpan(const KernelContext &context, const SpanInput &s, uint32_t *color,
         uint16_t *depth, int32_t count) {
  const WrapTexture tex = wrapTexture(context);
  const bool depthWrite = context.depthWrite;
  const __m128i dc =
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.colorStep));
  const __m128i c0 =
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.color));
  const __m128i c1 = _mm_add_epi32(c0, dc);
  const __m128i dc2 = _mm_add_epi32(dc, dc);
  __m256i c02 = _mm256_set_m128i(_mm_add_epi32(c0, dc2), c0);
  __m256i c13 = _mm256_set_m128i(_mm_add_epi32(c1, dc2), c1);
  const __m256i dc4 = _mm256_broadcastsi128_si256(_mm_add_epi32(dc2, dc2));
  const int64_t zLast = s.z + (count - 1) * s.zStep;
  const bool narrowZ =
      s.z >= 0 && s.z <= kNarrowMax && zLast >= 0 && zLast <= kNarrowMax;
  __m128i zLanes = _mm_add_epi32(
      _mm_set1_epi32(static_cast<int>(s.z)),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(context.zLanes)));
  const __m128i dz4 = _mm_set1_epi32(static_cast<int>(context.zStep4));
  int64_t z = s.z;
  WrapLanes u, v;
  if constexpr (T != TexKind::None) {
    u.start(s.u, context.uLanes, context.uStep4, tex.width, tex.pow2U);
    v.start(s.v, context.vLanes, context.vStep4, tex.height, tex.pow2V);
  }
  const WideTexture wide(tex);
  for (int32_t i = 0; i < count; i += 4) {
    __m128i zq = _mm_setzero_si128();
    if constexpr (D == DepthKind::LessEqual) {
      if (narrowZ)
        zq = _mm_srli_epi32(zLanes, 16);
      else
        zq = _mm_setr_epi32(static_cast<int>(depthValue(z)),
                            static_cast<int>(depthValue(z + s.zStep)),
                            static_cast<int>(depthValue(z + 2 * s.zStep)),
                            static_cast<int>(depthValue(z + 3 * s.zStep)));
    }
    const int32_t n = count - i;
    uint16_t *depthAt = D == DepthKind::LessEqual ? depth + i : nullptr;
    if (n >= 4 || s.room - i >= 4)
      shadeQuadY<T, C, B, D, true>(wide, depthWrite, c02, c13, zq, u.value,
                                   v.value, color + i, depthAt, std::min(n, 4));
    else
      shadeQuadY<T, C, B, D, false>(wide, depthWrite, c02, c13, zq, u.value,
                                    v.value, color + i, depthAt, n);
    c02 = _mm256_add_epi32(c02, dc4);
    c13 = _mm256_add_epi32(c13, dc4);
    zLanes = _mm_add_epi32(zLanes, dz4);
    z += 4 * s.zStep;
    if constexpr (T != TexKind::None) {
      u.next();
      v.next();
    }
  }
}

// Short runs (from small triangles) still go pixel by pixel through
// fastSpan: measured, entering the wide kernel costs them what it saves.
template <TexKind T, CombineKind C, BlendKind B, DepthKind D>
void hybridSpan(const KernelContext &context, const SpanInput &s,
                uint32_t *color, uint16_t *depth, int32_t count) {
  if (count < kQuadRunMinimum &&
      (T == TexKind::None || (context.pow2U && context.pow2V)))
    fastSpan<T, C, B, D>(context, s, color, depth, count);
  else
    wideSpan<T, C, B, D>(context, s, color, depth, count);
}

#undef SARVENS_AVX2_INLINE
#define SARVENS_WIDE_SPAN(...) &hybridSpan<__VA_ARGS__>
#else
#define SARVENS_WIDE_SPAN(...) nullptr
#endif // SARVENS_D3D8_AVX2

struct FastKernels {
  SpanKernel span;
  LineKernel line;
  SpanKernel wideSpan; // nullptr where the build has no AVX2 paths
};

template <TexKind T, CombineKind C, BlendKind B>
FastKernels pickDepth(DepthKind d) {
  if (d == DepthKind::Off)
    return {&fastSpan<T, C, B, DepthKind::Off>,
            &fastLine<T, C, B, DepthKind::Off>,
            SARVENS_WIDE_SPAN(T, C, B, DepthKind::Off)};
  return {&fastSpan<T, C, B, DepthKind::LessEqual>,
          &fastLine<T, C, B, DepthKind::LessEqual>,
          SARVENS_WIDE_SPAN(T, C, B, DepthKind::LessEqual)};
}

template <TexKind T, CombineKind C>
FastKernels pickBlend(BlendKind b, DepthKind d) {
  return b == BlendKind::Off ? pickDepth<T, C, BlendKind::Off>(d)
                             : pickDepth<T, C, BlendKind::SrcAlpha>(d);
}

template <TexKind T>
FastKernels pickCombine(CombineKind c, BlendKind b, DepthKind d) {
  return c == CombineKind::TextureColorModulateAlpha
             ? pickBlend<T, CombineKind::TextureColorModulateAlpha>(b, d)
             : pickBlend<T, CombineKind::ModulateColorTextureAlpha>(b, d);
}

FastKernels fastKernels(TexKind t, CombineKind c, BlendKind b, DepthKind d) {
  switch (t) {
  case TexKind::None:
    return pickBlend<TexKind::None, CombineKind::Diffuse>(b, d);
  case TexKind::Point:
    return pickCombine<TexKind::Point>(c, b, d);
  default:
    return pickCombine<TexKind::Linear>(c, b, d);
  }
}

#endif // __SSE2__

// The per-primitive steps of KernelContext (see there) for the fast paths.
void prepareQuadSteps(KernelContext &k, int64_t zStep, int64_t uStep,
                      int64_t vStep) {
#if defined(__SSE2__)
  const auto dz = static_cast<uint32_t>(zStep);
  for (uint32_t i = 0; i < 8; ++i)
    k.zLanes[i] = i * dz;
  k.zStep4 = 4 * dz;
  if (k.sampleTexture && k.texWidth <= kFastTextureSide &&
      k.texHeight <= kFastTextureSide) {
    wrapSteps(uStep, k.texWidth, k.pow2U, k.uLanes, k.uStep4);
    wrapSteps(vStep, k.texHeight, k.pow2V, k.vLanes, k.vStep4);
  }
#else
  (void)k, (void)zStep, (void)uStep, (void)vStep;
#endif
}

bool isDiffuseArg(DWORD arg) {
  return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT;
}

bool isTextureTimesDiffuse(DWORD arg1, DWORD arg2) {
  return (arg1 == D3DTA_TEXTURE && isDiffuseArg(arg2)) ||
         (arg2 == D3DTA_TEXTURE && isDiffuseArg(arg1));
}

bool opReadsTexture(DWORD op, DWORD arg1, DWORD arg2) {
  bool uses1 = op != D3DTOP_SELECTARG2;
  bool uses2 = op != D3DTOP_SELECTARG1;
  return (uses1 && (arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
         (uses2 && (arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
}

// The attributes of a vertex in SpanInput units (u and v before the half-texel
// shift of the linear filter).
void vertexAttributes(const RasterVertex &v, const KernelContext &k,
                      double *out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i channels = _mm_unpacklo_epi16(
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v.diffuse)), zero),
      zero);
  const __m128d one = _mm_set1_pd(kFixedOne);
  _mm_storeu_pd(out, _mm_mul_pd(_mm_cvtepi32_pd(channels), one));
  _mm_storeu_pd(out + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(channels, 8)), one));
#else
  for (int c = 0; c < 4; ++c)
    out[c] = static_cast<double>((v.diffuse >> (8 * c)) & 0xFFu) * kFixedOne;
#endif
  out[kZ] = static_cast<double>(v.z) * kDepthScale + kHalfFixed;
  out[kU] = static_cast<double>(v.u) * k.texWidth * kFixedOne;
  out[kV] = static_cast<double>(v.v) * k.texHeight * kFixedOne;
}

// The planes through three vertices' attributes (f0 at the origin), slot by
// slot with the same operations whichever way they are computed.
void planesThrough(const double *f0, const double *f1, const double *f2,
                   double e1x, double e1y, double e2x, double e2y,
                   double inverseArea, TrianglePlanes &g) {
#if defined(__SSE2__)
  const __m128d ax = _mm_set1_pd(e1x), ay = _mm_set1_pd(e1y);
  const __m128d bx = _mm_set1_pd(e2x), by = _mm_set1_pd(e2y);
  const __m128d inverse = _mm_set1_pd(inverseArea);
  for (int i = 0; i < kAttributeSlots; i += 2) {
    const __m128d a = _mm_loadu_pd(f0 + i);
    const __m128d d1 = _mm_sub_pd(_mm_loadu_pd(f1 + i), a);
    const __m128d d2 = _mm_sub_pd(_mm_loadu_pd(f2 + i), a);
    _mm_store_pd(g.value + i, a);
    _mm_store_pd(g.dx + i, _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d1, by), _mm_mul_pd(d2, ay)), inverse));
    _mm_store_pd(g.dy + i, _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d2, ax), _mm_mul_pd(d1, bx)), inverse));
  }
#else
  for (int i = 0; i < kAttributeSlots; ++i) {
    double d1 = f1[i] - f0[i];
    double d2 = f2[i] - f0[i];
    g.value[i] = f0[i];
    g.dx[i] = (d1 * e2y - d2 * e1y) * inverseArea;
    g.dy[i] = (d2 * e1x - d1 * e2x) * inverseArea;
  }
#endif
}

// The first pixel column at or right of an edge at successive pixel rows:
// ceil(x / subpixel) of the edge's exact x at the row's centre, stepped with
// an exact remainder.
struct EdgeWalker {
  int64_t q = 0, r = 0, stepQ = 0, stepR = 0, den = 1;

  void start(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t row) {
    int64_t dy = yb - ya;
    int64_t dx = xb - xa;
    den = dy * kSubpixel;
    int64_t num = xa * dy + (row * kSubpixel - ya) * dx;
    q = floorDiv(num, den);
    r = num - q * den;
    int64_t step = dx * kSubpixel;
    stepQ = floorDiv(step, den);
    stepR = step - stepQ * den;
  }
  int64_t column() const { return q + (r > 0 ? 1 : 0); }
  void next() {
    q += stepQ;
    r += stepR;
    if (r >= den) {
      r -= den;
      ++q;
    }
  }
};

} // namespace

int64_t floorModAny(int64_t value, int64_t modulus) {
  int64_t r = value - static_cast<int64_t>(static_cast<double>(value) /
                                           static_cast<double>(modulus)) *
                          modulus;
  while (r < 0)
    r += modulus;
  while (r >= modulus)
    r -= modulus;
  return r;
}

bool Rasterizer::kernelsAvailable(KernelSet set) {
  switch (set) {
  case KernelSet::Sse2:
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
  case KernelSet::Avx2:
#if defined(SARVENS_D3D8_AVX2)
  {
    static const bool available = [] {
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
  }
#else
    return false;
#endif
  default:
    return kernelsAvailable(KernelSet::Avx2) && wideRowKernelsAvailable();
  }
}

void Rasterizer::begin(const RenderTarget &target, const PipelineState &state) {
  mTarget = target;
  mCullMode = state.cullMode;
  mMagFilter = state.magFilter;
  mMinFilter = state.minFilter;
  KernelContext &k = mContext;
  k = KernelContext{};

  const TextureImage &tex = state.texture;
  bool hasTexture = tex.texels != nullptr && tex.width > 0 && tex.height > 0;
  bool readsTexture =
      state.colorOp != D3DTOP_DISABLE &&
      (opReadsTexture(state.colorOp, state.colorArg1, state.colorArg2) ||
       (state.alphaOp != D3DTOP_DISABLE &&
        opReadsTexture(state.alphaOp, state.alphaArg1, state.alphaArg2)));
  // A stage that reads a texture when none is bound is not processed: its
  // result is the diffuse colour and alpha.
  bool stageOn =
      state.colorOp != D3DTOP_DISABLE && (hasTexture || !readsTexture);
  k.colorOp = stageOn ? state.colorOp : D3DTOP_DISABLE;
  k.colorArg1 = state.colorArg1;
  k.colorArg2 = state.colorArg2;
  k.alphaOp = stageOn ? state.alphaOp : D3DTOP_DISABLE;
  k.alphaArg1 = state.alphaArg1;
  k.alphaArg2 = state.alphaArg2;
  k.textureFactor = state.textureFactor;
  k.sampleTexture = stageOn && readsTexture;
  if (k.sampleTexture) {
    k.texels = tex.texels;
    k.texWidth = tex.width;
    k.texHeight = tex.height;
    k.texPitch = tex.pitch;
    k.maskU = static_cast<uint32_t>(tex.width - 1);
    k.maskV = static_cast<uint32_t>(tex.height - 1);
    k.pow2U = isPowerOfTwo(tex.width);
    k.pow2V = isPowerOfTwo(tex.height);
    k.addressU = state.addressU;
    k.addressV = state.addressV;
    k.borderColor = state.borderColor;
  }
  k.blend = state.blendEnable && !(state.srcBlend == D3DBLEND_ONE &&
                                   state.destBlend == D3DBLEND_ZERO);
  k.srcBlend = state.srcBlend;
  k.destBlend = state.destBlend;
  k.depthTest = state.depthEnable && target.depth != nullptr;
  k.depthWrite = k.depthTest && state.depthWrite;
  k.depthFunc = state.depthFunc;

  mPointKernel = mLinearKernel = &generalSpan;
  mPointLine = mLinearLine = &generalLine;
  mPointRows = mLinearRows = mActiveRows = nullptr;
  mTriangleKernel = nullptr;
  mTriangleSetUp = {&mContext, &mTarget, mCullMode, mMinFilter, mMagFilter};
#if defined(__SSE2__)
  if (mGeneralOnly)
    return;
  bool fastTexture =
      k.addressU == D3DTADDRESS_WRAP && k.addressV == D3DTADDRESS_WRAP &&
      k.texWidth <= kFastTextureSide && k.texHeight <= kFastTextureSide &&
      k.texPitch >= k.texWidth && k.texPitch <= kFastTexturePitch;
  bool fastBlend = !k.blend || (k.srcBlend == D3DBLEND_SRCALPHA &&
                                k.destBlend == D3DBLEND_INVSRCALPHA);
  bool fastDepth = !k.depthTest || k.depthFunc == D3DCMP_LESSEQUAL;
  BlendKind blend = k.blend ? BlendKind::SrcAlpha : BlendKind::Off;
  DepthKind depth = k.depthTest ? DepthKind::LessEqual : DepthKind::Off;
  if (!fastBlend || !fastDepth)
    return;
  const bool wide =
      mWidest != KernelSet::Sse2 && kernelsAvailable(KernelSet::Avx2);
  const bool rows =
      mWidest == KernelSet::Avx512 && kernelsAvailable(KernelSet::Avx512);
  if (k.colorOp == D3DTOP_DISABLE) {
    FastKernels f =
        fastKernels(TexKind::None, CombineKind::Diffuse, blend, depth);
    mPointKernel = mLinearKernel = wide && f.wideSpan ? f.wideSpan : f.span;
    mPointLine = mLinearLine = f.line;
    if (rows) {
      mPointRows = mLinearRows =
          wideRowKernel(TexKind::None, CombineKind::Diffuse, blend, depth);
      mTriangleKernel =
          wideTriangleKernel(false, CombineKind::Diffuse, blend, depth);
    }
    return;
  }
  if (!k.sampleTexture || !fastTexture)
    return;
  CombineKind combine;
  if (k.colorOp == D3DTOP_SELECTARG1 && k.colorArg1 == D3DTA_TEXTURE &&
      k.alphaOp == D3DTOP_MODULATE &&
      isTextureTimesDiffuse(k.alphaArg1, k.alphaArg2))
    combine = CombineKind::TextureColorModulateAlpha;
  else if (k.colorOp == D3DTOP_MODULATE &&
           isTextureTimesDiffuse(k.colorArg1, k.colorArg2) &&
           k.alphaOp == D3DTOP_SELECTARG1 && k.alphaArg1 == D3DTA_TEXTURE)
    combine = CombineKind::ModulateColorTextureAlpha;
  else
    return;
  FastKernels point = fastKernels(TexKind::Point, combine, blend, depth);
  FastKernels linear = fastKernels(TexKind::Linear, combine, blend, depth);
  mPointKernel = wide && point.wideSpan ? point.wideSpan : point.span;
  mPointLine = point.line;
  mLinearKernel = wide && linear.wideSpan ? linear.wideSpan : linear.span;
  mLinearLine = linear.line;
  if (rows) {
    mPointRows = wideRowKernel(TexKind::Point, combine, blend, depth);
    mLinearRows = wideRowKernel(TexKind::Linear, combine, blend, depth);
    if (k.pow2U && k.pow2V)
      mTriangleKernel = wideTriangleKernel(true, combine, blend, depth);
  }
#endif
}

void Rasterizer::generalTriangle(const RasterVertex &a, const RasterVertex &b,
                                 const RasterVertex &c) {
  if (mPointKernel == nullptr || !isFinite(a) || !isFinite(b) || !isFinite(c))
    return;
  const double xs[3] = {a.x, b.x, c.x};
  const double ys[3] = {a.y, b.y, c.y};
  const double e1x = xs[1] - xs[0], e1y = ys[1] - ys[0];
  const double e2x = xs[2] - xs[0], e2y = ys[2] - ys[0];
  const double area =
      e1x * e2y - e2x * e1y; // > 0: clockwise on the screen (y down)
  if (area == 0 || !std::isfinite(area))
    return;
  if ((mCullMode == D3DCULL_CCW && area < 0) ||
      (mCullMode == D3DCULL_CW && area > 0))
    return;

  Gradients g;
  g.ox = xs[0];
  g.oy = ys[0];
  // The last slot pads the attributes to whole pairs.
  double f0[kAttributeSlots] = {}, f1[kAttributeSlots] = {},
         f2[kAttributeSlots] = {};
  vertexAttributes(a, mContext, f0);
  vertexAttributes(b, mContext, f1);
  vertexAttributes(c, mContext, f2);
  planesThrough(f0, f1, f2, e1x, e1y, e2x, e2y, 1.0 / area, g);
  const bool linear = mContext.sampleTexture &&
                      linearFilterFor(g, mMinFilter, mMagFilter);
  mContext.linear = linear;
  mActiveKernel = kernelFor(linear);
  mActiveRows = linear ? mLinearRows : mPointRows;
  cutSteps(g);
  // The row kernels step textures of power-of-two sizes themselves.
  if (mActiveRows == nullptr ||
      (mContext.sampleTexture && !(mContext.pow2U && mContext.pow2V)))
    prepareQuadSteps(mContext, g.zStep, g.uStep, g.vStep);
  fillTriangle(xs, ys, 3, g);
}

// Scans a convex polygon (a triangle, or what clipping left of one) whose
// attributes come from g.
void Rasterizer::fillTriangle(const double *xs, const double *ys, int count,
                              const Gradients &g) {
  if (!insideGuardBand(xs, ys, count, mTarget)) {
    const double minX = -kGuardBand, maxX = mTarget.width + kGuardBand;
    const double minY = -kGuardBand, maxY = mTarget.height + kGuardBand;
    // Sutherland-Hodgman against the guard band; attributes stay on g's planes.
    constexpr int kMaxVertices = 8;
    double px[kMaxVertices], py[kMaxVertices], qx[kMaxVertices],
        qy[kMaxVertices];
    int n = count;
    std::copy(xs, xs + count, px);
    std::copy(ys, ys + count, py);
    for (int side = 0; side < 4 && n > 0; ++side) {
      auto distance = [&](double x, double y) {
        switch (side) {
        case 0:
          return x - minX;
        case 1:
          return maxX - x;
        case 2:
          return y - minY;
        default:
          return maxY - y;
        }
      };
      int m = 0;
      for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        double di = distance(px[i], py[i]);
        double dj = distance(px[j], py[j]);
        if (di >= 0) {
          qx[m] = px[i];
          qy[m++] = py[i];
        }
        if ((di >= 0) != (dj >= 0)) {
          double t = di / (di - dj);
          qx[m] = px[i] + (px[j] - px[i]) * t;
          qy[m++] = py[i] + (py[j] - py[i]) * t;
        }
      }
      n = m;
      std::copy(qx, qx + n, px);
      std::copy(qy, qy + n, py);
    }
    // A cut point of a huge triangle can miss the band by its rounding error,
    // so the points are held inside it; clipping again might never end.
    for (int i = 0; i < n; ++i) {
      px[i] = std::clamp(px[i], minX, maxX);
      py[i] = std::clamp(py[i], minY, maxY);
    }
    for (int i = 1; i + 1 < n; ++i) {
      const double tx[3] = {px[0], px[i], px[i + 1]};
      const double ty[3] = {py[0], py[i], py[i + 1]};
      scanInside(tx, ty, g);
    }
    return;
  }
  scanInside(xs, ys, g);
}

// A triangle inside the guard band, in fixed point.
void Rasterizer::scanInside(const double *xs, const double *ys,
                            const Gradients &g) {
  int64_t fx[3], fy[3];
  for (int i = 0; i < 3; ++i) {
    fx[i] = roundToInt64(xs[i] * static_cast<double>(kSubpixel));
    fy[i] = roundToInt64(ys[i] * static_cast<double>(kSubpixel));
  }
  scanTriangle(fx, fy, g);
}

void Rasterizer::scanTriangle(const int64_t *fx, const int64_t *fy,
                              const Gradients &g) {
  SortedTriangle sorted;
  if (!sortRows(fx, fy, mTarget.height, sorted))
    return;
  if (mActiveRows != nullptr) {
    mActiveRows(mContext, mTarget, g, rowsOf(sorted));
    return;
  }
  const int64_t x0 = sorted.x0, y0 = sorted.y0, x1 = sorted.x1,
                y1 = sorted.y1, x2 = sorted.x2, y2 = sorted.y2;
  const bool longEdgeLeft = sorted.longEdgeLeft;
  const int64_t rowTop = sorted.rowTop, rowMid = sorted.rowMid,
                rowBottom = sorted.rowBottom;
  EdgeWalker longEdge;
  longEdge.start(x0, y0, x2, y2, rowTop);
  auto runRows = [&](EdgeWalker &shortEdge, int64_t from, int64_t to) {
    EdgeWalker &left = longEdgeLeft ? longEdge : shortEdge;
    EdgeWalker &right = longEdgeLeft ? shortEdge : longEdge;
    for (int64_t row = from; row < to; ++row) {
      int64_t xl = std::max<int64_t>(left.column(), 0);
      int64_t xr = std::min<int64_t>(right.column(), mTarget.width);
      if (xl < xr)
        emitSpan(static_cast<int32_t>(row), static_cast<int32_t>(xl),
                 static_cast<int32_t>(xr), g);
      left.next();
      right.next();
    }
  };
  if (rowTop < rowMid) {
    EdgeWalker upper;
    upper.start(x0, y0, x1, y1, rowTop);
    runRows(upper, rowTop, rowMid);
  }
  if (rowMid < rowBottom) {
    EdgeWalker lower;
    lower.start(x1, y1, x2, y2, rowMid);
    runRows(lower, rowMid, rowBottom);
  }
}

void Rasterizer::emitSpan(int32_t y, int32_t x0, int32_t x1,
                          const Gradients &g) {
  SpanInput s;
  startValues(g, x0 - g.ox, y - g.oy, s);
  s.room = mTarget.width - x0;
  for (int i = 0; i < 4; ++i)
    s.colorStep[i] = g.colorStep[i];
  s.zStep = g.zStep;
  s.uStep = g.uStep;
  s.vStep = g.vStep;
  uint32_t *color =
      mTarget.color + static_cast<int64_t>(y) * mTarget.colorPitch + x0;
  uint16_t *depth =
      mTarget.depth
          ? mTarget.depth + static_cast<int64_t>(y) * mTarget.depthPitch + x0
          : nullptr;
  mActiveKernel(mContext, s, color, depth, x1 - x0);
}

// The planes at (ox + dx, oy + dy), clamped and cut to fixed point.
void Rasterizer::startValues(const Gradients &g, double dx, double dy,
                             SpanInput &s) {
#if defined(__SSE2__)
  // Pairs of attributes with the same operations in the same order.
  const __m128d ddx = _mm_set1_pd(dx), ddy = _mm_set1_pd(dy);
  __m128d at[kAttributeSlots / 2];
  for (int i = 0; i < kAttributeSlots / 2; ++i)
    at[i] = _mm_add_pd(_mm_add_pd(_mm_load_pd(g.value + 2 * i),
                                  _mm_mul_pd(_mm_load_pd(g.dx + 2 * i), ddx)),
                       _mm_mul_pd(_mm_load_pd(g.dy + 2 * i), ddy));
  // max with the lower limit second turns NaN into that limit.
  const __m128d colorLow = _mm_set1_pd(-kColorStartLimit),
                colorHigh = _mm_set1_pd(kColorStartLimit);
  const __m128d wideLow = _mm_set1_pd(-kWideStartLimit),
                wideHigh = _mm_set1_pd(kWideStartLimit);
  const __m128i color = _mm_unpacklo_epi64(
      _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(at[0], colorLow), colorHigh)),
      _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(at[1], colorLow), colorHigh)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(s.color), color);
  const __m128d zu = _mm_min_pd(_mm_max_pd(at[2], wideLow), wideHigh);
  const __m128d v = _mm_min_pd(_mm_max_pd(at[3], wideLow), wideHigh);
  s.z = _mm_cvttsd_si64(zu);
  s.u = _mm_cvttsd_si64(_mm_unpackhi_pd(zu, zu));
  s.v = _mm_cvttsd_si64(v);
#else
  for (int i = 0; i < 4; ++i)
    s.color[i] = toColorFixed(g.value[i] + g.dx[i] * dx + g.dy[i] * dy,
                              kColorStartLimit);
  s.z =
      toWideFixed(g.value[kZ] + g.dx[kZ] * dx + g.dy[kZ] * dy, kWideStartLimit);
  s.u =
      toWideFixed(g.value[kU] + g.dx[kU] * dx + g.dy[kU] * dy, kWideStartLimit);
  s.v =
      toWideFixed(g.value[kV] + g.dx[kV] * dx + g.dy[kV] * dy, kWideStartLimit);
#endif
}

void Rasterizer::plot(int32_t x, int32_t y, const SpanInput &input) {
  uint32_t *color =
      mTarget.color + static_cast<int64_t>(y) * mTarget.colorPitch + x;
  uint16_t *depth =
      mTarget.depth
          ? mTarget.depth + static_cast<int64_t>(y) * mTarget.depthPitch + x
          : nullptr;
  mActiveKernel(mContext, input, color, depth, 1);
}

// A DDA along the major axis: one pixel for every pixel centre on that axis
// from the start vertex up to, not including, the end vertex; on the minor
// axis the pixel whose centre is nearest to the line (halves round up).
void Rasterizer::line(const RasterVertex &a, const RasterVertex &b) {
  if (mPointKernel == nullptr || !isFinite(a) || !isFinite(b))
    return;
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  if (dx == 0 && dy == 0)
    return;
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  const double m0 = xMajor ? a.x : a.y;
  const double n0 = xMajor ? a.y : a.x;
  const double dm = xMajor ? dx : dy;
  const double dn = xMajor ? dy : dx;
  const double majorSize = xMajor ? mTarget.width : mTarget.height;
  const double minorSize = xMajor ? mTarget.height : mTarget.width;
  const double m1 = m0 + dm;
  const int direction = dm > 0 ? 1 : -1;
  // The pixel centres on the major axis, clamped to the target before stepping.
  double first = direction > 0 ? std::ceil(m0) : std::floor(m0);
  double last = direction > 0 ? std::ceil(m1) - 1 : std::floor(m1) + 1;
  if (direction > 0) {
    first = std::max(first, 0.0);
    last = std::min(last, majorSize - 1);
    if (first > last)
      return;
  } else {
    first = std::min(first, majorSize - 1);
    last = std::max(last, 0.0);
    if (first < last)
      return;
  }

  double fa[kAttributeCount], fb[kAttributeCount];
  vertexAttributes(a, mContext, fa);
  vertexAttributes(b, mContext, fb);
  bool linear = false;
  if (mContext.sampleTexture) {
    double du = (fb[kU] - fa[kU]) / kFixedOne,
           dv = (fb[kV] - fa[kV]) / kFixedOne;
    linear = isLinear((du * du + dv * dv > dm * dm) ? mMinFilter : mMagFilter);
  }
  mContext.linear = linear;
  mActiveKernel = kernelFor(linear);
  mActiveRows = linear ? mLinearRows : mPointRows;
  const double offset = linear ? kHalfFixed : 0.0;
  fa[kU] -= offset;
  fa[kV] -= offset;
  fb[kU] -= offset;
  fb[kV] -= offset;

  // Attributes at the first centre and their change per pixel step.
  const double t0 = (first - m0) / dm;
  SpanInput s;
  double step[kAttributeCount];
  for (int i = 0; i < kAttributeCount; ++i)
    step[i] = (fb[i] - fa[i]) / dm * direction;
  for (int i = 0; i < 4; ++i) {
    s.color[i] = toColorFixed(fa[i] + (fb[i] - fa[i]) * t0, kColorStartLimit);
    s.colorStep[i] = toColorFixed(step[i], kColorStepLimit);
  }
  s.z = toWideFixed(fa[kZ] + (fb[kZ] - fa[kZ]) * t0, kWideStartLimit);
  s.u = toWideFixed(fa[kU] + (fb[kU] - fa[kU]) * t0, kWideStartLimit);
  s.v = toWideFixed(fa[kV] + (fb[kV] - fa[kV]) * t0, kWideStartLimit);
  s.zStep = toWideFixed(step[kZ], kWideStepLimit);
  s.uStep = toWideFixed(step[kU], kWideStepLimit);
  s.vStep = toWideFixed(step[kV], kWideStepLimit);
  LineSteps steps;
  steps.first = first;
  steps.count = static_cast<int64_t>(std::fabs(last - first)) + 1;
  steps.direction = direction;
  steps.m0 = m0;
  steps.n0 = n0;
  steps.slope = dn / dm;
  steps.minorSize = minorSize;
  steps.xMajor = xMajor;
  (linear ? mLinearLine : mPointLine)(mContext, mTarget, steps, s);
}

void Rasterizer::point(const RasterVertex &a) {
  if (mPointKernel == nullptr || !isFinite(a))
    return;
  const double x = std::floor(static_cast<double>(a.x) + 0.5);
  const double y = std::floor(static_cast<double>(a.y) + 0.5);
  if (x < 0 || y < 0 || x >= mTarget.width || y >= mTarget.height)
    return;
  double f[kAttributeCount];
  vertexAttributes(a, mContext, f);
  bool linear = mContext.sampleTexture && isLinear(mMagFilter);
  mContext.linear = linear;
  mActiveKernel = kernelFor(linear);
  mActiveRows = linear ? mLinearRows : mPointRows;
  if (linear) {
    f[kU] -= kHalfFixed;
    f[kV] -= kHalfFixed;
  }
  SpanInput s{};
  for (int i = 0; i < 4; ++i)
    s.color[i] = toColorFixed(f[i], kColorStartLimit);
  s.z = toWideFixed(f[kZ], kWideStartLimit);
  s.u = toWideFixed(f[kU], kWideStartLimit);
  s.v = toWideFixed(f[kV], kWideStartLimit);
  prepareQuadSteps(mContext, 0, 0, 0);
  plot(static_cast<int32_t>(x), static_cast<int32_t>(y), s);
}

} // namespace sarvens::d3d8
