#pragma once
// The software rasteriser behind the device: pre-transformed (screen-space)
// triangles, lines and points into a 32-bit colour target with an optional
// 16-bit depth buffer, following Direct3D's rules: pixel centres at integer
// coordinates, the top-left fill rule, affine (screen-linear) attributes,
// texture stage 0 only.
//
// It never writes outside the target and never fails: primitives with a
// non-finite coordinate are skipped, far-off geometry is clipped before it is
// stepped. Nothing here allocates or throws.
#include <cstdint>

#include "platform/d3d8/d3d8.h"

namespace sarvens::d3d8 {

// One vertex of format XYZRHW | DIFFUSE | TEX1; rhw is not used (all
// attributes are interpolated linearly on the screen).
struct RasterVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
static_assert(sizeof(RasterVertex) == 28, "the layout of FVF 0x144");

// Where pixels go. color: height rows of width pixels, colorPitch pixels
// apart; depth: the same with depthPitch, or nullptr when there is none.
struct RenderTarget {
  uint32_t* color = nullptr;
  int32_t colorPitch = 0;
  uint16_t* depth = nullptr;
  int32_t depthPitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// A texture's level 0 as the pixel pipeline reads it (A8R8G8B8 texels).
struct TextureImage {
  const uint32_t* texels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;  // in texels
};

// The device states a draw depends on, with Direct3D's values.
struct PipelineState {
  TextureImage texture;  // texels nullptr: no texture bound to stage 0
  DWORD colorOp = D3DTOP_MODULATE;
  DWORD colorArg1 = D3DTA_TEXTURE;
  DWORD colorArg2 = D3DTA_CURRENT;
  DWORD alphaOp = D3DTOP_SELECTARG1;
  DWORD alphaArg1 = D3DTA_TEXTURE;
  DWORD alphaArg2 = D3DTA_CURRENT;
  DWORD addressU = D3DTADDRESS_WRAP;
  DWORD addressV = D3DTADDRESS_WRAP;
  D3DCOLOR borderColor = 0;
  D3DCOLOR textureFactor = 0;
  DWORD magFilter = D3DTEXF_POINT;
  DWORD minFilter = D3DTEXF_POINT;
  bool blendEnable = false;
  DWORD srcBlend = D3DBLEND_ONE;
  DWORD destBlend = D3DBLEND_ZERO;
  bool depthEnable = false;  // ignored when the target has no depth buffer
  bool depthWrite = true;
  DWORD depthFunc = D3DCMP_LESSEQUAL;
  DWORD cullMode = D3DCULL_CCW;
  bool lastPixel = true;  // a line covers the pixel of its end vertex
};

// Everything the general pipeline and the kernels need besides a
// primitive's start values; filled by Rasterizer::begin.
struct KernelContext {
  const uint32_t* texels = nullptr;
  int32_t texWidth = 0;
  int32_t texHeight = 0;
  int32_t texPitch = 0;
  uint32_t maskU = 0;  // width - 1 and height - 1 of a power-of-two texture
  uint32_t maskV = 0;
  bool pow2U = false;  // the width and the height are powers of two
  bool pow2V = false;
  bool sampleTexture = false;
  bool linear = false;  // the filter of the primitive being drawn
  DWORD addressU = D3DTADDRESS_WRAP;
  DWORD addressV = D3DTADDRESS_WRAP;
  uint32_t borderColor = 0;
  uint32_t textureFactor = 0;
  DWORD colorOp = D3DTOP_DISABLE;
  DWORD colorArg1 = D3DTA_TEXTURE;
  DWORD colorArg2 = D3DTA_CURRENT;
  DWORD alphaOp = D3DTOP_DISABLE;
  DWORD alphaArg1 = D3DTA_TEXTURE;
  DWORD alphaArg2 = D3DTA_CURRENT;
  bool blend = false;
  DWORD srcBlend = D3DBLEND_ONE;
  DWORD destBlend = D3DBLEND_ZERO;
  bool depthTest = false;
  bool depthWrite = false;
  DWORD depthFunc = D3DCMP_ALWAYS;
  // Set for each triangle whose texture sides are not powers of two: the
  // offsets of eight successive pixels from the first for u and v modulo the
  // texture's size in 16.16.
  uint32_t uLanes[8] = {};
  uint32_t vLanes[8] = {};
};

// Start values and per-pixel steps of a run of pixels. Colour channels are
// 16.16 fixed point in the order blue, green, red, alpha; z is the 16-bit
// depth (0..65535) in 48.16; u and v are texel coordinates in 48.16 (for a
// linear filter already shifted by half a texel).
struct SpanInput {
  int32_t color[4];
  int32_t colorStep[4];
  int64_t z, zStep;
  int64_t u, uStep;
  int64_t v, vStep;
};

// The pixel centres of a line along its major axis: count of them from first
// in direction (+1 or -1); at centre k the minor coordinate is
// n0 + (k - m0) * slope, drawn when it rounds into 0 .. minorSize - 1.
struct LineSteps {
  double first = 0, m0 = 0, n0 = 0, slope = 0, minorSize = 0;
  int64_t count = 0;
  int direction = 1;
  bool xMajor = true;
};

// Draws a line's pixels; span holds the attributes at the first centre and
// their steps.
using LineKernel = void (*)(const KernelContext& context, const RenderTarget& target, const LineSteps& line,
                            SpanInput& span);

struct TrianglePlanes;
struct TriangleRows;
using RowKernel = void (*)(const KernelContext& context, const RenderTarget& target, const TrianglePlanes& planes,
                           const TriangleRows& rows);

// What a triangle kernel's own set-up reads of the rasteriser's state.
inline constexpr int kTriangleSlots = 8;  // the attribute slots of a vertex
struct TriangleSetUp {
  const KernelContext* context = nullptr;
  const RenderTarget* target = nullptr;
  DWORD cullMode = D3DCULL_CCW;
  DWORD minFilter = D3DTEXF_POINT;
  DWORD magFilter = D3DTEXF_POINT;
  // What the kernels multiply a vertex's attribute slots by (see
  // slotScalesFor).
  alignas(64) double slotScale[kTriangleSlots] = {};
};
// Sets up and draws a triangle; false when it needs the general set-up
// (a corner beyond the guard band).
using TriangleKernel = bool (*)(const TriangleSetUp& setUp, const RasterVertex& a, const RasterVertex& b,
                                const RasterVertex& c);

// The instruction sets of the kernels, narrowest first: Highway's portable
// code without vector instructions, SSE4, AVX2 and AVX-512 (on other
// processors than x86-64, every level above Scalar takes the widest set).
enum class SimdLevel { Scalar, Sse4, Avx2, Avx512 };
inline constexpr SimdLevel kWidestSimd = SimdLevel::Avx512;

// The cap SARVENS_D3D8_SIMD sets (avx512, avx2, sse4 or scalar), read once;
// the widest level when it is unset or names none of them.
SimdLevel simdCapFromEnvironment();
// The name SARVENS_D3D8_SIMD gives the level.
const char* simdLevelName(SimdLevel level);
// The level the kernels run at under `cap` on this build and CPU.
SimdLevel simdLevelUnder(SimdLevel cap);

class Rasterizer {
public:
  Rasterizer() = default;
  // Not copied: the triangle kernels' state points into the object.
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // Selects the pixel pipeline for the following primitives. The target and the
  // texture must stay valid until the next begin.
  void begin(const RenderTarget& target, const PipelineState& state);

