// The draw order built the plain way, every sample ray against every
// triangle: the reference the fast build in DrawOrder.cpp is compared with.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "uniteditor/draworder/DrawOrder.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace {

// Before the first triangle that lies farther, so equal depths keep the order
// of the triangle list.
void InsertByDepth(TTriangleList& list, TTriangleQD* triangle) {
  auto at = list.begin();
  while (at != list.end() && (*at)->PickDepth <= triangle->PickDepth) ++at;
  list.insert(at, triangle);
}

// The triangles the ray through the pixel hits, nearest first.
TTriangleList SampleAt(const TRayBasis& basis, const TSamplePixel& pixel) {
  TTriangleList hits;
  const TPickRay ray = RayThrough(basis, pixel.x, pixel.y);
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    float distance = 0;
    if (!t->HasAllPoints() || !RayHitDistance(ray, *t, distance)) continue;
    t->PickDepth = distance;
    InsertByDepth(hits, t);
  }
  return hits;
}

// Where a triangle stands in the sample lists: in how many of them something
// lies in front of it, and which lists hold it.
struct SampleEntry {
  int32_t covered = 0;
  std::vector<size_t> lists;
};
using SampleIndex = std::unordered_map<const TTriangleQD*, SampleEntry>;

SampleIndex IndexSamples(const std::vector<TTriangleList>& samples) {
  SampleIndex index;
  for (size_t s = 0; s < samples.size(); ++s)
    for (size_t k = 0; k < samples[s].size(); ++k) {
      SampleEntry& entry = index[samples[s][k]];
      entry.lists.push_back(s);
      if (k > 0) ++entry.covered;
    }
  return index;
}

// The first front triangle that nothing covers anywhere; when there is none,
// the front of the last non-empty list; nullptr when every list is empty.
TTriangleQD* NextCandidate(const std::vector<TTriangleList>& samples, SampleIndex& index) {
  TTriangleQD* lastFront = nullptr;
  for (const TTriangleList& list : samples) {
    if (list.empty()) continue;
    lastFront = list.front();
    if (index[lastFront].covered == 0) return lastFront;
  }
  return lastFront;
}

void RemoveFromSamples(TTriangleQD* triangle, std::vector<TTriangleList>& samples,
                       SampleIndex& index) {
  for (size_t s : index[triangle].lists) {
    TTriangleList& list = samples[s];
    const auto at = std::find(list.begin(), list.end(), triangle);
    const bool wasFront = at == list.begin();
    list.erase(at);
    if (wasFront && !list.empty()) --index[list.front()].covered;
  }
}

void InsertMissed(TTriangleQD* triangle) {
  const float depth = DrawOrderMeanDepth(*triangle);
  auto at = DrawList.begin();
  while (at != DrawList.end() && DrawOrderMeanDepth(**at) <= depth) ++at;
  DrawList.insert(at, triangle);
}

}  // namespace

void BuildDrawOrderLiteral() {
  DrawList.clear();
  if (!TriangleFirst) return;

  const TRayBasis basis = CurrentRayBasis();
  std::vector<TTriangleList> samples;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    if (!t->HasAllPoints()) continue;
    TSamplePixel pixels[DrawOrderSampleCount];
    DrawOrderSamplePixels(*t, pixels);
    for (const TSamplePixel& pixel : pixels) samples.push_back(SampleAt(basis, pixel));
  }

  SampleIndex index = IndexSamples(samples);
  while (TTriangleQD* candidate = NextCandidate(samples, index)) {
    DrawList.push_back(candidate);
    RemoveFromSamples(candidate, samples, index);
  }

  for (TTriangleQD* t = TriangleFirst; t; t = t->Next)
    if (t->HasAllPoints() && !index.contains(t) && DrawOrderShowsOnScreen(*t)) InsertMissed(t);
}
