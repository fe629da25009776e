#include "platform/d3d8/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sarvens::d3d8 {
namespace {

// Screen positions are scanned in fixed point with this many fractional bits.
constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixel = int64_t{1} << kSubpixelBits;
// Vertices farther than this (in pixels) beyond the target are clipped away
// first, which keeps every product of the fixed-point scan within 64 bits.
constexpr double kGuardBand = 16384.0;
constexpr double kFixedOne = 65536.0;
constexpr double kHalfFixed = 32768.0;
constexpr double kDepthScale = 65535.0 * kFixedOne;
constexpr uint32_t kDepthMax = 65535;
// Limits of start values and per-pixel steps in 16.16 / 48.16 fixed point. They
// lie far outside anything a visible pixel can take, so they only tame
// degenerate or far-off primitives, and keep 32 768 steps free of overflow.
constexpr double kColorStartLimit = 1073741824.0;  // 2^30
constexpr double kColorStepLimit = 16777216.0;     // 2^24: 256 levels a pixel
constexpr double kWideStartLimit = 1125899906842624.0;  // 2^50
constexpr double kWideStepLimit = 1099511627776.0;      // 2^40

constexpr int kAttributeCount = 7;  // blue, green, red, alpha, z, u, v
constexpr int kZ = 4;
constexpr int kU = 5;
constexpr int kV = 6;

enum class TexKind { None, PointPow2, LinearPow2 };
enum class CombineKind { Diffuse, TextureColorModulateAlpha, ModulateColorTextureAlpha };
enum class BlendKind { Off, SrcAlpha };
enum class DepthKind { Off, LessEqual };

int64_t roundToInt64(double value) {
#if defined(__SSE2__)
  return _mm_cvtsd_si64(_mm_set_sd(value));
#else
  return std::llrint(value);
#endif
}

// Clamps into [-limit, limit]; NaN becomes -limit.
double clampMagnitude(double value, double limit) {
  if (!(value > -limit)) return -limit;
  if (!(value < limit)) return limit;
  return value;
}

int64_t toWideFixed(double value, double limit) { return static_cast<int64_t>(clampMagnitude(value, limit)); }
int32_t toColorFixed(double value, double limit) { return static_cast<int32_t>(clampMagnitude(value, limit)); }

int64_t floorDiv(int64_t num, int64_t den) {  // den > 0
  int64_t q = num / den;
  return (num % den < 0) ? q - 1 : q;
}

int64_t ceilDiv(int64_t num, int64_t den) { return -floorDiv(-num, den); }

bool isFinite(const RasterVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
         std::isfinite(v.v);
}

bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// ---- Scalar pixel arithmetic (the general pipeline; the fast paths match it) --

uint32_t channel(uint32_t color, int shift) { return (color >> shift) & 0xFFu; }

// t / 255 for t = a * b with a, b in 0..255, within one step, and exact
// when a or b is 0 or 255 (so selecting by a factor of 1 changes nothing).
uint32_t div255(uint32_t t) { return (t + 255) >> 8; }

uint32_t mul8(uint32_t a, uint32_t b) { return div255(a * b); }

uint32_t clampByte(int32_t value) { return value < 0 ? 0u : value > 255 ? 255u : static_cast<uint32_t>(value); }

uint32_t packColor(const uint32_t* fixed) {  // blue, green, red, alpha in 16.16
  uint32_t packed = 0;
  for (int k = 0; k < 4; ++k) packed |= clampByte(static_cast<int32_t>(fixed[k]) >> 16) << (8 * k);
  return packed;
}

uint32_t depthValue(int64_t z) {
  int64_t d = z >> 16;
  return d < 0 ? 0u : d > kDepthMax ? kDepthMax : static_cast<uint32_t>(d);
}

bool depthPasses(DWORD func, uint32_t z, uint32_t stored) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return z < stored;
    case D3DCMP_EQUAL: return z == stored;
    case D3DCMP_GREATER: return z > stored;
    case D3DCMP_NOTEQUAL: return z != stored;
    case D3DCMP_GREATEREQUAL: return z >= stored;
    case D3DCMP_ALWAYS: return true;
    default: return z <= stored;  // LESSEQUAL, and what no comparison names
  }
}

