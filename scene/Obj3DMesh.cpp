/*
 * Builds 3D object geometry into arrays the caller allocates: draw batches in a zero-initialised
 * doubly linked list, triangle or line indices, a UV sphere sized by SphereVertexCount and
 * SphereIndexCount, and a tube. TubeRingsWrite writes the tube's two rings of h vertices, and
 * TubeIndicesWrite joins them with n = h.
 */
#include "scene/Obj3DMesh.h"

#include <cmath>
#include <new>

#include "library/JX_Mem.h"
#include "scene/qd_Tex.h"

namespace {

constexpr float Pi = 3.1415927f;
constexpr float TwoPi = 2.0f * Pi;
constexpr int32_t TriangleIndices = 3;
constexpr int32_t LineIndices = 2;

// p + (old - from), computed as old + (p - from) so that moving to where the
// object already is changes nothing.
float Moved(float old, float p, float from) {
  return static_cast<float>(old + (static_cast<double>(p) - from));
}

// One ring of a tube: h vertices around centre in the plane that rotation
// turns the xy plane into.
void WriteRing(TObj3DVertex* vertices, int32_t h, const TMatrix4& rotation, const TVector3& centre,
               float radius, TColorARGB color, float tv) {
  // Angles start at 0 and grow by 2π/h. For h = 4 the points before rotation are (0, -r), (r, 0),
  // (0, r), (-r, 0), and u runs 0, 0.25, 0.5, 0.75 without reaching 1.
  const float step = TwoPi / static_cast<float>(h);
  float angle = 0.0f;
  for (int32_t m = 0; m < h; ++m) {
    const TVector3 onCircle{radius * std::sin(angle), -radius * std::cos(angle), 0.0f};
    TVector3 offset;
    V3TransformCoord(rotation, onCircle, offset);
    Obj3DVertex(color, vertices[m], centre.x + offset.x, centre.y + offset.y, centre.z + offset.z,
                angle / TwoPi, tv);
    angle += step;
  }
}

}  // namespace

TObj3DBatch* BatchListAppend(TObj3DBatch*& first, TObj3DBatch*& last) {
  // Placement new over memory that AllocClearJX zeroes, so Next and the other fields start empty
  // and only Prev needs setting. BatchListDelete later frees it with FreeJX.
  auto* batch = new (AllocClearJX(sizeof(TObj3DBatch))) TObj3DBatch{};
  batch->Prev = last;
  (last ? last->Next : first) = batch;
  last = batch;
  return batch;
}

void BatchListDelete(TObj3DBatch*& first, TObj3DBatch*& last, TObj3DBatch* batch) {
  (batch->Prev ? batch->Prev->Next : first) = batch->Next;
  (batch->Next ? batch->Next->Prev : last) = batch->Prev;
  // The neighbours are relinked before anything is freed; the batch's indices and texture
  // reference go with it.
  FreeJX(batch->Indices);
  TexRelease(batch->Texture);
  FreeJX(batch);
}

void BatchSetIndexCount(TObj3DBatch* batch, int32_t count) {
  batch->Indices = static_cast<int32_t*>(AllocClearJX(count * static_cast<int32_t>(sizeof(int32_t))));
  batch->IndexCount = count;
}

void BatchSetTriangle(TObj3DBatch* batch, int32_t i0, int32_t i1, int32_t i2) {
  BatchSetIndexCount(batch, TriangleIndices);
  batch->Indices[0] = i0;
  batch->Indices[1] = i1;
  batch->Indices[2] = i2;
  batch->PrimType = D3DPT_TRIANGLELIST;
  batch->PrimCount = 1;
}

void BatchSetLine(TObj3DBatch* batch, int32_t i0, int32_t i1) {
  BatchSetIndexCount(batch, LineIndices);
  batch->Indices[0] = i0;
  batch->Indices[1] = i1;
  batch->PrimType = D3DPT_LINELIST;
  batch->PrimCount = 1;
}

// There are n rings of 2n + 1 vertices plus the two poles; for example, n = 4 gives 4 × 9 + 2 =
// 38.
int32_t SphereVertexCount(int32_t n) { return n * (2 * n + 1) + 2; }
// Each of the n - 1 bands gives 2n quads of 6 indices, and each pole gives a fan of 2n triangles.
// That makes 12n(n-1) + 12n = 12n², which is 192 for n = 4.
int32_t SphereIndexCount(int32_t n) { return 12 * n * n; }

