#pragma once
// World triangles: the triangles of placed units, read from a unit file's
// block "Polygon". A triangle joins three world points, with texture
// coordinates and a colour track on its unit's key-group list at each corner,
// one texture and a back-face flag; it is drawn while its unit is visible and
// its three points are in front of the horizon. All triangles stand in one
// global list, which owns them. GUI thread only.
#include <cstdint>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"
#include "worldmodel/QDKey.h"

class TPointQD;
class TqdObj3D;
class TqdWorldUnit;

class TTriPoint {
public:
  TPointQD* Point = nullptr;  // nullptr when the file named no point
  float U = 0.0f;
  float V = 0.0f;
  TKeyQD* Diffuse = nullptr;  // owned (within the triangle)
};

// Aligned to cache lines: what a tick's update reads (the list links, the
// unit, the geometry, the corners and their colours) stands in the first two.
class alignas(64) TTriangleQD {
public:
  TTriangleQD* Prev = nullptr;
  TTriangleQD* Next = nullptr;
  TqdWorldUnit* Unit = nullptr;  // the owner; set through SetUnit
  TqdObj3D* Geometry = nullptr;  // owned; made by the first update that has all points
  TTriPoint Corners[3];

private:
  bool mShown = false;  // Geometry->Visible as the last update left it
  // The corners' colours as their tracks last evaluated them, side by side,
  // within the triangle: a tick reads them with it.
  uint8_t mColors[3][4] = {};

public:
  WideString Texture;
  // The flag byte: set when not 0, kept as read.
  uint8_t BackFace = 0;
  int32_t Number = 0;  // 0-based position, assigned by the map's triangle section
  uint64_t Order = 0;  // increases along the list: the order of creation, which is list order

  explicit TTriangleQD(TKeyGroupList* groups);
  // Deletes the geometry and the tracks; leaves its unit. Does not unlink.
  ~TTriangleQD();
  // Kept side by side in large blocks (ObjectSlots.h): a world holds tens
  // of thousands, which every tick walks.
  static void* operator new(size_t size);
  static void operator delete(void* object, size_t size);
  TTriangleQD(const TTriangleQD&) = delete;
  TTriangleQD& operator=(const TTriangleQD&) = delete;

  void SetUnit(TqdWorldUnit* unit);
  bool HasAllPoints() const;
  // Will the next update make the geometry?
  bool NeedsGeometry() const;
  // The update of a triangle whose unit is behind the horizon: the geometry hidden.
  void Hide();
  // Asks for the memory an update reads, ahead of it.
  void PrefetchInputs() const;
  // Asks for the memory an update writes, once PrefetchInputs has brought the geometry.
  void PrefetchOutputs() const;
  // Builds the geometry once, then shows and fills it. When its texture
  // cannot be taken, the geometry is still built whole (untextured), and the
  // texture's message is raised at the end.
  void Update();
  // One triangle's sub-block of a unit file; its corners are points of that
  // file (PointFindByFileNumber). Raises the block's, the field routine's,
  // the integer conversion's and the key text's messages.
  void LoadBlock(TBlockParJX& block);
  void SaveRaw(TBufJX& buf) const;
  // Raises "TTriangleQD.SaveMap. point=none FileName=<unit file>" for a
  // corner without a point.
  void SaveMap(TBufJX& buf, TBufJX& scratch) const;

private:
  // The colour of corner k as its track last evaluated it.
  uint32_t CornerColor(int32_t k) const;
  // The corners' tracks, within the triangle; their values are mColors.
  TKeyQD mTracks[3];
};

extern TTriangleQD* TriangleFirst;
extern TTriangleQD* TriangleLast;

TTriangleQD* TriangleAdd(TKeyGroupList* groups);
void TriangleDelete(TTriangleQD* triangle);
void TriangleClearAll();
int32_t TriangleCount();
// Updates every triangle, also after one fails; then raises the first
// failure's message, once. The triangles of a unit behind the horizon whose
// geometry is hidden already are passed over.
void TriangleUpdateAll();
// Every numbered sub-block of the unit file's optional block "Polygon".
void TriangleLoadBlock(TBlockParJX& tree, TqdWorldUnit* unit, TKeyGroupList* groups);
void TriangleSaveRaw(TBufJX& buf);
// TriangleClearAll, then the section; raises "TriangleLoadRaw. count=<n>",
// "TriangleLoadRaw. list=<id>", "TriangleLoadRaw. point=<n>",
// "TriangleLoadRaw. unit=<n>", the key text's and the buffer's messages.
void TriangleLoadRaw(TBufJX& buf);
// Number := 0..n-1 as the records are written.
void TriangleSaveMap(TBufJX& buf, TBufJX& scratch);
