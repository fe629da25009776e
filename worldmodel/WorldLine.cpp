#include "worldmodel/WorldLine.h"

#include "library/JX_Mem.h"
#include "unitmodel/ModelList.h"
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
  WorldLinesChanged = false;
}

void WriteEnd(int32_t vertex, const TVector3& pos, const TqdWorldLine& line, float t) {
  TVector3 p;
  V3TransformCoord(ViewProj, pos, p);
  Obj3DVertex(InFrontOfHorizon(p.z) ? line.FrontColor : line.BackColor, *WorldLineObj->Vertex(vertex),
              static_cast<float>(ViewCenterX) + p.x, static_cast<float>(ViewCenterY) + p.y, p.z, t, t);
}

}  // namespace

TqdWorldLine* WorldLineFirst = nullptr;
TqdWorldLine* WorldLineLast = nullptr;
TqdObj3D* WorldLineObj = nullptr;
bool WorldLinesChanged = true;

TqdWorldLine::TqdWorldLine() { WorldLinesChanged = true; }

void TqdWorldLine::Update() {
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
  if (WorldLinesChanged) Rebuild();
  WorldLineObj->Lock();
  for (TqdWorldLine* line = WorldLineFirst; line; line = line->Next) line->Update();
  WorldLineObj->Unlock();
}
