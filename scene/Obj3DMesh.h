#pragma once
// What the two programs' 3D objects share: the pre-transformed vertex and the
// batch record, and the geometry of the shapes they build (a sphere, a tube)
// written into plain vertex and index memory. Each program's TqdObj3D keeps
// the vertices its own way and calls these.
#include <cstdint>

#include "platform/codepage/CodePage.h"
#include "platform/d3d8/d3d8.h"
#include "scene/VOper.h"
#include "scene/VZ_DirectX3D8.h"

class TqdTex;

constexpr DWORD Obj3DVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144

// The vertex of format Obj3DVertexFormat.
struct TObj3DVertex {
  float x, y, z;  // screen pixels and depth
  float rhw;      // always 1.0
  TColorARGB diffuse;
  float tu, tv;
};
static_assert(sizeof(TObj3DVertex) == 28, "the layout of the vertex format");

// A plain record taken zeroed from AllocClearJX and freed with FreeJX; it owns
// its index array (AllocClearJX) and one reference of its texture.
struct TObj3DBatch {
  TObj3DBatch* Prev;
  TObj3DBatch* Next;
  int32_t IndexCount;
  int32_t* Indices;    // IndexCount vertex numbers
  int32_t IndexStart;  // first index in an index buffer, where the object keeps one
  int32_t PrimType;    // D3DPT_TRIANGLELIST (4) or D3DPT_LINELIST (2)
  int32_t PrimCount;
  TqdTex* Texture;
};

inline void Obj3DVertex(TColorARGB color, TObj3DVertex& vertex, float x, float y, float z, float tu,
                        float tv) {
  vertex = TObj3DVertex{x, y, z, 1.0f, color, tu, tv};
}

// ---- Batch lists (first and last of an object) ---------------------------------
// A zeroed batch appended at the end.
TObj3DBatch* BatchListAppend(TObj3DBatch*& first, TObj3DBatch*& last);
// Unlinks the batch, frees its indices, releases its texture, frees it.
void BatchListDelete(TObj3DBatch*& first, TObj3DBatch*& last, TObj3DBatch* batch);
// The batch's indices: count zeroed entries.
void BatchSetIndexCount(TObj3DBatch* batch, int32_t count);
// A one-triangle (i0, i1, i2) or one-line (i0, i1) batch's indices and type.
void BatchSetTriangle(TObj3DBatch* batch, int32_t i0, int32_t i1, int32_t i2);
void BatchSetLine(TObj3DBatch* batch, int32_t i0, int32_t i1);

// ---- Shapes ---------------------------------------------------------------------
// A sphere of n rings around the origin: SphereVertexCount(n) = n (2n + 1) + 2
// vertices (rings at polar angles pi/n ... pi, 2n + 1 vertices each with the
// seam repeated, then the north and the south pole) and SphereIndexCount(n) =
// 12 n^2 indices of a triangle list.
int32_t SphereVertexCount(int32_t n);
int32_t SphereIndexCount(int32_t n);
void SphereWrite(int32_t n, TColorARGB color, float radius, TObj3DVertex* vertices,
                 int32_t* indices);
// The 6n indices of a tube of n sides: vertices 0..n-1 are the ring at its
// start, n..2n-1 the ring at its end.
void TubeIndicesWrite(int32_t n, int32_t* indices);
// The two rings of h vertices each around p1 and p2, in the plane
// perpendicular to p2 - p1, starting where the turn of +z onto that direction
// takes (0, -1, 0).
void TubeRingsWrite(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                    TColorARGB color1, TColorARGB color2, int32_t h, TObj3DVertex* vertices);
// Moves count vertices by to - from, computed as old + (to - from) so that a
// move to where they already are changes nothing.
void VerticesMove(TObj3DVertex* vertices, int32_t count, const TVector3& from, const TVector3& to);
void VerticesSetColor(TObj3DVertex* vertices, int32_t count, TColorARGB color);
