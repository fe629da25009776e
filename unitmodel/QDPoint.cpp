/*
 * Keeps the unit's points in a global doubly linked list (PointFirst to PointLast), each owning a
 * marker sphere drawn without the depth test. Update and SetPos project Pos through ViewProj into
 * ViewPos and InFront. MoveMarker then places the marker at the view centre plus ViewPos.
 * PointSaveBlock renumbers points by list position into Number, which lines then write as
 * references. PointLoadBlock takes Number from each sub-block's name, and TPointNumbers snapshots
 * those numbers for look-up. Selection only recolours the marker.
 */
#include "unitmodel/QDPoint.h"

#include <utility>

#include "library/Global.h"
#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "scene/ObjectSlots.h"
#include "scene/UnitFileKeys.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/UnitText.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

constexpr TColorARGB MarkerSelectedColor = 0xFFFF0000u;
constexpr TColorARGB MarkerColor = 0xFF0000FFu;
constexpr int32_t MarkerRings = 4;
constexpr float MarkerRadius = 4.0f;  // screen pixels
// Starting best distance; the first in-range point whose squared distance is below it replaces it.
constexpr float NoPointYet = 1e20f;
// Only the low byte of BoundingBox decides the flag: 256 reads as false, 257 as true.
constexpr int32_t FlagBits = 0xFF;

constexpr char16_t FlagSet[] = u"1";
constexpr char16_t Comma[] = u",";
constexpr int32_t PosDecimals = 4;

TColorARGB MarkerColorFor(bool selected) { return selected ? MarkerSelectedColor : MarkerColor; }

// A fresh GUID text for each new point's Id.
WideString NewIdText() {
  GUID guid;
  NewGUID(guid);
  return GUIDToStr(guid);
}

// The value of the parameter, or an empty text when the block has none.
WideString OptionalPar(TBlockParJX& block, const WideString& name) {
  return block.Par_Count(name) > 0 ? block.Par_Get(name) : WideString();
}

// The field-th comma-separated part of the position text, as a float.
float Coordinate(const WideString& pos, int32_t field) {
  return StrToFloatJX(GetStrParJX(pos, field, Comma));
}

// Four decimals each: (1, 2.5, -3) is written as "1.0000,2.5000,-3.0000".
WideString PosText(const TVector3& pos) {
  return FormatFixedW(pos.x, PosDecimals) + Comma + FormatFixedW(pos.y, PosDecimals) + Comma +
         FormatFixedW(pos.z, PosDecimals);
}

// The marker goes to the point's screen position; its z is the model z, since
// markers are drawn without the depth test. A mirrored position draws nothing.
void MoveMarker(TPointQD& point) {
  // A point without a marker is left as it is.
  if (!point.Marker) return;
  point.Marker->SetPos({point.ViewPos.x + ViewCenterX, point.ViewPos.y + ViewCenterY, point.Pos.z});
  point.Marker->InFront = point.InFront;
}

// Repairs the neighbour's link, or the global end, then clears the point's own links.
void Unlink(TPointQD* point) {
  (point->Prev ? point->Prev->Next : PointFirst) = point->Next;
  (point->Next ? point->Next->Prev : PointLast) = point->Prev;
  point->Prev = point->Next = nullptr;
}

}  // namespace

void* TPointQD::operator new(size_t size) { return ObjectSlots<TPointQD>::New(size); }

void TPointQD::operator delete(void* object, size_t size) { ObjectSlots<TPointQD>::Delete(object, size); }

TPointQD* PointFirst = nullptr;
TPointQD* PointLast = nullptr;

// Id is made before the marker, so a GUID failure raises before any 3D object exists.
TPointQD::TPointQD() : Id(NewIdText()) {
  try {
    BuildMarker();
  } catch (...) {
    // The destructor does not run for a half-made point: take the marker out here.
    if (Marker) Obj3DDelete(Marker);
    throw;
  }
}

TPointQD::~TPointQD() {
  if (Marker) Obj3DDelete(Marker);
}

void TPointQD::BuildMarker() {
  // Any earlier marker is deleted first, so repeated calls leave one marker.
  if (Marker) Obj3DDelete(Marker);
  Marker = Obj3DAdd();
  Marker->DepthTest = false;
  Marker->BuildSphere(MarkerRings, MarkerColorFor(Selected), MarkerRadius);
  // Placed from Pos rather than ViewPos until the next Update or SetPos moves it.
  Marker->SetPos({Pos.x + ViewCenterX, Pos.y + ViewCenterY, Pos.z});
}

void TPointQD::Transform() { InFront = V3ProjectInFront(ViewProj, Pos, ViewPos); }

void TPointQD::Update() {
  Transform();
  // Visibility follows ShowPointChecked again on every Update.
  if (Marker) Marker->Visible = ShowPointChecked;
  MoveMarker(*this);
}

void TPointQD::SetPos(const TVector3& pos) {
  // An exact comparison; an equal position skips projection entirely.
  if (pos.x == Pos.x && pos.y == Pos.y && pos.z == Pos.z) return;
  Pos = pos;
  Transform();
  MoveMarker(*this);
}

void TPointQD::SetSelected(bool selected) {
  if (selected == Selected) return;
  Selected = selected;
  if (Marker) Marker->SetColor(MarkerColorFor(selected));
}

