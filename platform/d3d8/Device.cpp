/*
 * Implements a software Direct3D 8 device that draws into a 32-bit back buffer and an optional
 * 16-bit depth buffer. The Set calls only record render states, stage states and bound resources.
 * They raise mPipelineChanged when something pipelineState or renderTarget reads has changed. A
 * draw needs BeginScene first, checks its ranges in 64-bit arithmetic, re-begins the rasteriser
 * only after such a change, and feeds it vertices copied out by index. Clear fills the buffers
 * directly, Reset swaps in new ones, and Present hands the back buffer's rows to the window.
 */
#include "platform/d3d8/Device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace sarvens::d3d8 {
namespace {

// Render states the header does not name but whose defaults the device keeps.
constexpr DWORD kTextureFactorState = 60;
constexpr DWORD kFillSolid = 3;
constexpr DWORD kShadeGouraud = 2;
constexpr DWORD kOpaqueWhite = 0xFFFFFFFFu;
constexpr DWORD kKnownClearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
// Maps a clear depth z in [0, 1] onto the 16-bit depth range: z = 1 gives 65535, the same 0xFFFF
// that new depth buffers start with.
constexpr double kDepthClearScale = 65535.0;

// One entry of the defaults table; the constructor writes each value into mRenderStates at index
// state.
struct StateDefault {
  DWORD state;
  DWORD value;
};

// Direct3D's defaults (ZENABLE depends on the depth buffer and is set apart).
constexpr StateDefault kRenderStateDefaults[] = {
    {D3DRS_FILLMODE, kFillSolid},
    {D3DRS_SHADEMODE, kShadeGouraud},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {kTextureFactorState, kOpaqueWhite},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_COLORVERTEX, TRUE},
};

// Indices a primitive list of primCount primitives reads; 0 for a type the
// device does not draw.
uint64_t indexCountOf(D3DPRIMITIVETYPE type, UINT primCount) {
  // The count is 64-bit so a large primCount cannot wrap: 0xFFFFFFFF triangles give about 1.3e10
  // indices. Strips and fans fall to 0, which makes every draw reject them.
  switch (type) {
    case D3DPT_POINTLIST: return primCount;
    case D3DPT_LINELIST: return uint64_t{2} * primCount;
    case D3DPT_TRIANGLELIST: return uint64_t{3} * primCount;
    default: return 0;
  }
}

// Accepts every pool value up to D3DPOOL_SCRATCH; the pool itself has no effect on the resources
// the device creates.
bool isPool(D3DPOOL pool) { return pool <= D3DPOOL_SCRATCH; }

// The smallest and the largest index, without a branch per index: a draw
// from user memory, or from a buffer holding indices out of the draw's range.
template <class Index>
bool indicesInRange(const Index* indices, uint64_t count, UINT minIndex, UINT numVertices) {
  // An empty list is in range. Otherwise the highest index must lie below minIndex + numVertices,
  // summed in 64 bits: minIndex 4 with 6 vertices admits indices 4..9.
  if (count == 0) return true;
  const auto [lowest, highest] = indexBounds(indices, count);
  return lowest >= minIndex && highest < uint64_t{minIndex} + numVertices;
}

// The device's own resource behind an interface, or nullptr for any other
// object. Its classes are final, so the exact type decides: cheaper than a
// dynamic_cast, and a draw sets three of them.
template <class Ours, class Interface>
Ours* ownResource(Interface* resource) {
  static_assert(std::is_final_v<Ours>);
  // The null test must come first, because typeid of a dereferenced null pointer to a polymorphic
  // type throws std::bad_typeid.
  return resource && typeid(*resource) == typeid(Ours) ? static_cast<Ours*>(resource) : nullptr;
}

RasterVertex readVertex(const BYTE* vertices, uint64_t index, UINT stride) {
  RasterVertex v;
  // The copy takes sizeof(RasterVertex) bytes starting at index * stride. memcpy works at any
  // alignment a stride or user pointer leaves, which a cast to RasterVertex* would not.
  std::memcpy(&v, vertices + index * stride, sizeof v);
  return v;
}