// The texel index for coordinate i of an axis of the given size, or -1 for
// the border colour.
int64_t addressTexel(int64_t i, int64_t size, DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_CLAMP: return std::clamp<int64_t>(i, 0, size - 1);
    case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
    case D3DTADDRESS_MIRROR: {
      int64_t m = i % (2 * size);
      if (m < 0) m += 2 * size;
      return m < size ? m : 2 * size - 1 - m;
    }
    default: {  // WRAP
      int64_t m = i % size;
      return m < 0 ? m + size : m;
    }
  }
}

uint32_t texelAt(const KernelContext& k, int64_t x, int64_t y) {
  int64_t tx = addressTexel(x, k.texWidth, k.addressU);
  int64_t ty = addressTexel(y, k.texHeight, k.addressV);
  if (tx < 0 || ty < 0) return k.borderColor;
  return k.texels[ty * k.texPitch + tx];
}

// Vertical first, then horizontal, with 8-bit weights.
uint32_t bilinear(uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11, uint32_t fu, uint32_t fv) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t left = (channel(t00, shift) * (256 - fv) + channel(t10, shift) * fv) >> 8;
    uint32_t right = (channel(t01, shift) * (256 - fv) + channel(t11, shift) * fv) >> 8;
    out |= ((left * (256 - fu) + right * fu) >> 8) << shift;
  }
  return out;
}

uint32_t sampleGeneral(const KernelContext& k, int64_t u, int64_t v) {
  int64_t x = u >> 16;
  int64_t y = v >> 16;
  if (!k.linear) return texelAt(k, x, y);
  auto fu = static_cast<uint32_t>((u >> 8) & 0xFF);
  auto fv = static_cast<uint32_t>((v >> 8) & 0xFF);
  return bilinear(texelAt(k, x, y), texelAt(k, x + 1, y), texelAt(k, x, y + 1), texelAt(k, x + 1, y + 1),
                  fu, fv);
}

uint32_t stageArgument(const KernelContext& k, DWORD arg, uint32_t diffuse, uint32_t texel) {
  uint32_t value;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE: value = texel; break;
    case D3DTA_TFACTOR: value = k.textureFactor; break;
    case D3DTA_SPECULAR: value = 0; break;  // the vertices carry no specular colour
    default: value = diffuse; break;        // DIFFUSE, and CURRENT at stage 0
  }
  if (arg & D3DTA_ALPHAREPLICATE) value = (value >> 24) * 0x01010101u;
  if (arg & D3DTA_COMPLEMENT) value = ~value;
  return value;
}

uint32_t stageChannel(DWORD op, uint32_t arg1, uint32_t arg2, uint32_t current, int shift) {
  uint32_t a = channel(arg1, shift);
  uint32_t b = channel(arg2, shift);
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return mul8(a, b);
    case D3DTOP_MODULATE2X: return std::min(255u, 2 * mul8(a, b));
    case D3DTOP_MODULATE4X: return std::min(255u, 4 * mul8(a, b));
    case D3DTOP_ADD: return std::min(255u, a + b);
    default: return channel(current, shift);  // an operation this device does not do passes the colour on
  }
}

uint32_t combineGeneral(const KernelContext& k, uint32_t diffuse, uint32_t texel) {
  if (k.colorOp == D3DTOP_DISABLE) return diffuse;
  uint32_t c1 = stageArgument(k, k.colorArg1, diffuse, texel);
  uint32_t c2 = stageArgument(k, k.colorArg2, diffuse, texel);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) out |= stageChannel(k.colorOp, c1, c2, diffuse, shift) << shift;
  uint32_t alpha = channel(diffuse, 24);
  if (k.alphaOp != D3DTOP_DISABLE) {
    uint32_t a1 = stageArgument(k, k.alphaArg1, diffuse, texel);
    uint32_t a2 = stageArgument(k, k.alphaArg2, diffuse, texel);
    alpha = stageChannel(k.alphaOp, a1, a2, diffuse, 24);
  }
  return out | alpha << 24;
}

