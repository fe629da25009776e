#pragma once
// Lines: two points, a type text and a colour track at each end; a drawn segment
// and, while selected, a marker beside it. All lines stand in one global list.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/JX_BlockPar.h"
#include "platform/codepage/CodePage.h"

class TPointQD;
class TPointNumbers;
class TKeyQD;
class TqdObj3D;

class TLineQD {
public:
  TLineQD* Prev = nullptr;
  TLineQD* Next = nullptr;
  WideString Type;
  TPointQD* PointStart = nullptr;
  TPointQD* PointEnd = nullptr;
  TKeyQD* DiffuseStart = nullptr;  // owned
  TKeyQD* DiffuseEnd = nullptr;    // owned
  TqdObj3D* Geometry = nullptr;    // owned
  bool Selected = false;
  int32_t SelectedEnd = 0;  // -1 none, 0 start, 1 end
  TqdObj3D* Marker = nullptr;  // owned

  TLineQD();
  ~TLineQD();  // frees geometry and tracks; does not unlink
  TLineQD(const TLineQD&) = delete;
  TLineQD& operator=(const TLineQD&) = delete;

  void FreeGeometry();
  // The segment between the ends' screen positions and, while selected, the
  // marker 5 pixels beside it (on the line when the ends coincide on the
  // screen). Nothing while an end has no point. While an end's point lies at
  // or behind the eye's plane, neither draws. Raises the 3D object's messages.
  void Update();
  // Is (x, y), a position in the 3D view, within 3 pixels of the segment?
  // Never for ends that coincide on the screen, an end without a point or one
  // at or behind the eye's plane.
  bool HitTest(int32_t x, int32_t y) const;
  // An end without a point is written with the number of points, which no point
  // has after the points were numbered, so it reads back without a point.
  void SaveBlock(TBlockParJX& block) const;
  // Raises the message of a missing parameter or a malformed key text, Type and
  // the ends then unchanged. A number no point has leaves that end without a point.
  void LoadBlock(TBlockParJX& block);
  // The same with the points' numbers taken once for many lines.
  void LoadBlock(TBlockParJX& block, const TPointNumbers& points);
};

using TLineList = std::vector<TLineQD*>;

extern TLineQD* LineFirst;
extern TLineQD* LineLast;

void LineClearAll();
TLineQD* LineAdd();
void LineDelete(TLineQD* line);
void LineUpdateAll();
TLineQD* LineFindByPoints(TPointQD* a, TPointQD* b);
// The lines with the point at either end; nullptr when there is none.
std::unique_ptr<TLineList> LineListByPoint(TPointQD* point);
TLineQD* LineFirstSelected();
// Block "Line", written also when there is no line; the points must be numbered first.
void LineSaveBlock(TBlockParJX& block);
// Nothing without a "Line" block; the points must be read first.
void LineLoadBlock(TBlockParJX& block);