// count values at p: a few stored one by one, then copies of the first
// block (held in the nearest cache), so that libc's wide copies do the work
// at any optimisation level.
template <class T>
void fillValues(T* p, size_t count, T value) {
  // Each memcpy copies n <= filled values from the front, so source and destination never overlap.
  // For 100 values the steps are 16 stored, then copies of 16, 32 and 36.
  constexpr size_t kFirst = 16, kBlock = 4096 / sizeof(T);
  size_t filled = std::min(count, kFirst);
  std::fill_n(p, filled, value);
  while (filled < count) {
    const size_t n = std::min({filled, kBlock, count - filled});
    std::memcpy(p + filled, p, n * sizeof(T));
    filled += n;
  }
}

template <class Object>
void replaceReference(Object*& slot, Object* object) {
  // The new reference is added before the old one is dropped, so binding the object already in the
  // slot never lets its count pass through zero.
  if (object != nullptr) object->AddRef();
  if (slot != nullptr) slot->Release();
  slot = object;
}

}  // namespace

// The back buffer is made first. If the device cannot be allocated, the buffer's only reference is
// released here.
Device* Device::create(HWND window, UINT width, UINT height, D3DFORMAT format, bool depthBuffer) {
  Surface* backBuffer = Surface::create(width, height, format);
  if (backBuffer == nullptr) return nullptr;
  auto* device = new (std::nothrow) Device(window, backBuffer);
  if (device == nullptr) {
    backBuffer->Release();
    return nullptr;
  }
  if (depthBuffer) {
    try {
      // The depth buffer starts at 0xFFFF, the farthest depth, so the first draw passes a
      // LESSEQUAL test without an earlier Clear.
      device->mDepth.assign(static_cast<size_t>(width) * height, 0xFFFF);
    } catch (const std::bad_alloc&) {
      // Releasing the half-built device lets its destructor give back the back buffer as well.
      device->Release();
      return nullptr;
    }
  }
  // ZENABLE is left out of the defaults table because it follows whether a depth buffer exists.
  device->mRenderStates[D3DRS_ZENABLE] = depthBuffer ? D3DZB_TRUE : D3DZB_FALSE;
  return device;
}

bool Device::presentationSize(HWND window, const D3DPRESENT_PARAMETERS& p, UINT& width, UINT& height) {
  // Only windowed, single-buffered, non-multisampled presentation is accepted. The back buffer
  // must be X8R8G8B8 or A8R8G8B8, and any depth buffer must be D16. A BackBufferCount of 0 passes,
  // and Reset reports it back as 1.
  if (!p.Windowed || p.BackBufferCount > 1 || p.MultiSampleType != D3DMULTISAMPLE_NONE ||
      p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC ||
      (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_A8R8G8B8) ||
      (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat != D3DFMT_D16))
    return false;
  width = p.BackBufferWidth;
  height = p.BackBufferHeight;
  // Without a window a zero size stays 0, and the final test rejects it.
  if (window != nullptr && (width == 0 || height == 0)) {
    int32_t clientWidth = 0, clientHeight = 0;
    window->GetClientSize(clientWidth, clientHeight);
    // A window without a client area still gets a back buffer of one pixel.
    if (width == 0) width = clientWidth > 0 ? static_cast<UINT>(clientWidth) : 1;
    if (height == 0) height = clientHeight > 0 ? static_cast<UINT>(clientHeight) : 1;
  }
  // For example, params of 0 x 480 in a window whose client area is 640 x 0 give 640 x 480. A
  // request of 9000 x 100 fails because 9000 exceeds kMaxSurfaceSize.
  return width > 0 && height > 0 && width <= kMaxSurfaceSize && height <= kMaxSurfaceSize;
}

