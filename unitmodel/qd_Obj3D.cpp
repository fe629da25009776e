#include "unitmodel/qd_Obj3D.h"

#include <cmath>
#include <new>

#include "library/JX_Mem.h"
#include "unitmodel/ProgramServices.h"
#include "unitmodel/qd_Tex.h"

namespace {

constexpr UINT VertexSize = sizeof(TObj3DVertex);
constexpr UINT IndexSize = sizeof(uint16_t);
constexpr float Pi = 3.1415927f;
constexpr float TwoPi = 2.0f * Pi;
constexpr int32_t TriangleIndices = 3;
constexpr int32_t LineIndices = 2;
constexpr int32_t MinTubeVertices = 6;
constexpr int32_t MinTubeSides = 3;

constexpr char CreateVertexBufferFailed[] = "TqdObj3D.CreateVertexBuffer";
constexpr char LockFailed[] = "TqdObj3D.Lock";
constexpr char CreateIndexBufferFailed[] = "TqdObj3D CreateIndexBuffer";
constexpr char IndexLockFailed[] = "TqdObj3D Index.Look";
constexpr char DrawFailed[] = "TqdObj3D Draw";

void SetIndexCount(TObj3DBatch* batch, int32_t count) {
  batch->Indices = static_cast<int32_t*>(AllocClearJX(count * static_cast<int32_t>(sizeof(int32_t))));
  batch->IndexCount = count;
}

void Unlink(TqdObj3D* object) {
  (object->Prev ? object->Prev->Next : Obj3DFirst) = object->Next;
  (object->Next ? object->Next->Prev : Obj3DLast) = object->Prev;
  object->Prev = object->Next = nullptr;
}

// p + (old - from), computed as old + (p - from) so that moving to where the
// object already is changes nothing.
float Moved(float old, float p, float from) {
  return static_cast<float>(old + (static_cast<double>(p) - from));
}

// One ring of a tube: h vertices from first on, around centre in the plane
// that rotation turns the xy plane into.
void WriteRing(TqdObj3D& object, int32_t first, int32_t h, const TMatrix4& rotation,
               const TVector3& centre, float radius, TColorARGB color, float tv) {
  const float step = TwoPi / static_cast<float>(h);
  float angle = 0.0f;
  for (int32_t m = 0; m < h; ++m) {
    const TVector3 onCircle{radius * std::sin(angle), -radius * std::cos(angle), 0.0f};
    TVector3 offset;
    V3TransformCoord(rotation, onCircle, offset);
    Obj3DVertex(color, *object.Vertex(first + m), centre.x + offset.x, centre.y + offset.y,
                centre.z + offset.z, angle / TwoPi, tv);
    angle += step;
  }
}

}  // namespace

TqdObj3D* Obj3DFirst = nullptr;
TqdObj3D* Obj3DLast = nullptr;

TqdObj3D::~TqdObj3D() {
  BatchClear();
  IndexBufFree();
  VertexBufFree();
}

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

void TqdObj3D::VertexBufFree() {
  if (VertexBuffer) VertexBuffer->Release();
  VertexBuffer = nullptr;
  VertexCount = 0;
  LockDepth = 0;
  LockedData = nullptr;
}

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

void TqdObj3D::Unlock() {
  if (LockDepth <= 0) return;
  if (--LockDepth == 0) {
    VertexBuffer->Unlock();
    LockedData = nullptr;
  }
}

TObj3DVertex* TqdObj3D::Vertex(int32_t i) {
  return reinterpret_cast<TObj3DVertex*>(LockedData + static_cast<ptrdiff_t>(i) * VertexSize);
}

TObj3DBatch* TqdObj3D::BatchAdd() {
  auto* batch = new (AllocClearJX(sizeof(TObj3DBatch))) TObj3DBatch{};
  batch->Prev = LastBatch;
  (LastBatch ? LastBatch->Next : FirstBatch) = batch;
  LastBatch = batch;
  return batch;
}

