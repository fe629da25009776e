// Frames of the software device at the programs' view size (800 x 600),
// drawn in the states the programs' frames set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d8/Rasterizer.h"
#include "platform/d3d8/d3d8.h"

namespace {

using sarvens::d3d8::RasterVertex;

constexpr UINT kWidth = 800;
constexpr UINT kHeight = 600;
constexpr UINT kTextureSize = 256;
constexpr int kTriangles = 20000;
constexpr int kLines = 5000;
constexpr float kTriangleLeg = 9.0f;  // right triangles of about 40 square pixels
constexpr float kLineLength = 100.0f;
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Scene {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  IDirect3DTexture8* texture = nullptr;

  Scene() {
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device);
    device->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (UINT y = 0; y < kTextureSize; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < kTextureSize; ++x) row[x] = 0xC0000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
    }
    texture->UnlockRect(0);
  }
  ~Scene() {
    texture->Release();
    device->Release();
    d3d->Release();
  }

  // The frame's fixed states, as both programs set them.
  void beginFrame() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->SetVertexShader(kFvf);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_CLIPPING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  }
  void texturedBatches() {
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }
};

// Deterministic positions spread over the screen.
struct Spread {
  uint32_t seed = 2024;
  float next(float range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f * range;
  }
};

// The full-screen background quad and the small triangles over it.
struct TexturedScene : Scene {
  std::vector<RasterVertex> background = {
      {0, 0, 1, 1, 0xFFFFFFFF, 0, 0}, {800, 0, 1, 1, 0xFFFFFFFF, 1, 0},
      {800, 600, 1, 1, 0xFFFFFFFF, 1, 1}, {0, 600, 1, 1, 0xFFFFFFFF, 0, 1}};
  std::vector<uint32_t> quadIndices = {0, 1, 2, 2, 3, 0};
  std::vector<RasterVertex> vertices;
  std::vector<uint32_t> indices;

  TexturedScene() {
    Spread spread;
    for (int i = 0; i < kTriangles; ++i) {
      const float x = spread.next(kWidth - kTriangleLeg), y = spread.next(kHeight - kTriangleLeg);
      const float z = spread.next(1.0f), u = spread.next(4.0f), v = spread.next(4.0f);
      const auto base = static_cast<uint32_t>(vertices.size());
      // Clockwise on the screen, so CCW culling keeps it.
      vertices.push_back({x, y, z, 1, 0xC0FFFFFF, u, v});
      vertices.push_back({x + kTriangleLeg, y, z, 1, 0xC0FFFFFF, u + 0.04f, v});
      vertices.push_back({x, y + kTriangleLeg, z, 1, 0xC0FFFFFF, u, v + 0.04f});
      indices.insert(indices.end(), {base, base + 1, base + 2});
    }
  }
  void frame(bool withBackground, bool withTriangles) {
    beginFrame();
    texturedBatches();
    if (withBackground)
      device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, quadIndices.data(), D3DFMT_INDEX32,
                                     background.data(), sizeof(RasterVertex));
    if (withTriangles)
      device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()), kTriangles,
                                     indices.data(), D3DFMT_INDEX32, vertices.data(), sizeof(RasterVertex));
    device->EndScene();
  }
};

void BM_TexturedTriangleFrame(benchmark::State& state) {
  TexturedScene scene;
  for (auto _ : state) scene.frame(true, true);
}
BENCHMARK(BM_TexturedTriangleFrame)->Unit(benchmark::kMillisecond);

// The frame's parts on their own: the cleared frame with the background only,
// and with the small triangles only.
void BM_TexturedFrameBackgroundOnly(benchmark::State& state) {
  TexturedScene scene;
  for (auto _ : state) scene.frame(true, false);
}
BENCHMARK(BM_TexturedFrameBackgroundOnly)->Unit(benchmark::kMillisecond);

void BM_TexturedFrameTrianglesOnly(benchmark::State& state) {
  TexturedScene scene;
  for (auto _ : state) scene.frame(false, true);
}
BENCHMARK(BM_TexturedFrameTrianglesOnly)->Unit(benchmark::kMillisecond);

void BM_LineFrame(benchmark::State& state) {
  Scene scene;
  std::vector<RasterVertex> vertices;
  Spread spread;
  for (int i = 0; i < kLines; ++i) {
    const float x = spread.next(kWidth), y = spread.next(kHeight), a = spread.next(6.2831853f);
    const float z = spread.next(1.0f);
    vertices.push_back({x, y, z, 1, 0xFFFFFF00, 0, 0});
    vertices.push_back({x + kLineLength * std::cos(a), y + kLineLength * std::sin(a), z, 1, 0xFF00FF00, 0, 0});
  }
  std::vector<uint32_t> indices(vertices.size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
  for (auto _ : state) {
    scene.beginFrame();
    scene.device->SetTexture(0, nullptr);
    scene.device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, static_cast<UINT>(vertices.size()), kLines,
                                         indices.data(), D3DFMT_INDEX32, vertices.data(), sizeof(RasterVertex));
    scene.device->EndScene();
  }
}
BENCHMARK(BM_LineFrame)->Unit(benchmark::kMillisecond);

}  // namespace