void SphereWrite(int32_t n, TColorARGB color, float radius, TObj3DVertex* vertices,
                 int32_t* indices) {
  const int32_t c = 2 * n + 1;  // vertices per ring, the seam repeated
  const int32_t northPole = n * c;
  const int32_t southPole = northPole + 1;
  const float d = Pi / static_cast<float>(n);
  float phi = d;
  for (int32_t k = 0; k < n; ++k) {
    // u falls from 1 at j = 0 to 0 at j = 2n, so the repeated seam vertex gets its own u.
    for (int32_t j = 0; j <= 2 * n; ++j) {
      const float theta = static_cast<float>(j) * d;
      Obj3DVertex(color, vertices[k * c + j], radius * std::sin(theta) * std::sin(phi),
                  radius * std::cos(phi), radius * std::cos(theta) * std::sin(phi),
                  1.0f - static_cast<float>(j) / static_cast<float>(2 * n),
                  (1.0f - std::cos(phi)) / 2.0f);
    }
    phi += d;
  }
  Obj3DVertex(color, vertices[northPole], 0.0f, radius, 0.0f, 0.5f, 0.0f);
  Obj3DVertex(color, vertices[southPole], 0.0f, -radius, 0.0f, 0.5f, 1.0f);

  int32_t* out = indices;
  const auto at = [c](int32_t k, int32_t j) { return k * c + j; };
  // Each quad between ring k and ring k + 1 becomes two triangles sharing the diagonal from (k, j
  // + 1) to (k + 1, j).
  for (int32_t k = 0; k + 1 < n; ++k) {
    for (int32_t j = 0; j < 2 * n; ++j) {
      for (int32_t index : {at(k, j), at(k + 1, j), at(k, j + 1), at(k, j + 1), at(k + 1, j),
                            at(k + 1, j + 1)})
        *out++ = index;
    }
  }
  // Fans close the ends: the south pole joins the last ring and the north pole joins the first.
  for (int32_t j = 0; j < 2 * n; ++j)
    for (int32_t index : {southPole, at(n - 1, j), at(n - 1, j + 1)}) *out++ = index;
  for (int32_t j = 0; j < 2 * n; ++j)
    for (int32_t index : {northPole, at(0, j), at(0, j + 1)}) *out++ = index;
}

void TubeIndicesWrite(int32_t n, int32_t* indices) {
  int32_t* out = indices;
  for (int32_t m = 0; m < n; ++m) {
    // The last quad wraps back to vertex 0 of the near ring and vertex n of the far ring. For n =
    // 4, m = 3 writes 3, 0, 7, 0, 4, 7.
    const int32_t next = m + 1 == n ? 0 : m + 1;
    const int32_t nextFar = m + 1 + n == 2 * n ? n : m + 1 + n;
    for (int32_t index : {m, next, m + n, next, nextFar, m + n}) *out++ = index;
  }
}

void TubeRingsWrite(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                    TColorARGB color1, TColorARGB color2, int32_t h, TObj3DVertex* vertices) {
  TVector3 direction;
  V3Normalize({p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, direction);
  TMatrix4 rotation;
  MatrixRotationToDir(direction, rotation);
  // Both rings share one rotation, so vertex m of each ring lines up along the tube. v is 0 on the
  // first ring and 1 on the second.
  WriteRing(vertices, h, rotation, p1, radius1, color1, 0.0f);
  WriteRing(vertices + h, h, rotation, p2, radius2, color2, 1.0f);
}

void VerticesMove(TObj3DVertex* vertices, int32_t count, const TVector3& from, const TVector3& to) {
  for (int32_t i = 0; i < count; ++i) {
    TObj3DVertex& v = vertices[i];
    v.x = Moved(v.x, to.x, from.x);
    v.y = Moved(v.y, to.y, from.y);
    v.z = Moved(v.z, to.z, from.z);
  }
}

void VerticesSetColor(TObj3DVertex* vertices, int32_t count, TColorARGB color) {
  // Only the diffuse colour changes; positions and texture coordinates stay as they were.
  for (int32_t i = 0; i < count; ++i) vertices[i].diffuse = color;
}