Device::Device(HWND window, Surface* backBuffer) : mWindow(window), mBackBuffer(backBuffer) {
  // Render states not in the table stay 0 from the member initialiser.
  for (const StateDefault& d : kRenderStateDefaults) mRenderStates[d.state] = d.value;
  // Stage 0 modulates the texture colour with the current colour and takes alpha from the texture.
  // Every later stage starts disabled, and stage n reads texture coordinate set n. Stage states
  // not written here, such as BORDERCOLOR, stay 0.
  for (DWORD stage = 0; stage < kStageCount; ++stage) {
    DWORD* s = mStageStates[stage];
    s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_TEXCOORDINDEX] = stage;
    s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    s[D3DTSS_MAXANISOTROPY] = 1;
    s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
}

Device::~Device() {
  // Each bound resource is released through the same helper that bound it, which keeps exactly one
  // reference per slot.
  for (Texture*& texture : mTextures) replaceReference<Texture>(texture, nullptr);
  replaceReference<VertexBuffer>(mStream, nullptr);
  replaceReference<IndexBuffer>(mIndices, nullptr);
  mBackBuffer->Release();
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** texture) {
  // The out pointer is cleared before the other checks, so the caller sees nullptr on every
  // failure after this one.
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Only single-level (levels 0 or 1), usage-free A8R8G8B8 textures of at most kMaxSurfaceSize on
  // each side are supported.
  if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize || levels > 1 ||
      usage != 0 || format != D3DFMT_A8R8G8B8 || !isPool(pool))
    return D3DERR_INVALIDCALL;
  *texture = Texture::create(width, height, pool);
  return *texture ? D3D_OK : E_OUTOFMEMORY;
}