uint32_t blendFactor(DWORD factor, bool isSource, uint32_t src, uint32_t dst, int shift) {
  uint32_t sa = channel(src, 24);
  uint32_t da = channel(dst, 24);
  switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 255;
    case D3DBLEND_SRCCOLOR: return channel(src, shift);
    case D3DBLEND_INVSRCCOLOR: return 255 - channel(src, shift);
    case D3DBLEND_SRCALPHA: return sa;
    case D3DBLEND_INVSRCALPHA: return 255 - sa;
    case D3DBLEND_DESTALPHA: return da;
    case D3DBLEND_INVDESTALPHA: return 255 - da;
    case D3DBLEND_DESTCOLOR: return channel(dst, shift);
    case D3DBLEND_INVDESTCOLOR: return 255 - channel(dst, shift);
    case D3DBLEND_SRCALPHASAT: return shift == 24 ? 255 : std::min(sa, 255 - da);
    default: return isSource ? 255 : 0;  // an unknown factor acts as the state's default
  }
}

uint32_t blendGeneral(const KernelContext& k, uint32_t src, uint32_t dst) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t sum = channel(src, shift) * blendFactor(k.srcBlend, true, src, dst, shift) +
                   channel(dst, shift) * blendFactor(k.destBlend, false, src, dst, shift);
    out |= std::min(255u, div255(sum)) << shift;
  }
  return out;
}

// Every state read at run time; the reference for the fast paths.
void generalSpan(const KernelContext& k, const SpanInput& s, uint32_t* color, uint16_t* depth,
                 int32_t count) {
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<uint32_t>(s.color[i]);
  int64_t z = s.z;
  int64_t u = s.u;
  int64_t v = s.v;
  for (int32_t i = 0; i < count; ++i) {
    bool visible = true;
    if (k.depthTest) {
      uint32_t zi = depthValue(z);
      visible = depthPasses(k.depthFunc, zi, depth[i]);
      if (visible && k.depthWrite) depth[i] = static_cast<uint16_t>(zi);
    }
    if (visible) {
      uint32_t texel = k.sampleTexture ? sampleGeneral(k, u, v) : 0;
      uint32_t src = combineGeneral(k, packColor(c), texel);
      color[i] = k.blend ? blendGeneral(k, src, color[i]) : src;
    }
    for (int j = 0; j < 4; ++j) c[j] += static_cast<uint32_t>(s.colorStep[j]);
    z += s.zStep;
    u += s.uStep;
    v += s.vStep;
  }
}

#if defined(__SSE2__)

// ---- SSE2 fast paths: one pixel at a time in 16-bit lanes (b, g, r, a) ------

[[gnu::always_inline]] inline __m128i unpackTexel(uint32_t texel) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(texel)), _mm_setzero_si128());
}

[[gnu::always_inline]] inline __m128i div255x(__m128i t) {
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(255)), 8);
}

[[gnu::always_inline]] inline __m128i mul8x(__m128i a, __m128i b) { return div255x(_mm_mullo_epi16(a, b)); }

// The texture fields the fast paths read, copied out of the context so that
// the pixel stores cannot make the compiler fetch them again.
struct Pow2Texture {
  const uint32_t* texels;
  uint32_t pitch, maskU, maskV;
};

[[gnu::always_inline]] inline __m128i pointTexel(const Pow2Texture& k, int64_t u, int64_t v) {
  uint32_t x = (static_cast<uint32_t>(u) >> 16) & k.maskU;
  uint32_t y = (static_cast<uint32_t>(v) >> 16) & k.maskV;
  return unpackTexel(k.texels[y * k.pitch + x]);
}

[[gnu::always_inline]] inline __m128i linearTexel(const Pow2Texture& k, int64_t u, int64_t v) {
  auto uu = static_cast<uint32_t>(u);
  auto vv = static_cast<uint32_t>(v);
  uint32_t x0 = (uu >> 16) & k.maskU;
  uint32_t x1 = (x0 + 1) & k.maskU;
  uint32_t y0 = (vv >> 16) & k.maskV;
  uint32_t y1 = (y0 + 1) & k.maskV;
  const uint32_t* row0 = k.texels + y0 * k.pitch;
  const uint32_t* row1 = k.texels + y1 * k.pitch;
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(256);
  __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row0[x0])),
                                                     _mm_cvtsi32_si128(static_cast<int>(row0[x1]))),
                                  zero);
  __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row1[x0])),
                                                        _mm_cvtsi32_si128(static_cast<int>(row1[x1]))),
                                     zero);
  const __m128i fv = _mm_set1_epi16(static_cast<short>((vv >> 8) & 0xFF));
  const __m128i fu = _mm_set1_epi16(static_cast<short>((uu >> 8) & 0xFF));
  __m128i column = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(top, _mm_sub_epi16(full, fv)), _mm_mullo_epi16(bottom, fv)), 8);
  __m128i h = _mm_mullo_epi16(column, _mm_unpacklo_epi64(_mm_sub_epi16(full, fu), fu));
  return _mm_srli_epi16(_mm_add_epi16(h, _mm_srli_si128(h, 8)), 8);
}

