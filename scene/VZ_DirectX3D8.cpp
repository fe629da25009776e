/*
 * Packs and unpacks ARGB colours by shifting each 8-bit channel to its bit position; Channel keeps
 * the low byte left after the shift.
 */
#include "scene/VZ_DirectX3D8.h"

namespace {

constexpr int AlphaShift = 24;
constexpr int RedShift = 16;
constexpr int GreenShift = 8;
constexpr int BlueShift = 0;
constexpr uint8_t Opaque = 255;

uint8_t Channel(TColorARGB color, int shift) { return static_cast<uint8_t>(color >> shift); }

}  // namespace

uint8_t ColorA(TColorARGB color) { return Channel(color, AlphaShift); }
uint8_t ColorR(TColorARGB color) { return Channel(color, RedShift); }
uint8_t ColorG(TColorARGB color) { return Channel(color, GreenShift); }
uint8_t ColorB(TColorARGB color) { return Channel(color, BlueShift); }

TColorARGB ColorARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  // Each channel is widened before its shift, so for example ColorARGB(0x80, 1, 2, 3) gives
  // 0x80010203, and ColorA of that gives 0x80 again.
  return static_cast<TColorARGB>(a) << AlphaShift | static_cast<TColorARGB>(r) << RedShift |
         static_cast<TColorARGB>(g) << GreenShift | static_cast<TColorARGB>(b) << BlueShift;
}

TColorARGB ColorXRGB(uint8_t r, uint8_t g, uint8_t b) { return ColorARGB(Opaque, r, g, b); }

TVector3 Vector3(float x, float y, float z) { return {x, y, z}; }
