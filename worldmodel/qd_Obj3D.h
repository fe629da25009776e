#pragma once
// QDWorld's renderable mesh: pre-transformed vertices (screen x, y, depth, rhw,
// ARGB colour, texture coordinates) in plain heap memory and an ordered list
// of batches, each drawn straight from its own 32-bit indices. Every object
// created with Obj3DAdd stands in one global list; the frame draws it in two
// passes by Key: first the objects of key 0, then the overlays of key 1.
//
// Nothing here touches the device except Draw, which raises "TqdObj3D Draw"
// through RaiseError (ProgramServices.h) when the vertex format cannot be set.
// Memory failures raise the memory routines' messages; texture failures come
// from TexGet.
#include <cstdint>

#include "platform/codepage/CodePage.h"
#include "platform/d3d8/d3d8.h"
#include "scene/Obj3DMesh.h"
#include "scene/VOper.h"
#include "scene/VZ_DirectX3D8.h"

class TqdObj3D {
public:
  // The draw's walk reads the links, Visible and Key: they stand together.
  TqdObj3D* Prev = nullptr;
  TqdObj3D* Next = nullptr;
  bool Visible = true;
  bool DepthTest = true;
  int32_t Key = 0;  // draw pass: 0, or 1 for the overlays drawn without depth test
  int32_t VertexCount = 0;
  int32_t LockDepth = 0;             // nesting of Lock / Unlock; guards nothing
  TObj3DVertex* Vertices = nullptr;  // VertexCount records from the memory routines; owned
  TObj3DBatch* FirstBatch = nullptr;
  TObj3DBatch* LastBatch = nullptr;
  TVector3 Position{0.0f, 0.0f, 0.0f};  // the offset SetPos last applied

  TqdObj3D() = default;
  // BatchClear, VertexBufFree; does not unlink (Obj3DDelete does).
  ~TqdObj3D();
  // Objects are kept side by side in large blocks, in the order they are made,
  // so that the frame's two walks of the global list run through memory in
  // order; a world holds a hundred thousand of them.
  static void* operator new(size_t size);
  static void operator delete(void* object, size_t size);
  TqdObj3D(const TqdObj3D&) = delete;
  TqdObj3D& operator=(const TqdObj3D&) = delete;

  // Resizes Vertices to n records on every call, keeping the first ones; n = 0
  // frees them.
  void CreateVertexBuffer(int32_t n);
  void VertexBufFree();
  void Lock();
  // Counts down unless LockDepth is already negative.
  void Unlock();
  // Record i of Vertices; no range check.
  TObj3DVertex* Vertex(int32_t i);

  TObj3DBatch* BatchAdd();
  // Unlinks and frees the batch with its indices, releases its texture.
  void BatchDelete(TObj3DBatch* batch);
  void BatchClear();
  // A one-triangle batch with the texture of textureName unless it is empty.
  // The batch is appended before the texture is asked for: when TexGet
  // raises, it stays without texture.
  TObj3DBatch* AddTriangle(int32_t i0, int32_t i1, int32_t i2, const WideString& textureName);
  TObj3DBatch* AddLine(int32_t i0, int32_t i1);

  // Replaces everything by a sphere of n (2n + 1) + 2 vertices around the origin.
  void BuildSphere(int32_t n, TColorARGB color, float radius);
  // Resizes the vertices to 2n and appends a tube of n sides; nothing for n < 3.
  void BuildTube(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                 TColorARGB color1, TColorARGB color2, int32_t n);
  // Rewrites the two vertex rings of a tube; nothing unless VertexCount is even and >= 6.
  void TubeRings(const TVector3& p1, const TVector3& p2, float radius1, float radius2,
                 TColorARGB color1, TColorARGB color2);
  // Moves every vertex by p - Position, then Position := p. Nothing at all when
  // p equals Position exactly or there are no vertices.
  void SetPos(const TVector3& p);
  void SetColor(TColorARGB color);

  // Draws every batch from its own indices: sets the vertex format, the depth
  // states as DepthTest asks, and per batch its texture (or unbinds one that
  // is still bound). Results of the draw calls are ignored.
  void Draw();
};

extern TqdObj3D* Obj3DFirst;
extern TqdObj3D* Obj3DLast;
// True while a texture a batch set is still bound to texture stage 0.
extern bool TextureBound;

TqdObj3D* Obj3DAdd();
// Unlinks the object from the global list and destroys it.
void Obj3DDelete(TqdObj3D* object);
// Deletes the last object of the global list until none is left.
void Obj3DClearAll();
// Draws every visible object of the global list whose Key is key, first to last.
void Obj3DDrawKey(int32_t key);
// Obj3DDrawKey (0), then Obj3DDrawKey (1), in one walk of the list: the
// pass-1 objects met on the way are drawn after it, in list order.
void Obj3DDrawPasses();