void TqdObj3D::BatchDelete(TObj3DBatch* batch) {
  (batch->Prev ? batch->Prev->Next : FirstBatch) = batch->Next;
  (batch->Next ? batch->Next->Prev : LastBatch) = batch->Prev;
  FreeJX(batch->Indices);
  TexRelease(batch->Texture);
  FreeJX(batch);
  IndicesDirty = true;
}

void TqdObj3D::BatchClear() {
  while (LastBatch) BatchDelete(LastBatch);
}

TObj3DBatch* TqdObj3D::AddTriangle(int32_t i0, int32_t i1, int32_t i2,
                                   const WideString& textureName) {
  TObj3DBatch* batch = BatchAdd();
  SetIndexCount(batch, TriangleIndices);
  batch->Indices[0] = i0;
  batch->Indices[1] = i1;
  batch->Indices[2] = i2;
  batch->PrimType = D3DPT_TRIANGLELIST;
  batch->PrimCount = 1;
  if (!textureName.empty()) batch->Texture = TexGet(textureName);
  IndicesDirty = true;
  return batch;
}

TObj3DBatch* TqdObj3D::AddLine(int32_t i0, int32_t i1) {
  TObj3DBatch* batch = BatchAdd();
  SetIndexCount(batch, LineIndices);
  batch->Indices[0] = i0;
  batch->Indices[1] = i1;
  batch->PrimType = D3DPT_LINELIST;
  batch->PrimCount = 1;
  IndicesDirty = true;
  return batch;
}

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

void TqdObj3D::BuildSphere(int32_t n, TColorARGB color, float radius) {
  BatchClear();
  IndexBufFree();
  VertexBufFree();
  const int32_t c = 2 * n + 1;  // vertices per ring, the seam repeated
  const int32_t northPole = n * c;
  const int32_t southPole = northPole + 1;
  CreateVertexBuffer(northPole + 2);
  Lock();
  TObj3DBatch* batch = BatchAdd();
  SetIndexCount(batch, 12 * n * n);
  batch->PrimType = D3DPT_TRIANGLELIST;

  const float d = Pi / static_cast<float>(n);
  float phi = d;
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t j = 0; j <= 2 * n; ++j) {
      const float theta = static_cast<float>(j) * d;
      Obj3DVertex(color, *Vertex(k * c + j), radius * std::sin(theta) * std::sin(phi),
                  radius * std::cos(phi), radius * std::cos(theta) * std::sin(phi),
                  1.0f - static_cast<float>(j) / static_cast<float>(2 * n),
                  (1.0f - std::cos(phi)) / 2.0f);
    }
    phi += d;
  }
  Obj3DVertex(color, *Vertex(northPole), 0.0f, radius, 0.0f, 0.5f, 0.0f);
  Obj3DVertex(color, *Vertex(southPole), 0.0f, -radius, 0.0f, 0.5f, 1.0f);

  int32_t* out = batch->Indices;
  const auto at = [c](int32_t k, int32_t j) { return k * c + j; };
  for (int32_t k = 0; k + 1 < n; ++k) {
    for (int32_t j = 0; j < 2 * n; ++j) {
      for (int32_t index : {at(k, j), at(k + 1, j), at(k, j + 1), at(k, j + 1), at(k + 1, j),
                            at(k + 1, j + 1)})
        *out++ = index;
    }
  }
  for (int32_t j = 0; j < 2 * n; ++j)
    for (int32_t index : {southPole, at(n - 1, j), at(n - 1, j + 1)}) *out++ = index;
  for (int32_t j = 0; j < 2 * n; ++j)
    for (int32_t index : {northPole, at(0, j), at(0, j + 1)}) *out++ = index;

  batch->PrimCount = batch->IndexCount / TriangleIndices;
  Unlock();
  IndicesDirty = true;
}

