/*
 * A software rasteriser that shades triangles, lines and points into a 32-bit colour target with
 * an optional 16-bit depth buffer. begin copies the pipeline state into a KernelContext, decides
 * whether the texture stage runs and samples, and picks table kernels for the few state shapes
 * they cover; every other state keeps the scalar general path. Triangles pass from generalTriangle
 * (cull, attribute planes, filter choice) through fillTriangle (guard-band clipping into a fan)
 * and scanInside (subpixels) to scanTriangle, which hands the rows to a row kernel or walks the
 * edges and shades each span with generalSpan. Lines and points step along their major axis
 * through a line kernel or generalLine. Each draw returns at once unless mDrawing is set, which
 * begin does.
 */
#include "platform/d3d8/Rasterizer.h"

#include "platform/d3d8/RasterKernels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sarvens::d3d8 {
namespace {

// Depth values are clamped to 0..65535, the range one uint16_t depth entry can hold.
constexpr uint32_t kDepthMax = 65535;

// A quotient estimated in double precision is within one of the exact one
// while the dividend stays below this.
constexpr int64_t kExactDivisionLimit = int64_t{1} << 52;

// floorDivInteger, mostly through a double division (far cheaper than a
// 64-bit integer one), corrected by the exact remainder.
int64_t floorDiv(int64_t num, int64_t den) { // den > 0
  // Outside the range where the double estimate is within one of the floor, the exact integer
  // division is used instead.
  if (num <= -kExactDivisionLimit || num >= kExactDivisionLimit ||
      den >= kExactDivisionLimit)
    return floorDivInteger(num, den);
  // The conversion truncates toward zero, so for a negative quotient the estimate can sit one
  // above the floor; the remainder check fixes either direction. Example: num -7, den 2 gives
  // -3.5, truncated to -3, r = -7 + 6 = -1 < 0, so q becomes -4.
  int64_t q =
      static_cast<int64_t>(static_cast<double>(num) / static_cast<double>(den));
  // Since the estimate is within one, a single correction puts r in [0, den).
  const int64_t r = num - q * den;
  if (r < 0)
    --q;
  else if (r >= den)
    ++q;
  return q;
}

// n & (n - 1) clears the lowest set bit, leaving zero only for a single set bit: 8 & 7 = 0 passes,
// 6 & 5 = 4 fails, and n > 0 rules out zero.
bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// ---- Scalar pixel arithmetic (the general pipeline; the fast paths match it)
// --

uint32_t channel(uint32_t color, int shift) { return (color >> shift) & 0xFFu; }

// t / 255 for t = a * b with a, b in 0..255, within one step, and exact
// when a or b is 0 or 255 (so selecting by a factor of 1 changes nothing).
uint32_t div255(uint32_t t) { return (t + 255) >> 8; }

// The product is at most 65025. Example: a 255, b 128 gives (32640 + 255) >> 8 = 128; a 0 gives
// 255 >> 8 = 0.
uint32_t mul8(uint32_t a, uint32_t b) { return div255(a * b); }

// Used on the integer part of a 16.16 colour, so values outside a byte saturate rather than wrap.
uint32_t clampByte(int32_t value) {
  return value < 0 ? 0u : value > 255 ? 255u : static_cast<uint32_t>(value);
}

// The arithmetic shift keeps a negative accumulator negative so it clamps to 0; e.g. 0xFFFF0000
// read as int32 is -65536, >> 16 gives -1, stored as 0. Lane k lands in byte k, so alpha takes
// bits 24..31.
uint32_t packColor(const uint32_t *fixed) { // blue, green, red, alpha in 16.16
  uint32_t packed = 0;
  for (int k = 0; k < 4; ++k)
    packed |= clampByte(static_cast<int32_t>(fixed[k]) >> 16) << (8 * k);
  return packed;
}

// z is 48.16 fixed point; the integer part is clamped, so 70000 << 16 stores 65535 and any
// negative z stores 0.
uint32_t depthValue(int64_t z) {
  int64_t d = z >> 16;
  return d < 0 ? 0u : d > kDepthMax ? kDepthMax : static_cast<uint32_t>(d);
}

// Each named comparison tests the incoming z against the stored value; an unrecognised function
// behaves as LESSEQUAL.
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
  // Returns a texel index in [0, size) or -1 for the border colour. C++ % keeps the sign of i,
  // hence the corrections: MIRROR with size 4 and i = -1 gives m = 7, then 2*4 - 1 - 7 = 0; i = 5
  // gives 2. WRAP with size 4 and i = -1 gives 3.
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

// The border colour is used when either axis falls outside under BORDER addressing; otherwise the
// texel is read at ty rows of texPitch elements plus tx.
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
  // fv weighs the lower row (y + 1) and fu the right column; the weights 256 - f and f sum to 256,
  // so >> 8 divides by their total, and f = 0 returns the upper or left texel exactly. Example:
  // channels 0 and 255 with fu 128 give (255 * 128) >> 8 = 127.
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

// u and v are 16.16 texel coordinates: the integer part picks the texel, bits 8..15 the 8-bit
// fraction. Example: u = 0x28000 (2.5) gives x 2 and fu 128; the arithmetic shift floors negative
// coordinates, so the fraction is always measured above the floor.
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

// ALPHAREPLICATE copies the alpha byte to all four bytes (alpha 0x80 gives 0x80808080) before
// COMPLEMENT, which then turns each byte c into 255 - c.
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

// Results saturate at 255. Example: MODULATE2X with a = b = 200 gives mul8 = (40000 + 255) >> 8 =
// 157, doubled to 314, stored as 255.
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

// The colour operation fills bytes 0..2 only; alpha stays the diffuse alpha unless the alpha
// operation is on. With the colour operation disabled the whole diffuse colour, alpha included,
// passes through, and stage 0's current colour is the diffuse one.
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

// Factors run 0..255, with 255 standing for one; SRCALPHASAT is min(sa, 255 - da) on the colour
// channels and one on alpha.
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

// Each channel sums two products of at most 65025, so the sum fits easily before div255 and the
// clamp. Example: SRCALPHA/INVSRCALPHA with source channel 255, alpha 128 and destination 0: 255 *
// 128 = 32640, (32640 + 255) >> 8 = 128.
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
  // Accumulators are unsigned so per-pixel steps wrap modulo 2^32 instead of overflowing a signed
  // value; packColor reads them back as signed.
  uint32_t c[4];
  for (int i = 0; i < 4; ++i)
    c[i] = static_cast<uint32_t>(s.color[i]);
  int64_t z = s.z;
  int64_t u = s.u;
  int64_t v = s.v;
  for (int32_t i = 0; i < count; ++i) {
    bool visible = true;
    // begin leaves depthTest false whenever the target has no depth buffer, so a null depth
    // pointer is never read here; depth is written only when the test passes.
    if (k.depthTest) {
      uint32_t zi = depthValue(z);
      visible = depthPasses(k.depthFunc, zi, depth[i]);
      if (visible && k.depthWrite)
        depth[i] = static_cast<uint16_t>(zi);
    }
    // Hidden pixels still advance every attribute below, keeping later pixels on the planes.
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

// Each step shades at most one pixel, at the position linePixel gives; steps it rejects still
// advance the attributes. s is advanced in place, so the caller's start values are consumed.
void generalLine(const KernelContext &k, const RenderTarget &t,
                 const LineSteps &l, SpanInput &s) {
  for (int64_t i = 0; i < l.count; ++i) {
    int64_t x, y;
    if (linePixel(l, i, x, y))
      generalSpan(k, s, t.color + y * t.colorPitch + x,
                  t.depth ? t.depth + y * t.depthPitch + x : nullptr, 1);
    for (int j = 0; j < 4; ++j)
      s.color[j] = static_cast<int32_t>(static_cast<uint32_t>(s.color[j]) +
                                        static_cast<uint32_t>(s.colorStep[j]));
    s.z += s.zStep;
    s.u += s.uStep;
    s.v += s.vStep;
  }
}


// Offsets of pixels 0..7 from pixel 0 of a coordinate modulo size << 16.
void wrapSteps(int64_t step, int32_t size, bool pow2, uint32_t *lanes) {
  // m is the texture size in 16.16, and d the step reduced into [0, m). Each lane stays below m,
  // so one subtraction per lane suffices. Example: size 3, step 0x18000 (1.5 texels): m 0x30000,
  // lanes 0, 0x18000, 0, 0x18000, and so on.
  const int64_t m = int64_t{size} << 16;
  const int64_t d = floorMod(step, m, pow2);
  lanes[0] = 0;
  for (int i = 1; i < 8; ++i) {
    const int64_t next = lanes[i - 1] + d;
    lanes[i] = static_cast<uint32_t>(next >= m ? next - m : next);
  }
}

// The per-triangle steps of KernelContext (see there) for the row kernels.
void prepareWrapSteps(KernelContext &k, int64_t uStep, int64_t vStep) {
  // Only textures within kFastTextureSide on both axes get the lanes, the sizes the fast kernels
  // are chosen for.
  if (k.sampleTexture && k.texWidth <= kFastTextureSide &&
      k.texHeight <= kFastTextureSide) {
    wrapSteps(uStep, k.texWidth, k.pow2U, k.uLanes);
    wrapSteps(vStep, k.texHeight, k.pow2V, k.vLanes);
  }
}

// Exact equality: an argument with modifier flags does not count as plain diffuse.
bool isDiffuseArg(DWORD arg) {
  return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT;
}

bool isTextureTimesDiffuse(DWORD arg1, DWORD arg2) {
  return (arg1 == D3DTA_TEXTURE && isDiffuseArg(arg2)) ||
         (arg2 == D3DTA_TEXTURE && isDiffuseArg(arg1));
}

// SELECTARG1 ignores arg2 and SELECTARG2 ignores arg1; every other operation counts both. The mask
// lets a texture argument with modifiers count as reading the texture.
bool opReadsTexture(DWORD op, DWORD arg1, DWORD arg2) {
  bool uses1 = op != D3DTOP_SELECTARG2;
  bool uses2 = op != D3DTOP_SELECTARG1;
  return (uses1 && (arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
         (uses2 && (arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
}

// The first pixel column at or right of an edge at successive pixel rows:
// ceil(x / subpixel) of the edge's exact x at the row's centre, stepped with
// an exact remainder.
struct EdgeWalker {
  // The column is num / den held as quotient q and remainder r in [0, den); stepR is in [0, den)
  // too, so one carry per row keeps r in range.
  int64_t q = 0, r = 0, stepQ = 0, stepR = 0, den = 1;

  // Needs yb > ya, since den must be positive for floorDiv. num / den is the edge's x at subpixel
  // y = row * kSubpixel, divided by kSubpixel; with dx = 0 the step is zero and the column stays
  // fixed.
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
  // A zero remainder keeps an exact quotient as the column; any remainder rounds it up, giving the
  // ceiling.
  int64_t column() const { return q + (r > 0 ? 1 : 0); }
  // Moves one row down: num grows by dx * kSubpixel, split into stepQ and stepR.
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

// A double quotient estimate, then loops that move r into [0, modulus). Example: value -5, modulus
// 3: -5 / 3 truncates to -1, r = -5 + 3 = -2, plus 3 gives 1.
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

// Must run before drawing: it resets mContext and stores pointers to mContext and mTarget in
// mTriangleSetUp, and sets every kernel pointer from the new state.
void Rasterizer::begin(const RenderTarget &target, const PipelineState &state) {
  mTarget = target;
  mCullMode = state.cullMode;
  mMagFilter = state.magFilter;
  mMinFilter = state.minFilter;
  mLastPixel = state.lastPixel;
  KernelContext &k = mContext;
  // Clearing first leaves the texture fields at their defaults when the stage does not sample.
  k = KernelContext{};

  const TextureImage &tex = state.texture;
  bool hasTexture = tex.texels != nullptr && tex.width > 0 && tex.height > 0;
  // Alpha reads count only while the colour operation is on, as a disabled colour operation
  // disables the whole stage.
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
    // width - 1 and height - 1 serve as wrap masks, which hold only for power-of-two sizes; pow2U
    // and pow2V record which.
    k.maskU = static_cast<uint32_t>(tex.width - 1);
    k.maskV = static_cast<uint32_t>(tex.height - 1);
    k.pow2U = isPowerOfTwo(tex.width);
    k.pow2V = isPowerOfTwo(tex.height);
    k.addressU = state.addressU;
    k.addressV = state.addressV;
    k.borderColor = state.borderColor;
  }
  // ONE/ZERO reproduces the source exactly (div255(c * 255) = c for every byte c), so it is
  // treated as blending off.
  k.blend = state.blendEnable && !(state.srcBlend == D3DBLEND_ONE &&
                                   state.destBlend == D3DBLEND_ZERO);
  k.srcBlend = state.srcBlend;
  k.destBlend = state.destBlend;
  // A depth test needs a buffer; depth writes need the test.
  k.depthTest = state.depthEnable && target.depth != nullptr;
  k.depthWrite = k.depthTest && state.depthWrite;
  k.depthFunc = state.depthFunc;

  mDrawing = true;
  mPointRows = mLinearRows = mActiveRows = nullptr;
  mPointLine = mLinearLine = &generalLine;
  mTriangleKernel = nullptr;
  mTriangleSetUp = {&mContext, &mTarget, mCullMode, mMinFilter, mMagFilter};
  slotScalesFor(k.texWidth, k.texHeight, mTriangleSetUp.slotScale);
  // With mGeneralOnly every draw keeps the general scalar paths set just above.
  if (mGeneralOnly)
    return;
  // The fast kernels take only WRAP addressing on both axes, sizes up to kFastTextureSide and a
  // pitch from the width up to kFastTexturePitch.
  bool fastTexture =
      k.addressU == D3DTADDRESS_WRAP && k.addressV == D3DTADDRESS_WRAP &&
      k.texWidth <= kFastTextureSide && k.texHeight <= kFastTextureSide &&
      k.texPitch >= k.texWidth && k.texPitch <= kFastTexturePitch;
  bool fastBlend = !k.blend || (k.srcBlend == D3DBLEND_SRCALPHA &&
                                k.destBlend == D3DBLEND_INVSRCALPHA);
  bool fastDepth = !k.depthTest || k.depthFunc == D3DCMP_LESSEQUAL;
  // Any other blend pair or depth function keeps the general paths.
  if (!fastBlend || !fastDepth)
    return;
  const int blend = static_cast<int>(k.blend ? BlendKind::SrcAlpha : BlendKind::Off);
  const int depth = static_cast<int>(k.depthTest ? DepthKind::LessEqual : DepthKind::Off);
  const KernelTable &kernels = kernelTable(mSimdCap);
  // A table line kernel is used only if it exists and lineKernelsReach accepts the target;
  // otherwise generalLine.
  const bool linesReach = lineKernelsReach(target);
  auto lineKernel = [linesReach](LineKernel kernel) {
    return kernel != nullptr && linesReach ? kernel : &generalLine;
  };
  // A disabled stage shades diffuse only, so the untextured kernels apply whatever the texture
  // state is.
  if (k.colorOp == D3DTOP_DISABLE) {
    constexpr int none = static_cast<int>(TexKind::None), diffuse = static_cast<int>(CombineKind::Diffuse);
    mPointRows = mLinearRows = kernels.rows[none][diffuse][blend][depth];
    mPointLine = mLinearLine = lineKernel(kernels.lines[none][diffuse][blend][depth]);
    mTriangleKernel = kernels.triangles[0][diffuse][blend][depth];
    return;
  }
  // Textured fast paths need the stage to sample a texture the fast kernels accept.
  if (!k.sampleTexture || !fastTexture)
    return;
  CombineKind combineKind;
  // Two stage shapes have kernels: colour from the texture with alpha texture times diffuse, or
  // colour texture times diffuse with alpha from the texture, the multiplied arguments in either
  // order.
  if (k.colorOp == D3DTOP_SELECTARG1 && k.colorArg1 == D3DTA_TEXTURE &&
      k.alphaOp == D3DTOP_MODULATE &&
      isTextureTimesDiffuse(k.alphaArg1, k.alphaArg2))
    combineKind = CombineKind::TextureColorModulateAlpha;
  else if (k.colorOp == D3DTOP_MODULATE &&
           isTextureTimesDiffuse(k.colorArg1, k.colorArg2) &&
           k.alphaOp == D3DTOP_SELECTARG1 && k.alphaArg1 == D3DTA_TEXTURE)
    combineKind = CombineKind::ModulateColorTextureAlpha;
  else
    return;
  const int combine = static_cast<int>(combineKind);
  constexpr int point = static_cast<int>(TexKind::Point), linear = static_cast<int>(TexKind::Linear);
  mPointRows = kernels.rows[point][combine][blend][depth];
  mLinearRows = kernels.rows[linear][combine][blend][depth];
  mPointLine = lineKernel(kernels.lines[point][combine][blend][depth]);
  mLinearLine = lineKernel(kernels.lines[linear][combine][blend][depth]);
  // The triangle kernels step textures of power-of-two sizes only.
  if (k.pow2U && k.pow2V)
    mTriangleKernel = kernels.triangles[1][combine][blend][depth];
}

// Drops non-finite vertices, zero or non-finite area and culled windings: CCW mode culls area < 0,
// CW mode area > 0, any other mode keeps both.
void Rasterizer::generalTriangle(const RasterVertex &a, const RasterVertex &b,
                                 const RasterVertex &c) {
  if (!mDrawing || !isFinite(a) || !isFinite(b) || !isFinite(c))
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

  // The planes are anchored at vertex 0 and built from the two edge vectors and 1 / area.
  Gradients g;
  g.ox = xs[0];
  g.oy = ys[0];
  double f0[kAttributeSlots], f1[kAttributeSlots], f2[kAttributeSlots];
  vertexAttributes(a, mContext.texWidth, mContext.texHeight, f0);
  vertexAttributes(b, mContext.texWidth, mContext.texHeight, f1);
  vertexAttributes(c, mContext.texWidth, mContext.texHeight, f2);
  planesThrough(f0, f1, f2, e1x, e1y, e2x, e2y, 1.0 / area, g);
  // Filtering is chosen per triangle and stored in mContext, which the general span and the row
  // kernels read.
  const bool linear = mContext.sampleTexture &&
                      linearFilterFor(g, mMinFilter, mMagFilter);
  mContext.linear = linear;
  mActiveRows = linear ? mLinearRows : mPointRows;
  cutSteps(g);
  // Runs after cutSteps, whose fixed-point steps it reads; only row kernels on non-power-of-two
  // textures need the wrap lanes.
  if (mActiveRows != nullptr && mContext.sampleTexture && !(mContext.pow2U && mContext.pow2V))
    prepareWrapSteps(mContext, g.uStep, g.vStep);
  fillTriangle(xs, ys, 3, g);
}

// Scans a convex polygon (a triangle, or what clipping left of one) whose
// attributes come from g.
void Rasterizer::fillTriangle(const double *xs, const double *ys, int count,
                              const Gradients &g) {
  // Polygons within the guard band skip clipping and go straight to the scan.
  if (!insideGuardBand(xs, ys, count, mTarget)) {
    const double minX = -kGuardBand, maxX = mTarget.width + kGuardBand;
    const double minY = -kGuardBand, maxY = mTarget.height + kGuardBand;
    // Sutherland-Hodgman against the guard band; attributes stay on g's planes.
    constexpr int kMaxVertices = 8;
    // Each of the four clip sides adds at most one vertex, so a triangle leaves at most seven.
    double px[kMaxVertices], py[kMaxVertices], qx[kMaxVertices],
        qy[kMaxVertices];
    int n = count;
    std::copy(xs, xs + count, px);
    std::copy(ys, ys + count, py);
    // A polygon clipped away entirely ends the loop with n = 0 and draws nothing.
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
        // Vertices on a side count as inside; where an edge crosses it, the cut point lies at t =
        // di / (di - dj), e.g. di 2, dj -6 gives t 0.25.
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
      // Clamping keeps the points inside the band so the scan sees no vertex outside it.
      px[i] = std::clamp(px[i], minX, maxX);
      py[i] = std::clamp(py[i], minY, maxY);
    }
    // The clipped polygon is drawn as a fan from vertex 0: n vertices give n - 2 triangles, and
    // fewer than 3 give none.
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
    fx[i] = toSubpixels(xs[i]);
    fy[i] = toSubpixels(ys[i]);
  }
  scanTriangle(fx, fy, g);
}

void Rasterizer::scanTriangle(const int64_t *fx, const int64_t *fy,
                              const Gradients &g) {
  SortedTriangle sorted;
  // Triangles for which sortRows fails draw nothing.
  if (!sortRows(fx, fy, mTarget.height, sorted))
    return;
  // A row kernel takes the whole triangle at once; the edge walk below is only the general path.
  if (mActiveRows != nullptr) {
    mActiveRows(mContext, mTarget, g, rowsOf(sorted));
    return;
  }
  const int64_t x0 = sorted.x0, y0 = sorted.y0, x1 = sorted.x1,
                y1 = sorted.y1, x2 = sorted.x2, y2 = sorted.y2;
  const bool longEdgeLeft = sorted.longEdgeLeft;
  const int64_t rowTop = sorted.rowTop, rowMid = sorted.rowMid,
                rowBottom = sorted.rowBottom;
  // The long edge runs from vertex 0 to vertex 2 across both halves; the short edge is 0 to 1 down
  // to rowMid, then 1 to 2.
  EdgeWalker longEdge;
  longEdge.start(x0, y0, x2, y2, rowTop);
  auto runRows = [&](EdgeWalker &shortEdge, int64_t from, int64_t to) {
    EdgeWalker &left = longEdgeLeft ? longEdge : shortEdge;
    EdgeWalker &right = longEdgeLeft ? shortEdge : longEdge;
    for (int64_t row = from; row < to; ++row) {
      // Spans cover columns [left, right) clamped to the target; empty rows are skipped, but both
      // walkers still step.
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

// Start values are taken at pixel (x0, y) relative to the planes' origin; the steps come unchanged
// from g.
void Rasterizer::emitSpan(int32_t y, int32_t x0, int32_t x1,
                          const Gradients &g) {
  SpanInput s;
  startValues(g, x0 - g.ox, y - g.oy, s);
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
  // x1 > x0 is guaranteed by the caller's check, so the count is positive.
  generalSpan(mContext, s, color, depth, x1 - x0);
}

// The line kernels step textures of other sizes than powers of two by the
// offsets of KernelContext.
void Rasterizer::prepareLineKernel(const SpanInput &s) {
  // Only when a table line kernel was chosen and the texture is not a power of two on both axes do
  // the wrap lanes need setting.
  if (mPointLine != &generalLine && mContext.sampleTexture &&
      !(mContext.pow2U && mContext.pow2V))
    prepareWrapSteps(mContext, s.uStep, s.vStep);
}

// The planes at (ox + dx, oy + dy), clamped and cut to fixed point.
void Rasterizer::startValues(const Gradients &g, double dx, double dy,
                             SpanInput &s) {
  // Colours are cut to 16.16 within kColorStartLimit, depth and texture coordinates to 48.16
  // within kWideStartLimit.
  for (int i = 0; i < 4; ++i)
    s.color[i] = toColorFixed(g.value[i] + g.dx[i] * dx + g.dy[i] * dy,
                              kColorStartLimit);
  s.z =
      toWideFixed(g.value[kZ] + g.dx[kZ] * dx + g.dy[kZ] * dy, kWideStartLimit);
  s.u =
      toWideFixed(g.value[kU] + g.dx[kU] * dx + g.dy[kU] * dy, kWideStartLimit);
  s.v =
      toWideFixed(g.value[kV] + g.dx[kV] * dx + g.dy[kV] * dy, kWideStartLimit);
}

// A DDA along the major axis: one pixel for every pixel centre on that axis
// from the start vertex up to, not including, the end vertex, and with the
// last pixel up to the centre nearest the end vertex (of two as near, the one
// nearer the start); on the minor axis the pixel whose centre is nearest to
// the line (halves round up).
void Rasterizer::line(const RasterVertex &a, const RasterVertex &b) {
  if (!mDrawing || !isFinite(a) || !isFinite(b))
    return;
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  if (dx == 0 && dy == 0)
    return;
  // Equal extents count as x-major.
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
  double first, last;
  // Increasing: first is ceil(m0) clamped to 0. Without the last pixel, last is the last integer
  // below m1 (m1 4 gives 3, 4.2 gives 4); with it, ceil(m1 - 0.5), so 4.5 gives 4, the nearer the
  // start. Example: m0 1.3, m1 4.2 gives 2..4, three pixels.
  if (direction > 0) {
    first = std::max(std::ceil(m0), 0.0);
    last = std::min(mLastPixel ? std::ceil(m1 - 0.5) : std::ceil(m1) - 1, majorSize - 1);
    if (first > last)
      return;
  } else {
    // Decreasing mirrors this: floor(m1) + 1 stops before m1, and floor(m1 + 0.5) takes 3 for m1
    // 2.5, the centre nearer the start.
    first = std::min(std::floor(m0), majorSize - 1);
    last = std::max(mLastPixel ? std::floor(m1 + 0.5) : std::floor(m1) + 1, 0.0);
    if (first < last)
      return;
  }

  double fa[kAttributeSlots], fb[kAttributeSlots];
  vertexAttributes(a, mContext.texWidth, mContext.texHeight, fa);
  vertexAttributes(b, mContext.texWidth, mContext.texHeight, fb);
  // More than one texel of texture change per major-axis pixel (squared lengths compared) picks
  // the minification filter, otherwise magnification.
  bool linear = false;
  if (mContext.sampleTexture) {
    double du = (fb[kU] - fa[kU]) / kFixedOne,
           dv = (fb[kV] - fa[kV]) / kFixedOne;
    linear = isLinear((du * du + dv * dv > dm * dm) ? mMinFilter : mMagFilter);
  }
  mContext.linear = linear;
  // Only linear filtering shifts texture coordinates, by kHalfFixed, as point does too.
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
  // first and last are whole numbers, so this counts every centre between them inclusive.
  steps.count = static_cast<int64_t>(std::fabs(last - first)) + 1;
  steps.direction = direction;
  steps.m0 = m0;
  steps.n0 = n0;
  steps.slope = dn / dm;
  steps.minorSize = minorSize;
  steps.xMajor = xMajor;
  // Must come before the kernel call, which may read the wrap lanes it sets.
  prepareLineKernel(s);
  (linear ? mLinearLine : mPointLine)(mContext, mTarget, steps, s);
}

// The pixel whose centre is nearest (halves round up), drawn by the line
// kernels as a line of one pixel centre.
void Rasterizer::point(const RasterVertex &a) {
  if (!mDrawing || !isFinite(a))
    return;
  // Halves round up: 2.5 goes to pixel 3.
  const double x = std::floor(static_cast<double>(a.x) + 0.5);
  const double y = std::floor(static_cast<double>(a.y) + 0.5);
  if (x < 0 || y < 0 || x >= mTarget.width || y >= mTarget.height)
    return;
  double f[kAttributeSlots];
  vertexAttributes(a, mContext.texWidth, mContext.texHeight, f);
  // A point has no extent, so only the magnification filter is consulted.
  bool linear = mContext.sampleTexture && isLinear(mMagFilter);
  mContext.linear = linear;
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
  LineSteps steps;
  steps.first = steps.m0 = x;
  steps.n0 = y;
  steps.minorSize = mTarget.height;
  steps.count = 1;
  prepareLineKernel(s);
  (linear ? mLinearLine : mPointLine)(mContext, mTarget, steps, s);
}

} // namespace sarvens::d3d8
