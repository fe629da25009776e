/*
 * Keeps the world's lines. Each line joins two points and has one colour track per end; each track
 * belongs to the unit's key-group list but keeps its current colour inside the line. Lines sit on
 * the global list through LineAdd and LineDelete, which also keep the count that LineCount
 * returns. SetUnit keeps the unit's Lines vector and the LinesWithoutUnit count in step. Update
 * makes a two-vertex geometry the first time both ends are set, then writes the ends' view
 * positions and colours into it. Lines are read from unit-file blocks or world-file records, and
 * written to the world file and the map.
 */
#include "worldmodel/QDLine.h"


#include "library/JX_Str.h"
#include "scene/ModelList.h"
#include "scene/ScreenHit.h"
#include "scene/UnitFileKeys.h"
#include "worldmodel/ElementRecord.h"
#include "worldmodel/Global.h"
#include "worldmodel/KeyBlockPool.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/UnitElements.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

// A colour is 32 bits; GetCurrent reads it from the track's Current.
constexpr int32_t ColorValueSize = 4;
constexpr int32_t SegmentVertices = 2;

constexpr char16_t HideToken[] = u"hide";
constexpr char16_t StopToken[] = u"stop";

// List id, two ends, two key texts, two flags and the unit.
constexpr int64_t MinRecordBytes = 4 + 4 + 4 + 2 + 2 + 1 + 1 + 4;
constexpr char Section[] = "LineLoadRaw";

// The unit file names an end by its point's file number, given as digits.
TPointQD* EndPoint(const WideString& number) { return PointFindByFileNumber(DigitsToIntJX(number)); }

// StopLineMode overrides the line's own flag; only the default mode follows Show.
bool StopLineShown(bool show) {
  return StopLineMode == StopLineShow || (StopLineMode == StopLineDefault && show);
}

// The vertex takes the track's current colour and the point's view position shifted by the view
// centre; t is 0 for the start and 1 for the end.
void WriteEnd(TqdObj3D& geometry, int32_t i, const TPointQD& point, const TKeyQD& track, float t) {
  Obj3DVertex(track.GetCurrent(), *geometry.Vertex(i), static_cast<float>(ViewCenterX) + point.ViewPos.x,
              static_cast<float>(ViewCenterY) + point.ViewPos.y, point.ViewPos.z, t, t);
}

}  // namespace

TLineQD* LineFirst = nullptr;
TLineQD* LineLast = nullptr;

namespace {

uint64_t NextOrder = 0;
// A new line has no unit, so the constructor counts it here.
int64_t LinesWithoutUnit = 0;  // while there are any, the updates walk the list

}  // namespace

// Each track stores its Current in an mColors slot, so a line's colours live inside the line
// itself.
TLineQD::TLineQD(TKeyGroupList* groups)
    : mStart(groups, ColorValueSize, KeyColorInterpolate, mColors[0]),
      mEnd(groups, ColorValueSize, KeyColorInterpolate, mColors[1]) {
  DiffuseStart = &mStart;
  DiffuseEnd = &mEnd;
  Order = NextOrder++;
  ++LinesWithoutUnit;
}

TLineQD::~TLineQD() {
  if (Geometry) Obj3DDelete(Geometry);
  SetUnit(nullptr);
  --LinesWithoutUnit;
}

void TLineQD::SetUnit(TqdWorldUnit* unit) {
  if (Unit) EraseFromBack(Unit->Lines, this);
  // An old unit adds one and a new unit subtracts one: null to a unit gives -1, a unit to null
  // gives +1. The destructor's SetUnit(nullptr) and decrement leave the count balanced either way.
  LinesWithoutUnit += (Unit ? 1 : 0) - (unit ? 1 : 0);
  Unit = unit;
  if (Unit) Unit->Lines.push_back(this);
}

bool TLineQD::NeedsGeometry() const { return !Geometry && PointStart && PointEnd; }

void TLineQD::PrefetchInputs() const {
  if (PointStart) Prefetch(&PointStart->ViewPos);
  if (PointEnd) Prefetch(&PointEnd->ViewPos);
  if (Geometry) Prefetch(Geometry);
}

void TLineQD::PrefetchOutputs() const {
  if (Geometry) Prefetch(Geometry->Vertices);
}

void TLineQD::Hide() {
  // Only a shown geometry is touched, so hiding an already hidden line writes nothing.
  if (Geometry && mShown) Geometry->Visible = mShown = false;
}

void TLineQD::Update() {
  if (!Unit || !Unit->Visible) {
    Hide();
    return;
  }
  // A line of a visible unit is being drawn, so the unit's lines are no longer all hidden.
  Unit->LinesHidden = false;
  if (!PointStart || !PointEnd) return;
  if (!Geometry) {
    Geometry = Obj3DAdd();
    Geometry->CreateVertexBuffer(SegmentVertices);
    Geometry->AddLine(0, 1);
  }
  // A stop line ignores the horizon. Any other line shows only when Show is set and both ends are
  // in front of the horizon.
  Geometry->Visible = mShown = Stop ? StopLineShown(Show != 0)
                                    : Show != 0 && InFrontOfHorizon(PointStart->ViewPos.z) &&
                                          InFrontOfHorizon(PointEnd->ViewPos.z);
  Geometry->Lock();
  WriteEnd(*Geometry, 0, *PointStart, *DiffuseStart, 0.0f);
  WriteEnd(*Geometry, 1, *PointEnd, *DiffuseEnd, 1.0f);
  Geometry->Unlock();
}

