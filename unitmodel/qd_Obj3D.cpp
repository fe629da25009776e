/*
 * Keeps all 3D objects in one global doubly linked list. Each object holds one vertex buffer, a
 * list of batches that each have their own indices, primitive type and texture, and an index
 * buffer packed from those batches. Vertex writes go between Lock and Unlock, which nest through
 * LockDepth. Batch changes only set IndicesDirty, and Draw then packs the index buffer again
 * before issuing one DrawIndexedPrimitive per batch. Obj3DDrawAll draws only objects marked
 * Visible, so objects whose owners draw them stay out of it.
 */
#include "unitmodel/qd_Obj3D.h"

#include <cmath>
#include <new>

#include "library/JX_Mem.h"
#include "scene/ObjectSlots.h"
#include "scene/ProgramServices.h"
#include "scene/qd_Tex.h"

namespace {

// Buffer lengths are counts times these sizes: 3 vertices take 3*VertexSize bytes and 30 indices
// take 60 bytes.
constexpr UINT VertexSize = sizeof(TObj3DVertex);
constexpr UINT IndexSize = sizeof(uint16_t);
// A tube is two rings of at least MinTubeSides, so TubeRings skips fewer than 6 vertices or an odd
// count.
constexpr int32_t MinTubeVertices = 6;
constexpr int32_t MinTubeSides = 3;

constexpr char CreateVertexBufferFailed[] = "TqdObj3D.CreateVertexBuffer";
constexpr char LockFailed[] = "TqdObj3D.Lock";
constexpr char CreateIndexBufferFailed[] = "TqdObj3D CreateIndexBuffer";
constexpr char IndexLockFailed[] = "TqdObj3D Index.Look";
constexpr char DrawFailed[] = "TqdObj3D Draw";

void Unlink(TqdObj3D* object) {
  (object->Prev ? object->Prev->Next : Obj3DFirst) = object->Next;
  (object->Next ? object->Next->Prev : Obj3DLast) = object->Prev;
  object->Prev = object->Next = nullptr;
}

}  // namespace

void* TqdObj3D::operator new(size_t size) { return ObjectSlots<TqdObj3D>::New(size); }

void TqdObj3D::operator delete(void* object, size_t size) { ObjectSlots<TqdObj3D>::Delete(object, size); }

TqdObj3D* Obj3DFirst = nullptr;
TqdObj3D* Obj3DLast = nullptr;

TqdObj3D::~TqdObj3D() {
  BatchClear();
  IndexBufFree();
  VertexBufFree();
}

// Creates a buffer only when there is none; on failure the pointer is nulled and RaiseError raises
// before VertexCount changes, otherwise VertexCount becomes n.
void TqdObj3D::CreateVertexBuffer(int32_t n) {
  if (!VertexBuffer) {
    if (!Dev || FAILED(Dev->CreateVertexBuffer(static_cast<UINT>(n) * VertexSize, 0,
                                               Obj3DVertexFormat, D3DPOOL_DEFAULT, &VertexBuffer))) {
      VertexBuffer = nullptr;
      RaiseError(CreateVertexBufferFailed);
    }
  }
  VertexCount = n;
}

// Also resets the lock state, so the next Lock starts from depth 0.
void TqdObj3D::VertexBufFree() {
  if (VertexBuffer) VertexBuffer->Release();
  VertexBuffer = nullptr;
  VertexCount = 0;
  LockDepth = 0;
  LockedData = nullptr;
}

// Only the outermost Lock maps the buffer, so nested Lock and Unlock pairs share one mapping; a
// failed lock raises before LockDepth grows.
void TqdObj3D::Lock() {
  if (LockDepth == 0) {
    BYTE* data = nullptr;
    if (!VertexBuffer ||
        FAILED(VertexBuffer->Lock(0, static_cast<UINT>(VertexCount) * VertexSize, &data, 0)))
      RaiseError(LockFailed);
    LockedData = data;
  }
  ++LockDepth;
}

// An Unlock with no Lock open is ignored; only the last one releases the mapping.
void TqdObj3D::Unlock() {
  if (LockDepth <= 0) return;
  if (--LockDepth == 0) {
    VertexBuffer->Unlock();
    LockedData = nullptr;
  }
}