template <TexKind T, CombineKind C, BlendKind B, DepthKind D>
void fastSpan(const KernelContext& context, const SpanInput& s, uint32_t* color, uint16_t* depth, int32_t count) {
  const Pow2Texture tex{context.texels, static_cast<uint32_t>(context.texPitch), context.maskU, context.maskV};
  const bool depthWrite = context.depthWrite;
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i alphaLane = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0);
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.color));
  const __m128i dc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.colorStep));
  int64_t z = s.z;
  int64_t u = s.u;
  int64_t v = s.v;
  for (int32_t i = 0; i < count; ++i, c = _mm_add_epi32(c, dc), z += s.zStep, u += s.uStep, v += s.vStep) {
    if constexpr (D == DepthKind::LessEqual) {
      uint32_t zi = depthValue(z);
      if (zi > depth[i]) continue;
      if (depthWrite) depth[i] = static_cast<uint16_t>(zi);
    }
    __m128i diffuse = _mm_packs_epi32(_mm_srai_epi32(c, 16), zero);
    diffuse = _mm_min_epi16(_mm_max_epi16(diffuse, zero), c255);
    __m128i src = diffuse;
    if constexpr (T != TexKind::None) {
      __m128i texel = T == TexKind::LinearPow2 ? linearTexel(tex, u, v) : pointTexel(tex, u, v);
      __m128i factor;
      if constexpr (C == CombineKind::TextureColorModulateAlpha)
        factor = _mm_or_si128(_mm_and_si128(diffuse, alphaLane), _mm_andnot_si128(alphaLane, c255));
      else
        factor = _mm_or_si128(_mm_andnot_si128(alphaLane, diffuse), _mm_and_si128(alphaLane, c255));
      src = mul8x(texel, factor);
    }
    if constexpr (B == BlendKind::SrcAlpha) {
      __m128i a = _mm_shufflelo_epi16(src, 0xFF);
      __m128i dst = unpackTexel(color[i]);
      src = div255x(_mm_add_epi16(_mm_mullo_epi16(src, a), _mm_mullo_epi16(dst, _mm_sub_epi16(c255, a))));
    }
    color[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(src, zero)));
  }
}

template <TexKind T, CombineKind C, BlendKind B>
SpanKernel pickDepth(DepthKind d) {
  return d == DepthKind::Off ? &fastSpan<T, C, B, DepthKind::Off> : &fastSpan<T, C, B, DepthKind::LessEqual>;
}

template <TexKind T, CombineKind C>
SpanKernel pickBlend(BlendKind b, DepthKind d) {
  return b == BlendKind::Off ? pickDepth<T, C, BlendKind::Off>(d) : pickDepth<T, C, BlendKind::SrcAlpha>(d);
}

template <TexKind T>
SpanKernel pickCombine(CombineKind c, BlendKind b, DepthKind d) {
  return c == CombineKind::TextureColorModulateAlpha ? pickBlend<T, CombineKind::TextureColorModulateAlpha>(b, d)
                                                     : pickBlend<T, CombineKind::ModulateColorTextureAlpha>(b, d);
}

SpanKernel fastKernel(TexKind t, CombineKind c, BlendKind b, DepthKind d) {
  switch (t) {
    case TexKind::None: return pickBlend<TexKind::None, CombineKind::Diffuse>(b, d);
    case TexKind::PointPow2: return pickCombine<TexKind::PointPow2>(c, b, d);
    default: return pickCombine<TexKind::LinearPow2>(c, b, d);
  }
}

#endif  // __SSE2__

bool isDiffuseArg(DWORD arg) { return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT; }