bool TLineQD::HitTest(int32_t x, int32_t y) const {
  if (!PointStart || !PointEnd) return false;
  // Screen coordinates are made relative to the view centre, as the ends' view positions are.
  return ScreenSegmentHit(x - static_cast<double>(ViewCenterX), y - static_cast<double>(ViewCenterY),
                          PointStart->ViewPos, PointEnd->ViewPos);
}

void TLineQD::LoadBlock(TBlockParJX& block) {
  PointStart = EndPoint(block.Par_Get(UnitKey::PointStart));
  PointEnd = EndPoint(block.Par_Get(UnitKey::PointEnd));
  DiffuseStart->Load(block.Par_Get(UnitKey::DiffuseStart));
  DiffuseEnd->Load(block.Par_Get(UnitKey::DiffuseEnd));
  // Type is optional. Its tokens are trimmed and lower-cased; "hide" clears Show, "stop" sets
  // Stop, and others are ignored.
  if (block.Par_Count(UnitKey::Type) == 0) return;
  const WideString type = block.Par_Get(UnitKey::Type);
  const int32_t count = GetCountParJX(type, UnitKey::FieldSeparator);
  for (int32_t i = 0; i < count; ++i) {
    const WideString token = LowerCaseJX(TrimJX(GetStrParJX(type, i, UnitKey::FieldSeparator)));
    if (token == HideToken) Show = 0;
    if (token == StopToken) Stop = 1;
  }
}

void TLineQD::SaveRaw(TBufJX& buf) const {
  buf.AddInteger(ElementListId(*DiffuseStart));
  buf.AddInteger(ElementPointNumber(PointStart));
  buf.AddInteger(ElementPointNumber(PointEnd));
  buf.AddWideStr(DiffuseStart->SaveToStr());
  buf.AddWideStr(DiffuseEnd->SaveToStr());
  buf.AddByte(Show);
  buf.AddByte(Stop);
  buf.AddInteger(Unit ? Unit->Number : -1);
}

void TLineQD::SaveMap(TBufJX& buf, TBufJX& scratch) const {
  buf.AddInteger(ElementMapPointNumber(PointStart, Unit, "TLineQD.SaveMap"));
  buf.AddInteger(ElementMapPointNumber(PointEnd, Unit, "TLineQD.SaveMap"));
  buf.AddByte(Show);
  buf.AddByte(Stop);
  // A hidden line adds no key blocks. This matches MapExportTracks, which lists only the ends of
  // shown lines, in this order.
  if (Show == 0) return;
  buf.AddInteger(KeyBlockPoolAdd(*DiffuseStart, scratch));
  buf.AddInteger(KeyBlockPoolAdd(*DiffuseEnd, scratch));
}

namespace {

int32_t Listed = 0;  // the lines of the list: a file's count costs no walk

}  // namespace

TLineQD* LineAdd(TKeyGroupList* groups) {
  TLineQD* line = ListAppend(LineFirst, LineLast, new TLineQD(groups));
  ++Listed;
  return line;
}

void LineDelete(TLineQD* line) {
  ListUnlink(LineFirst, LineLast, line);
  --Listed;
  delete line;
}

void LineClearAll() {
  while (LineLast) LineDelete(LineLast);
}

int32_t LineCount() { return Listed; }

// The units' lines in place of the list (UnitElements.h).
void LineUpdateAll() {
  // A line without a unit cannot be reached through the units, so the whole list is walked
  // instead.
  if (LinesWithoutUnit > 0) {
    for (TLineQD* line = LineFirst; line; line = line->Next) line->Update();
    return;
  }
  UpdateEach(UpdateThroughUnits(&TqdWorldUnit::Lines, &TqdWorldUnit::LinesHidden));
}

void LineLoadBlock(TBlockParJX& tree, TqdWorldUnit* unit, TKeyGroupList* groups) {
  if (tree.Block_Count(UnitKey::LineBlock) == 0) return;
  TBlockParJX* lines = tree.Block_Get(UnitKey::LineBlock);
  for (TBlockParElJX* el = lines->First; el; el = el->Next) {
    if (el->Kind != TBlockParElJX::KindBlock || !IsIntJX(el->Name)) continue;
    TLineQD* line = LineAdd(groups);
    line->SetUnit(unit);
    line->LoadBlock(*el->Sub);
  }
}

void LineSaveRaw(TBufJX& buf) {
  buf.AddInteger(LineCount());
  for (const TLineQD* line = LineFirst; line; line = line->Next) line->SaveRaw(buf);
}

void LineLoadRaw(TBufJX& buf) {
  // The list is emptied first. Fields are read in the order SaveRaw writes them. Both ends are
  // then checked against the line's unit.
  LineClearAll();
  const int32_t count = RawReadCount(buf, MinRecordBytes, Section);
  for (int32_t i = 0; i < count; ++i) {
    TLineQD* line = LineAdd(ElementReadList(buf, Section));
    line->PointStart = ElementReadPoint(buf, Section);
    line->PointEnd = ElementReadPoint(buf, Section);
    line->DiffuseStart->Load(buf.GetWideStr());
    line->DiffuseEnd->Load(buf.GetWideStr());
    line->Show = buf.GetByte();
    line->Stop = buf.GetByte();
    line->SetUnit(ElementReadUnit(buf, *line->DiffuseStart->Groups, Section));
    ElementCheckOwner(line->PointStart, line->Unit, Section);
    ElementCheckOwner(line->PointEnd, line->Unit, Section);
  }
}

void LineSaveMap(TBufJX& buf, TBufJX& scratch) {
  buf.AddInteger(LineCount());
  for (const TLineQD* line = LineFirst; line; line = line->Next) line->SaveMap(buf, scratch);
}