// Usage and FVF are ignored: a vertex buffer is raw bytes, read later through the stride given to
// SetStreamSource.
HRESULT Device::CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL pool, IDirect3DVertexBuffer8** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || !isPool(pool)) return D3DERR_INVALIDCALL;
  *buffer = VertexBuffer::create(length);
  return *buffer ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // The buffer must hold at least one 16-bit index, the only index format the device draws from a
  // buffer.
  if (length < sizeof(uint16_t) || format != D3DFMT_INDEX16 || !isPool(pool)) return D3DERR_INVALIDCALL;
  *buffer = IndexBuffer::create(length);
  return *buffer ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) {
  if (surface == nullptr || index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  // The caller receives its own reference and must release it.
  mBackBuffer->AddRef();
  *surface = mBackBuffer;
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  auto* ours = ownResource<VertexBuffer>(buffer);
  // nullptr unbinds stream 0. A buffer the device did not create, or a zero stride, is refused
  // before anything changes.
  if (stream != 0 || (buffer != nullptr && (ours == nullptr || stride == 0))) return D3DERR_INVALIDCALL;
  replaceReference(mStream, ours);
  // The stride is stored without a lower bound here. DrawIndexedPrimitive checks it against
  // kDeviceFvfSize.
  mStride = ours ? stride : 0;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) {
  auto* ours = ownResource<IndexBuffer>(buffer);
  if (buffer != nullptr && ours == nullptr) return D3DERR_INVALIDCALL;
  replaceReference(mIndices, ours);
  // The base vertex is kept even when the buffer is unbound.
  mBaseVertex = baseVertexIndex;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
  // Only the fixed vertex format is accepted. The draw calls refuse to run until it has been set.
  if (handle != kDeviceFvf) return D3DERR_INVALIDCALL;
  mVertexShader = handle;
  return D3D_OK;
}

DWORD Device::renderState(DWORD state) const {
  // States below kRenderStateSlots live in the array. Higher ones live in the map and read as 0
  // until set.
  if (state < kRenderStateSlots) return mRenderStates[state];
  auto found = mOtherRenderStates.find(state);
  return found == mOtherRenderStates.end() ? 0 : found->second;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state < kRenderStateSlots) {
    // Only a real change in the array marks the pipeline, so repeating a value costs no rasteriser
    // restart.
    if (mRenderStates[state] != value) {
      mRenderStates[state] = value;
      mPipelineChanged = true;
    }
    return D3D_OK;
  }
  try {
    // Map writes never mark the pipeline changed. Inserting a new key can throw std::bad_alloc,
    // which is answered with E_OUTOFMEMORY.
    mOtherRenderStates[state] = value;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (value == nullptr) return D3DERR_INVALIDCALL;
  *value = renderState(state);
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  auto* ours = ownResource<Texture>(texture);
  if (stage >= kStageCount || (texture != nullptr && ours == nullptr)) return D3DERR_INVALIDCALL;
  // Rebinding the same texture returns early, so it neither touches references nor marks the
  // pipeline.
  if (mTextures[stage] == ours) return D3D_OK;
  replaceReference(mTextures[stage], ours);
  // Only stage 0 feeds pipelineState, so textures on other stages do not restart the rasteriser.
  if (stage == 0) mPipelineChanged = true;
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // Both indices are bounds-checked before the array is touched. The getter repeats the same
  // check.
  if (stage >= kStageCount || type >= kStageStateSlots) return D3DERR_INVALIDCALL;
  DWORD& slot = mStageStates[stage][type];
  if (slot == value) return D3D_OK;
  slot = value;
  if (stage == 0) mPipelineChanged = true;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (value == nullptr || stage >= kStageCount || type >= kStageStateSlots) return D3DERR_INVALIDCALL;
  *value = mStageStates[stage][type];
  return D3D_OK;
}

PipelineState Device::pipelineState() const {
  PipelineState p;
  // Without a stage-0 texture, p.texture keeps its default.
  if (mTextures[0] != nullptr) p.texture = mTextures[0]->image();
  const DWORD* s = mStageStates[0];
  p.colorOp = s[D3DTSS_COLOROP];
  p.colorArg1 = s[D3DTSS_COLORARG1];
  p.colorArg2 = s[D3DTSS_COLORARG2];
  p.alphaOp = s[D3DTSS_ALPHAOP];
  p.alphaArg1 = s[D3DTSS_ALPHAARG1];
  p.alphaArg2 = s[D3DTSS_ALPHAARG2];
  p.addressU = s[D3DTSS_ADDRESSU];
  p.addressV = s[D3DTSS_ADDRESSV];
  p.borderColor = s[D3DTSS_BORDERCOLOR];
  p.magFilter = s[D3DTSS_MAGFILTER];
  p.minFilter = s[D3DTSS_MINFILTER];
  p.textureFactor = renderState(kTextureFactorState);
  p.blendEnable = renderState(D3DRS_ALPHABLENDENABLE) != 0;
  p.srcBlend = renderState(D3DRS_SRCBLEND);
  p.destBlend = renderState(D3DRS_DESTBLEND);
  p.depthEnable = renderState(D3DRS_ZENABLE) != D3DZB_FALSE;
  p.depthWrite = renderState(D3DRS_ZWRITEENABLE) != 0;
  p.depthFunc = renderState(D3DRS_ZFUNC);
  p.cullMode = renderState(D3DRS_CULLMODE);
  p.lastPixel = renderState(D3DRS_LASTPIXEL) != 0;
  return p;
}

RenderTarget Device::renderTarget() {
  PixelImage& image = mBackBuffer->image();
  RenderTarget t;
  t.color = image.pixels.data();
  t.colorPitch = image.pitch;
  t.width = image.width;
  t.height = image.height;
  // mDepth holds width * height entries with no padding, so its pitch is the width in entries. The
  // colour pitch comes from the image and can be larger.
  if (!mDepth.empty()) {
    t.depth = mDepth.data();
    t.depthPitch = image.width;
  }
  return t;
}

template <class Index>
HRESULT Device::drawIndexed(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primCount,
                            const Index* indices, const BYTE* vertices, UINT stride, bool indicesChecked) {
  // A count of 0 covers both primCount 0 and primitive types the device does not draw. This is
  // also why the default case below can only mean points.
  const uint64_t count = indexCountOf(type, primCount);
  if (count == 0 || numVertices == 0 || (!indicesChecked && !indicesInRange(indices, count, minIndex, numVertices)))
    return D3DERR_INVALIDCALL;
  // A rasteriser begin is paid only after a state change, not once per draw.
  if (mPipelineChanged) {
    mRasterizer.begin(renderTarget(), pipelineState());
    mPipelineChanged = false;
  }
  switch (type) {
    case D3DPT_TRIANGLELIST:
      // Indices are taken relative to vertices, which the callers already offset by the base
      // vertex. minIndex is used only for the range check.
      for (uint64_t i = 0; i < count; i += 3)
        mRasterizer.triangle(readVertex(vertices, indices[i], stride), readVertex(vertices, indices[i + 1], stride),
                             readVertex(vertices, indices[i + 2], stride));
      break;
    case D3DPT_LINELIST:
      for (uint64_t i = 0; i < count; i += 2)
        mRasterizer.line(readVertex(vertices, indices[i], stride), readVertex(vertices, indices[i + 1], stride));
      break;
    default:
      for (uint64_t i = 0; i < count; ++i) mRasterizer.point(readVertex(vertices, indices[i], stride));
      break;
  }
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                     UINT primCount) {
  // A buffer draw needs an open scene, the FVF shader, a bound stream and index buffer, and a
  // stride that covers one full vertex.
  if (!mInScene || mVertexShader != kDeviceFvf || mStream == nullptr || mIndices == nullptr ||
      mStride < kDeviceFvfSize)
    return D3DERR_INVALIDCALL;
  const uint64_t count = indexCountOf(type, primCount);
  // The number of whole vertices in the stream: 280 bytes at stride 28 give 10.
  const uint64_t vertexCount = mStream->size() / mStride;
  // All sums are 64-bit. With 10 vertices and base vertex 2, minIndex 0 with 8 vertices fits, but
  // 9 vertices is refused.
  if (count == 0 || uint64_t{startIndex} + count > mIndices->indexCount() ||
      uint64_t{mBaseVertex} + minIndex + numVertices > vertexCount)
    return D3DERR_INVALIDCALL;
  const auto* indices = reinterpret_cast<const uint16_t*>(mIndices->data()) + startIndex;
  const BYTE* vertices = mStream->data() + uint64_t{mBaseVertex} * mStride;
  // A buffer whose indices all lie in the range needs no look at the ones drawn.
  return drawIndexed(type, minIndex, numVertices, primCount, indices, vertices, mStride,
                     mIndices->allWithin(minIndex, numVertices));
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertexIndices,
                                       UINT primCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
  // A user-memory draw accepts 16- or 32-bit indices. Because the memory is unknown, its indices
  // are always scanned (indicesChecked is false).
  if (!mInScene || mVertexShader != kDeviceFvf || indexData == nullptr || vertexData == nullptr ||
      vertexStride < kDeviceFvfSize || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  const auto* vertices = static_cast<const BYTE*>(vertexData);
  HRESULT result =
      indexFormat == D3DFMT_INDEX16
          ? drawIndexed(type, minVertexIndex, numVertexIndices, primCount, static_cast<const uint16_t*>(indexData),
                        vertices, vertexStride, false)
          : drawIndexed(type, minVertexIndex, numVertexIndices, primCount, static_cast<const uint32_t*>(indexData),
                        vertices, vertexStride, false);
  // As in Direct3D, a draw from user memory leaves no stream source or indices set.
  if (SUCCEEDED(result)) {
    // The unbinding happens only after a successful draw. A refused call leaves the bindings as
    // they were.
    replaceReference<VertexBuffer>(mStream, nullptr);
    mStride = 0;
    replaceReference<IndexBuffer>(mIndices, nullptr);
  }
  return result;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD) {
  // Stencil is refused because the device keeps no stencil buffer. A nonzero count needs a rects
  // array.
  if ((count != 0 && rects == nullptr) || flags == 0 || (flags & ~kKnownClearFlags) != 0 ||
      (flags & D3DCLEAR_STENCIL) != 0)
    return D3DERR_INVALIDCALL;
  const bool clearDepth = (flags & D3DCLEAR_ZBUFFER) != 0;
  // The negated range test also refuses NaN, which fails both comparisons.
  if (clearDepth && (mDepth.empty() || !(z >= 0.0f && z <= 1.0f))) return D3DERR_INVALIDCALL;
  PixelImage& image = mBackBuffer->image();
  const D3DRECT whole{0, 0, image.width, image.height};
  // lround rounds half away from zero: z = 0.5 gives 32767.5, which becomes 32768.
  const auto depthValue = static_cast<uint16_t>(std::lround(z * kDepthClearScale));
  // A count of 0 clears the whole target through a single synthetic rectangle.
  const DWORD rectCount = count == 0 ? 1 : count;
  for (DWORD i = 0; i < rectCount; ++i) {
    const D3DRECT& r = count == 0 ? whole : rects[i];
    // Each rectangle is clipped to the buffer: {-5, 0, 10, 4} on a 640-wide target becomes x
    // 0..10. A rectangle that is empty after clipping is skipped.
    const LONG x1 = std::max<LONG>(r.x1, 0), y1 = std::max<LONG>(r.y1, 0);
    const LONG x2 = std::min<LONG>(r.x2, image.width), y2 = std::min<LONG>(r.y2, image.height);
    if (x1 >= x2 || y1 >= y2) continue;
    // Whole rows of a buffer without padding are one run.
    const bool wholeRows = x1 == 0 && x2 == image.width;
    const auto run = static_cast<size_t>(x2 - x1);
    if (flags & D3DCLEAR_TARGET) {
      // The colour buffer can be filled as one run only when its rows carry no padding. The loop
      // then runs once, because y jumps straight to y2.
      const bool oneRun = wholeRows && image.pitch == image.width;
      for (LONG y = y1; y < y2; y = oneRun ? y2 : y + 1)
        fillValues<uint32_t>(&image.pixels[static_cast<size_t>(y) * image.pitch + x1],
                             oneRun ? run * static_cast<size_t>(y2 - y1) : run, color);
    }
    if (clearDepth) {
      // The depth buffer never has padding, so whole rows are enough for a single run there.
      for (LONG y = y1; y < y2; y = wholeRows ? y2 : y + 1)
        fillValues<uint16_t>(&mDepth[static_cast<size_t>(y) * image.width + x1],
                             wholeRows ? run * static_cast<size_t>(y2 - y1) : run, depthValue);
    }
  }
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  // Scenes do not nest. Draws are refused outside a scene, and Reset is refused inside one.
  if (mInScene) return D3DERR_INVALIDCALL;
  mInScene = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!mInScene) return D3DERR_INVALIDCALL;
  mInScene = false;
  return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  // Every new buffer is built before anything is swapped, so a failure leaves the device as it
  // was.
  if (params == nullptr || mInScene) return D3DERR_INVALIDCALL;
  HWND window = params->hDeviceWindow ? params->hDeviceWindow : mWindow;
  UINT width = 0, height = 0;
  if (!presentationSize(window, *params, width, height)) return D3DERR_INVALIDCALL;
  Surface* backBuffer = Surface::create(width, height, params->BackBufferFormat);
  if (backBuffer == nullptr) return E_OUTOFMEMORY;
  std::vector<uint16_t> depth;
  try {
    if (params->EnableAutoDepthStencil) depth.assign(static_cast<size_t>(width) * height, 0xFFFF);
  } catch (const std::bad_alloc&) {
    backBuffer->Release();
    return E_OUTOFMEMORY;
  }
  mBackBuffer->Release();
  mBackBuffer = backBuffer;
  mDepth.swap(depth);
  mWindow = window;
  // The new render target must reach the rasteriser, so the next draw begins it again.
  mPipelineChanged = true;
  // The size actually used, including one taken from the client area, is written back to the
  // caller's parameters.
  params->BackBufferWidth = width;
  params->BackBufferHeight = height;
  params->BackBufferCount = 1;
  return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND destWindowOverride, const RGNDATA*) {
  HWND window = destWindowOverride ? destWindowOverride : mWindow;
  // Without any window there is nowhere to show the frame. The call still succeeds.
  if (window == nullptr) return D3D_OK;
  const PixelImage& image = mBackBuffer->image();
  // The pitch counts 32-bit pixels, so the row length in bytes is pitch * 4.
  window->PresentPixels(image.pixels.data(), image.width, image.height, image.pitch * 4);
  return D3D_OK;
}

}  // namespace sarvens::d3d8
