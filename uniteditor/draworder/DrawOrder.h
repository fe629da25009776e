#pragma once
// What the triangles' draw order is made of, shared by the fast build
// (BuildDrawOrder in UnitView.h) and the literal one below, which casts every
// sample ray against every triangle. Both give the same DrawList and leave the
// same PickDepth in every triangle; the literal build is kept to show that
// (tests, benchmarks). GUI thread only; the points must be projected with the
// current camera.
#include <cstdint>

class TTriangleQD;

// The pixels whose rays sample a triangle: the centre of its projection, then
// the points 0.48 and 0.96 of the way from it to corners 0, 1 and 2, each
// rounded to the nearest pixel (halves to even).
constexpr int32_t DrawOrderSampleCount = 7;
struct TSamplePixel {
  int32_t x = 0;
  int32_t y = 0;
};
// pixels has room for DrawOrderSampleCount.
void DrawOrderSamplePixels(const TTriangleQD& triangle, TSamplePixel* pixels);

// A triangle no sample sees goes into the order all the same when every corner
// lies in front of the eye and its projection covers some area; it then stands
// by the mean projected depth of its corners.
bool DrawOrderShowsOnScreen(const TTriangleQD& triangle);
float DrawOrderMeanDepth(const TTriangleQD& triangle);

// The order built literally: seven sample lists per triangle, each from
// PickTriangles over the whole triangle list, then the repeated choice of the
// first front triangle that nothing covers anywhere (else the front of the
// last non-empty list), then the missed triangles inserted one by one before
// the first listed triangle that lies farther. Costs the square of the
// triangle count.
void BuildDrawOrderLiteral();
