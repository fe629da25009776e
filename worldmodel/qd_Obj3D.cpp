/*
 * Implements TqdObj3D and its global list. Objects come from ObjectSlots blocks, vertices from the
 * JX memory routines, and batches from the batch-list helpers. The builders fill vertices and
 * batches, SetPos and SetColor rewrite the vertices in place, and Draw submits each batch with
 * DrawIndexedPrimitiveUP. TextureBound is shared by all objects, so a texture stays bound across
 * objects until an untextured batch is drawn.
 */
#include "worldmodel/qd_Obj3D.h"

#include <cstddef>
#include <vector>

#include "library/JX_Mem.h"
#include "scene/ModelList.h"
#include "scene/ObjectSlots.h"
#include "scene/ProgramServices.h"
#include "scene/qd_Tex.h"

namespace {

constexpr UINT VertexSize = sizeof(TObj3DVertex);
// Two rings of MinTubeSides vertices each.
constexpr int32_t MinTubeVertices = 6;
constexpr int32_t MinTubeSides = 3;

constexpr char DrawFailed[] = "TqdObj3D Draw";

bool SamePoint(const TVector3& a, const TVector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void BindTexture(const TObj3DBatch& batch) {
  Dev->SetTexture(0, batch.Texture->Tex);
  Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  Dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  TextureBound = true;
}

}  // namespace

void* TqdObj3D::operator new(size_t size) { return ObjectSlots<TqdObj3D>::New(size); }

void TqdObj3D::operator delete(void* object, size_t size) { ObjectSlots<TqdObj3D>::Delete(object, size); }

TqdObj3D* Obj3DFirst = nullptr;
TqdObj3D* Obj3DLast = nullptr;
bool TextureBound = false;

TqdObj3D::~TqdObj3D() {
  BatchClear();
  VertexBufFree();
}

void TqdObj3D::CreateVertexBuffer(int32_t n) {
  // The byte size is computed in int32_t; a null result leaves VertexCount 0, as for n = 0.
  Vertices = static_cast<TObj3DVertex*>(ReAllocRJX(Vertices, n * static_cast<int32_t>(VertexSize)));
  VertexCount = Vertices ? n : 0;
}

void TqdObj3D::VertexBufFree() {
  FreeJX(Vertices);
  Vertices = nullptr;
  VertexCount = 0;
  // Resetting the depth here matters because BuildSphere frees and then locks again.
  LockDepth = 0;
}

void TqdObj3D::Lock() { ++LockDepth; }

void TqdObj3D::Unlock() {
  if (LockDepth >= 0) --LockDepth;
}

TObj3DVertex* TqdObj3D::Vertex(int32_t i) { return Vertices + i; }

TObj3DBatch* TqdObj3D::BatchAdd() { return BatchListAppend(FirstBatch, LastBatch); }

void TqdObj3D::BatchDelete(TObj3DBatch* batch) { BatchListDelete(FirstBatch, LastBatch, batch); }

void TqdObj3D::BatchClear() {
  while (LastBatch) BatchDelete(LastBatch);
}

TObj3DBatch* TqdObj3D::AddTriangle(int32_t i0, int32_t i1, int32_t i2,
                                   const WideString& textureName) {
  TObj3DBatch* batch = BatchAdd();
  BatchSetTriangle(batch, i0, i1, i2);
  if (!textureName.empty()) batch->Texture = TexGet(textureName);
  return batch;
}

TObj3DBatch* TqdObj3D::AddLine(int32_t i0, int32_t i1) {
  TObj3DBatch* batch = BatchAdd();
  BatchSetLine(batch, i0, i1);
  return batch;
}

// Batches and vertices are cleared first. For n = 3 this gives 23 vertices, and PrimCount counts
// triangles, IndexCount / 3.
void TqdObj3D::BuildSphere(int32_t n, TColorARGB color, float radius) {
  BatchClear();
  VertexBufFree();
  CreateVertexBuffer(SphereVertexCount(n));
  Lock();
  TObj3DBatch* batch = BatchAdd();
  BatchSetIndexCount(batch, SphereIndexCount(n));
  batch->PrimType = D3DPT_TRIANGLELIST;
  SphereWrite(n, color, radius, Vertices, batch->Indices);
  batch->PrimCount = batch->IndexCount / 3;
  Unlock();
}

// Unlike BuildSphere it keeps the old batches and appends one. For n = 8 it makes 16 vertices, 48
// indices and 16 triangles.
void TqdObj3D::BuildTube(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                         TColorARGB color1, TColorARGB color2, int32_t n) {
  if (n < MinTubeSides) return;
  CreateVertexBuffer(2 * n);
  TObj3DBatch* batch = BatchAdd();
  BatchSetIndexCount(batch, 6 * n);
  batch->PrimType = D3DPT_TRIANGLELIST;
  batch->PrimCount = 2 * n;
  // Runs after CreateVertexBuffer, so VertexCount is 2n, which is even and at least 6, and
  // TubeRings passes its check.
  TubeRings(p1, p2, radius1, radius2, color1, color2);
  TubeIndicesWrite(n, batch->Indices);
}

void TqdObj3D::TubeRings(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                         TColorARGB color1, TColorARGB color2) {
  if (VertexCount < MinTubeVertices || VertexCount % 2 != 0) return;
  Lock();
  // Each ring holds VertexCount / 2 vertices.
  TubeRingsWrite(p1, p2, radius1, radius2, color1, color2, VertexCount / 2, Vertices);
  Unlock();
}

void TqdObj3D::SetPos(const TVector3& p) {
  // Without vertices Position is not updated, so the first move after vertices exist uses the
  // whole difference from the old Position.
  if (VertexCount < 1 || SamePoint(p, Position)) return;
  Lock();
  VerticesMove(Vertices, VertexCount, Position, p);
  Unlock();
  Position = p;
}

void TqdObj3D::SetColor(TColorARGB color) {
  if (VertexCount < 1) return;
  Lock();
  VerticesSetColor(Vertices, VertexCount, color);
  Unlock();
}

void TqdObj3D::Draw() {
  // In Direct3D 8, SetVertexShader takes the FVF code.
  if (FAILED(Dev->SetVertexShader(Obj3DVertexFormat))) RaiseError(DrawFailed);
  // Depth testing and depth writing are switched on and off together.
  const DWORD depth = DepthTest ? 1 : 0;
  Dev->SetRenderState(D3DRS_ZENABLE, depth);
  Dev->SetRenderState(D3DRS_ZWRITEENABLE, depth);
  for (TObj3DBatch* batch = FirstBatch; batch; batch = batch->Next) {
    if (batch->Texture) {
      BindTexture(*batch);
    } else if (TextureBound) {
      Dev->SetTexture(0, nullptr);
      TextureBound = false;
    }
    // The whole vertex array, from index 0, is given for every batch, with 32-bit indices.
    Dev->DrawIndexedPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(batch->PrimType), 0,
                                static_cast<UINT>(VertexCount), static_cast<UINT>(batch->PrimCount),
                                batch->Indices, D3DFMT_INDEX32, Vertices, VertexSize);
  }
}

TqdObj3D* Obj3DAdd() { return ListAppend(Obj3DFirst, Obj3DLast, new TqdObj3D); }

void Obj3DDelete(TqdObj3D* object) {
  ListUnlink(Obj3DFirst, Obj3DLast, object);
  delete object;
}

void Obj3DClearAll() {
  while (Obj3DLast) Obj3DDelete(Obj3DLast);
}

// Objects whose Key is neither 0 nor 1 are drawn only through this function.
void Obj3DDrawKey(int32_t key) {
  for (TqdObj3D* object = Obj3DFirst; object; object = object->Next)
    if (object->Visible && object->Key == key) object->Draw();
}

void Obj3DDrawPasses() {
  // Objects of any other Key are skipped here.
  static std::vector<TqdObj3D*> overlays;  // kept for its capacity
  overlays.clear();
  for (TqdObj3D* object = Obj3DFirst; object; object = object->Next) {
    if (!object->Visible) continue;
    if (object->Key == 0) {
      object->Draw();
    } else if (object->Key == 1) {
      overlays.push_back(object);
    }
  }
  for (TqdObj3D* object : overlays) object->Draw();
}
