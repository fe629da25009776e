// Frames of the software device at the programs' view size (800 x 600),
// drawn in the states the programs' frames set. Each benchmark's label names
// the instruction set the kernels ran at (capped by SARVENS_D3D8_SIMD).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchScenes.h"
#include "platform/d3d8/Rasterizer.h"
#include "platform/d3d8/d3d8.h"

namespace {

using namespace benchscene;
// Times whole frames of the software Direct3D 8 device. Scene owns the device, its depth buffer
// and the scene's texture. Each timed iteration clears, sets the fixed states, draws one or two
// indexed lists and ends the scene. TexturedScene builds its geometry once, outside the loops.
// Each benchmark sets its label after its loop, so reading the environment is never timed. kFvf is
// the layout RasterVertex is read with: a pretransformed position with rhw, one diffuse colour and
// one texture coordinate pair.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Passes the cap read from the environment through simdLevelUnder and returns that level's name
// for the label.
const char* simdLabel() {
  using namespace sarvens::d3d8;
  return simdLevelName(simdLevelUnder(simdCapFromEnvironment()));
}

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
    for (int y = 0; y < kTextureSize; ++y) {
      // Rows are found through Pitch rather than kTextureSize * 4, since a locked surface's row
      // may be longer than its texels.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < kTextureSize; ++x) row[x] = texel(x, y);
    }
    texture->UnlockRect(0);
  }
  // Releases in the reverse order of creation: the texture before the device that made it.
  ~Scene() {
    texture->Release();
    device->Release();
    d3d->Release();
  }

  // The frame's fixed states, as both programs set them.
  void beginFrame() {
    // Colour is cleared to opaque black and depth to 1.0, the depth the background quad's vertices
    // carry.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    // In Direct3D 8 a flexible vertex format passed here takes the place of a vertex shader and
    // tells the device how to read each RasterVertex.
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
    // Colour comes from the texture alone; alpha is texture alpha times vertex alpha. The texels'
    // 0xC0 alpha and the small triangles' 0xC0 diffuse alpha give about 192 * 192 / 255 = 144, so
    // those triangles blend over the background.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }
  void drawList(D3DPRIMITIVETYPE type, const std::vector<RasterVertex>& vertices, const std::vector<uint32_t>& indices,
                UINT primitives) {
    // Uses minimum index 0 with the whole vertex array as the referenced range, 32-bit indices and
    // RasterVertex's size as the stride; primitives is the triangle or line count, not the vertex
    // count.
    device->DrawIndexedPrimitiveUP(type, 0, static_cast<UINT>(vertices.size()), primitives, indices.data(),
                                   D3DFMT_INDEX32, vertices.data(), sizeof(RasterVertex));
  }
};

// Builds the identity list 0, 1, ..., n - 1, so an indexed draw visits each vertex once, in order;
// for example, the background's 6 vertices give indices 0 to 5 and 2 triangles.
std::vector<uint32_t> indicesFor(const std::vector<RasterVertex>& vertices) {
  std::vector<uint32_t> indices(vertices.size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
  return indices;
}

// The full-screen background quad and the small triangles over it.
struct TexturedScene : Scene {
  // Members are initialised in declaration order, and each index list reads the vertices declared
  // above it, so the vertices must stay declared first.
  std::vector<RasterVertex> background = backgroundQuad();
  std::vector<uint32_t> backgroundIndices = indicesFor(background);
  std::vector<RasterVertex> vertices;
  std::vector<uint32_t> indices;
  int triangles;

  explicit TexturedScene(int count = kTriangles)
      : vertices(smallTriangles(count)), indices(indicesFor(vertices)), triangles(count) {}
  // The fixed and texture states are set again every frame, so each iteration times the state
  // calls as well as the draws.
  void frame(bool withBackground, bool withTriangles) {
    beginFrame();
    texturedBatches();
    if (withBackground) drawList(D3DPT_TRIANGLELIST, background, backgroundIndices, 2);
    if (withTriangles) drawList(D3DPT_TRIANGLELIST, vertices, indices, static_cast<UINT>(triangles));
    device->EndScene();
  }
};

void BM_TexturedTriangleFrame(benchmark::State& state) {
  TexturedScene scene;
  for (auto _ : state) scene.frame(true, true);
  state.SetLabel(simdLabel());
}
BENCHMARK(BM_TexturedTriangleFrame)->Unit(benchmark::kMillisecond);

// A large world's frame: 60,000 small triangles over the background.
void BM_TexturedTriangleFrame60k(benchmark::State& state) {
  TexturedScene scene(kLargeWorldTriangles);
  for (auto _ : state) scene.frame(true, true);
  state.SetLabel(simdLabel());
}
BENCHMARK(BM_TexturedTriangleFrame60k)->Unit(benchmark::kMillisecond);

// The frame's parts on their own: the cleared frame with the background only,
// and with the small triangles only.
void BM_TexturedFrameBackgroundOnly(benchmark::State& state) {
  TexturedScene scene;
  for (auto _ : state) scene.frame(true, false);
  state.SetLabel(simdLabel());
}
BENCHMARK(BM_TexturedFrameBackgroundOnly)->Unit(benchmark::kMillisecond);

void BM_TexturedFrameTrianglesOnly(benchmark::State& state) {
  TexturedScene scene;
  for (auto _ : state) scene.frame(false, true);
  state.SetLabel(simdLabel());
}
BENCHMARK(BM_TexturedFrameTrianglesOnly)->Unit(benchmark::kMillisecond);

void BM_LineFrame(benchmark::State& state) {
  Scene scene;
  const std::vector<RasterVertex> vertices = lines();
  const std::vector<uint32_t> indices = indicesFor(vertices);
  for (auto _ : state) {
    scene.beginFrame();
    // Unbinds the texture and never calls texturedBatches, so only beginFrame's states apply to
    // the lines.
    scene.device->SetTexture(0, nullptr);
    scene.drawList(D3DPT_LINELIST, vertices, indices, kLines);
    scene.device->EndScene();
  }
  state.SetLabel(simdLabel());
}
BENCHMARK(BM_LineFrame)->Unit(benchmark::kMillisecond);

}  // namespace
