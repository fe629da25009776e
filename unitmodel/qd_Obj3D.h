#pragma once
// QDUnit's renderable mesh: pre-transformed vertices (screen x, y, depth, rhw,
// ARGB colour, texture coordinates) in a Direct3D vertex buffer and an ordered
// list of batches, each a small indexed primitive with an optional shared
// texture. All projection happens on the CPU; the frame draws the objects as
// they are. Every object created with Obj3DAdd / Obj3DAddFirst stands in one
// global list and is deleted with Obj3DDelete.
//
// Device failures raise through RaiseError (ProgramServices.h) with the
// messages "TqdObj3D.CreateVertexBuffer", "TqdObj3D.Lock",
// "TqdObj3D CreateIndexBuffer", "TqdObj3D Index.Look" and "TqdObj3D Draw";
// the object keeps the state it had reached. Texture failures come from TexGet.
#include <cstddef>
#include <cstdint>

#include "platform/codepage/CodePage.h"
#include "platform/d3d8/d3d8.h"
#include "scene/Obj3DMesh.h"
#include "scene/VOper.h"
#include "scene/VZ_DirectX3D8.h"

class TqdObj3D {
public:
  TqdObj3D* Prev = nullptr;
  TqdObj3D* Next = nullptr;
  IDirect3DVertexBuffer8* VertexBuffer = nullptr;
  int32_t VertexCount = 0;
  BYTE* LockedData = nullptr;  // the vertices while the buffer is locked
  int32_t LockDepth = 0;
  TObj3DBatch* FirstBatch = nullptr;
  TObj3DBatch* LastBatch = nullptr;
  IDirect3DIndexBuffer8* IndexBuffer = nullptr;  // 16-bit indices of all batches
  bool IndicesDirty = false;  // rebuild the index buffer before the next Draw
  TVector3 Position{0.0f, 0.0f, 0.0f};  // the offset SetPos last applied
  bool Visible = true;
  bool DepthTest = true;
  // False while the vertices are the projection of an element with a point at
  // or behind the eye's plane: mirrored, they have no picture, and Draw draws
  // nothing. The element that writes them keeps it (TPointQD::InFront).
  bool InFront = true;

  TqdObj3D() = default;
  // BatchClear, IndexBufFree, VertexBufFree; does not unlink (Obj3DDelete does).
  ~TqdObj3D();
  // Kept side by side in large blocks (ObjectSlots.h), in the order they are
  // made: a unit holds one or two for each point and triangle, and every
  // frame walks them all.
  static void* operator new(size_t size);
  static void operator delete(void* object, size_t size);
  TqdObj3D(const TqdObj3D&) = delete;
  TqdObj3D& operator=(const TqdObj3D&) = delete;

  // Creates the buffer for n vertices when there is none; VertexCount := n
  // either way, so a later call must not ask for more than the first.
  void CreateVertexBuffer(int32_t n);
  void VertexBufFree();
  // Nested: only the outermost pair locks and unlocks the buffer. An Unlock
  // without a Lock is ignored.
  void Lock();
  void Unlock();
  // Vertex i of the locked buffer; no range check.
  TObj3DVertex* Vertex(int32_t i);

  // Appends a zeroed batch (IndicesDirty is left as it is).
  TObj3DBatch* BatchAdd();
  // Unlinks and frees the batch with its indices, releases its texture.
  void BatchDelete(TObj3DBatch* batch);
  void BatchClear();
  // A triangle-list batch of one triangle, with the texture of textureName
  // unless it is empty. The batch is appended before the texture is asked
  // for: when TexGet raises, it stays without texture and IndicesDirty keeps
  // its value.
  TObj3DBatch* AddTriangle(int32_t i0, int32_t i1, int32_t i2, const WideString& textureName);
  TObj3DBatch* AddLine(int32_t i0, int32_t i1);
  // Every batch takes the texture of textureName (an empty name: none).
  void SetTextureAll(const WideString& textureName);

  void IndexBufFree();
  // Rebuilds the index buffer from the batches; none when they hold no index.
  void CreateIndexBuffer();

  // Replaces everything by a sphere of n (2n + 1) + 2 vertices around the origin.
  void BuildSphere(int32_t n, TColorARGB color, float radius);
  // Appends a tube of n sides (2n vertices) from p1 to p2; nothing for n < 3.
  void BuildTube(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                 TColorARGB color1, TColorARGB color2, int32_t n);
  // Rewrites the two vertex rings of a tube; nothing unless VertexCount is even and >= 6.
  void TubeRings(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                 TColorARGB color1, TColorARGB color2);
  // Moves every vertex by p - Position, then Position := p; nothing without vertices.
  void SetPos(const TVector3& p);
  void SetColor(TColorARGB color);

  // Draws the batches; an object without vertex or index buffer, or not
  // InFront, draws nothing. Leaves the depth states as DepthTest asks.
  void Draw();
};

extern TqdObj3D* Obj3DFirst;
extern TqdObj3D* Obj3DLast;

TqdObj3D* Obj3DAdd();
TqdObj3D* Obj3DAddFirst();
void Obj3DDelete(TqdObj3D* object);
// Draws every visible object of the global list, first to last.
void Obj3DDrawAll();
