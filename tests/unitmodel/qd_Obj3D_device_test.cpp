// The 3D object drawn for real by the software device into a windowless back buffer.
#include <gtest/gtest.h>

#include "scene/qd_Tex.h"
#include "tests/scene/SoftwareDevice.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

// Draws objects from the global object list onto a 64 by 48 software device and reads single
// pixels back as 32-bit words with alpha in the top byte. Each test adds objects, then calls
// BeginFrame, Obj3DDrawAll and EndFrame in that order, then samples pixels. AddQuad builds the
// flat rectangles used for the depth and texture checks. TearDown empties the object and texture
// lists, which outlive a test.
constexpr uint32_t Black = 0xFF000000u;
constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t Blue = 0xFF0000FFu;

// A screen-space rectangle at depth z, its two triangles in both windings so
// that culling keeps one of each.
TqdObj3D* AddQuad(float left, float top, float right, float bottom, float z, TColorARGB color) {
  TqdObj3D* quad = Obj3DAdd();
  quad->CreateVertexBuffer(4);
  // Vertex() points into the locked buffer, so the four writes must sit between Lock and Unlock.
  quad->Lock();
  Obj3DVertex(color, *quad->Vertex(0), left, top, z, 0, 0);
  Obj3DVertex(color, *quad->Vertex(1), right, top, z, 1, 0);
  Obj3DVertex(color, *quad->Vertex(2), right, bottom, z, 1, 1);
  Obj3DVertex(color, *quad->Vertex(3), left, bottom, z, 0, 1);
  quad->Unlock();
  quad->AddTriangle(0, 1, 2, u"");
  quad->AddTriangle(0, 2, 3, u"");
  quad->AddTriangle(0, 2, 1, u"");
  quad->AddTriangle(0, 3, 2, u"");
  return quad;
}

class Obj3DDeviceTest : public testing::Test {
protected:
  void TearDown() override {
    while (Obj3DLast) Obj3DDelete(Obj3DLast);
    while (TexLast) TexDelete(TexLast);
  }
  SoftwareDevice soft{64, 48};
};

TEST_F(Obj3DDeviceTest, SphereMarkerAndTube) {
  TqdObj3D* marker = Obj3DAdd();
  marker->BuildSphere(4, Red, 6.0f);
  marker->SetPos({20, 20, 0.5f});
  TqdObj3D* tube = Obj3DAdd();
  tube->BuildTube({10, 40, 0.5f}, {54, 40, 0.5f}, 2, 2, Blue, Blue, 4);
  TqdObj3D* hidden = Obj3DAdd();
  hidden->BuildSphere(4, Green, 6.0f);
  hidden->SetPos({50, 10, 0.5f});
  hidden->Visible = false;

  soft.BeginFrame();
  Obj3DDrawAll();
  soft.EndFrame();
  EXPECT_EQ(Red, soft.Pixel(20, 20));
  EXPECT_EQ(Red, soft.Pixel(22, 18));
  // This pixel is ten pixels below the marker's centre, beyond its radius of 6.
  EXPECT_EQ(Black, soft.Pixel(20, 30));
  EXPECT_EQ(Blue, soft.Pixel(30, 40));
  // The tube runs along y = 40 with radius 2, so y = 45 lies outside it.
  EXPECT_EQ(Black, soft.Pixel(30, 45));
  EXPECT_EQ(Black, soft.Pixel(50, 10));  // not visible
  EXPECT_EQ(Black, soft.Pixel(2, 2));
}

TEST_F(Obj3DDeviceTest, DepthTestDecidesWhatStaysInFront) {
  struct Case {
    const char* name;
    bool depthTest;
    uint32_t expected;
  };
  const Case cases[] = {
      {"the nearer first quad stays", true, Red},
      {"without depth test the later quad covers it", false, Green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddQuad(8, 8, 40, 40, 0.2f, Red);
    // The quads overlap from 16 to 40 on both axes. (24, 24) lies in both, (10, 10) only in the
    // red one, and (50, 40) only in the green one.
    TqdObj3D* farther = AddQuad(16, 16, 56, 44, 0.8f, Green);
    // Only the later quad's flag changes. The red quad is added first, so it is drawn first and
    // keeps its default depth test.
    farther->DepthTest = c.depthTest;
    soft.BeginFrame();
    Obj3DDrawAll();
    soft.EndFrame();
    EXPECT_EQ(c.expected, soft.Pixel(24, 24));
    EXPECT_EQ(Red, soft.Pixel(10, 10));
    EXPECT_EQ(Green, soft.Pixel(50, 40));
    while (Obj3DLast) Obj3DDelete(Obj3DLast);
  }
}

TEST_F(Obj3DDeviceTest, TexturedBatchTakesTheTexturesColour) {
  // The texture's alpha bytes are all 0, so it was made opaque: its colour shows.
  TqdObj3D* quad = AddQuad(0, 0, 64, 48, 0.5f, 0xFFFFFFFFu);
  quad->SetTextureAll(Utf8ToWide(SARVENS_TEST_DATA "/qd_Tex/no_alpha_3x2.png"));
  soft.BeginFrame();
  Obj3DDrawAll();
  soft.EndFrame();
  // Texel (0, 0) is red 10, green 20, blue 30; pixel (5, 5) samples it.
  const uint32_t pixel = soft.Pixel(5, 5);
  EXPECT_EQ(0xFF, pixel >> 24);
  EXPECT_NEAR(10, (pixel >> 16) & 0xFF, 3);
  EXPECT_NEAR(20, (pixel >> 8) & 0xFF, 3);
  EXPECT_NEAR(30, pixel & 0xFF, 3);
}

}  // namespace