// Addresses vertex i inside the locked data; callers must hold a Lock and keep i below
// VertexCount.
TObj3DVertex* TqdObj3D::Vertex(int32_t i) {
  return reinterpret_cast<TObj3DVertex*>(LockedData + static_cast<ptrdiff_t>(i) * VertexSize);
}

TObj3DBatch* TqdObj3D::BatchAdd() { return BatchListAppend(FirstBatch, LastBatch); }

// The next Draw packs the remaining batches again.
void TqdObj3D::BatchDelete(TObj3DBatch* batch) {
  BatchListDelete(FirstBatch, LastBatch, batch);
  IndicesDirty = true;
}

void TqdObj3D::BatchClear() {
  while (LastBatch) BatchDelete(LastBatch);
}

TObj3DBatch* TqdObj3D::AddTriangle(int32_t i0, int32_t i1, int32_t i2,
                                   const WideString& textureName) {
  TObj3DBatch* batch = BatchAdd();
  BatchSetTriangle(batch, i0, i1, i2);
  // The batch already exists when TexGet runs, so a texture failure leaves it untextured.
  if (!textureName.empty()) batch->Texture = TexGet(textureName);
  IndicesDirty = true;
  return batch;
}

TObj3DBatch* TqdObj3D::AddLine(int32_t i0, int32_t i1) {
  TObj3DBatch* batch = BatchAdd();
  BatchSetLine(batch, i0, i1);
  IndicesDirty = true;
  return batch;
}

// Batches already on the named texture keep it; the others release theirs and take the new one,
// and an empty name leaves every batch untextured.
void TqdObj3D::SetTextureAll(const WideString& textureName) {
  for (TObj3DBatch* batch = FirstBatch; batch; batch = batch->Next) {
    if (!textureName.empty() && batch->Texture && batch->Texture->FileName == textureName)
      continue;
    TexRelease(batch->Texture);
    batch->Texture = nullptr;
    if (!textureName.empty()) batch->Texture = TexGet(textureName);
  }
}

void TqdObj3D::IndexBufFree() {
  if (IndexBuffer) IndexBuffer->Release();
  IndexBuffer = nullptr;
}

// Packs each batch's indices back to back and records where each starts: batches of 3 and 3
// indices get IndexStart 0 and 3 in a 6-index buffer. With no indices there is no buffer, and Draw
// skips the object.
void TqdObj3D::CreateIndexBuffer() {
  IndexBufFree();
  int32_t total = 0;
  for (TObj3DBatch* batch = FirstBatch; batch; batch = batch->Next) total += batch->IndexCount;
  if (total < 1) return;
  const UINT length = static_cast<UINT>(total) * IndexSize;
  if (!Dev || FAILED(Dev->CreateIndexBuffer(length, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &IndexBuffer))) {
    IndexBuffer = nullptr;
    RaiseError(CreateIndexBufferFailed);
  }
  BYTE* data = nullptr;
  if (FAILED(IndexBuffer->Lock(0, length, &data, 0))) RaiseError(IndexLockFailed);
  int32_t written = 0;
  for (TObj3DBatch* batch = FirstBatch; batch; batch = batch->Next) {
    batch->IndexStart = written;
    for (int32_t i = 0; i < batch->IndexCount; ++i, ++written)
      SetWordJX(data + static_cast<ptrdiff_t>(written) * IndexSize,
                static_cast<uint16_t>(batch->Indices[i]));  // the low 16 bits
  }
  IndexBuffer->Unlock();
  IndicesDirty = false;
}

// Rebuilds from scratch: old batches and buffers are freed first, then vertices and indices are
// written while locked.
void TqdObj3D::BuildSphere(int32_t n, TColorARGB color, float radius) {
  BatchClear();
  IndexBufFree();
  VertexBufFree();
  CreateVertexBuffer(SphereVertexCount(n));
  Lock();
  TObj3DBatch* batch = BatchAdd();
  BatchSetIndexCount(batch, SphereIndexCount(n));
  batch->PrimType = D3DPT_TRIANGLELIST;
  SphereWrite(n, color, radius, Vertex(0), batch->Indices);
  batch->PrimCount = batch->IndexCount / 3;
  Unlock();
  IndicesDirty = true;
}

