#pragma once
// Placed units: unit models read from unit files and laid onto the world
// sphere, and their global list. A unit owns its key-group list, its lines and
// triangles, and the points it alone lists among their owners; each of those
// names the unit. This module also holds the unit's centre and horizon
// visibility, the selection outline, the bounding box, port snapping and the
// unit records of the world file. GUI thread only.
#include <cstdint>
#include <vector>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"
#include "scene/VOper.h"

class TPointQD;
class TLineQD;
class TTriangleQD;
class TqdObj3D;

// The unit's type: 0 "None", 1 "Exit 1", 2 "Exit 2", 3 "Exit 3".
using TWorldUnitType = int32_t;

// A corner of the bounding box on the sphere.
struct TBBCorner {
  float Azimuth = 0.0f;
  float Polar = 0.0f;
  TVector3 Pos{0.0f, 0.0f, 0.0f};
};

class TqdWorldUnit {
public:
  TqdWorldUnit* Prev = nullptr;
  TqdWorldUnit* Next = nullptr;
  WideString FileName;  // the model's file, relative to UnitPath
  bool Selected = false;
  TqdObj3D* Outline = nullptr;   // the selection rectangle; only while selected
  TqdObj3D* BBMarker = nullptr;  // the bounding box's corners; only while selected
  int32_t Number = 0;  // 0-based position, assigned when the list is written, read or renumbered
  TWorldUnitType UnitType = 0;
  int32_t TimeOffset = 0;  // added to the clock for the unit's tracks
  int32_t TimeLength = 0;  // the length of the unit's animation window; 0 none
  int32_t KeyGroup = 0;    // mirrored into the key-group list's current group
  TVector3 Center{0.0f, 0.0f, 0.0f};  // mean position of the unit's points
  bool Visible = false;                // Center is in front of the horizon
  int32_t BBState = 0;  // 0 never computed, 1 valid, -1 the unit has no triangle points
  TBBCorner BBCorner[4];

  // Kept by the element modules as elements gain and lose the unit: the
  // points that list the unit among their owners, in point-list order, and
  // the unit's lines and triangles in the order they were given it.
  std::vector<TPointQD*> Points;
  std::vector<TLineQD*> Lines;
  std::vector<TTriangleQD*> Triangles;
  // Set once the unit's lines (triangles) are all hidden while it is behind
  // the horizon: the updates then pass over them.
  bool LinesHidden = true;
  bool TrianglesHidden = true;
  // TriangleInputsChange when the unit's triangles were last updated in
  // front of the horizon; 0 when they were not, or were hidden since.
  uint64_t TrianglesUpToDate = 0;
  // The key-group lists KeyGroupListAdd made for the unit and not yet deleted:
  // its deletion looks for that many from the back of KeyGroupLists, where a
  // clear from the back finds them at once.
  int32_t KeyGroupListCount = 0;

  TqdWorldUnit() = default;
  // Deletes the unit's lines, then its triangles; takes the unit off its
  // points (a point whose first owner it was takes its second port triple,
  // a point left without owner is deleted); frees its key-group lists and its
  // outline and marker. Does not unlink (WorldUnitDelete does).
  ~TqdWorldUnit();
  TqdWorldUnit(const TqdWorldUnit&) = delete;
  TqdWorldUnit& operator=(const TqdWorldUnit&) = delete;

  // A selected unit's outline and bounding-box marker follow its points on
  // the screen; an unselected unit's are deleted.
  void Update();
  int32_t PointCount() const;
  // Does a triangle of this unit have point as a corner?
  bool IsTrianglePoint(const TPointQD* point) const;
  // Center := the mean Pos of the unit's points, returned. A unit without
  // points keeps its Center.
  TVector3 CalcCenter();
  // The unit's point nearest pos (the first of equals); nullptr without points.
  TPointQD* NearestPoint(const TVector3& pos) const;
  // The unit's first point whose Id is id exactly, or nullptr.
  TPointQD* FindPointById(const WideString& id) const;
  // KeyGroup := value held in 0..groups-1 (-1 for a list without groups), and
  // the list's CurrentGroup with it.
  void SetKeyGroup(int32_t value);
  // The bounding box of the triangle points on the sphere: BBState 1 and the
  // corners, or BBState -1 (corners kept) without triangle points.
  void CalcBB();
  // Each corner's Pos from its angles on WorldRadius, when BBState is 1.
  void CalcBBCorners();
  // Reads the unit file UnitPath + "\" + fileName into the unit's key-group
  // list, points, triangles and lines, then places it at (azimuth, polar).
  // Raises the file's and the readers' messages,
  // "TqdWorldUnit.LoadModel. points=0" for a file without points, and
  // "TqdWorldUnit.LoadModel. point=<n> Id=<id> z=<z>" for a point whose z is
  // WorldRadius or more (it would lie at or beyond the sphere's centre) or so
  // far below WorldRadius that the square of WorldRadius - z is no number, and
  // "... point=<n> Id=<id> x=<x> y=<y>" for one too far from the model's
  // centre for its distance to be a number; what was made stays with the
  // unit, which the caller deletes.
  void LoadModel(const WideString& fileName, float azimuth, float polar);
  // LoadModel's reading and placing of a unit file already loaded into tree.
  void LoadModelBlock(TBlockParJX& tree, float azimuth, float polar);
  // Lays the model's x-y plane onto the sphere around (azimuth, polar), its z
  // axis pointing inwards: each point's Pos must still be its model position,
  // with z below WorldRadius.
  void Place(float azimuth, float polar);
  // The unit's next point after after (from the start when nullptr) whose
  // PortId contains portId.
  TPointQD* NextPortPoint(const WideString& portId, const TPointQD* after) const;
  // Welds the unit's port points to the nearest port of another unit.
  void SnapPorts();
  // The unit record of the world file (TimeLength read only after version 2).
  void SaveRaw(TBufJX& buf) const;
  void LoadRaw(TBufJX& buf);
};

extern TqdWorldUnit* WorldUnitFirst;
extern TqdWorldUnit* WorldUnitLast;

// A unit with every field zero, appended.
TqdWorldUnit* WorldUnitAdd();
TqdWorldUnit* WorldUnitSelected();
int32_t WorldUnitCount();
// The first unit whose Number is n, or nullptr.
TqdWorldUnit* WorldUnitFindByNumber(int32_t n);
// Number := 0..count-1 in list order.
void WorldUnitRenumber();
// Unlinks the unit and frees it with what it owns.
void WorldUnitDelete(TqdWorldUnit* unit);
void WorldUnitClearAll();
void WorldUnitUpdateSelected();
void WorldUnitCalcCenterAll();
// Visible := the Center's depth through ViewProj is in front of the horizon.
void WorldUnitCalcVisibleAll();
// The placed-unit section: Number := 0..n-1 as the records are written.
void WorldUnitSaveRaw(TBufJX& buf);
// Deletes every unit, then reads the section; the units get Number
// 0..count-1, and WorldUnitFromTable finds them by it until the read ends.
// Raises "WorldUnitLoadRaw. count=<n>" for a count the bytes left cannot
// hold, and the buffer's messages.
void WorldUnitLoadRaw(TBufJX& buf);
// The unit of number n of the section just read, nullptr for a number no
// unit has; WorldUnitFreeTable ends the read.
TqdWorldUnit* WorldUnitFromTable(int32_t n);
void WorldUnitFreeTable();
