#pragma once
// The software Direct3D 8 device: render and texture-stage states, the
// resources it creates, and the draw calls over the rasteriser. It renders
// into its back buffer (with a 16-bit depth buffer when asked for) and hands
// finished frames to its window's WindowJX::PresentPixels.
//
// Every call checks its arguments and answers a bad one with
// D3DERR_INVALIDCALL, leaving the device as it was. The device holds one
// reference to each bound texture, stream source and index buffer and gives
// them back when they are replaced and when it goes.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/d3d8/Rasterizer.h"
#include "platform/d3d8/Resources.h"
#include "platform/d3d8/d3d8.h"

namespace sarvens::d3d8 {

// The vertex format the device draws: XYZRHW | DIFFUSE | TEX1.
constexpr DWORD kDeviceFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT kDeviceFvfSize = 28;
constexpr DWORD kStageCount = 8;
constexpr UINT kMaxSurfaceSize = 8192;

class Device final : public RefCounted<IDirect3DDevice8> {
public:
  // window may be nullptr (the device then only renders into its back buffer).
  // nullptr when the memory for the buffers cannot be had.
  static Device* create(HWND window, UINT width, UINT height, D3DFORMAT format, bool depthBuffer);
  // Are the presentation parameters ones the device can render with? Then
  // width and height are the back buffer's size: the window's client size
  // where params give 0 (at least 1 pixel).
  static bool presentationSize(HWND window, const D3DPRESENT_PARAMETERS& params, UINT& width, UINT& height);

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture8** texture) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** buffer) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer8** buffer) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override;
  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                               UINT primCount) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertexIndices,
                                 UINT primCount, const void* indexData, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT vertexStride) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;

  // For tests: draw everything through the general pixel pipeline.
  void setGeneralPipelineOnly(bool only) {
    mRasterizer.setGeneralPipelineOnly(only);
    mPipelineChanged = true;
  }

private:
  static constexpr DWORD kRenderStateSlots = 256;
  static constexpr DWORD kStageStateSlots = 32;

  Device(HWND window, Surface* backBuffer);
  ~Device() override;

  DWORD renderState(DWORD state) const;
  PipelineState pipelineState() const;
  RenderTarget renderTarget();
  // indicesChecked: the indices are known to lie within the range.
  template <class Index>
  HRESULT drawIndexed(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primCount, const Index* indices,
                      const BYTE* vertices, UINT stride, bool indicesChecked);

  HWND mWindow;
  Surface* mBackBuffer;
  std::vector<uint16_t> mDepth;  // empty without a depth buffer
  DWORD mRenderStates[kRenderStateSlots] = {};
  std::map<DWORD, DWORD> mOtherRenderStates;
  DWORD mStageStates[kStageCount][kStageStateSlots] = {};
  Texture* mTextures[kStageCount] = {};
  VertexBuffer* mStream = nullptr;
  UINT mStride = 0;
  IndexBuffer* mIndices = nullptr;
  UINT mBaseVertex = 0;
  DWORD mVertexShader = 0;
  bool mInScene = false;
  // A state pipelineState reads, the texture of stage 0 or the render target
  // changed since the rasteriser's last begin: the next draw begins again.
  // The many small draws of a frame mostly share one pipeline.
  bool mPipelineChanged = true;
  Rasterizer mRasterizer;
};

}  // namespace sarvens::d3d8
