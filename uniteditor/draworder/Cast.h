#pragma once
// The casting of the samples: every sample pixel's ray tested against the
// triangles whose reach holds the pixel, by the same Single operations in the
// same order as RayTriangle's, so that each gives the literal build's answer
// and distance; then every sample's list of hits, nearest first. The samples
// on one pixel share its ray, its test and its list, sorted once (equal
// distances in triangle order) and copied. A ray whose direction is no number
// (a camera whose projection has no inverse) meets nothing and is tested
// against nothing. The triangles tested against many rays (a region, or
// everywhere) are tested four rays at a time. Arrays come from the kept
// memory.
#include <cstdint>

#include "uniteditor/UnitView.h"
#include "uniteditor/draworder/Geometry.h"
#include "uniteditor/draworder/KeptMemory.h"
#include "uniteditor/draworder/SampleIndex.h"

class TTriangleQD;

namespace draworder {

struct Hit {
  uint32_t sample;
  uint32_t triangle;
  float distance;
};

// Every sample's list in one array: list s runs from start[s] to start[s + 1],
// nearest first, equal distances in triangle-list order.
struct SampleLists {
  Array<uint32_t> start{Kept()};
  Array<uint32_t> triangles{Kept()};
};

// The hits of every sample's ray, in triangle order; each hit triangle's
// PickDepth becomes its distance in the last sample that hit it. corners[i]
// holds the positions of triangles[i]'s corner points.
Array<Hit> CastSamples(const Array<TTriangleQD*>& triangles, const Array<Corners>& corners,
                       const SamplePixels& pixels, const TRayBasis& basis);

// The hits as every sample's list.
SampleLists ListsOf(const Array<Hit>& hits, const SamplePixels& pixels);

}  // namespace draworder
