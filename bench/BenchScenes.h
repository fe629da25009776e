#pragma once
// The scenes of the frame benchmarks, shared by the software device's
// benchmarks and by the same frames drawn through OpenGL for comparison:
// an 800 x 600 view, a full-screen textured background and small textured,
// blended triangles over it, or lines.
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/d3d8/Rasterizer.h"

namespace benchscene {

using sarvens::d3d8::RasterVertex;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kTextureSize = 256;
constexpr int kTriangles = 20000;
constexpr int kLargeWorldTriangles = 60000;  // a large world's frame
constexpr int kLines = 5000;
constexpr float kTriangleLeg = 9.0f;  // right triangles of about 40 square pixels
constexpr float kLineLength = 100.0f;

// Texel (x, y) of the scene's texture, A8R8G8B8.
inline uint32_t texel(int x, int y) {
  return 0xC0000000u | (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) << 8) |
         (static_cast<uint32_t>(x ^ y) & 0xFFu);
}

// Deterministic positions spread over the screen.
struct Spread {
  uint32_t seed = 2024;
  float next(float range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f * range;
  }
};

// The full-screen background quad, two triangles, at the far plane.
inline std::vector<RasterVertex> backgroundQuad() {
  const RasterVertex corners[4] = {{0, 0, 1, 1, 0xFFFFFFFF, 0, 0},
                                   {kWidth, 0, 1, 1, 0xFFFFFFFF, 1, 0},
                                   {kWidth, kHeight, 1, 1, 0xFFFFFFFF, 1, 1},
                                   {0, kHeight, 1, 1, 0xFFFFFFFF, 0, 1}};
  return {corners[0], corners[1], corners[2], corners[2], corners[3], corners[0]};
}

// `count` small textured triangles at random depths, clockwise on the screen
// (so CCW culling keeps them), three vertices each.
inline std::vector<RasterVertex> smallTriangles(int count) {
  std::vector<RasterVertex> vertices;
  Spread spread;
  for (int i = 0; i < count; ++i) {
    const float x = spread.next(kWidth - kTriangleLeg), y = spread.next(kHeight - kTriangleLeg);
    const float z = spread.next(1.0f), u = spread.next(4.0f), v = spread.next(4.0f);
    vertices.push_back({x, y, z, 1, 0xC0FFFFFF, u, v});
    vertices.push_back({x + kTriangleLeg, y, z, 1, 0xC0FFFFFF, u + 0.04f, v});
    vertices.push_back({x, y + kTriangleLeg, z, 1, 0xC0FFFFFF, u, v + 0.04f});
  }
  return vertices;
}

// kLines untextured lines of kLineLength pixels in every direction, two
// vertices each.
inline std::vector<RasterVertex> lines() {
  std::vector<RasterVertex> vertices;
  Spread spread;
  for (int i = 0; i < kLines; ++i) {
    const float x = spread.next(kWidth), y = spread.next(kHeight), a = spread.next(6.2831853f);
    const float z = spread.next(1.0f);
    vertices.push_back({x, y, z, 1, 0xFFFFFF00, 0, 0});
    vertices.push_back({x + kLineLength * std::cos(a), y + kLineLength * std::sin(a), z, 1, 0xFF00FF00, 0, 0});
  }
  return vertices;
}

}  // namespace benchscene