void TqdObj3D::BuildTube(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                         TColorARGB color1, TColorARGB color2, int32_t n) {
  if (n < MinTubeSides) return;
  CreateVertexBuffer(2 * n);
  TObj3DBatch* batch = BatchAdd();
  SetIndexCount(batch, 6 * n);
  batch->PrimType = D3DPT_TRIANGLELIST;
  batch->PrimCount = 2 * n;
  TubeRings(p1, p2, radius1, radius2, color1, color2);
  int32_t* out = batch->Indices;
  for (int32_t m = 0; m < n; ++m) {
    const int32_t next = m + 1 == n ? 0 : m + 1;
    const int32_t nextFar = m + 1 + n == 2 * n ? n : m + 1 + n;
    for (int32_t index : {m, next, m + n, next, nextFar, m + n}) *out++ = index;
  }
  IndicesDirty = true;
}

void TqdObj3D::TubeRings(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                         TColorARGB color1, TColorARGB color2) {
  if (VertexCount < MinTubeVertices || VertexCount % 2 != 0) return;
  const int32_t h = VertexCount / 2;
  TVector3 direction;
  V3Normalize({p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, direction);
  TMatrix4 rotation;
  MatrixRotationToDir(direction, rotation);
  Lock();
  WriteRing(*this, 0, h, rotation, p1, radius1, color1, 0.0f);
  WriteRing(*this, h, h, rotation, p2, radius2, color2, 1.0f);
  Unlock();
}

void TqdObj3D::SetPos(const TVector3& p) {
  if (VertexCount < 1) return;
  Lock();
  for (int32_t i = 0; i < VertexCount; ++i) {
    TObj3DVertex& v = *Vertex(i);
    v.x = Moved(v.x, p.x, Position.x);
    v.y = Moved(v.y, p.y, Position.y);
    v.z = Moved(v.z, p.z, Position.z);
  }
  Unlock();
  Position = p;
}

void TqdObj3D::SetColor(TColorARGB color) {
  if (VertexCount < 1) return;
  Lock();
  for (int32_t i = 0; i < VertexCount; ++i) Vertex(i)->diffuse = color;
  Unlock();
}

void TqdObj3D::Draw() {
  if (IndicesDirty) CreateIndexBuffer();
  if (!VertexBuffer || !IndexBuffer) return;
  if (FAILED(Dev->SetStreamSource(0, VertexBuffer, VertexSize))) RaiseError(DrawFailed);
  if (FAILED(Dev->SetIndices(IndexBuffer, 0))) RaiseError(DrawFailed);
  if (FAILED(Dev->SetVertexShader(Obj3DVertexFormat))) RaiseError(DrawFailed);
  const DWORD depth = DepthTest ? 1 : 0;
  Dev->SetRenderState(D3DRS_ZENABLE, depth);
  Dev->SetRenderState(D3DRS_ZWRITEENABLE, depth);
  for (TObj3DBatch* batch = FirstBatch; batch; batch = batch->Next) {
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
    if (FAILED(Dev->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(batch->PrimType), 0,
                                         static_cast<UINT>(VertexCount),
                                         static_cast<UINT>(batch->IndexStart),
                                         static_cast<UINT>(batch->PrimCount))))
      RaiseError(DrawFailed);
  }
}

void Obj3DVertex(TColorARGB color, TObj3DVertex& vertex, float x, float y, float z, float tu,
                 float tv) {
  vertex = TObj3DVertex{x, y, z, 1.0f, color, tu, tv};
}

TqdObj3D* Obj3DAdd() {
  auto* object = new TqdObj3D;
  object->Prev = Obj3DLast;
  (Obj3DLast ? Obj3DLast->Next : Obj3DFirst) = object;
  Obj3DLast = object;
  return object;
}

TqdObj3D* Obj3DAddFirst() {
  auto* object = new TqdObj3D;
  object->Next = Obj3DFirst;
  (Obj3DFirst ? Obj3DFirst->Prev : Obj3DLast) = object;
  Obj3DFirst = object;
  return object;
}

void Obj3DDelete(TqdObj3D* object) {
  Unlink(object);
  delete object;
}

void Obj3DDrawAll() {
  for (TqdObj3D* object = Obj3DFirst; object; object = object->Next)
    if (object->Visible) object->Draw();
}
