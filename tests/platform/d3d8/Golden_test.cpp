#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/platform/d3d8/DeviceTestSupport.h"

namespace {

using namespace d3d8test;

constexpr int kSize = 64;
constexpr float kPi = 3.14159265f;

// Small scenes drawn through a windowless device and compared pixel by pixel
// with the reference images in tests/data/d3d8.
class GoldenTest : public testing::Test {
protected:
  void SetUp() override {
    device = createDevice(d3d, kSize, kSize);
    ASSERT_NE(device, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
  }
  void TearDown() override {
    for (IDirect3DTexture8* t : textures) t->Release();
    device->Release();
    d3d->Release();
  }
  void expectGolden(const char* name) {
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::string problem = compareWithGolden(name, readBackBuffer(device));
    EXPECT_TRUE(problem.empty()) << problem;
  }
  IDirect3DTexture8* texture(UINT width, UINT height, const std::vector<uint32_t>& texels) {
    textures.push_back(createTexture(device, width, height, texels));
    return textures.back();
  }
  void quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f, float u1 = 1, float v1 = 1) {
    ASSERT_EQ(drawUP(device, D3DPT_TRIANGLELIST,
                     {vertex(x0, y0, color, z, 0, 0), vertex(x1, y0, color, z, u1, 0),
                      vertex(x1, y1, color, z, u1, v1), vertex(x0, y1, color, z, 0, v1)},
                     {0, 1, 2, 2, 3, 0}),
              D3D_OK);
  }
  // The textured-batch states of the programs: the texture's colour, its
  // alpha times the vertex alpha.
  void textureColorModulatedAlpha() {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }
  void alphaBlending() {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  std::vector<IDirect3DTexture8*> textures;
};

TEST_F(GoldenTest, GouraudTriangle) {
  drawList(device, D3DPT_TRIANGLELIST,
           {vertex(8, 8, 0xFFFF0000), vertex(56, 16, 0xFF00FF00), vertex(20, 56, 0xFF0000FF)});
  expectGolden("gouraud_triangle");
}

TEST_F(GoldenTest, TexturedQuadsWrapAndFilterBilinearly) {
  // A 4 x 4 checker of four colours repeated twice across (the power-of-two
  // path), above a 3 x 2 texture repeated 1.5 times (the general path).
  const uint32_t r = 0xFFFF0000, g = 0xFF00FF00, b = 0xFF0000FF, w = 0xFFFFFFFF;
  device->SetTexture(0, texture(4, 4, {r, g, r, g, b, w, b, w, r, g, r, g, b, w, b, w}));
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  quad(0, 0, 64, 32, 0xFFFFFFFF, 0.5f, 2, 1);
  device->SetTexture(0, texture(3, 2, {r, g, b, w, 0xFF000000, 0xFFFFFF00}));
  quad(0, 32, 64, 64, 0xFFFFFFFF, 0.5f, 1.5f, 1.5f);
  expectGolden("textured_wrap_bilinear");
}

TEST_F(GoldenTest, AlphaBlending) {
  alphaBlending();
  drawUP(device, D3DPT_TRIANGLELIST,
         {vertex(0, 0, 0xFFFFFFFF), vertex(64, 0, 0xFF000000), vertex(64, 64, 0xFF000000), vertex(0, 64, 0xFFFFFFFF)},
         {0, 1, 2, 2, 3, 0});
  quad(8, 8, 40, 40, 0xFFFF0000, 0.4f);
  drawList(device, D3DPT_TRIANGLELIST,
           {vertex(24, 4, 0x800000FF, 0.3f), vertex(60, 30, 0x800000FF, 0.3f), vertex(24, 60, 0x200000FF, 0.3f)});
  // A texture whose alpha falls from opaque to clear, under the vertex alpha.
  std::vector<uint32_t> fade(8 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) fade[y * 8 + x] = static_cast<uint32_t>(255 - x * 32) << 24 | 0x00FFFF00;
  device->SetTexture(0, texture(8, 8, fade));
  textureColorModulatedAlpha();
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  quad(4, 44, 60, 60, 0xC0FFFFFF, 0.2f);
  expectGolden("alpha_blend");
}

TEST_F(GoldenTest, CullModes) {
  // Rows: CCW culling, CW culling, none. Left a clockwise triangle, right a
  // counter-clockwise one.
  const DWORD modes[] = {D3DCULL_CCW, D3DCULL_CW, D3DCULL_NONE};
  for (int row = 0; row < 3; ++row) {
    device->SetRenderState(D3DRS_CULLMODE, modes[row]);
    const float top = 4 + row * 20.0f;
    drawList(device, D3DPT_TRIANGLELIST,
             {vertex(4, top, 0xFFFFFF00), vertex(28, top, 0xFFFFFF00), vertex(4, top + 16, 0xFFFF8000)});
    drawList(device, D3DPT_TRIANGLELIST,
             {vertex(36, top, 0xFF00FFFF), vertex(36, top + 16, 0xFF0080FF), vertex(60, top, 0xFF00FFFF)});
  }
  expectGolden("cull_modes");
}

TEST_F(GoldenTest, DepthTestOff) {
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  quad(8, 8, 40, 40, 0xFF00FF00, 0.2f);
  quad(24, 24, 56, 56, 0xFFFF0000, 0.8f);
  expectGolden("depth_off");
}

TEST_F(GoldenTest, DepthTestOn) {
  quad(8, 8, 40, 40, 0xFF00FF00, 0.2f);
  quad(24, 24, 56, 56, 0xFFFF0000, 0.8f);
  // Depth across a triangle: it passes behind the green quad half way.
  drawList(device, D3DPT_TRIANGLELIST,
           {vertex(4, 30, 0xFF0000FF, 0.0f), vertex(60, 30, 0xFF0000FF, 0.4f), vertex(4, 36, 0xFF0000FF, 0.0f)});
  expectGolden("depth_on");
}

TEST_F(GoldenTest, LineList) {
  quad(0, 40, 64, 48, 0xFF404040, 0.3f);  // lines at depth 0.5 pass behind this band
  std::vector<RasterVertex> lines;
  for (int i = 0; i < 16; ++i) {
    const float a = i * 2 * kPi / 16 + 0.1f;
    const D3DCOLOR end = 0xFF000000u | ((i * 16u) << 16) | ((255u - i * 16u) << 8) | 0x80u;
    lines.push_back(vertex(32, 32, 0xFFFFFFFF));
    lines.push_back(vertex(32 + 30 * std::cos(a), 32 + 30 * std::sin(a), end));
  }
  lines.push_back(vertex(2.5f, 62, 0xFFFF0000));
  lines.push_back(vertex(61.5f, 62, 0xFF0000FF));
  ASSERT_EQ(drawList(device, D3DPT_LINELIST, lines), D3D_OK);
  expectGolden("line_list");
}

TEST_F(GoldenTest, UntexturedLinesAfterATexturedBatchKeepTheirColours) {
  // As the world editor draws: a textured batch sets the stage states, then
  // only the texture is unbound for the untextured batches that follow.
  alphaBlending();
  std::vector<uint32_t> checker(4 * 4);
  for (int i = 0; i < 16; ++i) checker[i] = ((i + i / 4) % 2) ? 0xFF8080FFu : 0xFF202080u;
  device->SetTexture(0, texture(4, 4, checker));
  textureColorModulatedAlpha();
  quad(4, 4, 60, 36, 0xFFFFFFFF, 0.5f, 2, 2);
  device->SetTexture(0, nullptr);
  std::vector<RasterVertex> lines;
  for (int i = 0; i < 6; ++i) {
    lines.push_back(vertex(4, 40 + i * 4.0f, 0xFFFFFF00, 0.1f));
    lines.push_back(vertex(60, 40 + i * 4.0f, 0xFF00FF00, 0.1f));
  }
  lines.push_back(vertex(8, 2, 0xFFFF00FF, 0.1f));
  lines.push_back(vertex(56, 62, 0xFFFF00FF, 0.1f));
  drawList(device, D3DPT_LINELIST, lines);
  drawList(device, D3DPT_TRIANGLELIST,
           {vertex(40, 10, 0x80FF0000, 0.1f), vertex(58, 10, 0x80FF0000, 0.1f), vertex(58, 30, 0x80FF0000, 0.1f)});
  expectGolden("nil_texture_after_textured");
}

TEST_F(GoldenTest, FarOffNonFiniteAndBehindTheEye) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const float big = 1e30f, inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Two corners far off up and left: a wedge over the top left.
  drawList(device, D3DPT_TRIANGLELIST,
           {vertex(-big, 0, 0xFF004080), vertex(0, -big, 0xFF004080), vertex(30, 30, 0xFF0080FF)});
  // Skipped: a NaN and an infinite corner.
  drawList(device, D3DPT_TRIANGLELIST,
           {vertex(nan, 10, 0xFFFF0000), vertex(60, 10, 0xFFFF0000), vertex(60, 60, 0xFFFF0000)});
  drawList(device, D3DPT_TRIANGLELIST,
           {vertex(10, 60, 0xFFFF0000), vertex(inf, 10, 0xFFFF0000), vertex(60, 60, 0xFFFF0000)});
  // Depth beyond both planes is clamped: this one lies at 0 (near) on the
  // left and at 1 (far) on the right.
  drawList(device, D3DPT_TRIANGLELIST,
           {vertex(34, 34, 0xFFFFFF00, -3.0f), vertex(62, 34, 0xFF00FF00, 5.0f), vertex(34, 62, 0xFFFFFF00, -3.0f)});
  quad(40, 40, 56, 56, 0x80FF00FF, 0.5f);
  // Lines from far off: a nearly level line through the middle, one cut by
  // the target's right edge, one behind the eye at a huge distance.
  drawList(device, D3DPT_LINELIST,
           {vertex(-big, 20, 0xFFFFFFFF), vertex(big, 40, 0xFFFFFFFF), vertex(50, 2, 0xFFFF8000),
            vertex(5e9f, 3e9f, 0xFFFF8000), vertex(2, 62, 0xFF00FFFF, -1e20f), vertex(2, -1e25f, 0xFF00FFFF, 2.0f)});
  expectGolden("far_nan_behind");
}

}  // namespace
