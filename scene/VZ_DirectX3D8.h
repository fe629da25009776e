#pragma once
// ARGB colours in the Direct3D layout (alpha in bits 24 to 31, then red, green,
// blue; in memory the bytes blue, green, red, alpha), a vector constructor, and
// the Direct3D 8 interface types the 3D objects and textures use.
#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "scene/VOper.h"

using TColorARGB = uint32_t;

uint8_t ColorA(TColorARGB color);
uint8_t ColorR(TColorARGB color);
uint8_t ColorG(TColorARGB color);
uint8_t ColorB(TColorARGB color);
TColorARGB ColorARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b);
// ColorARGB with alpha 255.
TColorARGB ColorXRGB(uint8_t r, uint8_t g, uint8_t b);
TVector3 Vector3(float x, float y, float z);