void TPointQD::SaveBlock(TBlockParJX& block) const {
  block.Par_Add(UnitKey::Id, UnitSafeText(Id));
  block.Par_Add(UnitKey::Pos, PosText(Pos));
  if (!PortId.empty()) block.Par_Add(UnitKey::PortId, UnitSafeText(PortId));
  if (!PortType.empty()) block.Par_Add(UnitKey::PortType, UnitSafeText(PortType));
  if (!PortLink.empty()) block.Par_Add(UnitKey::PortLink, UnitSafeText(PortLink));
  if (BoundingBox) block.Par_Add(UnitKey::BoundingBox, FlagSet);
}

void TPointQD::LoadBlock(TBlockParJX& block) {
  // Everything is read before anything is set, so a failure leaves the point as it was.
  const bool hasId = block.Par_Count(UnitKey::Id) > 0;
  const WideString id = hasId ? block.Par_Get(UnitKey::Id) : Id;
  const WideString pos = block.Par_Get(UnitKey::Pos);
  const TVector3 position{Coordinate(pos, 0), Coordinate(pos, 1), Coordinate(pos, 2)};
  WideString portId = OptionalPar(block, UnitKey::PortId);
  WideString portType = OptionalPar(block, UnitKey::PortType);
  WideString portLink = OptionalPar(block, UnitKey::PortLink);
  // An absent parameter means false without parsing anything.
  const bool boundingBox = block.Par_Count(UnitKey::BoundingBox) > 0 &&
                           (StrToInt(block.Par_Get(UnitKey::BoundingBox)) & FlagBits) != 0;

  Id = id;
  Pos = position;
  PortId = std::move(portId);
  PortType = std::move(portType);
  PortLink = std::move(portLink);
  BoundingBox = boundingBox;
}

void PointClearAll() {
  while (PointLast) PointDelete(PointLast);
}

TPointQD* PointAdd() {
  auto* point = new TPointQD;
  point->Prev = PointLast;
  (PointLast ? PointLast->Next : PointFirst) = point;
  PointLast = point;
  return point;
}

void PointDelete(TPointQD* point) {
  Unlink(point);
  delete point;
}

TPointQD* PointPickNearest(float x, float y, float radius) {
  // Squared distances avoid a square root. With radius 4 the limit is 16, so a point at dx 3, dy 3
  // (18) is rejected.
  const float limit = radius * radius;
  float best = NoPointYet;
  TPointQD* nearest = nullptr;
  for (TPointQD* point = PointFirst; point; point = point->Next) {
    if (!point->InFront) continue;
    const float dx = point->ViewPos.x - x;
    const float dy = point->ViewPos.y - y;
    const float d = dx * dx + dy * dy;
    // Both comparisons are strict, so an equally near later point does not replace an earlier one.
    if (d < limit && d < best) {
      nearest = point;
      best = d;
    }
  }
  return nearest;
}

// nullptr starts from the head; passing each result back walks all selected points.
TPointQD* PointNextSelected(TPointQD* after) {
  TPointQD* point = after ? after->Next : PointFirst;
  while (point && !point->Selected) point = point->Next;
  return point;
}

void PointUpdateAll() {
  for (TPointQD* point = PointFirst; point; point = point->Next) point->Update();
}

TPointQD* PointFindByNumber(int32_t number) {
  TPointQD* point = PointFirst;
  while (point && point->Number != number) point = point->Next;
  return point;
}

TPointNumbers::TPointNumbers() {
  // try_emplace keeps the first point for a repeated number, matching PointFindByNumber's
  // first-in-list-order answer.
  for (TPointQD* point = PointFirst; point; point = point->Next) mByNumber.try_emplace(point->Number, point);
}

TPointQD* TPointNumbers::Find(int32_t number) const {
  const auto found = mByNumber.find(number);
  return found == mByNumber.end() ? nullptr : found->second;
}

// Walks the whole list on each call.
int32_t PointCount() {
  int32_t count = 0;
  for (const TPointQD* point = PointFirst; point; point = point->Next) ++count;
  return count;
}

void PointSaveBlock(TBlockParJX& block) {
  TBlockParJX* points = block.Block_Add(UnitKey::PointBlock);
  int32_t number = 0;
  for (TPointQD* point = PointFirst; point; point = point->Next, ++number) {
    TBlockParJX* sub = points->Block_Add(IntToStrW(number));
    // Number is set to the sub-block's name, which lines then write for their ends.
    point->Number = number;
    point->SaveBlock(*sub);
  }
}

void PointLoadBlock(TBlockParJX& block) {
  // Block_Get raises when the block is missing.
  TBlockParJX* points = block.Block_Get(UnitKey::PointBlock);
  for (TBlockParElJX* el = points->First; el; el = el->Next) {
    if (el->Kind != TBlockParElJX::KindBlock || !IsIntJX(el->Name)) continue;
    // Each point is appended, and stays in the list if its LoadBlock raises. Projection is left to
    // a later PointUpdateAll.
    TPointQD* point = PointAdd();
    point->Number = DigitsToIntJX(el->Name);
    point->LoadBlock(*el->Sub);
  }
}
