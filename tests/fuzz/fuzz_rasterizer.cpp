// Draws triangles, lines and points made from arbitrary bytes through the
// software device's rasteriser, once through the general pixel pipeline and
// once with the kernels of each instruction set this CPU has, up to the cap
// of SARVENS_D3D8_SIMD; the colour and depth buffers must come out the same
// bit for bit, and nothing may be written outside them (the sanitisers see
// that).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d8/Rasterizer.h"

namespace {

using sarvens::d3d8::PipelineState;
using sarvens::d3d8::Rasterizer;
using sarvens::d3d8::RasterVertex;
using sarvens::d3d8::RenderTarget;
using sarvens::d3d8::SimdLevel;

constexpr int kWidth = 61;  // odd sizes catch rows that end inside a group
constexpr int kHeight = 37;
constexpr int kMaxPrimitives = 24;

// Reads the input front to back; past its end everything reads as zero.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t{byte()} << (8 * i);
    return w;
  }
  // Mostly coordinates in a range around the target, sometimes any float.
  float coordinate(float range) {
    const uint8_t kind = byte();
    const uint32_t bits = word();
    if (kind < 16) {
      float any;
      std::memcpy(&any, &bits, sizeof any);
      return any;
    }
    const float unit = static_cast<float>(bits & 0xFFFFFF) / 16777216.0f;
    return kind < 40 ? (unit - 0.5f) * 80000.0f : (unit - 0.25f) * 1.5f * range;
  }
};

PipelineState stateFrom(Input& in, const std::vector<uint32_t>& texels) {
  PipelineState s;
  const uint8_t texture = in.byte();
  const int widths[] = {16, 13, 1, 16, 8};
  const int heights[] = {8, 7, 1, 5, 8};
  const int pick = texture % 5;
  s.texture = {texels.data(), widths[pick], heights[pick], 16};
  switch (in.byte() % 4) {
    case 0: s.colorOp = D3DTOP_DISABLE; break;
    case 1:
      s.colorOp = D3DTOP_SELECTARG1;
      s.alphaOp = D3DTOP_MODULATE;
      s.alphaArg2 = D3DTA_DIFFUSE;
      break;
    case 2: break;  // the defaults: texture times diffuse, texture alpha
    default: s.colorOp = D3DTOP_ADD; break;  // the general pipeline only
  }
  const uint8_t flags = in.byte();
  s.magFilter = flags & 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  s.minFilter = flags & 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  if (flags & 4) {
    s.blendEnable = true;
    s.srcBlend = D3DBLEND_SRCALPHA;
    s.destBlend = D3DBLEND_INVSRCALPHA;
  }
  s.depthEnable = (flags & 8) != 0;
  s.depthWrite = (flags & 16) == 0;
  s.cullMode = flags & 32 ? D3DCULL_CCW : D3DCULL_NONE;
  s.lastPixel = (flags & 64) == 0;
  return s;
}

struct Frame {
  std::vector<uint32_t> color = std::vector<uint32_t>(kWidth * kHeight, 0x80402010u);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kWidth * kHeight, 0xA000);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint32_t> texels(16 * 8);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint32_t>(i * 0x9E3779B1u);
  Input in{data, size};
  const PipelineState state = stateFrom(in, texels);
  std::vector<std::array<RasterVertex, 3>> primitives;
  while (in.at < size && primitives.size() < kMaxPrimitives) {
    std::array<RasterVertex, 3> p{};
    const uint32_t flat = in.word();
    const bool oneColour = (flat & 1) != 0;
    for (RasterVertex& v : p) {
      v.x = in.coordinate(kWidth);
      v.y = in.coordinate(kHeight);
      v.z = in.coordinate(1.0f);
      v.rhw = 1;
      v.diffuse = oneColour ? flat : in.word();
      v.u = in.coordinate(4.0f);
      v.v = in.coordinate(4.0f);
    }
    primitives.push_back(p);
  }
  auto draw = [&](Frame& frame, bool general, SimdLevel level) {
    Rasterizer r;
    r.setGeneralPipelineOnly(general);
    r.setSimdCap(level);
    r.begin(RenderTarget{frame.color.data(), kWidth, frame.depth.data(), kWidth, kWidth, kHeight}, state);
    for (size_t i = 0; i < primitives.size(); ++i) {
      const auto& p = primitives[i];
      switch (p[0].diffuse % 8) {
        case 0: r.line(p[0], p[1]); break;
        case 1: r.point(p[0]); break;
        default: r.triangle(p[0], p[1], p[2]); break;
      }
    }
  };
  Frame reference;
  draw(reference, true, SimdLevel::Scalar);
  for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse4, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (level > sarvens::d3d8::simdCapFromEnvironment() || sarvens::d3d8::simdLevelUnder(level) != level) continue;
    Frame fast;
    draw(fast, false, level);
    if (fast.color != reference.color || fast.depth != reference.depth) __builtin_trap();
  }
  return 0;
}
