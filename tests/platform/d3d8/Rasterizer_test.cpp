/*
 * Tests the software rasterizer in two ways: through a device, with its output read back from the
 * back buffer, and directly through Rasterizer on hand-made colour and depth buffers. The device
 * tests check the fill rule, culling, line pixel placement and the last-pixel state, depth
 * compares and writes, texture stage operations, blend factors and texture filtering. The direct
 * tests check that no input, however extreme, writes outside the target. They also draw identical
 * pseudo-random scenes through the general pipeline and through each available SIMD fast path, and
 * require identical colours and depths from all of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/d3d8/Device.h"
#include "platform/d3d8/Rasterizer.h"
#include "tests/platform/d3d8/DeviceTestSupport.h"

namespace {

using namespace d3d8test;
using sarvens::d3d8::PipelineState;
using sarvens::d3d8::Rasterizer;
using sarvens::d3d8::RenderTarget;
using sarvens::d3d8::SimdLevel;

constexpr int kSize = 16;
constexpr D3DCOLOR kOne = 0x01010101;  // adds one to every channel under ONE/ONE blending

// Each test gets a fresh device whose colour is cleared to zero and depth to 1.0, inside an open
// scene; TearDown ends the scene and releases the device before the d3d object that created it.
class RasterTest : public testing::Test {
protected:
  void SetUp() override {
    // TearDown releases both d3d and device, so this call is expected to set both.
    device = createDevice(d3d, kSize, kSize);
    ASSERT_NE(device, nullptr);
    // Depth 1.0 is the far end, so the first draw at any depth in 0..1 is not rejected by stored
    // depth.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();
  }
  void TearDown() override {
    device->EndScene();
    device->Release();
    d3d->Release();
  }
  // Each covered pixel counts how often it was drawn.
  void countCoverage() {
    // With ONE/ONE blending and a clear to zero, each draw of a pixel adds kOne, so the low byte
    // equals the number of times the pixel was drawn.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Depth and culling are off so a second draw at the same place is never rejected and either
    // winding is counted.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
};

// ---- Fill rule ---------------------------------------------------------------

TEST_F(RasterTest, TrianglesSharingEdgesCoverEveryPixelOnce) {
  // Rectangles with whole, fractional and off-target edges, plus one small enough to contain a
  // single pixel centre.
  struct Square {
    float x0, y0, x1, y1;
  };
  const Square squares[] = {{2, 2, 10, 10}, {1.5f, 0.5f, 9.5f, 7.5f}, {0.3f, 2.7f, 13.1f, 5.2f},
                            {-3, -3, 20, 20}, {4.25f, 4.75f, 5.25f, 5.75f}};
  countCoverage();
  for (const Square& s : squares) {
    SCOPED_TRACE(testing::Message() << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1);
    // The inner point is moved off the middle, so the fan's four triangles differ and their inner
    // edges are not the square's diagonals.
    const float cx = (s.x0 + s.x1) / 2 + 0.13f, cy = (s.y0 + s.y1) / 2 - 0.21f;
    const std::vector<RasterVertex> v = {vertex(s.x0, s.y0, kOne), vertex(s.x1, s.y0, kOne),
                                         vertex(s.x1, s.y1, kOne), vertex(s.x0, s.y1, kOne),
                                         vertex(cx, cy, kOne)};
    // Both diagonals in both windings, and a fan around an inner point.
    const std::vector<std::vector<uint32_t>> splits = {
        {0, 1, 2, 2, 3, 0}, {0, 2, 1, 0, 3, 2}, {1, 2, 3, 3, 0, 1}, {4, 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0}};
    for (const auto& split : splits) {
      // Only colour is cleared: countCoverage turned depth off, so the depth buffer plays no part.
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
      ASSERT_EQ(drawUP(device, D3DPT_TRIANGLELIST, v, split), D3D_OK);
      Image image = readBackBuffer(device);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          // Pixel centres sit at whole coordinates, and the fill rule keeps left and top edges but
          // drops right and bottom ones. For example, {1.5, 0.5, 9.5, 7.5} covers columns 2..9 and
          // rows 1..7, and {4.25, 4.75, 5.25, 5.75} covers only pixel 5,5.
          const bool inside = x >= s.x0 && x < s.x1 && y >= s.y0 && y < s.y1;
          // A pixel on a shared edge that both triangles drew reads 2 here, and a pixel neither
          // drew reads 0; either one fails the test.
          ASSERT_EQ(image.at(x, y) & 0xFF, inside ? 1u : 0u) << "pixel " << x << "," << y << " split " << split.size();
        }
    }
  }
}

TEST_F(RasterTest, CullModeDecidesWhichWindingIsDrawn) {
  // With y pointing down, this runs right and then down-left, which is clockwise on screen; the
  // reversed copy below is counter-clockwise.
  const std::vector<RasterVertex> clockwise = {vertex(1, 1, 0xFFFFFFFF), vertex(9, 1, 0xFFFFFFFF),
                                               vertex(1, 9, 0xFFFFFFFF)};
  const std::vector<RasterVertex> counterClockwise = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    DWORD cull;
    bool clockwiseDrawn, counterClockwiseDrawn;
  };
  // D3DCULL_CCW drops counter-clockwise triangles and D3DCULL_CW drops clockwise ones, so each
  // mode keeps the other winding; NONE keeps both.
  const Case cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cull);
    device->SetRenderState(D3DRS_CULLMODE, c.cull);
    for (int winding = 0; winding < 2; ++winding) {
      // Opaque black makes an untouched pixel differ from the white the triangle draws.
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      drawList(device, D3DPT_TRIANGLELIST, winding == 0 ? clockwise : counterClockwise);
      // Pixel 2,2 lies well inside both triangles, away from their edges.
      const bool drawn = readBackBuffer(device).at(2, 2) == 0xFFFFFFFFu;
      EXPECT_EQ(drawn, winding == 0 ? c.clockwiseDrawn : c.counterClockwiseDrawn) << "winding " << winding;
    }
  }
}

// ---- Lines -------------------------------------------------------------------

TEST_F(RasterTest, LinesStepThePixelCentresOfTheMajorAxis) {
  struct Pixel {
    int x, y;
  };
  // Without the last pixel: the centres from the start up to, not including,
  // the end; with it, up to the centre nearest the end (of two as near, the
  // one nearer the start).
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
    std::vector<Pixel> pixels;
    std::vector<Pixel> lastPixel;
  };
  // Worked cases: "ends short of a centre" runs from 1 to 4.7, so it draws centres 1..4, and the
  // last pixel adds 5, the centre nearest 4.7. "one pixel" draws centre 2, which is also the
  // centre nearest its end, so nothing is added. "too short" contains no centre, and only its last
  // pixel 2,1 is drawn. "off the far edge" ends off the target, so its last pixel is not drawn.
  const Case cases[] = {
      {"right", 1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {{5, 1}}},
      {"left", 5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}, {{1, 1}}},
      {"down", 2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}, {{2, 3}}},
      {"diagonal", 0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{4, 4}}},
      {"shallow, ends half way between centres", 0.5f, 2, 4.5f, 3, {{1, 2}, {2, 2}, {3, 3}, {4, 3}}, {}},
      {"steep up", 3, 6.2f, 4, 2.2f, {{3, 6}, {3, 5}, {4, 4}, {4, 3}}, {{4, 2}}},
      {"steep up, ends nearer a drawn centre", 3, 6.2f, 4, 1.7f, {{3, 6}, {3, 5}, {3, 4}, {4, 3}, {4, 2}}, {}},
      {"ends short of a centre", 1, 3, 4.7f, 3, {{1, 3}, {2, 3}, {3, 3}, {4, 3}}, {{5, 3}}},
      {"clipped", -100, 7, 3, 7, {{0, 7}, {1, 7}, {2, 7}}, {{3, 7}}},
      {"one pixel", 1.2f, 1, 2.3f, 1, {{2, 1}}, {}},
      {"too short", 1.2f, 1, 1.8f, 1.1f, {}, {{2, 1}}},
      {"off the far edge", 14, 9, 20, 9, {{14, 9}, {15, 9}}, {}},
  };
  // Because blending adds kOne per draw, a pixel drawn twice reads 0x02020202 and fails the exact
  // compare below.
  countCoverage();
  for (const bool lastPixel : {false, true}) {
    device->SetRenderState(D3DRS_LASTPIXEL, lastPixel);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (lastPixel ? ", last pixel" : ""));
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
      ASSERT_EQ(drawList(device, D3DPT_LINELIST, {vertex(c.x0, c.y0, kOne), vertex(c.x1, c.y1, kOne)}), D3D_OK);
      // The expected image starts all zero, like the cleared target, and receives kOne at each
      // listed centre and, with the state on, at each last-pixel centre.
      Image expected;
      expected.width = expected.height = kSize;
      expected.pixels.assign(kSize * kSize, 0);
      for (const Pixel& p : c.pixels) expected.pixels[p.y * kSize + p.x] = kOne;
      if (lastPixel)
        for (const Pixel& p : c.lastPixel) expected.pixels[p.y * kSize + p.x] = kOne;
      Image actual = readBackBuffer(device);
      // Every pixel is compared, so stray pixels anywhere fail as well as missing ones.
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) EXPECT_EQ(actual.at(x, y), expected.at(x, y)) << x << "," << y;
    }
  }
}

TEST_F(RasterTest, LastPixelStateDecidesWhetherALineCoversItsEndPixel) {
  // Lines from the centre pixel to whole-pixel ends in sixteen directions:
  // along the axes, the diagonals and between them, in the default states
  // (which the kernels draw).
  const int ends[][2] = {{6, 0},  {6, 3},  {6, 6},  {3, 6},  {0, 6},  {-3, 6},  {-6, 6}, {-6, 3},
                         {-6, 0}, {-6, -3}, {-6, -6}, {-3, -6}, {0, -6}, {3, -6}, {6, -6}, {6, -3}};
  // With ends at most 6 away, every line stays between pixels 1 and 13, inside the 16-pixel
  // target.
  constexpr int kCentre = 7;
  constexpr D3DCOLOR kWhite = 0xFFFFFFFF;
  // Setting the state and reading it back also checks that the device stores the value.
  EXPECT_EQ(device->SetRenderState(D3DRS_LASTPIXEL, TRUE), D3D_OK);
  DWORD initial = 0;
  device->GetRenderState(D3DRS_LASTPIXEL, &initial);
  EXPECT_EQ(initial, DWORD{TRUE});
  for (const bool lastPixel : {true, false}) {
    device->SetRenderState(D3DRS_LASTPIXEL, lastPixel);
    for (const auto& end : ends) {
      SCOPED_TRACE(testing::Message() << "to " << end[0] << "," << end[1] << (lastPixel ? ", last pixel" : ""));
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
      const int x1 = kCentre + end[0], y1 = kCentre + end[1];
      // Without blending, pixels drawn more than once still read white, so only coverage is
      // counted.
      drawList(device, D3DPT_LINELIST,
               {vertex(kCentre, kCentre, kWhite), vertex(static_cast<float>(x1), static_cast<float>(y1), kWhite)});
      const Image image = readBackBuffer(device);
      const auto covered = std::count(image.pixels.begin(), image.pixels.end(), kWhite);
      EXPECT_EQ(image.at(kCentre, kCentre), kWhite) << "the first pixel";
      EXPECT_EQ(image.at(x1, y1), lastPixel ? kWhite : 0u) << "the last pixel";
      // A line covers one pixel per step along its major axis. For example, the line to offset 6,3
      // covers 6 pixels, or 7 with the last pixel.
      EXPECT_EQ(covered, std::max(std::abs(end[0]), std::abs(end[1])) + (lastPixel ? 1 : 0));
    }
  }
}

// ---- Depth -------------------------------------------------------------------

TEST_F(RasterTest, EveryDepthFunctionComparesAgainstTheStoredDepth) {
  struct Case {
    DWORD func;
    bool less, equal, greater;
  };
  // Each row gives the expected result for incoming depths below, equal to and above the stored
  // 0.5.
  const Case cases[] = {
      {D3DCMP_NEVER, false, false, false},       {D3DCMP_LESS, true, false, false},
      {D3DCMP_EQUAL, false, true, false},        {D3DCMP_LESSEQUAL, true, true, false},
      {D3DCMP_GREATER, false, false, true},      {D3DCMP_NOTEQUAL, true, false, true},
      {D3DCMP_GREATEREQUAL, false, true, true},  {D3DCMP_ALWAYS, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.func);
    device->SetRenderState(D3DRS_ZFUNC, c.func);
    const float depths[] = {0.25f, 0.5f, 0.75f};
    const bool expected[] = {c.less, c.equal, c.greater};
    for (int i = 0; i < 3; ++i) {
      // Both buffers are cleared every time, so each draw is compared against 0.5 and never
      // against an earlier draw's depth.
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.5f, 0);
      const float z = depths[i];
      drawUP(device, D3DPT_TRIANGLELIST,
             {vertex(0, 0, 0xFFFFFFFF, z), vertex(16, 0, 0xFFFFFFFF, z), vertex(0, 16, 0xFFFFFFFF, z)}, {0, 1, 2});
      EXPECT_EQ(readBackBuffer(device).at(3, 3) == 0xFFFFFFFFu, expected[i]) << "z " << z;
    }
  }
}

TEST_F(RasterTest, DepthWritesFollowZWriteEnable) {
  const std::vector<RasterVertex> nearTri = {vertex(0, 0, 0xFFFF0000, 0.2f), vertex(16, 0, 0xFFFF0000, 0.2f),
                                             vertex(0, 16, 0xFFFF0000, 0.2f)};
  std::vector<RasterVertex> farTri = nearTri;
  for (RasterVertex& v : farTri) {
    v.z = 0.6f;
    v.diffuse = 0xFF00FF00;
  }
  // With writes off, the near red triangle leaves the cleared depth of 1.0, so the far green one
  // passes and covers it.
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  drawList(device, D3DPT_TRIANGLELIST, nearTri);
  drawList(device, D3DPT_TRIANGLELIST, farTri);
  EXPECT_EQ(readBackBuffer(device).at(2, 2), 0xFF00FF00u) << "the near triangle left no depth";
  // The depth buffer is still 1.0 from SetUp, because nothing was written, so the near triangle
  // now stores 0.2 and the far one at 0.6 fails the test against it.
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  drawList(device, D3DPT_TRIANGLELIST, nearTri);
  drawList(device, D3DPT_TRIANGLELIST, farTri);
  EXPECT_EQ(readBackBuffer(device).at(2, 2), 0xFFFF0000u);
}

// ---- Texture stage -----------------------------------------------------------

TEST_F(RasterTest, StageOperationsCombineTextureAndDiffuse) {
  // The texture is 1 x 1, so every sample returns this texel whatever the coordinates.
  constexpr uint32_t kTexel = 0x80FF8040;
  constexpr D3DCOLOR kDiffuse = 0x40808080;
  IDirect3DTexture8* texture = createTexture(device, 1, 1, {kTexel});
  struct Case {
    const char* name;
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    bool bound;
    uint32_t expected;
  };
  // The values show products divided by 255 and sums clamped. "defaults" modulates 0xFF8040 by
  // 0x80 diffuse, giving 0x80, 0x40 and 0x20, with the texel's alpha 0x80. "add" gives 0xFF+0x80,
  // clamped to 0xFF, then 0xFF and 0xC0. "complement" uses 1 minus the texel, giving 0x00, 0x7F
  // and 0xBF.
  const Case cases[] = {
      {"defaults", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
       true, 0x80804020},
      {"texture colour, modulated alpha", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE,
       D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0x20FF8040},
      {"diffuse by arg 2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
       D3DTA_DIFFUSE, true, kDiffuse},
      {"disabled", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, true,
       kDiffuse},
      {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true,
       0x80FFFFC0},
      {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
       D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0x80007FBF},
      {"no texture: diffuse", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
       D3DTA_DIFFUSE, false, kDiffuse},
      {"no texture, defaults", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
       D3DTA_CURRENT, false, kDiffuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unbound cases expect plain diffuse, even where the stage names the texture as its
    // argument.
    device->SetTexture(0, c.bound ? texture : nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    drawList(device, D3DPT_TRIANGLELIST,
             {vertex(0, 0, kDiffuse), vertex(16, 0, kDiffuse), vertex(0, 16, kDiffuse)});
    EXPECT_EQ(readBackBuffer(device).at(2, 2), c.expected);
  }
  // The texture is unbound before it is released, so the device holds no binding to it.
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(RasterTest, BlendFactorsWeighSourceAndDestination) {
  constexpr uint32_t kDest = 0xFF204080;
  constexpr D3DCOLOR kSource = 0x80FF0000;
  struct Case {
    DWORD src, dest;
    uint32_t expected;
  };
  // Each channel, alpha included, becomes src * srcFactor + dest * destFactor. For
  // SRCALPHA/INVSRCALPHA, a = 0x80/255: red gives 0xFF*a + 0x20*(1-a) = 0x90, and alpha gives
  // 0x80*a + 0xFF*(1-a) = 0xBF. For INVDESTALPHA/SRCCOLOR, the source term is zero because the
  // destination is opaque, and dest times source gives 0x80200000.
  const Case cases[] = {
      {D3DBLEND_ONE, D3DBLEND_ZERO, kSource},
      {D3DBLEND_ZERO, D3DBLEND_ONE, kDest},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xBF902040},
      {D3DBLEND_ONE, D3DBLEND_ONE, 0xFFFF4080},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0x80200000},
      {D3DBLEND_INVDESTALPHA, D3DBLEND_SRCCOLOR, 0x80200000},
  };
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << "/" << c.dest);
    device->SetRenderState(D3DRS_SRCBLEND, c.src);
    device->SetRenderState(D3DRS_DESTBLEND, c.dest);
    // The target is cleared to kDest on every case, so each blend reads the same destination.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kDest, 1.0f, 0);
    drawList(device, D3DPT_TRIANGLELIST, {vertex(0, 0, kSource), vertex(16, 0, kSource), vertex(0, 16, kSource)});
    EXPECT_EQ(readBackBuffer(device).at(2, 2), c.expected);
  }
}

TEST_F(RasterTest, FiltersAndAddressingSampleTexelCentres) {
  // Texels black and white; four pixels across the texture once, so pixel
  // centres fall at u = 1/8, 3/8, 5/8, 7/8.
  IDirect3DTexture8* texture = createTexture(device, 2, 1, {0xFF000000, 0xFFFFFFFF});
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  struct Case {
    const char* name;
    DWORD filter, address;
    uint32_t red[4];
  };
  // Linear samples at texel coordinate u*2 - 0.5, that is -0.25, 0.25, 0.75 and 1.25. Wrap mixes
  // texel 1 into the first point: 0.25 * 255 is 63. Clamp and mirror both repeat the edge texel
  // there, so the first and last points give 0 and 255.
  const Case cases[] = {
      {"point", D3DTEXF_POINT, D3DTADDRESS_WRAP, {0, 0, 255, 255}},
      {"linear wrap", D3DTEXF_LINEAR, D3DTADDRESS_WRAP, {63, 63, 191, 191}},
      {"linear clamp", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, {0, 63, 191, 255}},
      {"linear mirror", D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, {0, 63, 191, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the magnification filter and U addressing are set: four pixels over two texels magnify,
    // and the texture is one texel high, so V has no effect.
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, c.filter);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, c.address);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    drawUP(device, D3DPT_TRIANGLELIST,
           {vertex(-0.5f, -0.5f, 0xFFFFFFFF, 0.5f, 0, 0), vertex(3.5f, -0.5f, 0xFFFFFFFF, 0.5f, 1, 0),
            vertex(3.5f, 3.5f, 0xFFFFFFFF, 0.5f, 1, 1), vertex(-0.5f, 3.5f, 0xFFFFFFFF, 0.5f, 0, 1)},
           {0, 1, 2, 2, 3, 0});
    Image image = readBackBuffer(device);
    for (int x = 0; x < 4; ++x) EXPECT_EQ((image.at(x, 1) >> 16) & 0xFF, c.red[x]) << "pixel " << x;
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(RasterTest, MinificationUsesTheMinFilter) {
  // 8 texels squeezed into 2 pixels: each pixel step covers 4 texels.
  IDirect3DTexture8* texture =
      createTexture(device, 8, 1, {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
                                   0xFF000000, 0xFFFFFFFF});
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Magnification is set to point, so the averaged result can only come from the min filter.
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  drawUP(device, D3DPT_TRIANGLELIST,
         {vertex(-0.5f, -0.5f, 0xFFFFFFFF, 0.5f, 0, 0), vertex(1.5f, -0.5f, 0xFFFFFFFF, 0.5f, 1, 0),
          vertex(1.5f, 1.5f, 0xFFFFFFFF, 0.5f, 1, 1), vertex(-0.5f, 1.5f, 0xFFFFFFFF, 0.5f, 0, 1)},
         {0, 1, 2, 2, 3, 0});
  // u = 1/4 lies on the border of texels 1 and 2: linear gives their mean.
  EXPECT_EQ((readBackBuffer(device).at(0, 0) >> 16) & 0xFF, 127u);
  device->SetTexture(0, nullptr);
  texture->Release();
}

// ---- Robustness --------------------------------------------------------------

TEST(RasterizerTest, NeverWritesOutsideTheTarget) {
  // The buffers have more columns and rows than the target. Everything beyond 24 x 20 keeps the
  // sentinel unless a draw leaks past the target's right or bottom edge.
  constexpr int kWidth = 24, kHeight = 20, kPitch = 32, kRows = 26;
  constexpr uint32_t kSentinel = 0x12345678;
  std::vector<uint32_t> color(kPitch * kRows, kSentinel);
  // 0xFFFF is the largest depth, so the LESSEQUAL pass is not blocked by stored depth.
  std::vector<uint16_t> depth(kPitch * kRows, 0xFFFF);
  RenderTarget target{color.data(), kPitch, depth.data(), kPitch, kWidth, kHeight};
  // The general pipeline (ALWAYS), then the fast path (LESSEQUAL, blended),
  // which works four pixels at a time.
  for (DWORD func : {D3DCMP_ALWAYS, D3DCMP_LESSEQUAL}) {
  SCOPED_TRACE(func);
  PipelineState state;
  // With the colour stage disabled, pixels take the vertex colour, which is opaque white, so
  // blending also leaves white.
  state.colorOp = D3DTOP_DISABLE;
  state.cullMode = D3DCULL_NONE;
  state.depthEnable = true;
  state.depthFunc = func;
  state.blendEnable = func == D3DCMP_LESSEQUAL;
  state.srcBlend = D3DBLEND_SRCALPHA;
  state.destBlend = D3DBLEND_INVSRCALPHA;
  Rasterizer r;
  r.begin(target, state);
  const float big = 1e30f, inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const D3DCOLOR c = 0xFFFFFFFF;
  // Coordinates far outside the target, infinities, NaNs and depths outside 0..1 must all be
  // clipped or rejected without reaching memory beyond the target.
  r.triangle(vertex(-big, -big, c), vertex(big, -big, c), vertex(0, big, c, -5.0f));
  r.triangle(vertex(-3e4f, 10, c), vertex(5e4f, 12, c), vertex(12, 9e4f, c, 1e20f));
  r.triangle(vertex(nan, 0, c), vertex(10, 0, c), vertex(0, 10, c));
  r.triangle(vertex(inf, 0, c), vertex(10, 0, c), vertex(0, 10, c));
  r.triangle(vertex(0, 0, c, nan), vertex(10, 0, c), vertex(0, 10, c));
  // Near the float range, where the points cut at the guard band carry
  // rounding errors far larger than the band.
  const float huge = std::numeric_limits<float>::max();
  r.triangle(vertex(huge, 3, c), vertex(-huge, 7, c), vertex(5, huge, c));
  r.triangle(vertex(1.7553851e20f, -7.9182498f, c), vertex(-39999.36f, 0, c), vertex(0, 0, c));
  r.line(vertex(-big, -big, c), vertex(big, big, c));
  r.line(vertex(-1e9f, 3, c), vertex(1e9f, 3.5f, c));
  r.line(vertex(5, -inf, c), vertex(5, 5, c));
  r.line(vertex(30, 5, c), vertex(30, -2e9f, c));
  // The first point's centre lies on column 24, just past the last column; the second lies just
  // left of column 0.
  r.point(vertex(kWidth, 0, c));
  r.point(vertex(-0.6f, 0, c));
  // Only the margins are checked: pixels inside the target may take any value.
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kPitch; ++x)
      if (x >= kWidth || y >= kHeight) {
        ASSERT_EQ(color[y * kPitch + x], kSentinel) << x << "," << y;
      }
  EXPECT_EQ(color[0], c) << "the huge triangle covers the target";
  // This triangle crosses the right edge a little past a pixel boundary. A four-pixel block
  // starting near column 22 would spill into columns 24 and up, which lie in the same row of
  // memory.
  r.triangle(vertex(kWidth - 2.5f, 1, c, 0), vertex(kWidth + 3.0f, 1, c, 0), vertex(kWidth - 2.5f, 6, c, 0));
  for (int y = 0; y < kRows; ++y)
    for (int x = kWidth; x < kPitch; ++x) ASSERT_EQ(color[y * kPitch + x], kSentinel) << x << "," << y;
  }
}

// The fast paths chosen for common states must draw exactly what the
// general pipeline draws.
// Blending by source alpha, as the programs' batches draw.
void blendBySourceAlpha(PipelineState& s) {
  s.blendEnable = true;
  s.srcBlend = D3DBLEND_SRCALPHA;
  s.destBlend = D3DBLEND_INVSRCALPHA;
}

// Texture colour, texture alpha times diffuse alpha, linear filter, blended
// by source alpha: the states of the programs' textured batches.
void blendedLinearTexture(PipelineState& s) {
  s.colorOp = D3DTOP_SELECTARG1;
  s.alphaOp = D3DTOP_MODULATE;
  s.alphaArg2 = D3DTA_DIFFUSE;
  s.magFilter = s.minFilter = D3DTEXF_LINEAR;
  blendBySourceAlpha(s);
}

// The instruction sets of the fast paths this CPU has, up to the cap of
// SARVENS_D3D8_SIMD.
std::vector<SimdLevel> kernelLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse4, SimdLevel::Avx2, SimdLevel::Avx512})
    if (level <= sarvens::d3d8::simdCapFromEnvironment() && sarvens::d3d8::simdLevelUnder(level) == level)
      levels.push_back(level);
  return levels;
}

// A pipeline state of a table of cases: the changes from the defaults.
struct StateCase {
  const char* name;
  // A plain function pointer, so the lambdas in the case tables must capture nothing.
  void (*set)(PipelineState&);
};

// A 16 x 8 texture of scattered texels, none fully transparent.
const std::vector<uint32_t>& scatteredTexels() {
  // Built once and kept, so every path and case samples the same texels. Each texel is computed
  // from its index by a fixed multiply, and the OR keeps alpha above zero.
  static const std::vector<uint32_t> texels = [] {
    std::vector<uint32_t> t(16 * 8);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint32_t>(i * 0x9E3779B1u) | 0x10000000u;
    return t;
  }();
  return texels;
}

// Draws with `draw` into a target of width x height (rows pitch apart, the
// depth buffer's depthPitch apart or as the colours', depth tested, the
// scattered texture bound, the state then changed by `set`) through the
// general pipeline, then through the fast paths at every level: all must give
// the same colours and depths.
template <class Set, class Draw>
void expectFastPathsMatch(int width, int height, int pitch, Set set, Draw draw, int depthPitch = 0) {
  // A depthPitch of zero means the depth rows share the colour pitch.
  if (depthPitch == 0) depthPitch = pitch;
  const std::vector<SimdLevel> levels = kernelLevels();
  ASSERT_FALSE(levels.empty()) << "the portable kernels are always there";
  // Path 0 is the general pipeline; path n uses levels[n - 1] as its SIMD cap.
  const int paths = static_cast<int>(levels.size()) + 1;
  std::vector<std::vector<uint32_t>> colors(paths);
  std::vector<std::vector<uint16_t>> depths(paths);
  for (int path = 0; path < paths; ++path) {
    // Every path starts from the same colour and a mid-range depth, so depth tests both pass and
    // fail.
    colors[path].assign(static_cast<size_t>(pitch) * height, 0xFF203040);
    depths[path].assign(static_cast<size_t>(depthPitch) * height, 0xC000);
    // The state is rebuilt for each path, so a change made by `set` or `draw` on one path cannot
    // carry over to the next.
    PipelineState state;
    state.texture = {scatteredTexels().data(), 16, 8, 16};
    state.depthEnable = true;
    set(state);
    Rasterizer r;
    r.setGeneralPipelineOnly(path == 0);
    if (path > 0) r.setSimdCap(levels[path - 1]);
    r.begin(RenderTarget{colors[path].data(), pitch, depths[path].data(), depthPitch, width, height}, state);
    draw(r, state);
  }
  // Each fast path is compared with the general pipeline, so a difference names the level that
  // produced it.
  for (int path = 1; path < paths; ++path) {
    SCOPED_TRACE(sarvens::d3d8::simdLevelName(levels[path - 1]));
    EXPECT_EQ(colors[path], colors[0]);
    EXPECT_EQ(depths[path], depths[0]);
  }
}

TEST(RasterizerTest, FastPathsMatchTheGeneralPipeline) {
  constexpr int kW = 48, kH = 40;
  const StateCase cases[] = {
      {"untextured", [](PipelineState& s) { s.colorOp = D3DTOP_DISABLE; }},
      {"untextured blended, no depth", [](PipelineState& s) {
         s.colorOp = D3DTOP_DISABLE;
         blendBySourceAlpha(s);
         s.depthEnable = false;
       }},
      {"texture colour, modulated alpha, linear, blended", blendedLinearTexture},
      {"defaults, point", [](PipelineState&) {}},
      {"defaults, linear, no depth write", [](PipelineState& s) {
         s.magFilter = s.minFilter = D3DTEXF_LINEAR;
         s.depthWrite = false;
       }},
      {"13 x 7 wrap, texture colour, modulated alpha, linear, blended", [](PipelineState& s) {
         s.texture.width = 13;
         s.texture.height = 7;
         blendedLinearTexture(s);
       }},
      {"13 x 7 wrap, defaults, point", [](PipelineState& s) {
         s.texture.width = 13;
         s.texture.height = 7;
       }},
      {"1 x 1 wrap, linear, no depth", [](PipelineState& s) {
         s.texture.width = 1;
         s.texture.height = 1;
         s.magFilter = s.minFilter = D3DTEXF_LINEAR;
         s.depthEnable = false;
       }},
      {"64 x 8 wrap, texture colour, modulated alpha, linear, blended", [](PipelineState& s) {
         static std::vector<uint32_t> wide(64 * 8);
         for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint32_t>(i * 0x2545F491u) | 0x20000000u;
         s.texture = {wide.data(), 64, 8, 64};
         blendedLinearTexture(s);
       }},
      {"16 x 5 wrap, linear, blended", [](PipelineState& s) {
         s.texture.height = 5;
         s.magFilter = s.minFilter = D3DTEXF_LINEAR;
         blendBySourceAlpha(s);
       }},
      {"untextured, lines without their last pixel", [](PipelineState& s) {
         s.colorOp = D3DTOP_DISABLE;
         s.lastPixel = false;
       }},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Culling is turned off, so random triangles of either winding are all drawn.
    auto set = [&c](PipelineState& state) {
      state.cullMode = D3DCULL_NONE;
      c.set(state);
    };
    expectFastPathsMatch(kW, kH, kW, set, [&](Rasterizer& r, const PipelineState& state) {
      // The seed is reset on every call to the draw, so each path draws the same sequence of
      // shapes.
      uint32_t seed = 12345;
      auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // A linear congruential step; the shift drops the low bits.
        return seed >> 8;
      };
      auto unit = [&] { return static_cast<float>(next() % 100000) / 100000.0f; };
      auto between = [&](float low, float high) { return low + unit() * (high - low); };
      // Two draws combined, so that all 32 bits of the colour vary, alpha included.
      auto colour = [&] { return (next() << 8) ^ next(); };
      // Corners within `reach` pixels of the target, texture coordinates
      // within +-uv; one colour for all three when `flat`.
      struct Triangle {
        RasterVertex v[3];
      };
      auto triangle = [&](float reach, float uv, bool flat, float zLow, float zHigh) {
        Triangle t;
        const uint32_t shared = colour();
        for (RasterVertex& p : t.v)
          p = vertex(between(-reach, kW + reach), between(-reach, kH + reach), flat ? shared : colour(),
                     between(zLow, zHigh), between(-uv, uv), between(-uv, uv));
        return t;
      };
      for (int i = 0; i < 60; ++i) {
        // Corners up to 4 pixels outside the target, texture coordinates up to ±3 so that they
        // wrap, and depths a little beyond 0..1. The first edge of each triangle is also drawn as
        // a line.
        const Triangle t = triangle(4, 3, false, -0.1f, 1.1f);
        r.triangle(t.v[0], t.v[1], t.v[2]);
        r.line(t.v[0], t.v[1]);
      }
      // Magnified: a few texels spread over many pixels; every other one in
      // one colour.
      for (int i = 0; i < 20; ++i) {
        const Triangle t = triangle(4, 0.3f, i % 2 != 0, 0, 1);
        r.triangle(t.v[0], t.v[1], t.v[2]);
      }
      // Quads whose texture rows run along the pixel rows at about two
      // texels a pixel: eight pixels then read 15 to 17 texel columns, on
      // either side of what one block fetch holds.
      for (int i = 0; i < 12; ++i) {
        // About two texels per pixel along the rows, whatever the texture's width. Rows advance
        // slowly in v.
        const float du = between(1.8f, 2.4f) / static_cast<float>(state.texture.width);
        const float dv = between(0.05f, 0.5f) / static_cast<float>(state.texture.height);
        const float x = between(-2, 10), y = between(-2, kH - 6), u = between(-2, 2), v = between(-2, 2);
        const uint32_t shade = colour();
        const float z = between(0, 1);
        const RasterVertex q[4] = {vertex(x, y, shade, z, u, v), vertex(x + 36, y, shade, z, u + 36 * du, v),
                                   vertex(x, y + 8, shade, z, u, v + 8 * dv),
                                   vertex(x + 36, y + 8, shade, z, u + 36 * du, v + 8 * dv)};
        r.triangle(q[0], q[1], q[2]);
        r.triangle(q[1], q[3], q[2]);
      }
      // Edges that meet a pixel centre on every row, as tall as the edges
      // whose exact columns a rounded reciprocal misses by one (49, 98, 103
      // and 107 pixels, among others).
      for (const float tall : {49.0f, 98.0f, 103.0f, 107.0f}) {
        for (const float slope : {-1.0f, 0.0f, 1.0f, 2.0f}) {
          // x is rounded so the edge starts on a whole column, and whole slopes keep it on whole
          // columns. The edge starts 20 rows above the target, and the third corner, 40 pixels to
          // the left, gives the triangle its width.
          const float x = std::round(between(-30, kW + 30)), top = -20, bottom = top + tall;
          const float z = between(0, 1);
          r.triangle(vertex(x, top, colour(), z, 0, 0), vertex(x + slope * tall, bottom, colour(), z, 1, 1),
                     vertex(x + slope * tall - 40, bottom, colour(), z, 0, 1));
        }
      }
      // Triangles reaching far beyond the target, cut at the guard band.
      for (int i = 0; i < 6; ++i) {
        // A reach of 40000 puts corners far beyond the target, so the fast paths must handle
        // guard-band cuts exactly as the general pipeline does.
        const Triangle t = triangle(40000, 3, false, 0, 1);
        r.triangle(t.v[0], t.v[1], t.v[2]);
      }
    });
  }
}

// The line kernels place and shade a line's pixels in blocks of many pixel
// centres: lines longer than a block, in every direction, in and beyond a
// target larger than the one above, with colours that reach a channel's
// ends (where the last pixel, half a pixel beyond the end vertex, needs
// clamping) and depths beyond 0..1.
TEST(RasterizerTest, LongLinesMatchTheGeneralPipeline) {
  // The pitch is wider than the target, so row padding lies between the rows that are drawn.
  constexpr int kW = 330, kH = 290, kPitch = 336;
  const StateCase cases[] = {
      {"untextured, blended", [](PipelineState& s) {
         s.colorOp = D3DTOP_DISABLE;
         blendBySourceAlpha(s);
       }},
      {"untextured, no last pixel, no depth write", [](PipelineState& s) {
         s.colorOp = D3DTOP_DISABLE;
         s.lastPixel = false;
         s.depthWrite = false;
       }},
      {"untextured, no depth", [](PipelineState& s) {
         s.colorOp = D3DTOP_DISABLE;
         s.depthEnable = false;
       }},
      {"texture colour, modulated alpha, linear, blended", blendedLinearTexture},
  };
  // Colours with channels at 0x00 and 0xFF, so interpolation runs into both ends of a channel.
  const D3DCOLOR ends[] = {0xFFFFFF00, 0xFF00FF00, 0x80FF00FF, 0x00000000, 0xFFFFFFFF, 0x7F3F1FFF};
  auto lines = [&](Rasterizer& r, const PipelineState&) {
    // The seed is reset in each call, so every path and every case draws the same 400 lines.
    uint32_t seed = 777;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    auto between = [&](float low, float high) {
      return low + static_cast<float>(next() % 100000) / 100000.0f * (high - low);
    };
    for (int i = 0; i < 400; ++i) {
      const float x = between(-60, kW + 60), y = between(-60, kH + 60);
      const float angle = between(0, 6.2831853f), length = between(100, 700);
      // Every fifth line has the same colour at both ends.
      const D3DCOLOR from = ends[next() % 6], to = i % 5 == 0 ? from : ends[next() % 6];
      r.line(vertex(x, y, from, between(-0.1f, 1.1f), between(-3, 3), between(-3, 3)),
             vertex(x + length * std::cos(angle), y + length * std::sin(angle), to, between(-0.1f, 1.1f),
                    between(-3, 3), between(-3, 3)));
    }
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectFastPathsMatch(kW, kH, kPitch, c.set, lines);
  }
  // A depth buffer whose rows lie closer together than the colour buffer's.
  SCOPED_TRACE("depth rows closer");
  // The colour buffer's row pitch of 336 is kept, while the depth rows are only 330 apart. Kernels
  // must address the two buffers with separate pitches.
  expectFastPathsMatch(kW, kH, kPitch, cases[0].set, lines, kW);
}

}  // namespace
