#pragma once
// World points: points of placed units' models laid onto the world sphere.
// A point holds its position as angles and radius, the world position made
// from them, the units that own it and the port texts of its unit file.
// Points of neighbouring units are welded where their ports meet: a weld set
// is one root and the points welded to it, which share its position. Weld
// sets are flat (a Master is always a root). Only roots are shown, picked,
// selected and exported. All points stand in one global list, which owns
// them. GUI thread only.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"
#include "scene/VOper.h"

class TqdObj3D;
class TqdWorldUnit;

// Aligned to a cache line, the first of which holds what a tick's update
// reads: Master, Pos, ViewPos, the marker and what the last Transform read.
class alignas(64) TPointQD {
public:
  TPointQD* Master = nullptr;  // the root this point is welded to; nullptr for a root
  // The world position from the angles and Radius; while a unit file is read
  // the model position of its "Pos".
  TVector3 Pos{0.0f, 0.0f, 0.0f};
  // Pos through ViewProj: pixels from the view centre, depth. Written only
  // by Transform, which passes over a point whose Pos and ViewProj are
  // those it last read.
  TVector3 ViewPos{0.0f, 0.0f, 0.0f};
  TqdObj3D* Marker = nullptr;  // owned

private:
  bool mMarkerShown = true;  // Marker->Visible as the last update left it (shown at creation)
  // The view (see QDPoint.cpp) and the Pos of the last Transform; view 0: none yet.
  uint32_t mTransformView = 0;
  TVector3 mTransformPos{0.0f, 0.0f, 0.0f};

public:
  TPointQD* Prev = nullptr;
  TPointQD* Next = nullptr;
  float Azimuth = 0.0f;  // degrees
  float Polar = 0.0f;    // degrees
  float Radius = 0.0f;
  WideString Id;
  WideString PortId;
  WideString PortType;
  WideString PortLink;
  // A second port triple; it replaces the first when the point's first owner is deleted.
  WideString PortId2;
  WideString PortType2;
  WideString PortLink2;
  bool Selected = false;
  int32_t Number = -1;  // the number in the file being written or read; -1 between
  // The owners, the first being the first owner; change them only through
  // PointAddOwner and PointRemoveOwner, which keep the units' point lists.
  std::vector<TqdWorldUnit*> Units;
  // The points whose Master is this point.
  std::vector<TPointQD*> Welded;
  // Increases along the list: the order of creation, which is list order.
  uint64_t Order = 0;

  // The marker: a blue sphere of 3 rings and radius 3 pixels, drawn in the
  // second pass without depth test.
  TPointQD();
  // Deletes the marker; a root passes its weld set on to the first welded
  // point in list order; a welded point leaves its set. Does not unlink.
  ~TPointQD();
  // Kept side by side in large blocks (ObjectSlots.h): a world holds tens
  // of thousands, which every tick walks.
  static void* operator new(size_t size);
  static void operator delete(void* object, size_t size);
  TPointQD(const TPointQD&) = delete;
  TPointQD& operator=(const TPointQD&) = delete;

  // Pos := the point of the angles (degrees) and Radius.
  void PosFromAngles();
  // ViewPos := Pos through ViewProj.
  void Transform();
  // Transform; the marker is shown while the point is in front of the
  // horizon, ShowPointChecked is set and the point is a root, and stands at
  // the view centre plus ViewPos (a hidden marker is moved there when it is
  // shown again).
  void Update();
  // Moves the weld set: on a welded point its root. The root takes the
  // angles and its Pos from them; every welded point takes the angles and
  // the root's Pos and keeps its Radius.
  void SetAngles(float azimuth, float polar);
  // The Center of every owner of the weld set's points, each computed once.
  void CalcUnitCenters();
  // A welded point is never selected; the marker turns white or blue.
  void SetSelected(bool selected);
  // One point's sub-block of a unit file: "Id" and "Pos" required, the port
  // texts when present. Raises the block's and the field routine's messages.
  void LoadBlock(TBlockParJX& block);
  // The point's world-file and map-file records.
  void SaveRaw(TBufJX& buf) const;
  void SaveMap(TBufJX& buf) const;

private:
  friend void PointUpdateAll();
  // Transform and Update under the view numbered view (the present one).
  void TransformIn(uint32_t view);
  void UpdateIn(uint32_t view);

};

extern TPointQD* PointFirst;
extern TPointQD* PointLast;
// Changes whenever a point is added, deleted, selected or deselected: a
// collection of points kept from one event to the next still holds while
// this holds the value it was collected at.
extern uint64_t PointListChange;
// Entry 0 nullptr, entry i the point numbered i of the world file being read.
extern std::vector<TPointQD*> PointIndexTable;

TPointQD* PointAdd();
// Takes the point off its owners, unlinks it and frees it.
void PointDelete(TPointQD* point);
void PointClearAll();
int32_t PointCount();
int32_t PointCountRoots();
// The first selected point after after (from the start when nullptr), or nullptr.
TPointQD* PointNextSelected(TPointQD* after);
void PointUpdateAll();
// The first point in list order whose Number is n, or nullptr.
TPointQD* PointFindByNumber(int32_t n);
void PointResetNumbers();
// The points the unit owns, in list order; an empty list when there is none.
std::vector<TPointQD*> PointListOfUnit(const TqdWorldUnit* unit);
// Appends unit to the point's owners and the point to the unit's points.
void PointAddOwner(TPointQD* point, TqdWorldUnit* unit);
// Takes every entry of unit off the point's owners, and the point off the unit's points.
void PointRemoveOwner(TPointQD* point, TqdWorldUnit* unit);
// point joins anchor's weld set with its whole own set, which leaves the
// selection; see QDPoint.cpp.
void PointWeld(TPointQD* anchor, TPointQD* point);

// Reads the unit file's block "Point" into new points owned by unit, each
// numbered by its sub-block's name (raises "TBlockParJX.Block_Get.
// name=Point" without the block). PointFindByFileNumber then finds them.
void PointLoadBlock(TBlockParJX& tree, TqdWorldUnit* unit);
// The first point the last PointLoadBlock read with Number n, or nullptr:
// a unit file's lines and triangles join only points of that file.
TPointQD* PointFindByFileNumber(int32_t n);
// Forgets the points PointLoadBlock read.
void PointFreeFileIndex();

void PointBuildIndexTable();
void PointFreeIndexTable();
// The point section of the world file: Number := 1..n in list order first.
void PointSaveRaw(TBufJX& buf);
// PointClearAll, then the section; owners are units of the placed-unit
// section just read (WorldUnitFromTable). Raises "PointLoadRaw. count=<n>"
// for a count the bytes left cannot hold, "PointLoadRaw. owner=<n>" for an
// owner number no unit has or one listed twice, "PointLoadRaw. master=<k>"
// for a master number outside 1..count or naming a point that has a master
// itself (a point naming itself as its master is a root); the buffer's
// messages for a short section.
void PointLoadRaw(TBufJX& buf);
// The map's point section: the roots, numbered 0..n-1; welded points take
// their root's number.
void PointSaveMap(TBufJX& buf);
