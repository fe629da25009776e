/*
 * Helpers for the device tests. They build a windowless 32-bit device set to the vertex format of
 * RasterVertex and draw vectors of vertices and indices straight from memory. Texture fills and
 * back-buffer reads copy one row at a time so that each lock's pitch is respected. A captured
 * Image is compared with a PNG reference. Images hold X8R8G8B8 words while the PNG side uses
 * packed 8-bit RGB; toRgb is the only bridge between the two, so the X byte never reaches a file.
 */
#include "tests/platform/d3d8/DeviceTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace d3d8test {
namespace {

// Turns an index count into the primitive count that DrawIndexedPrimitiveUP expects: 6 indices
// make 2 triangles or 3 lines, and any other type gets the index count unchanged.
UINT primitivesOf(D3DPRIMITIVETYPE type, size_t indexCount) {
  switch (type) {
    case D3DPT_TRIANGLELIST: return static_cast<UINT>(indexCount / 3);
    case D3DPT_LINELIST: return static_cast<UINT>(indexCount / 2);
    default: return static_cast<UINT>(indexCount);
  }
}


// Splits each 0xXXRRGGBB pixel into the bytes R, G, B in that order and drops the top byte;
// 0xFF336699 becomes 33 66 99.
std::vector<unsigned char> toRgb(const Image& image) {
  std::vector<unsigned char> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (uint32_t p : image.pixels) {
    rgb.push_back(static_cast<unsigned char>(p >> 16));
    rgb.push_back(static_cast<unsigned char>(p >> 8));
    rgb.push_back(static_cast<unsigned char>(p));
  }
  return rgb;
}

bool writePng(const std::string& path, const Image& image) {
  std::vector<unsigned char> rgb = toRgb(image);
  // The stride is width * 3 because rows of the RGB buffer are packed with no padding;
  // stbi_write_png returns 0 when it fails.
  return stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3) != 0;
}

}  // namespace


D3DPRESENT_PARAMETERS windowlessParams(UINT width, UINT height, bool depth) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = depth ? TRUE : FALSE;
  p.AutoDepthStencilFormat = D3DFMT_D16;
  return p;
}

// d3d is stored before the device is made, so the caller still holds it to release when
// CreateDevice fails.
IDirect3DDevice8* createDevice(IDirect3D8*& d3d, UINT width, UINT height, bool depth) {
  d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (d3d == nullptr) return nullptr;
  D3DPRESENT_PARAMETERS p = windowlessParams(width, height, depth);
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device)))
    return nullptr;
  // Every vertex the helpers draw uses kFvf, so the vertex shader is set once here and not before
  // each draw.
  device->SetVertexShader(kFvf);
  return device;
}

HRESULT drawUP(IDirect3DDevice8* device, D3DPRIMITIVETYPE type, const std::vector<RasterVertex>& vertices,
               const std::vector<uint32_t>& indices) {
  return device->DrawIndexedPrimitiveUP(type, 0, static_cast<UINT>(vertices.size()),
                                        primitivesOf(type, indices.size()), indices.data(), D3DFMT_INDEX32,
                                        vertices.data(), sizeof(RasterVertex));
}

HRESULT drawList(IDirect3DDevice8* device, D3DPRIMITIVETYPE type, const std::vector<RasterVertex>& vertices) {
  // Indices 0..n-1 draw each vertex once, in order; for example, 3 vertices give {0,1,2}, which is
  // one triangle.
  std::vector<uint32_t> indices(vertices.size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
  return drawUP(device, type, vertices, indices);
}

IDirect3DTexture8* createTexture(IDirect3DDevice8* device, UINT width, UINT height,
                                 const std::vector<uint32_t>& texels) {
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture))) return nullptr;
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, 0);
  for (UINT y = 0; y < height; ++y)
    std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &texels[y * width], width * 4);
  texture->UnlockRect(0);
  return texture;
}

Image readBackBuffer(IDirect3DDevice8* device) {
  Image image;
  IDirect3DSurface8* surface = nullptr;
  // If there is no back buffer, the empty 0x0 Image is returned.
  if (FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface))) return image;
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
    image.width = static_cast<int32_t>(desc.Width);
    image.height = static_cast<int32_t>(desc.Height);
    image.pixels.resize(desc.Width * desc.Height);
    // Rows are copied one at a time because Pitch may be larger than Width * 4.
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&image.pixels[y * desc.Width], static_cast<BYTE*>(locked.pBits) + y * locked.Pitch,
                  desc.Width * 4);
    surface->UnlockRect();
  }
  // Drops the reference that GetBackBuffer added, whether or not the lock succeeded.
  surface->Release();
  return image;
}

std::string compareWithGolden(const std::string& name, const Image& image) {
  const std::string golden = std::string(SARVENS_TEST_DATA) + "/d3d8/" + name + ".png";
  // Only the exact value "1" switches to writing the reference. The comparison is then skipped,
  // and the only failure that can be reported is a failed write.
  const char* update = std::getenv("SARVENS_UPDATE_GOLDEN");
  if (update != nullptr && std::strcmp(update, "1") == 0)
    return writePng(golden, image) ? "" : "cannot write " + golden;

  int width = 0, height = 0, channels = 0;
  // Asking for 3 channels makes the loaded data match toRgb's layout, whatever the PNG itself
  // stores.
  unsigned char* expected = stbi_load(golden.c_str(), &width, &height, &channels, 3);
  std::string problem;
  if (expected == nullptr) {
    problem = "cannot read " + golden;
  } else if (width != image.width || height != image.height) {
    problem = "size differs from " + golden;
  } else if (std::memcmp(expected, toRgb(image).data(), static_cast<size_t>(width) * height * 3) != 0) {
    problem = "pixels differ from " + golden;
  }
  stbi_image_free(expected);
  if (problem.empty()) return "";
  // A mismatching image is written under golden-actual in the test output folder, with the same
  // name as its reference. A failure to create the folder is ignored, and the message still names
  // the path.
  const std::filesystem::path folder = std::filesystem::path(SARVENS_TEST_OUTPUT) / "golden-actual";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string actual = (folder / (name + ".png")).string();
  writePng(actual, image);
  return problem + "; actual image: " + actual;
}

}  // namespace d3d8test
