#pragma once
// Helpers of the device tests: a windowless device, vertices, draws from
// memory, reading the back buffer, and golden-image comparison.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/Rasterizer.h"
#include "platform/d3d8/d3d8.h"

namespace d3d8test {

using sarvens::d3d8::RasterVertex;

constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline RasterVertex vertex(float x, float y, D3DCOLOR color, float z = 0.5f, float u = 0, float v = 0) {
  return RasterVertex{x, y, z, 1.0f, color, u, v};
}

// Present parameters as the programs fill them, for a device without a window.
D3DPRESENT_PARAMETERS windowlessParams(UINT width, UINT height, bool depth = true);

// A windowless device of the given size (nullptr on failure); the caller releases
// both objects.
IDirect3DDevice8* createDevice(IDirect3D8*& d3d, UINT width, UINT height, bool depth = true);

// BeginScene (when not yet in one) is the caller's; this only draws.
HRESULT drawUP(IDirect3DDevice8* device, D3DPRIMITIVETYPE type, const std::vector<RasterVertex>& vertices,
               const std::vector<uint32_t>& indices);
// Every vertex in order: triangle or line list without index reuse.
HRESULT drawList(IDirect3DDevice8* device, D3DPRIMITIVETYPE type, const std::vector<RasterVertex>& vertices);

// Level 0 of a new A8R8G8B8 texture filled row by row from texels.
IDirect3DTexture8* createTexture(IDirect3DDevice8* device, UINT width, UINT height,
                                 const std::vector<uint32_t>& texels);

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Image readBackBuffer(IDirect3DDevice8* device);

// Compares the image's colours (the X byte ignored) with tests/data/d3d8/<name>.png.
// With SARVENS_UPDATE_GOLDEN=1 it writes the reference instead. On a mismatch
// it writes the actual image beside the build folder and returns a failure
// naming it.
std::string compareWithGolden(const std::string& name, const Image& image);

}  // namespace d3d8test