// n sides give 2n vertices in two rings and 6n indices for 2n triangles; 5 sides give 10 vertices,
// 30 indices and 10 triangles, and fewer than 3 sides build nothing.
void TqdObj3D::BuildTube(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                         TColorARGB color1, TColorARGB color2, int32_t n) {
  if (n < MinTubeSides) return;
  CreateVertexBuffer(2 * n);
  TObj3DBatch* batch = BatchAdd();
  BatchSetIndexCount(batch, 6 * n);
  batch->PrimType = D3DPT_TRIANGLELIST;
  batch->PrimCount = 2 * n;
  TubeRings(p1, p2, radius1, radius2, color1, color2);
  TubeIndicesWrite(n, batch->Indices);
  IndicesDirty = true;
}

void TqdObj3D::TubeRings(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                         TColorARGB color1, TColorARGB color2) {
  if (VertexCount < MinTubeVertices || VertexCount % 2 != 0) return;
  Lock();
  TubeRingsWrite(p1, p2, radius1, radius2, color1, color2, VertexCount / 2, Vertex(0));
  Unlock();
}

// Moves the vertices from the stored Position to p, then records p as the new Position.
void TqdObj3D::SetPos(const TVector3& p) {
  if (VertexCount < 1) return;
  Lock();
  VerticesMove(Vertex(0), VertexCount, Position, p);
  Unlock();
  Position = p;
}

void TqdObj3D::SetColor(TColorARGB color) {
  if (VertexCount < 1) return;
  Lock();
  VerticesSetColor(Vertex(0), VertexCount, color);
  Unlock();
}

// Objects behind the eye return before any device call; a dirty batch list has its index buffer
// packed again here.
void TqdObj3D::Draw() {
  if (!InFront) return;
  if (IndicesDirty) CreateIndexBuffer();
  if (!VertexBuffer || !IndexBuffer) return;
  if (FAILED(Dev->SetStreamSource(0, VertexBuffer, VertexSize))) RaiseError(DrawFailed);
  if (FAILED(Dev->SetIndices(IndexBuffer, 0))) RaiseError(DrawFailed);
  if (FAILED(Dev->SetVertexShader(Obj3DVertexFormat))) RaiseError(DrawFailed);
  // With DepthTest off, both depth testing and depth writes are turned off; the triangle markers
  // use this.
  const DWORD depth = DepthTest ? 1 : 0;
  Dev->SetRenderState(D3DRS_ZENABLE, depth);
  Dev->SetRenderState(D3DRS_ZWRITEENABLE, depth);
  for (TObj3DBatch* batch = FirstBatch; batch; batch = batch->Next) {
    // Textured batches take their colour from the texture and their alpha as texture alpha times
    // vertex diffuse alpha; untextured batches clear stage 0's texture.
    if (batch->Texture) {
      Dev->SetTexture(0, batch->Texture->Tex);
      Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      Dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    } else {
      Dev->SetTexture(0, nullptr);
    }
    // Each batch draws PrimCount primitives from its IndexStart over all VertexCount vertices.
    if (FAILED(Dev->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(batch->PrimType), 0,
                                         static_cast<UINT>(VertexCount),
                                         static_cast<UINT>(batch->IndexStart),
                                         static_cast<UINT>(batch->PrimCount))))
      RaiseError(DrawFailed);
  }
}

TqdObj3D* Obj3DAdd() {
  auto* object = new TqdObj3D;
  object->Prev = Obj3DLast;
  (Obj3DLast ? Obj3DLast->Next : Obj3DFirst) = object;
  Obj3DLast = object;
  return object;
}

// Prepends, so Obj3DDrawAll draws this object before all others.
TqdObj3D* Obj3DAddFirst() {
  auto* object = new TqdObj3D;
  object->Next = Obj3DFirst;
  (Obj3DFirst ? Obj3DFirst->Prev : Obj3DLast) = object;
  Obj3DFirst = object;
  return object;
}

// Unlinks before deleting; the destructor frees the batches and both buffers.
void Obj3DDelete(TqdObj3D* object) {
  Unlink(object);
  delete object;
}

void Obj3DDrawAll() {
  for (TqdObj3D* object = Obj3DFirst; object; object = object->Next)
    if (object->Visible) object->Draw();
}
