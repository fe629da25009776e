#pragma once
// Points: the vertices of a unit. A point may carry a port (three texts by which
// units join in a world) and a bounding-box flag, keeps its projected screen
// position and owns a marker sphere. All points stand in one global list.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "library/JX_BlockPar.h"
#include "platform/codepage/CodePage.h"
#include "scene/VOper.h"

class TqdObj3D;

class TPointQD {
public:
  TPointQD* Prev = nullptr;
  TPointQD* Next = nullptr;
  WideString Id;
  WideString PortId;
  WideString PortType;
  WideString PortLink;
  TVector3 Pos{0, 0, 0};
  TVector3 ViewPos{0, 0, 0};  // Pos through ViewProj: pixels from the view centre, depth
  // ViewPos is the projection of a point before the eye's plane (its w
  // positive, V3ProjectInFront); at or behind it ViewPos is mirrored, and
  // nothing built on the point is drawn or picked. True until projected.
  bool InFront = true;
  TqdObj3D* Marker = nullptr;  // owned
  bool Selected = false;
  bool BoundingBox = false;
  int32_t Number = 0;

  // A new GUID as Id, then the marker. Raises "NewGUID" / "GUIDToStr".
  TPointQD();
  ~TPointQD();  // deletes the marker; does not unlink
  // Kept side by side in large blocks (ObjectSlots.h): a unit holds
  // thousands, which every camera step walks.
  static void* operator new(size_t size);
  static void operator delete(void* object, size_t size);
  TPointQD(const TPointQD&) = delete;
  TPointQD& operator=(const TPointQD&) = delete;

  // A new marker sphere at the view centre plus Pos (raises the 3D object's messages).
  void BuildMarker();
  // ViewPos and InFront through ViewProj.
  void Transform();
  // Projects the point; the marker follows and is shown while ShowPointChecked
  // is set. A point at or behind the eye's plane draws no marker.
  void Update();
  // Nothing when pos equals Pos; else projects and moves the marker (which
  // then draws only when the point is in front).
  void SetPos(const TVector3& pos);
  // Nothing when unchanged; else the marker turns red (selected) or blue.
  void SetSelected(bool selected);
  // Id always, Pos as "%.4f,%.4f,%.4f", the port texts when set and
  // "BoundingBox"=1 when the flag is set; texts through UnitSafeText.
  void SaveBlock(TBlockParJX& block) const;
  // Raises the message of a missing "Pos" or coordinate, or of a "BoundingBox"
  // that is no integer; the point is then unchanged. Pos is set without
  // projecting (the loader's PointUpdateAll does that).
  void LoadBlock(TBlockParJX& block);
};

extern TPointQD* PointFirst;
extern TPointQD* PointLast;

void PointClearAll();
TPointQD* PointAdd();
// Unlinks and frees the point; lines and triangles that use it are the caller's.
void PointDelete(TPointQD* point);
// The nearest point strictly within radius of (x, y), view coordinates; earlier
// wins ties. A point at or behind the eye's plane is never picked.
TPointQD* PointPickNearest(float x, float y, float radius);
TPointQD* PointNextSelected(TPointQD* after);
void PointUpdateAll();
// The first point in list order with that number, or nullptr.
TPointQD* PointFindByNumber(int32_t number);

// The points by Number, taken once from the list for many look-ups (a unit
// file's triangles and lines): Find gives what PointFindByNumber gives while
// no point is added, deleted or renumbered.
class TPointNumbers {
public:
  TPointNumbers();
  TPointQD* Find(int32_t number) const;

private:
  std::unordered_map<int32_t, TPointQD*> mByNumber;
};
int32_t PointCount();
// Block "Point": one sub-block per point named 0..n-1, which becomes its Number.
void PointSaveBlock(TBlockParJX& block);
// Appends a point for every sub-block of "Point" whose name passes IsIntJX, its
// Number the digits of the name. A missing block raises
// "TBlockParJX.Block_Get. name=Point"; a point's failure raises its message,
// the points read so far staying in the list.
void PointLoadBlock(TBlockParJX& block);