bool isTextureTimesDiffuse(DWORD arg1, DWORD arg2) {
  return (arg1 == D3DTA_TEXTURE && isDiffuseArg(arg2)) || (arg2 == D3DTA_TEXTURE && isDiffuseArg(arg1));
}

bool opReadsTexture(DWORD op, DWORD arg1, DWORD arg2) {
  bool uses1 = op != D3DTOP_SELECTARG2;
  bool uses2 = op != D3DTOP_SELECTARG1;
  return (uses1 && (arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
         (uses2 && (arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
}

bool isLinear(DWORD filter) { return filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC; }

// The attributes of a vertex in SpanInput units (u and v before the half-texel
// shift of the linear filter).
void vertexAttributes(const RasterVertex& v, const KernelContext& k, double* out) {
  for (int c = 0; c < 4; ++c) out[c] = static_cast<double>((v.diffuse >> (8 * c)) & 0xFFu) * kFixedOne;
  out[kZ] = static_cast<double>(v.z) * kDepthScale + kHalfFixed;
  out[kU] = static_cast<double>(v.u) * k.texWidth * kFixedOne;
  out[kV] = static_cast<double>(v.v) * k.texHeight * kFixedOne;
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


}  // namespace

// Attribute planes of one triangle, f(x, y) = value + dx (x - ox) + dy (y - oy),
// in the units of SpanInput.
struct Rasterizer::Gradients {
  double ox = 0, oy = 0;
  double value[kAttributeCount] = {};
  double dx[kAttributeCount] = {};
  double dy[kAttributeCount] = {};
  int32_t colorStep[4] = {};
  int64_t zStep = 0, uStep = 0, vStep = 0;
};


void Rasterizer::begin(const RenderTarget& target, const PipelineState& state) {
  mTarget = target;
  mCullMode = state.cullMode;
  mMagFilter = state.magFilter;
  mMinFilter = state.minFilter;
  KernelContext& k = mContext;
  k = KernelContext{};

  const TextureImage& tex = state.texture;
  bool hasTexture = tex.texels != nullptr && tex.width > 0 && tex.height > 0;
  bool readsTexture = state.colorOp != D3DTOP_DISABLE &&
                      (opReadsTexture(state.colorOp, state.colorArg1, state.colorArg2) ||
                       (state.alphaOp != D3DTOP_DISABLE &&
                        opReadsTexture(state.alphaOp, state.alphaArg1, state.alphaArg2)));
  // A stage that reads a texture when none is bound is not processed: its
  // result is the diffuse colour and alpha.
  bool stageOn = state.colorOp != D3DTOP_DISABLE && (hasTexture || !readsTexture);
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
    k.addressU = state.addressU;
    k.addressV = state.addressV;
    k.borderColor = state.borderColor;
  }
  k.blend = state.blendEnable && !(state.srcBlend == D3DBLEND_ONE && state.destBlend == D3DBLEND_ZERO);
  k.srcBlend = state.srcBlend;
  k.destBlend = state.destBlend;
  k.depthTest = state.depthEnable && target.depth != nullptr;
  k.depthWrite = k.depthTest && state.depthWrite;
  k.depthFunc = state.depthFunc;

  mPointKernel = mLinearKernel = &generalSpan;
#if defined(__SSE2__)
  if (mGeneralOnly) return;
  bool fastTexture = isPowerOfTwo(k.texWidth) && isPowerOfTwo(k.texHeight) && k.addressU == D3DTADDRESS_WRAP &&
                     k.addressV == D3DTADDRESS_WRAP;
  bool fastBlend = !k.blend || (k.srcBlend == D3DBLEND_SRCALPHA && k.destBlend == D3DBLEND_INVSRCALPHA);
  bool fastDepth = !k.depthTest || k.depthFunc == D3DCMP_LESSEQUAL;
  BlendKind blend = k.blend ? BlendKind::SrcAlpha : BlendKind::Off;
  DepthKind depth = k.depthTest ? DepthKind::LessEqual : DepthKind::Off;
  if (!fastBlend || !fastDepth) return;
  if (k.colorOp == D3DTOP_DISABLE) {
    mPointKernel = mLinearKernel = fastKernel(TexKind::None, CombineKind::Diffuse, blend, depth);
    return;
  }
  if (!k.sampleTexture || !fastTexture) return;
  CombineKind combine;
  if (k.colorOp == D3DTOP_SELECTARG1 && k.colorArg1 == D3DTA_TEXTURE && k.alphaOp == D3DTOP_MODULATE &&
      isTextureTimesDiffuse(k.alphaArg1, k.alphaArg2))
    combine = CombineKind::TextureColorModulateAlpha;
  else if (k.colorOp == D3DTOP_MODULATE && isTextureTimesDiffuse(k.colorArg1, k.colorArg2) &&
           k.alphaOp == D3DTOP_SELECTARG1 && k.alphaArg1 == D3DTA_TEXTURE)
    combine = CombineKind::ModulateColorTextureAlpha;
  else
    return;
  mPointKernel = fastKernel(TexKind::PointPow2, combine, blend, depth);
  mLinearKernel = fastKernel(TexKind::LinearPow2, combine, blend, depth);
#endif
}

void Rasterizer::triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
  if (mPointKernel == nullptr || !isFinite(a) || !isFinite(b) || !isFinite(c)) return;
  const double xs[3] = {a.x, b.x, c.x};
  const double ys[3] = {a.y, b.y, c.y};
  const double e1x = xs[1] - xs[0], e1y = ys[1] - ys[0];
  const double e2x = xs[2] - xs[0], e2y = ys[2] - ys[0];
  const double area = e1x * e2y - e2x * e1y;  // > 0: clockwise on the screen (y down)
  if (area == 0 || !std::isfinite(area)) return;
  if ((mCullMode == D3DCULL_CCW && area < 0) || (mCullMode == D3DCULL_CW && area > 0)) return;

  Gradients g;
  g.ox = xs[0];
  g.oy = ys[0];
  double f0[kAttributeCount], f1[kAttributeCount], f2[kAttributeCount];
  vertexAttributes(a, mContext, f0);
  vertexAttributes(b, mContext, f1);
  vertexAttributes(c, mContext, f2);
  const double inverseArea = 1.0 / area;
  for (int i = 0; i < kAttributeCount; ++i) {
    double d1 = f1[i] - f0[i];
    double d2 = f2[i] - f0[i];
    g.value[i] = f0[i];
    g.dx[i] = (d1 * e2y - d2 * e1y) * inverseArea;
    g.dy[i] = (d2 * e1x - d1 * e2x) * inverseArea;
  }
  bool linear = false;
  if (mContext.sampleTexture) {
    // Texels a pixel step covers along x and along y decide between the
    // magnification and the minification filter.
    double ux = g.dx[kU] / kFixedOne, vx = g.dx[kV] / kFixedOne;
    double uy = g.dy[kU] / kFixedOne, vy = g.dy[kV] / kFixedOne;
    bool minified = std::max(ux * ux + vx * vx, uy * uy + vy * vy) > 1.0;
    linear = isLinear(minified ? mMinFilter : mMagFilter);
    if (linear) {
      g.value[kU] -= kHalfFixed;
      g.value[kV] -= kHalfFixed;
    }
  }
  mContext.linear = linear;
  mActiveKernel = kernelFor(linear);
  for (int i = 0; i < 4; ++i) g.colorStep[i] = toColorFixed(g.dx[i], kColorStepLimit);
  g.zStep = toWideFixed(g.dx[kZ], kWideStepLimit);
  g.uStep = toWideFixed(g.dx[kU], kWideStepLimit);
  g.vStep = toWideFixed(g.dx[kV], kWideStepLimit);
  fillTriangle(xs, ys, 3, g);
}

// Scans a convex polygon (a triangle, or what clipping left of one) whose
// attributes come from g.
void Rasterizer::fillTriangle(const double* xs, const double* ys, int count, const Gradients& g) {
  const double minX = -kGuardBand, maxX = mTarget.width + kGuardBand;
  const double minY = -kGuardBand, maxY = mTarget.height + kGuardBand;
  bool inside = true;
  for (int i = 0; i < count; ++i)
    inside = inside && xs[i] >= minX && xs[i] <= maxX && ys[i] >= minY && ys[i] <= maxY;
  if (!inside) {
    // Sutherland-Hodgman against the guard band; attributes stay on g's planes.
    constexpr int kMaxVertices = 8;
    double px[kMaxVertices], py[kMaxVertices], qx[kMaxVertices], qy[kMaxVertices];
    int n = count;
    std::copy(xs, xs + count, px);
    std::copy(ys, ys + count, py);
    for (int side = 0; side < 4 && n > 0; ++side) {
      auto distance = [&](double x, double y) {
        switch (side) {
          case 0: return x - minX;
          case 1: return maxX - x;
          case 2: return y - minY;
          default: return maxY - y;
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
    for (int i = 1; i + 1 < n; ++i) {
      const double tx[3] = {px[0], px[i], px[i + 1]};
      const double ty[3] = {py[0], py[i], py[i + 1]};
      fillTriangle(tx, ty, 3, g);
    }
    return;
  }
  int64_t fx[3], fy[3];
  for (int i = 0; i < 3; ++i) {
    fx[i] = roundToInt64(xs[i] * static_cast<double>(kSubpixel));
    fy[i] = roundToInt64(ys[i] * static_cast<double>(kSubpixel));
  }
  scanTriangle(fx, fy, g);
}


// Pixel (x, y) is inside when its centre is, with the top-left rule for
// centres on an edge: rows from ceil(top) up to but not including ceil(bottom),
// columns from ceil(left edge) up to but not including ceil(right edge).
void Rasterizer::scanTriangle(const int64_t* fx, const int64_t* fy, const Gradients& g) {
  int order[3] = {0, 1, 2};
  if (fy[order[1]] < fy[order[0]]) std::swap(order[0], order[1]);
  if (fy[order[2]] < fy[order[1]]) std::swap(order[1], order[2]);
  if (fy[order[1]] < fy[order[0]]) std::swap(order[0], order[1]);
  const int64_t x0 = fx[order[0]], y0 = fy[order[0]];
  const int64_t x1 = fx[order[1]], y1 = fy[order[1]];
  const int64_t x2 = fx[order[2]], y2 = fy[order[2]];
  if (y0 == y2) return;
  const int64_t cross = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
  if (cross == 0) return;
  const bool longEdgeLeft = cross > 0;

  const int64_t rowTop = std::max<int64_t>(ceilDiv(y0, kSubpixel), 0);
  const int64_t rowMid = std::clamp<int64_t>(ceilDiv(y1, kSubpixel), rowTop, mTarget.height);
  const int64_t rowBottom = std::min<int64_t>(ceilDiv(y2, kSubpixel), mTarget.height);
  if (rowTop >= rowBottom) return;

  EdgeWalker longEdge;
  longEdge.start(x0, y0, x2, y2, rowTop);
  auto runRows = [&](EdgeWalker& shortEdge, int64_t from, int64_t to) {
    EdgeWalker& left = longEdgeLeft ? longEdge : shortEdge;
    EdgeWalker& right = longEdgeLeft ? shortEdge : longEdge;
    for (int64_t row = from; row < to; ++row) {
      int64_t xl = std::max<int64_t>(left.column(), 0);
      int64_t xr = std::min<int64_t>(right.column(), mTarget.width);
      if (xl < xr) emitSpan(static_cast<int32_t>(row), static_cast<int32_t>(xl), static_cast<int32_t>(xr), g);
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

void Rasterizer::emitSpan(int32_t y, int32_t x0, int32_t x1, const Gradients& g) {
  const double dx = x0 - g.ox;
  const double dy = y - g.oy;
  SpanInput s;
  for (int i = 0; i < 4; ++i) {
    s.color[i] = toColorFixed(g.value[i] + g.dx[i] * dx + g.dy[i] * dy, kColorStartLimit);
    s.colorStep[i] = g.colorStep[i];
  }
  s.z = toWideFixed(g.value[kZ] + g.dx[kZ] * dx + g.dy[kZ] * dy, kWideStartLimit);
  s.u = toWideFixed(g.value[kU] + g.dx[kU] * dx + g.dy[kU] * dy, kWideStartLimit);
  s.v = toWideFixed(g.value[kV] + g.dx[kV] * dx + g.dy[kV] * dy, kWideStartLimit);
  s.zStep = g.zStep;
  s.uStep = g.uStep;
  s.vStep = g.vStep;
  uint32_t* color = mTarget.color + static_cast<int64_t>(y) * mTarget.colorPitch + x0;
  uint16_t* depth = mTarget.depth ? mTarget.depth + static_cast<int64_t>(y) * mTarget.depthPitch + x0 : nullptr;
  mActiveKernel(mContext, s, color, depth, x1 - x0);
}

void Rasterizer::plot(int32_t x, int32_t y, const SpanInput& input) {
  uint32_t* color = mTarget.color + static_cast<int64_t>(y) * mTarget.colorPitch + x;
  uint16_t* depth = mTarget.depth ? mTarget.depth + static_cast<int64_t>(y) * mTarget.depthPitch + x : nullptr;
  mActiveKernel(mContext, input, color, depth, 1);
}

// A DDA along the major axis: one pixel for every pixel centre on that axis
// from the start vertex up to, not including, the end vertex; on the minor
// axis the pixel whose centre is nearest to the line (halves round up).
void Rasterizer::line(const RasterVertex& a, const RasterVertex& b) {
  if (mPointKernel == nullptr || !isFinite(a) || !isFinite(b)) return;
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  if (dx == 0 && dy == 0) return;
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
    if (first > last) return;
  } else {
    first = std::min(first, majorSize - 1);
    last = std::max(last, 0.0);
    if (first < last) return;
  }

  double fa[kAttributeCount], fb[kAttributeCount];
  vertexAttributes(a, mContext, fa);
  vertexAttributes(b, mContext, fb);
  bool linear = false;
  if (mContext.sampleTexture) {
    double du = (fb[kU] - fa[kU]) / kFixedOne, dv = (fb[kV] - fa[kV]) / kFixedOne;
    linear = isLinear((du * du + dv * dv > dm * dm) ? mMinFilter : mMagFilter);
  }
  mContext.linear = linear;
  mActiveKernel = kernelFor(linear);
  const double offset = linear ? kHalfFixed : 0.0;
  fa[kU] -= offset;
  fa[kV] -= offset;
  fb[kU] -= offset;
  fb[kV] -= offset;

  // Attributes at the first centre and their change per pixel step.
  const double t0 = (first - m0) / dm;
  SpanInput s;
  double step[kAttributeCount];
  for (int i = 0; i < kAttributeCount; ++i) step[i] = (fb[i] - fa[i]) / dm * direction;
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
  const int64_t count = static_cast<int64_t>(std::fabs(last - first)) + 1;
  const double slope = dn / dm;
  for (int64_t i = 0; i < count; ++i) {
    const double k = first + static_cast<double>(direction * i);
    const double minor = n0 + (k - m0) * slope + 0.5;
    if (minor >= 0 && minor < minorSize) {
      const auto major = static_cast<int32_t>(k);
      const auto pixel = static_cast<int32_t>(minor);
      if (xMajor)
        plot(major, pixel, s);
      else
        plot(pixel, major, s);
    }
    for (int j = 0; j < 4; ++j)
      s.color[j] = static_cast<int32_t>(static_cast<uint32_t>(s.color[j]) + static_cast<uint32_t>(s.colorStep[j]));
    s.z += s.zStep;
    s.u += s.uStep;
    s.v += s.vStep;
  }
}

void Rasterizer::point(const RasterVertex& a) {
  if (mPointKernel == nullptr || !isFinite(a)) return;
  const double x = std::floor(static_cast<double>(a.x) + 0.5);
  const double y = std::floor(static_cast<double>(a.y) + 0.5);
  if (x < 0 || y < 0 || x >= mTarget.width || y >= mTarget.height) return;
  double f[kAttributeCount];
  vertexAttributes(a, mContext, f);
  bool linear = mContext.sampleTexture && isLinear(mMagFilter);
  mContext.linear = linear;
  mActiveKernel = kernelFor(linear);
  if (linear) {
    f[kU] -= kHalfFixed;
    f[kV] -= kHalfFixed;
  }
  SpanInput s{};
  for (int i = 0; i < 4; ++i) s.color[i] = toColorFixed(f[i], kColorStartLimit);
  s.z = toWideFixed(f[kZ], kWideStartLimit);
  s.u = toWideFixed(f[kU], kWideStartLimit);
  s.v = toWideFixed(f[kV], kWideStartLimit);
  plot(static_cast<int32_t>(x), static_cast<int32_t>(y), s);
}

}  // namespace sarvens::d3d8
