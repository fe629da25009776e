// ARGB colours and the vector constructor.
#include "scene/VZ_DirectX3D8.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each channel is one byte of the 32-bit value with alpha highest, so 0x80, 0x40, 0x20 and 0x10
// read as 128, 64, 32 and 16.
TEST(Colour, ChannelsAreTheBytesFromTheTop) {
  const TColorARGB color = 0x80402010u;
  EXPECT_EQ(128, ColorA(color));
  EXPECT_EQ(64, ColorR(color));
  EXPECT_EQ(32, ColorG(color));
  EXPECT_EQ(16, ColorB(color));
}

TEST(Colour, PackingPutsAlphaOnTop) {
  EXPECT_EQ(0xFF010203u, ColorARGB(255, 1, 2, 3));
  EXPECT_EQ(ColorARGB(255, 1, 2, 3), ColorXRGB(1, 2, 3));
  EXPECT_EQ(0x00FFFFFEu, ColorARGB(0, 255, 255, 254));
  // In memory the bytes run blue, green, red, alpha.
  const TColorARGB color = ColorARGB(4, 3, 2, 1);
  // ColorARGB(4, 3, 2, 1) packs to 0x04030201; copied out byte by byte on a little-endian host,
  // the lowest byte, blue, comes first.
  uint8_t bytes[4];
  std::memcpy(bytes, &color, sizeof bytes);
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(2, bytes[1]);
  EXPECT_EQ(3, bytes[2]);
  EXPECT_EQ(4, bytes[3]);
}

TEST(Colour, Vector3KeepsTheOrder) {
  const TVector3 v = Vector3(1.5f, -2.0f, 3.25f);
  EXPECT_EQ(1.5f, v.x);
  EXPECT_EQ(-2.0f, v.y);
  EXPECT_EQ(3.25f, v.z);
}

}  // namespace
