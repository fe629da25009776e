#pragma once
// World lines: the lines of placed units, read from a unit file's block "Line".
// A line joins two world points, animates its two end colours on its unit's
// key-group list and is drawn while its unit is visible: a stop line as the
// View menu's stop-line mode says, any other line while it is shown and both
// ends are in front of the horizon. All lines stand in one global list, which
// owns them. GUI thread only.
#include <cstdint>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"
#include "worldmodel/QDKey.h"

class TPointQD;
class TqdObj3D;
class TqdWorldUnit;

class TLineQD {
public:
  TLineQD* Prev = nullptr;
  TLineQD* Next = nullptr;
  // The "Show" and "Stop" flag bytes: set when not 0, kept as read so that a
  // file writes them back unchanged.
  uint8_t Show = 1;
  uint8_t Stop = 0;
  TPointQD* PointStart = nullptr;  // nullptr when the file named no point
  TPointQD* PointEnd = nullptr;
  TKeyQD* DiffuseStart = nullptr;  // owned (within the line), on the unit's key-group list
  TKeyQD* DiffuseEnd = nullptr;    // owned (within the line)
  TqdObj3D* Geometry = nullptr;    // owned; made by the first update that has both ends
  TqdWorldUnit* Unit = nullptr;    // the owner; set through SetUnit
  uint64_t Order = 0;  // increases along the list: the order of creation, which is list order

  explicit TLineQD(TKeyGroupList* groups);
  // Deletes the geometry and both tracks; leaves its unit. Does not unlink.
  ~TLineQD();
  TLineQD(const TLineQD&) = delete;
  TLineQD& operator=(const TLineQD&) = delete;

  // Unit := unit, kept in the units' line lists.
  void SetUnit(TqdWorldUnit* unit);
  void Update();
  // The update of a line whose unit is behind the horizon: the geometry hidden.
  void Hide();
  // Will the next update make the geometry?
  bool NeedsGeometry() const;
  // Asks for the memory an update reads, ahead of it.
  void PrefetchInputs() const;
  // Asks for the memory an update writes, once PrefetchInputs has brought the geometry.
  void PrefetchOutputs() const;
  // Does the pixel (x, y) project onto the segment between the ends' screen
  // positions within 0..1 and lie less than 3 pixels from its line?
  bool HitTest(int32_t x, int32_t y) const;
  // One line's sub-block of a unit file; its ends are points of that file
  // (PointFindByFileNumber). Raises the block's and the key text's messages.
  void LoadBlock(TBlockParJX& block);
  void SaveRaw(TBufJX& buf) const;
  // Raises "TLineQD.SaveMap. point=none FileName=<unit file>" for a line
  // without both ends: the game would find no point there.
  void SaveMap(TBufJX& buf, TBufJX& scratch) const;

private:
  bool mShown = false;  // Geometry->Visible as the last update left it
  // The ends' colours as their tracks last evaluated them, and the two
  // tracks, within the line: a tick reads them with it.
  uint8_t mColors[2][4] = {};
  TKeyQD mStart;
  TKeyQD mEnd;
};

extern TLineQD* LineFirst;
extern TLineQD* LineLast;

TLineQD* LineAdd(TKeyGroupList* groups);
void LineDelete(TLineQD* line);
void LineClearAll();
int32_t LineCount();
void LineUpdateAll();
// Every numbered sub-block of the unit file's optional block "Line".
void LineLoadBlock(TBlockParJX& tree, TqdWorldUnit* unit, TKeyGroupList* groups);
void LineSaveRaw(TBufJX& buf);
// LineClearAll, then the section; lists, points and units are those read
// before. Raises "LineLoadRaw. count=<n>", "LineLoadRaw. list=<id>" (no list,
// or the list of another unit), "LineLoadRaw. point=<n>" (outside the point
// section, or a point the line's unit does not own), "LineLoadRaw. unit=<n>",
// the key text's and the buffer's messages.
void LineLoadRaw(TBufJX& buf);
void LineSaveMap(TBufJX& buf, TBufJX& scratch);
