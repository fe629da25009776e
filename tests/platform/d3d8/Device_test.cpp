/*
 * Tests for the software Direct3D 8 device, driven through its COM interfaces. They cover creation
 * and its argument checks, default and unknown states, reference counts of bound resources,
 * texture and buffer locks, clears, and draws from memory and from buffers. They also check that a
 * refused call changes nothing. Most tests run on a 16x8 windowless device from the DeviceTest
 * fixture, whose TearDown requires both Release calls to return zero, so a test that releases the
 * device itself must set the pointer to null. Pixels are read back with readBackBuffer and
 * compared as X8R8G8B8 words.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/d3d8/Device.h"
#include "tests/platform/d3d8/DeviceTestSupport.h"

namespace {

using namespace d3d8test;

// A window that records what the device presents.
class RecordingWindow final : public WindowJX {
public:
  RecordingWindow(int32_t width, int32_t height) : mWidth(width), mHeight(height) {}
  void GetClientSize(int32_t& width, int32_t& height) override {
    width = mWidth;
    height = mHeight;
  }
  // Only the first pixel of a present is kept, so tests check the dimensions and the cleared
  // colour at (0,0), not the whole frame.
  void PresentPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch) override {
    ++presents;
    lastWidth = width;
    lastHeight = height;
    lastPitch = pitch;
    firstPixel = pixels[0];
  }
  int presents = 0;
  int32_t lastWidth = 0, lastHeight = 0, lastPitch = 0;
  uint32_t firstPixel = 0;

private:
  int32_t mWidth, mHeight;
};

// Reads a reference count without changing it: AddRef raises the count by one, and Release lowers
// it again and returns the result, so an object held once reads 1.
ULONG referencesOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class DeviceTest : public testing::Test {
protected:
  void SetUp() override {
    // Creates a 16x8 device with a depth buffer, the default. An ASSERT failing in SetUp stops the
    // test before its body runs.
    device = createDevice(d3d, 16, 8);
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    if (device) {
      // A count of zero shows the test left no extra reference on the device.
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) {
      EXPECT_EQ(d3d->Release(), 0u);
    }
  }
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
};

// ---- Creation ---------------------------------------------------------------

TEST(Direct3DTest, RefusesOtherSdkVersions) {
  // Only D3D_SDK_VERSION itself is accepted; 0 and the version just before it both give nullptr.
  EXPECT_EQ(Direct3DCreate8(0), nullptr);
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION - 1), nullptr);
}

TEST(Direct3DTest, ReportsTheDesktopModeOfAdapterZeroOnly) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  // The mode is fixed at 1280x1024 X8R8G8B8. Adapter 1 and a null output pointer are both invalid
  // calls.
  EXPECT_EQ(mode.Width, 1280u);
  EXPECT_EQ(mode.Height, 1024u);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetAdapterDisplayMode(0, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->Release(), 0u);
}

TEST(Direct3DTest, WindowedDeviceTakesTheClientSizeAndPresentsIntoTheWindow) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  RecordingWindow window(800, 600);
  // As the programs fill them: TRUE values with all 32 bits set, size 0.
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = static_cast<BOOL>(0xFFFFFFFFu);
  p.EnableAutoDepthStencil = static_cast<BOOL>(0xFFFFFFFFu);
  p.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
            D3D_OK);
  // CreateDevice writes back into the caller's parameters: a zero size becomes the window's client
  // size, and a zero back-buffer count becomes 1.
  EXPECT_EQ(p.BackBufferWidth, 800u);
  EXPECT_EQ(p.BackBufferHeight, 600u);
  EXPECT_EQ(p.BackBufferCount, 1u);
  DWORD zenable = 0;
  device->GetRenderState(D3DRS_ZENABLE, &zenable);
  // With EnableAutoDepthStencil set, the device switches the depth test on by itself.
  EXPECT_EQ(zenable, static_cast<DWORD>(D3DZB_TRUE));

  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(window.presents, 1);
  EXPECT_EQ(window.lastWidth, 800);
  EXPECT_EQ(window.lastHeight, 600);
  // The pitch is 800 * 4 = 3200 bytes, so the presented rows have no padding.
  EXPECT_EQ(window.lastPitch, 800 * 4);
  EXPECT_EQ(window.firstPixel, 0xFF336699u);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

TEST(Direct3DTest, WindowlessDeviceKeepsItsSizeAndPresentsNowhere) {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = createDevice(d3d, 5, 3, false);
  ASSERT_NE(device, nullptr);
  // Present succeeds without a window, and the back buffer keeps its 5x3 size.
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  Image image = readBackBuffer(device);
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 3);
  DWORD zenable = 1;
  device->GetRenderState(D3DRS_ZENABLE, &zenable);
  EXPECT_EQ(zenable, static_cast<DWORD>(D3DZB_FALSE)) << "no depth buffer, no depth test";
  device->Release();
  d3d->Release();
}

// Each case spoils one thing in otherwise valid windowless 4x4 parameters or creation flags. Every
// case must give D3DERR_INVALIDCALL and write nullptr to the output.
TEST(Direct3DTest, BadCreateDeviceArgumentsAreInvalidCalls) {
  struct Case {
    const char* name;
    void (*change)(D3DPRESENT_PARAMETERS&, UINT& adapter, DWORD& flags);
  };
  const Case cases[] = {
      {"adapter 1", [](D3DPRESENT_PARAMETERS&, UINT& adapter, DWORD&) { adapter = 1; }},
      {"full screen", [](D3DPRESENT_PARAMETERS& p, UINT&, DWORD&) { p.Windowed = FALSE; }},
      {"no window, no size", [](D3DPRESENT_PARAMETERS& p, UINT&, DWORD&) { p.BackBufferWidth = 0; }},
      {"too large", [](D3DPRESENT_PARAMETERS& p, UINT&, DWORD&) { p.BackBufferHeight = 100000; }},
      {"16-bit colour", [](D3DPRESENT_PARAMETERS& p, UINT&, DWORD&) { p.BackBufferFormat = D3DFMT_R5G6B5; }},
      {"depth format", [](D3DPRESENT_PARAMETERS& p, UINT&, DWORD&) { p.AutoDepthStencilFormat = D3DFMT_X8R8G8B8; }},
      {"two back buffers", [](D3DPRESENT_PARAMETERS& p, UINT&, DWORD&) { p.BackBufferCount = 2; }},
      {"no swap effect", [](D3DPRESENT_PARAMETERS& p, UINT&, DWORD&) { p.SwapEffect = D3DSWAPEFFECT(0); }},
      {"no vertex processing", [](D3DPRESENT_PARAMETERS&, UINT&, DWORD& flags) { flags = 0; }},
      {"two vertex processings",
       [](D3DPRESENT_PARAMETERS&, UINT&, DWORD& flags) { flags |= D3DCREATE_HARDWARE_VERTEXPROCESSING; }},
  };
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DPRESENT_PARAMETERS p = windowlessParams(4, 4);
    UINT adapter = 0;
    DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    c.change(p, adapter, flags);
    IDirect3DDevice8* device = reinterpret_cast<IDirect3DDevice8*>(&p);  // must be overwritten
    EXPECT_EQ(d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, nullptr, flags, &p, &device), D3DERR_INVALIDCALL);
    // The output was seeded with the address of p, so nullptr here shows the failing call still
    // wrote its output.
    EXPECT_EQ(device, nullptr);
  }
  D3DPRESENT_PARAMETERS p = windowlessParams(4, 4);
  // A null device out-pointer and null present parameters are refused as well.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, nullptr),
            D3DERR_INVALIDCALL);
  IDirect3DDevice8* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, nullptr, &device),
            D3DERR_INVALIDCALL);
  d3d->Release();
}

// ---- States -----------------------------------------------------------------

TEST_F(DeviceTest, RenderStatesStartAtDirect3DDefaults) {
  const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } cases[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ALPHABLENDENABLE, FALSE},      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},     {D3DRS_CLIPPING, TRUE},
      {D3DRS_LIGHTING, TRUE},               {D3DRS_DITHERENABLE, FALSE},
      {D3DRS_COLORVERTEX, TRUE},            {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // This start value matches no expected state, so a getter that reported success without
    // writing would fail the comparison.
    DWORD value = 0xDEADBEEF;
    ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
    EXPECT_EQ(value, c.value);
  }
  // A null out-pointer is refused.
  EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE, nullptr), D3DERR_INVALIDCALL);
}

// Stage 0 starts by modulating colour and selecting texture alpha, higher stages start disabled,
// and each stage's TEXCOORDINDEX equals its own number, as stage 3 reads 3.
TEST_F(DeviceTest, TextureStageStatesStartAtDirect3DDefaults) {
  const struct {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
  } cases[] = {
      {0, D3DTSS_COLOROP, D3DTOP_MODULATE},     {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
      {0, D3DTSS_COLORARG2, D3DTA_CURRENT},     {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
      {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},     {0, D3DTSS_ALPHAARG2, D3DTA_CURRENT},
      {0, D3DTSS_MAGFILTER, D3DTEXF_POINT},     {0, D3DTSS_MINFILTER, D3DTEXF_POINT},
      {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},      {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
      {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},   {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},      {3, D3DTSS_TEXCOORDINDEX, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << " state " << c.type);
    DWORD value = 0xDEADBEEF;
    ASSERT_EQ(device->GetTextureStageState(c.stage, c.type, &value), D3D_OK);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(DeviceTest, UnknownStatesAreKept) {
  // 174 names no render state, and 100000 is far beyond any state table; both are stored and read
  // back instead of being refused.
  const auto unnamed = static_cast<D3DRENDERSTATETYPE>(174);
  const auto beyondTable = static_cast<D3DRENDERSTATETYPE>(100000);
  ASSERT_EQ(device->SetRenderState(unnamed, 77), D3D_OK);
  ASSERT_EQ(device->SetRenderState(beyondTable, 78), D3D_OK);
  DWORD value = 0;
  device->GetRenderState(unnamed, &value);
  EXPECT_EQ(value, 77u);
  device->GetRenderState(beyondTable, &value);
  EXPECT_EQ(value, 78u);
  device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(100001), &value);
  EXPECT_EQ(value, 0u) << "a state never set reads 0";

  // Stage 7 is the last stage accepted; stage 8 is an invalid call in
  // BadArgumentsAreInvalidCallsAndChangeNothing.
  ASSERT_EQ(device->SetTextureStageState(7, D3DTSS_MAXANISOTROPY, 4), D3D_OK);
  device->GetTextureStageState(7, D3DTSS_MAXANISOTROPY, &value);
  EXPECT_EQ(value, 4u);
}

// ---- Reference counts -------------------------------------------------------

TEST_F(DeviceTest, BoundResourcesAreHeldUntilReplacedOrTheDeviceGoes) {
  // Each new resource starts with one reference, held by the test.
  IDirect3DTexture8* texture = createTexture(device, 2, 2, std::vector<uint32_t>(4, 0));
  IDirect3DVertexBuffer8* vertices = nullptr;
  IDirect3DIndexBuffer8* indices = nullptr;
  // 3 * 28 bytes holds three vertices of 28 bytes each: XYZRHW is 16, the diffuse colour 4, and
  // one texture coordinate pair 8.
  ASSERT_EQ(device->CreateVertexBuffer(3 * 28, 0, kFvf, D3DPOOL_DEFAULT, &vertices), D3D_OK);
  ASSERT_EQ(device->CreateIndexBuffer(6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3D_OK);
  EXPECT_EQ(referencesOf(texture), 1u);
  EXPECT_EQ(referencesOf(vertices), 1u);
  EXPECT_EQ(referencesOf(indices), 1u);

  device->SetTexture(0, texture);
  device->SetTexture(0, texture);  // binding again keeps one reference
  device->SetStreamSource(0, vertices, 28);
  device->SetIndices(indices, 0);
  // Each bound slot adds one reference: the texture stage, stream 0 and the index slot each hold
  // one.
  EXPECT_EQ(referencesOf(texture), 2u);
  EXPECT_EQ(referencesOf(vertices), 2u);
  EXPECT_EQ(referencesOf(indices), 2u);

  device->SetTexture(0, nullptr);
  EXPECT_EQ(referencesOf(texture), 1u);
  device->SetTexture(0, texture);
  // The same texture bound in stages 0 and 5 counts twice, so 1 + 2 = 3.
  device->SetTexture(5, texture);
  EXPECT_EQ(referencesOf(texture), 3u);

  // Releasing the device drops the reference of every binding, so each resource goes back to 1.
  // device is set to null so TearDown does not release it a second time.
  EXPECT_EQ(device->Release(), 0u);
  device = nullptr;
  EXPECT_EQ(referencesOf(texture), 1u);
  EXPECT_EQ(referencesOf(vertices), 1u);
  EXPECT_EQ(referencesOf(indices), 1u);
  // Resources outlive their device.
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(vertices->Release(), 0u);
  EXPECT_EQ(indices->Release(), 0u);
}

// GetBackBuffer gives the caller a reference of its own, so the count is 2 (device plus caller).
// That reference keeps the surface and its cleared pixels valid after the device is gone.
TEST_F(DeviceTest, BackBufferReferenceOutlivesTheDevice) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  IDirect3DSurface8* surface = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
  EXPECT_EQ(referencesOf(surface), 2u);
  EXPECT_EQ(device->Release(), 0u);
  device = nullptr;
  D3DLOCKED_RECT locked;
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
  // The first word still holds the green clear colour.
  EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0], 0xFF00FF00u);
  surface->UnlockRect();
  EXPECT_EQ(surface->Release(), 0u);
}

// A draw from user memory releases the stream source and index buffer the device held. Both counts
// fall back to 1, and a later DrawIndexedPrimitive has no buffers to read.
TEST_F(DeviceTest, DrawFromUserMemoryUnbindsStreamAndIndices) {
  IDirect3DVertexBuffer8* vertices = nullptr;
  IDirect3DIndexBuffer8* indices = nullptr;
  device->CreateVertexBuffer(3 * 28, 0, kFvf, D3DPOOL_DEFAULT, &vertices);
  device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices);
  device->SetStreamSource(0, vertices, 28);
  device->SetIndices(indices, 0);
  // Draws are refused outside a scene, so BeginScene comes first.
  device->BeginScene();
  ASSERT_EQ(drawList(device, D3DPT_TRIANGLELIST,
                     {vertex(0, 0, 0xFFFFFFFF), vertex(4, 0, 0xFFFFFFFF), vertex(0, 4, 0xFFFFFFFF)}),
            D3D_OK);
  EXPECT_EQ(referencesOf(vertices), 1u);
  EXPECT_EQ(referencesOf(indices), 1u);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3DERR_INVALIDCALL);
  device->EndScene();
  vertices->Release();
  indices->Release();
}

// ---- Resources --------------------------------------------------------------

TEST_F(DeviceTest, TextureRowsArePaddedAndLockRectAddressesTheRectangle) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(3, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 3u);
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(texture->GetLevelDesc(1, &desc), D3DERR_INVALIDCALL);

  D3DLOCKED_RECT whole;
  ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
  // Rows are padded: 3 texels need 12 bytes, but the pitch is 16.
  EXPECT_EQ(whole.Pitch, 16);
  EXPECT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  // A second unlock fails because texture locks do not nest, unlike the buffer locks below.
  EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);

  // RECT is left, top, right, bottom, with right and bottom exclusive, so {1,1,3,2} covers texels
  // (1,1) and (2,1).
  const RECT inner{1, 1, 3, 2};
  D3DLOCKED_RECT part;
  ASSERT_EQ(texture->LockRect(0, &part, &inner, 0), D3D_OK);
  // The rectangle starts one row (16 bytes) plus one texel (4 bytes) into the level: 20.
  EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 16 + 4);
  texture->UnlockRect(0);
  // A right edge of 4 is past the width of 3.
  const RECT outside{1, 1, 4, 2};
  EXPECT_EQ(texture->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
  // A rectangle of zero width is refused; it does not give an empty lock.
  const RECT empty{1, 1, 1, 2};
  EXPECT_EQ(texture->LockRect(0, &part, &empty, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->LockRect(1, &part, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
  texture->Release();
}

// 56 bytes hold two 28-byte vertices.
TEST_F(DeviceTest, BufferLocksCheckTheirRange) {
  IDirect3DVertexBuffer8* vertices = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(56, 0, kFvf, D3DPOOL_DEFAULT, &vertices), D3D_OK);
  BYTE* whole = nullptr;
  BYTE* part = nullptr;
  // A size of 0 locks the whole buffer.
  ASSERT_EQ(vertices->Lock(0, 0, &whole, 0), D3D_OK);
  ASSERT_EQ(vertices->Lock(28, 28, &part, 0), D3D_OK) << "locks nest";
  EXPECT_EQ(part - whole, 28);
  // 29 + 28 = 57 runs one byte past the 56-byte buffer.
  EXPECT_EQ(vertices->Lock(29, 28, &part, 0), D3DERR_INVALIDCALL);
  // An offset of 57 lies past the end of 56 bytes and is refused even with size 0.
  EXPECT_EQ(vertices->Lock(57, 0, &part, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vertices->Lock(0, 0, nullptr, 0), D3DERR_INVALIDCALL);
  // Two locks succeeded above and the three refused ones do not count, so two unlocks succeed and
  // a third has nothing to close.
  EXPECT_EQ(vertices->Unlock(), D3D_OK);
  EXPECT_EQ(vertices->Unlock(), D3D_OK);
  EXPECT_EQ(vertices->Unlock(), D3DERR_INVALIDCALL);
  vertices->Release();
}

// ---- Clear ------------------------------------------------------------------

TEST_F(DeviceTest, ClearFillsRectanglesClippedToTheTarget) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // D3DRECT is x1, y1, x2, y2 with x2 and y2 exclusive. The first rect clips to 0..1 x 0..1 (4
  // pixels), the second to 14..15 x 6..7 (4 pixels), and the third is zero wide, which makes 8 red
  // pixels in all.
  const D3DRECT rects[] = {{-5, -5, 2, 2}, {14, 6, 40, 40}, {9, 3, 9, 8}};
  ASSERT_EQ(device->Clear(3, rects, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
  Image image = readBackBuffer(device);
  int red = 0;
  for (uint32_t p : image.pixels) red += p == 0xFFFF0000u;
  EXPECT_EQ(red, 2 * 2 + 2 * 2);
  EXPECT_EQ(image.at(1, 1), 0xFFFF0000u);
  EXPECT_EQ(image.at(15, 7), 0xFFFF0000u);
  // (2,2) lies just outside the exclusive corner of the first rectangle.
  EXPECT_EQ(image.at(2, 2), 0xFF000000u);
}

// The quad lies at depth 0.5 under the default LESSEQUAL test. With the depth buffer cleared to
// 1.0 or to 0.5 it draws white; with 0.25 it is kept out and the black clear shows.
TEST_F(DeviceTest, ClearOfTheDepthBufferDecidesTheDepthTest) {
  const std::vector<RasterVertex> quad = {vertex(0, 0, 0xFFFFFFFF, 0.5f), vertex(16, 0, 0xFFFFFFFF, 0.5f),
                                          vertex(16, 8, 0xFFFFFFFF, 0.5f), vertex(0, 8, 0xFFFFFFFF, 0.5f)};
  struct Case {
    float z;
    uint32_t expected;
  };
  const Case cases[] = {{1.0f, 0xFFFFFFFFu}, {0.5f, 0xFFFFFFFFu}, {0.25f, 0xFF000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, c.z, 0), D3D_OK);
    device->BeginScene();
    // The triangles 0-1-2 and 2-3-0 together cover the whole 16x8 target.
    drawUP(device, D3DPT_TRIANGLELIST, quad, {0, 1, 2, 2, 3, 0});
    device->EndScene();
    EXPECT_EQ(readBackBuffer(device).at(8, 4), c.expected);
  }
}

// The device sets its pixel pipeline up again only when a state it reads
// changed since the last draw: a change between two draws of one scene must
// draw the second exactly as a device that had the state from the start.
TEST_F(DeviceTest, AStateChangedBetweenDrawsTakesEffectAtTheNextDraw) {
  using Step = std::function<void(IDirect3DDevice8*, IDirect3DTexture8*)>;
  // Step builders return callables that take a device and its texture, so the same change can be
  // applied at different points of a frame.
  const auto renderState = [](D3DRENDERSTATETYPE state, DWORD value) -> Step {
    return [=](IDirect3DDevice8* d, IDirect3DTexture8*) { d->SetRenderState(state, value); };
  };
  const auto stageState = [](D3DTEXTURESTAGESTATETYPE type, DWORD value) -> Step {
    return [=](IDirect3DDevice8* d, IDirect3DTexture8*) { d->SetTextureStageState(0, type, value); };
  };
  const Step bindTexture = [](IDirect3DDevice8* d, IDirect3DTexture8* t) { d->SetTexture(0, t); };
  const Step nothing = [](IDirect3DDevice8*, IDirect3DTexture8*) {};
  // both runs a and then b, which lets one case change several states at once.
  const auto both = [](Step a, Step b) -> Step {
    return [=](IDirect3DDevice8* d, IDirect3DTexture8* t) {
      a(d, t);
      b(d, t);
    };
  };
  // Each change must alter the right half. For example, 'depth test off' prepares GREATER, under
  // which the right quad at 0.5 fails against a buffer cleared to 1.0, so switching the test off
  // lets the quad draw.
  const struct Case {
    const char* name;
    Step prepare;  // on every device before the first draw
    Step change;   // between the two draws
  } cases[] = {
      {"blend", nothing,
       both(renderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
            both(renderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), renderState(D3DRS_ALPHABLENDENABLE, TRUE)))},
      {"depth test off", renderState(D3DRS_ZFUNC, D3DCMP_GREATER), renderState(D3DRS_ZENABLE, D3DZB_FALSE)},
      {"depth function", nothing, renderState(D3DRS_ZFUNC, D3DCMP_GREATER)},
      {"cull mode", nothing, renderState(D3DRS_CULLMODE, D3DCULL_CW)},
      {"texture bound", nothing, bindTexture},
      {"texture unbound", bindTexture,
       [](IDirect3DDevice8* d, IDirect3DTexture8*) { d->SetTexture(0, nullptr); }},
      {"colour operation", bindTexture, stageState(D3DTSS_COLOROP, D3DTOP_SELECTARG2)},
      {"magnification filter", bindTexture, stageState(D3DTSS_MAGFILTER, D3DTEXF_LINEAR)},
  };
  // The second draw's quad: the right half, half transparent, magnifying a
  // 2x2 texture.
  const std::vector<RasterVertex> left = {vertex(0, 0, 0xFFFFFFFF, 0.2f), vertex(8, 0, 0xFFFFFFFF, 0.2f),
                                          vertex(8, 8, 0xFFFFFFFF, 0.2f), vertex(0, 8, 0xFFFFFFFF, 0.2f)};
  const std::vector<RasterVertex> right = {
      vertex(8, 0, 0x80FF8000, 0.5f, 0, 0), vertex(16, 0, 0x80FF8000, 0.5f, 1, 0),
      vertex(16, 8, 0x80FF8000, 0.5f, 1, 1), vertex(8, 8, 0x80FF8000, 0.5f, 0, 1)};
  const std::vector<uint32_t> quad = {0, 1, 2, 2, 3, 0};
  const std::vector<uint32_t> texels = {0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu, 0x40FFFF00u};
  // The right half of a frame that draws the left quad, then the right one.
  const auto rightHalf = [&](const Step& prepare, const Step& between, const Step& beforeAll) {
    IDirect3D8* d3d2 = nullptr;
    IDirect3DDevice8* d = createDevice(d3d2, 16, 8);
    IDirect3DTexture8* texture = createTexture(d, 2, 2, texels);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    prepare(d, texture);
    // beforeAll applies the change before the left quad too, which gives the device that had the
    // state from the start.
    beforeAll(d, texture);
    d->BeginScene();
    drawUP(d, D3DPT_TRIANGLELIST, left, quad);
    // between applies the change only after the left quad has been drawn with the old state.
    between(d, texture);
    drawUP(d, D3DPT_TRIANGLELIST, right, quad);
    d->EndScene();
    const Image image = readBackBuffer(d);
    std::vector<uint32_t> half;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 8; x < 16; ++x) half.push_back(image.at(x, y));
    texture->Release();
    d->Release();
    d3d2->Release();
    return half;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // unchanged never applies the change, and expected applies it before any draw. The two must
    // differ, or the case would prove nothing; the change made between the draws must then give
    // exactly expected.
    const std::vector<uint32_t> unchanged = rightHalf(c.prepare, nothing, nothing);
    const std::vector<uint32_t> expected = rightHalf(c.prepare, nothing, c.change);
    ASSERT_NE(expected, unchanged) << "the change must show in the second draw";
    EXPECT_EQ(rightHalf(c.prepare, c.change, nothing), expected);
  }
}

// A draw after Reset goes into the new back buffer and depth buffer.
TEST_F(DeviceTest, ADrawAfterResetFillsTheNewBackBuffer) {
  const std::vector<uint32_t> quad = {0, 1, 2, 2, 3, 0};
  const auto fullQuad = [](float w, float h) {
    return std::vector<RasterVertex>{vertex(0, 0, 0xFFFF0000), vertex(w, 0, 0xFFFF0000), vertex(w, h, 0xFFFF0000),
                                     vertex(0, h, 0xFFFF0000)};
  };
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  device->BeginScene();
  ASSERT_EQ(drawUP(device, D3DPT_TRIANGLELIST, fullQuad(16, 8), quad), D3D_OK);
  device->EndScene();
  // Reset to 40x30 must replace both the back buffer and the depth buffer.
  D3DPRESENT_PARAMETERS params = windowlessParams(40, 30);
  ASSERT_EQ(device->Reset(&params), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  device->BeginScene();
  ASSERT_EQ(drawUP(device, D3DPT_TRIANGLELIST, fullQuad(40, 30), quad), D3D_OK);
  device->EndScene();
  const Image image = readBackBuffer(device);
  ASSERT_EQ(image.width, 40);
  int red = 0;
  for (uint32_t p : image.pixels) red += p == 0xFFFF0000u;
  // Every pixel of the new 40x30 buffer must be red: 1200 pixels.
  EXPECT_EQ(red, 40 * 30);
}

TEST_F(DeviceTest, ClearOfADepthRectangleLeavesTheRestOfTheDepthBuffer) {
  // Depth cleared to 0.25 blocks the quad at the default z of 0.5, except where the second clear
  // sets the depth back to 1.0.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.25f, 0), D3D_OK);
  const D3DRECT rects[] = {{2, 1, 6, 5}, {10, 0, 16, 8}};
  // Only D3DCLEAR_ZBUFFER is given, so the red colour argument must not reach the target.
  ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_ZBUFFER, 0xFFFF0000u, 1.0f, 0), D3D_OK);
  device->BeginScene();
  drawUP(device, D3DPT_TRIANGLELIST,
         {vertex(0, 0, 0xFFFFFFFF), vertex(16, 0, 0xFFFFFFFF), vertex(16, 8, 0xFFFFFFFF), vertex(0, 8, 0xFFFFFFFF)},
         {0, 1, 2, 2, 3, 0});
  device->EndScene();
  const Image image = readBackBuffer(device);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // Rectangle {2,1,6,5} covers x 2..5 and y 1..4; {10,0,16,8} covers the whole strip x 10..15.
      const bool cleared = (x >= 2 && x < 6 && y >= 1 && y < 5) || x >= 10;
      EXPECT_EQ(image.at(x, y), cleared ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
}

// ---- Invalid calls ----------------------------------------------------------

TEST_F(DeviceTest, BadArgumentsAreInvalidCallsAndChangeNothing) {
  std::vector<RasterVertex> tri = {vertex(0, 0, 0xFFFFFFFF), vertex(16, 0, 0xFFFFFFFF), vertex(0, 8, 0xFFFFFFFF)};
  const uint32_t idx32[] = {0, 1, 2};
  const uint32_t idxOut[] = {0, 1, 3};
  const uint16_t idx16[] = {0, 1, 2};
  IDirect3DTexture8* texture = nullptr;
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  IDirect3DSurface8* surface = nullptr;
  const D3DRECT rect{0, 0, 1, 1};
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
  };
  // BeginScene comes first, so the draw cases fail because of their arguments and not for being
  // outside a scene, and so the last case, a second BeginScene, is refused.
  device->BeginScene();
  // Limits the cases rely on: a 1-byte index buffer holds no 16-bit index, the 'below minimum'
  // draw reads index 0 while MinIndex is 1, and the short stride is 24 of the vertex's 28 bytes.
  // 32-bit index buffers and strips are also refused.
  const Case cases[] = {
      {"texture 0 wide", [&] { return device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture); }},
      {"texture too large", [&] { return device->CreateTexture(16384, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture); }},
      {"texture format", [&] { return device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture); }},
      {"texture levels", [&] { return device->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture); }},
      {"texture target", [&] { return device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture); }},
      {"texture out", [&] { return device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr); }},
      {"vertex buffer empty", [&] { return device->CreateVertexBuffer(0, 0, kFvf, D3DPOOL_DEFAULT, &vb); }},
      {"vertex buffer out", [&] { return device->CreateVertexBuffer(28, 0, kFvf, D3DPOOL_DEFAULT, nullptr); }},
      {"index buffer 32-bit", [&] { return device->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib); }},
      {"index buffer empty", [&] { return device->CreateIndexBuffer(1, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib); }},
      {"back buffer 1", [&] { return device->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &surface); }},
      {"back buffer out", [&] { return device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, nullptr); }},
      {"stream 1", [&] { return device->SetStreamSource(1, nullptr, 28); }},
      {"texture stage 8", [&] { return device->SetTexture(8, nullptr); }},
      {"stage state stage 8", [&] { return device->SetTextureStageState(8, D3DTSS_COLOROP, 1); }},
      {"stage state out", [&] { return device->GetTextureStageState(0, D3DTSS_COLOROP, nullptr); }},
      {"unknown vertex format", [&] { return device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE); }},
      {"draw without buffers", [&] { return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1); }},
      {"UP null indices", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, nullptr, D3DFMT_INDEX32, tri.data(), 28); }},
      {"UP null vertices", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx32, D3DFMT_INDEX32, nullptr, 28); }},
      {"UP index out of range", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idxOut, D3DFMT_INDEX32, tri.data(), 28); }},
      {"UP index below minimum", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 2, 1, idx16, D3DFMT_INDEX16, tri.data(), 28); }},
      {"UP no vertices", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 0, 1, idx32, D3DFMT_INDEX32, tri.data(), 28); }},
      {"UP short stride", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx32, D3DFMT_INDEX32, tri.data(), 24); }},
      {"UP index format", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx32, D3DFMT_D16, tri.data(), 28); }},
      {"UP no primitives", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 0, idx32, D3DFMT_INDEX32, tri.data(), 28); }},
      {"UP strip", [&] { return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 3, 1, idx32, D3DFMT_INDEX32, tri.data(), 28); }},
      {"clear nothing", [&] { return device->Clear(0, nullptr, 0, 0, 1.0f, 0); }},
      {"clear rects missing", [&] { return device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }},
      {"clear stencil", [&] { return device->Clear(1, &rect, D3DCLEAR_STENCIL, 0, 1.0f, 0); }},
      {"clear depth 1.5", [&] { return device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0); }},
      {"begin scene twice", [&] { return device->BeginScene(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each call is made right after a black clear, and (1,1) must stay black, so a refused draw or
    // clear leaves no mark.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(c.call(), D3DERR_INVALIDCALL);
    EXPECT_EQ(readBackBuffer(device).at(1, 1), 0xFF000000u) << "nothing drawn or cleared";
  }
  // No failing call stored an object in its output.
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(vb, nullptr);
  EXPECT_EQ(ib, nullptr);
  EXPECT_EQ(surface, nullptr);
  device->EndScene();
  EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL) << "end without begin";
  EXPECT_EQ(drawUP(device, D3DPT_TRIANGLELIST, tri, {0, 1, 2}), D3DERR_INVALIDCALL) << "draw outside a scene";
}

// Buffers and a texture of some other maker, which the device cannot draw from.
template <class Interface>
class ForeignBuffer final : public Interface {
public:
  // AddRef and Release return a constant 1 and never free the object, because these objects are
  // test locals; Lock and Unlock always fail.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Lock(UINT, UINT, BYTE**, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT Unlock() override { return D3DERR_INVALIDCALL; }
};

class ForeignTexture final : public IDirect3DTexture8 {
public:
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
  HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
};

// The Set calls accept only objects the device itself created. A foreign object of the right
// interface is refused, while nullptr is accepted and unbinds.
TEST_F(DeviceTest, OnlyTheDevicesOwnBuffersAndTexturesAreBound) {
  ForeignBuffer<IDirect3DVertexBuffer8> foreignVertices;
  ForeignBuffer<IDirect3DIndexBuffer8> foreignIndices;
  ForeignTexture foreignTexture;
  EXPECT_EQ(device->SetStreamSource(0, &foreignVertices, 28), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetIndices(&foreignIndices, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTexture(0, &foreignTexture), D3DERR_INVALIDCALL);

  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(3 * 28, 0, kFvf, D3DPOOL_DEFAULT, &vb), D3D_OK);
  ASSERT_EQ(device->CreateIndexBuffer(3 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  EXPECT_EQ(device->SetStreamSource(0, vb, 28), D3D_OK);
  EXPECT_EQ(device->SetIndices(ib, 0), D3D_OK);
  EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
  EXPECT_EQ(device->SetStreamSource(0, nullptr, 28), D3D_OK) << "nothing is bound then";
  EXPECT_EQ(device->SetIndices(nullptr, 0), D3D_OK);
  EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  vb->Release();
  ib->Release();
  texture->Release();
}

// The buffers hold four quad corners and the indices {0,1,2,2,3,0}. Each refused draw overruns one
// range, and the first accepted draw fills all 16x8 pixels red.
TEST_F(DeviceTest, IndexedDrawChecksBufferRanges) {
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  device->CreateVertexBuffer(4 * 28, 0, kFvf, D3DPOOL_DEFAULT, &vb);
  device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib);
  const RasterVertex quad[] = {vertex(0, 0, 0xFFFF0000), vertex(16, 0, 0xFFFF0000), vertex(16, 8, 0xFFFF0000),
                               vertex(0, 8, 0xFFFF0000)};
  const uint16_t indices[] = {0, 1, 2, 2, 3, 0};
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, quad, sizeof quad);
  vb->Unlock();
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof indices);
  ib->Unlock();
  device->SetStreamSource(0, vb, 28);
  device->SetIndices(ib, 0);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 5, 0, 2), D3DERR_INVALIDCALL) << "5 vertices of 4";
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3DERR_INVALIDCALL) << "indices 3..8 of 6";
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 2), D3DERR_INVALIDCALL) << "index 3 beyond 3";
  device->SetIndices(ib, 1);
  // With base vertex 1, index 3 reads vertex 1 + 3 = 4, which is past the 4 vertices in the
  // buffer.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL) << "base vertex 1";
  // The refused draws left the target black.
  EXPECT_EQ(readBackBuffer(device).at(8, 4), 0xFF000000u);
  device->SetIndices(ib, 0);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  device->EndScene();
  Image image = readBackBuffer(device);
  for (uint32_t p : image.pixels) ASSERT_EQ(p, 0xFFFF0000u) << "the quad covers the whole target";
  vb->Release();
  ib->Release();
}

// The indices a draw may read are checked as they stand at the draw: after
// each Unlock, and while the buffer is still locked.
TEST_F(DeviceTest, IndexRangeCheckFollowsEveryChangeOfTheIndices) {
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  device->CreateVertexBuffer(4 * 28, 0, kFvf, D3DPOOL_DEFAULT, &vb);
  device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib);
  // Index `at` := value under `locks` nested locks, which stay open.
  const auto setIndex = [&](int at, uint16_t value, int locks) {
    BYTE* indices = nullptr;
    // An ASSERT inside the lambda returns only from the lambda, so the memcpy is skipped and the
    // test goes on, marked as failed.
    for (int k = 0; k < locks; ++k) ASSERT_EQ(ib->Lock(0, 0, &indices, 0), D3D_OK);
    std::memcpy(indices + at * 2, &value, 2);
  };
  const auto unlock = [&] { ASSERT_EQ(ib->Unlock(), D3D_OK); };
  for (const uint16_t corner : {0, 1, 2, 3}) {
    // Corners 0..3 are (0,0), (16,0), (16,8) and (0,8), each written through its own 28-byte lock.
    const RasterVertex v = vertex(corner == 1 || corner == 2 ? 16.0f : 0.0f, corner >= 2 ? 8.0f : 0.0f, 0xFFFF0000);
    BYTE* data = nullptr;
    vb->Lock(corner * 28, 28, &data, 0);
    std::memcpy(data, &v, sizeof v);
    vb->Unlock();
  }
  for (const auto& [at, index] : {std::pair{1, 1}, {2, 2}, {3, 2}, {4, 3}}) {
    setIndex(at, static_cast<uint16_t>(index), 1);  // {0, 1, 2, 2, 3, 0}
    unlock();
  }
  device->SetStreamSource(0, vb, 28);
  device->SetIndices(ib, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  const auto drawQuad = [&] { return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2); };
  const auto drawFirst = [&] { return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 1); };
  EXPECT_EQ(drawQuad(), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK) << "indices 0..2 of 0..3";

  setIndex(4, 4, 2);  // the second triangle reads vertex 4 of 4, written under two locks
  EXPECT_EQ(drawQuad(), D3DERR_INVALIDCALL) << "locked twice";
  unlock();
  EXPECT_EQ(drawQuad(), D3DERR_INVALIDCALL) << "still locked once";
  // The first triangle reads only indices 0..2, which the change to index 4 does not touch.
  EXPECT_EQ(drawFirst(), D3D_OK);
  unlock();
  EXPECT_EQ(drawQuad(), D3DERR_INVALIDCALL) << "unlocked";
  EXPECT_EQ(drawFirst(), D3D_OK) << "the triangle drawn reads only vertices 0..2";
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK) << "and lie within 0..2";

  // Setting index 4 back to 3 and unlocking makes the full quad valid again.
  setIndex(4, 3, 1);
  unlock();
  EXPECT_EQ(drawQuad(), D3D_OK) << "mended";
  device->EndScene();
  Image image = readBackBuffer(device);
  for (uint32_t p : image.pixels) ASSERT_EQ(p, 0xFFFF0000u) << "the quad covers the whole target";
  vb->Release();
  ib->Release();
}

// Base vertex 3 moves the indices {0,1,2} onto the green copy of the triangle, so pixel (1,1) must
// be green, not red.
TEST_F(DeviceTest, BaseVertexIndexOffsetsTheIndices) {
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  device->CreateVertexBuffer(6 * 28, 0, kFvf, D3DPOOL_DEFAULT, &vb);
  device->CreateIndexBuffer(3 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib);
  const RasterVertex v[] = {vertex(0, 0, 0xFFFF0000), vertex(16, 0, 0xFFFF0000), vertex(0, 8, 0xFFFF0000),
                            vertex(0, 0, 0xFF00FF00), vertex(16, 0, 0xFF00FF00), vertex(0, 8, 0xFF00FF00)};
  const uint16_t indices[] = {0, 1, 2};
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, v, sizeof v);
  vb->Unlock();
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof indices);
  ib->Unlock();
  device->SetStreamSource(0, vb, 28);
  device->SetIndices(ib, 3);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  device->BeginScene();
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK);
  device->EndScene();
  EXPECT_EQ(readBackBuffer(device).at(1, 1), 0xFF00FF00u);
  vb->Release();
  ib->Release();
}

}  // namespace
