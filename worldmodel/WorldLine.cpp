/*
 * Keeps the world-line segments in a doubly linked list and draws them all through the one object
 * WorldLineObj. WorldLineUpdateAll creates the object when it is missing. Whenever
 * WorldLinesChanged is set, which each new segment does, it renumbers the segments and re-indexes
 * the object through Rebuild. It then writes both vertices of every segment from ViewProj.
 * WorldLineBuildGrid only adds segments, which get their vertices at the next update.
 */
#include "worldmodel/WorldLine.h"

#include <algorithm>

#include "library/JX_Mem.h"
#include "scene/ModelList.h"
#include "worldmodel/Global.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

void DeleteObject() {
  if (WorldLineObj) Obj3DDelete(WorldLineObj);
  WorldLineObj = nullptr;
}

// One line-list batch over 2n vertices, segment i on vertices 2i and 2i + 1.
void Rebuild() {
  WorldLineObj->BatchClear();
  WorldLineObj->VertexBufFree();
  int32_t n = 0;
  // Numbers follow list order, so segment n always owns vertices 2n and 2n + 1; a segment deleted
  // since the last rebuild leaves this numbering stale until something sets WorldLinesChanged.
  for (TqdWorldLine* line = WorldLineFirst; line; line = line->Next, ++n) {
    line->VertexA = 2 * n;
    line->VertexB = 2 * n + 1;
  }
  TObj3DBatch* batch = WorldLineObj->BatchAdd();
  BatchSetIndexCount(batch, 2 * n);
  for (int32_t i = 0; i < 2 * n; ++i) batch->Indices[i] = i;
  batch->PrimType = D3DPT_LINELIST;
  batch->PrimCount = n;
  WorldLineObj->CreateVertexBuffer(2 * n);
  // Cleared only here, so vertices and indices are reallocated once per change, not once per
  // frame.
  WorldLinesChanged = false;
}

void WriteEnd(int32_t vertex, const TVector3& pos, const TqdWorldLine& line, float t) {
  TVector3 p;
  V3TransformCoord(ViewProj, pos, p);
  // The texture coordinate t is 0 at PosA and 1 at PosB, and each end picks its colour separately,
  // so a segment crossing the horizon fades between FrontColor and BackColor.
  Obj3DVertex(InFrontOfHorizon(p.z) ? line.FrontColor : line.BackColor, *WorldLineObj->Vertex(vertex),
              static_cast<float>(ViewCenterX) + p.x, static_cast<float>(ViewCenterY) + p.y, p.z, t, t);
}

// Loop variables are Singles accumulated by addition; the full turn's bound
// stops short of 2 pi by 0.001 so that rounding adds no extra step.
constexpr float Pi = 3.14159265358979f;
constexpr float FullTurnBound = 6.282185307f;
constexpr float Margin = 0.001f;

TqdWorldLine* Segment(float a1, float p1, float a2, float p2, TColorARGB front, TColorARGB back) {
  TqdWorldLine* line = WorldLineAdd();
  line->PosA = SphereToVec(a1, p1, WorldRadius);
  line->PosB = SphereToVec(a2, p2, WorldRadius);
  line->FrontColor = front;
  line->BackColor = back;
  return line;
}

}  // namespace

TqdWorldLine* WorldLineFirst = nullptr;
TqdWorldLine* WorldLineLast = nullptr;
TqdObj3D* WorldLineObj = nullptr;
bool WorldLinesChanged = true;

TqdWorldLine::TqdWorldLine() { WorldLinesChanged = true; }

void TqdWorldLine::Update() {
  // A segment added after the last Rebuild still has -1 and would index outside the vertex buffer.
  if (VertexA < 0 || VertexB < 0) return;
  WriteEnd(VertexA, PosA, *this, 0.0f);
  WriteEnd(VertexB, PosB, *this, 1.0f);
}

TqdWorldLine* WorldLineAdd() { return ListAppend(WorldLineFirst, WorldLineLast, new TqdWorldLine); }

void WorldLineDelete(TqdWorldLine* line) {
  ListUnlink(WorldLineFirst, WorldLineLast, line);
  delete line;
}

void WorldLineClearAll() {
  while (WorldLineLast) WorldLineDelete(WorldLineLast);
  DeleteObject();
}

void WorldLineUpdateAll() {
  if (!WorldLineFirst) {
    DeleteObject();
    return;
  }
  if (!WorldLineObj) {
    WorldLineObj = Obj3DAdd();
    WorldLinesChanged = true;
  }
  // A newly created object always rebuilds, because WorldLinesChanged was just set above.
  if (WorldLinesChanged) Rebuild();
  WorldLineObj->Lock();
  for (TqdWorldLine* line = WorldLineFirst; line; line = line->Next) line->Update();
  WorldLineObj->Unlock();
}

std::vector<TqdWorldLine*> WorldLineBuildGrid(int32_t count, TColorARGB front, TColorARGB back) {
  std::vector<TqdWorldLine*> grid;
  if (count < 1) return grid;
  count = std::min(count, WorldLineMaxCount);
  const float s = 2 * Pi / static_cast<float>(count);
  const float h = Pi / static_cast<float>(count);
  // Example for count 8: s = pi/4 and h = pi/8; polar runs pi/4, 3pi/8, pi/2, 5pi/8 (the bound is
  // 3pi/4 - 0.001), giving 4 segments per meridian from pi/4 to 3pi/4, at 8 azimuths, so 32
  // segments.
  for (float a = 0; a < FullTurnBound; a += s)
    for (float p = 2 * h; p < Pi - 2 * h - Margin; p += h) grid.push_back(Segment(a, p, a, p + h, front, back));
  // For count 8, the margin admits polar pi/4, pi/2 and 3pi/4 despite float accumulation, so there
  // are 3 parallels of 8 segments each, 24 in all.
  for (float p = s; p < Pi - s + Margin; p += s)
    for (float a = 0; a < FullTurnBound; a += s) grid.push_back(Segment(a, p, a + s, p, front, back));
  return grid;
}