  void triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    if (mTriangleKernel == nullptr || !mTriangleKernel(mTriangleSetUp, a, b, c)) generalTriangle(a, b, c);
  }
  // One pixel wide; the pixel of the end vertex is drawn when the state's
  // lastPixel is set.
  void line(const RasterVertex& a, const RasterVertex& b);
  void point(const RasterVertex& a);

  // Runs every draw through the general pixel pipeline instead of the fast
  // paths chosen for common states (which must give the same pixels).
  void setGeneralPipelineOnly(bool only) { mGeneralOnly = only; }
  // The widest instruction set the fast paths may use where the CPU has it
  // (by default the cap of SARVENS_D3D8_SIMD). Takes effect at the next begin.
  void setSimdCap(SimdLevel cap) { mSimdCap = cap; }
  // The level of the kernels the last begin chose.
  SimdLevel simdLevel() const { return simdLevelUnder(mSimdCap); }

private:
  using Gradients = TrianglePlanes;
  void generalTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
  void fillTriangle(const double* xs, const double* ys, int count, const Gradients& g);
  void scanInside(const double* xs, const double* ys, const Gradients& g);
  void scanTriangle(const int64_t* fx, const int64_t* fy, const Gradients& g);
  void emitSpan(int32_t y, int32_t x0, int32_t x1, const Gradients& g);
  static void startValues(const Gradients& g, double dx, double dy, SpanInput& s);
  void prepareLineKernel(const SpanInput& s);

  RenderTarget mTarget;
  KernelContext mContext;
  bool mDrawing = false;  // begin has set a pipeline up
  RowKernel mPointRows = nullptr;
  RowKernel mLinearRows = nullptr;
  RowKernel mActiveRows = nullptr;
  TriangleKernel mTriangleKernel = nullptr;
  TriangleSetUp mTriangleSetUp;
  LineKernel mPointLine = nullptr;
  LineKernel mLinearLine = nullptr;
  DWORD mCullMode = D3DCULL_CCW;
  DWORD mMagFilter = D3DTEXF_POINT;
  DWORD mMinFilter = D3DTEXF_POINT;
  bool mLastPixel = true;
  bool mGeneralOnly = false;
  SimdLevel mSimdCap = simdCapFromEnvironment();
};

}  // namespace sarvens::d3d8
