#pragma once
// Triangles: three points with per-corner texture coordinates and colour tracks,
// one texture and a back-face flag; a drawn 3D object and, while selected, three
// edge markers. All triangles stand in one global list, which owns them.
//
// Failures raise Exception (platform/rtl/SysUtils.h): the parameter-block,
// key-text and integer-conversion messages when reading, the 3D object's and
// the texture's messages when updating.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "library/JX_BlockPar.h"
#include "platform/codepage/CodePage.h"

class TPointQD;
class TPointNumbers;
class TKeyQD;
class TqdObj3D;

class TTriPoint {
public:
  TPointQD* Point = nullptr;  // nil when the file named a number no point has
  float U = 0;
  float V = 0;
  TKeyQD* Diffuse = nullptr;   // owned
  TqdObj3D* Marker = nullptr;  // owned: the edge from this corner to the next
};

class TTriangleQD {
public:
  TTriangleQD* Prev = nullptr;
  TTriangleQD* Next = nullptr;
  TTriPoint Corners[3];
  TqdObj3D* Geometry = nullptr;  // owned; nil until the first update
  WideString Texture;
  bool BackFace = false;
  bool Selected = false;
  int32_t CurrentCorner = 0;  // -1 none, or 0..2
  float PickDepth = 0;

  // No points, coordinates 0, three colour tracks (4 bytes, interpolated).
  TTriangleQD();
  ~TTriangleQD();  // frees geometry and tracks, clears TriangleCopied; does not unlink
  // Kept side by side in large blocks (ObjectSlots.h): a unit holds tens of
  // thousands, which every camera step walks.
  static void* operator new(size_t size);
  static void operator delete(void* object, size_t size);
  TTriangleQD(const TTriangleQD&) = delete;
  TTriangleQD& operator=(const TTriangleQD&) = delete;

  // Deletes the geometry and the markers from the global object list.
  void FreeGeometry();
  // Builds or refreshes the geometry (hidden from the global pass: the frame
  // draws triangles in its own order) and, while selected, the edge markers.
  // Does nothing unless every corner has a point. While a corner's point lies
  // at or behind the eye's plane, neither the geometry nor a marker draws.
  // When the texture cannot be taken, the update still completes with the
  // batch untextured, and the texture's failure is raised at its end; the
  // Texture text stays. A device failure is raised at once; an object the
  // device refused its buffer is built anew at the next update.
  void Update();
  // The first corner whose Point is point, else -1.
  int32_t CornerOfPoint(const TPointQD* point) const;
  TTriPoint& Corner(int32_t i) { return Corners[i]; }
  // True when every corner has a point (only such a triangle is drawn or picked).
  bool HasAllPoints() const;
  // A corner without a point is written with the number of points, which no
  // point has after the points were numbered, so it reads back without a point.
  void SaveBlock(TBlockParJX& block) const;
  // Raises the first fault's message. Texture, BackFace, points and
  // coordinates change only when everything was read; the colour tracks of
  // the corners before a failing one are already read by then.
  void LoadBlock(TBlockParJX& block);
  // The same with the points' numbers taken once for many triangles.
  void LoadBlock(TBlockParJX& block, const TPointNumbers& points);
};

using TTriangleList = std::vector<TTriangleQD*>;

extern TTriangleQD* TriangleFirst;
extern TTriangleQD* TriangleLast;
extern TTriangleQD* TriangleCopied;
extern int32_t TrianglePasteRotation;

void TriangleClearAll();
TTriangleQD* TriangleAdd();
void TriangleDelete(TTriangleQD* triangle);
int32_t TriangleCount();
// Updates every triangle, also after one fails; then raises the first
// failure's message, once.
void TriangleUpdateAll();
// The first triangle whose three corners each have a point among a, b, c
// (counted corner by corner); nullptr when none.
TTriangleQD* TriangleFindByPoints(TPointQD* a, TPointQD* b, TPointQD* c);
// The triangles with a corner on a (b nullptr) or with two corners on a or b;
// a corner without a point never counts. nullptr when no triangle qualifies.
std::unique_ptr<TTriangleList> TriangleListByPoints(TPointQD* a, TPointQD* b);
TTriangleQD* TriangleFirstSelected();
// Appends the block "Polygon", also when there is no triangle.
void TriangleSaveBlock(TBlockParJX& block);
// Reads the block "Polygon" when block has one; the points must be read first.
void TriangleLoadBlock(TBlockParJX& block);
