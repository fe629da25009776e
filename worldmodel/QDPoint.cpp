/*
 * Keeps the world's points in one global linked list, each with a small sphere marker drawn at its
 * screen position, and groups them into weld sets: a point with a Master takes its root's angles,
 * radius and position and is listed in the root's Welded. A point's Order comes from a counter
 * that only grows, and each unit keeps its Points sorted by it. Points enter from a unit file's
 * block (FileIndex maps that file's numbers) or from the raw section, where masters are resolved
 * through PointIndexTable only once all records are read. They leave as raw records, or as the map
 * section that holds roots only. PointListChange goes up on every change to the list or to a
 * selection.
 */
#include "worldmodel/QDPoint.h"

#include <algorithm>
#include <cstring>

#include "library/JX_Str.h"
#include "library/aMyFunction.h"
#include "scene/ModelList.h"
#include "scene/ObjectSlots.h"
#include "scene/UnitFileKeys.h"
#include "worldmodel/Global.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

constexpr TColorARGB MarkerColor = 0xFF0000FFu;
constexpr TColorARGB MarkerSelectedColor = 0xFFFFFFFFu;
constexpr int32_t MarkerRings = 3;
constexpr float MarkerRadius = 3.0f;  // screen pixels


// Id, three angles and radius, master, six port texts and the owner count.
constexpr int64_t MinRecordBytes = 2 + 3 * 4 + 4 + 6 * 2 + 4;
// One owner entry is one AddInteger, so RawReadCount is given 4 bytes as the least each owner
// takes.
constexpr int64_t OwnerBytes = 4;
constexpr char Section[] = "PointLoadRaw";

// Never reset, not even by PointClearAll, so a new point's Order is above every listed point's and
// list order is Order order.
uint64_t NextOrder = 0;
int32_t Listed = 0;  // the points of the list: a count costs no walk
// The list as an array, made again after points were added or deleted.
std::vector<TPointQD*> Ordered;
// PointAdd and PointDelete clear it; PointUpdateAll then rebuilds Ordered from the list before the
// tick.
bool OrderedValid = false;
// The points of the unit file being read, by their Number.
std::unordered_map<int32_t, TPointQD*> FileIndex;

// An empty WideString when the block has no parameter of that name.
WideString OptionalPar(TBlockParJX& block, const WideString& name) {
  return block.Par_Count(name) > 0 ? block.Par_Get(name) : WideString();
}

// Field 0, 1 or 2 of the "Pos" text, split at UnitKey::FieldSeparator and read as a float.
float Coordinate(const WideString& pos, int32_t field) {
  return StrToFloatJX(GetStrParJX(pos, field, UnitKey::FieldSeparator));
}

bool ListOrder(const TPointQD* a, const TPointQD* b) { return a->Order < b->Order; }

// Sorted by Order; the newest points stand at the back.
void InsertInOrder(std::vector<TPointQD*>& points, TPointQD* point) {
  // A point just added has the largest Order, so it goes to the back without a search: Orders 3, 7
  // and a new 9 give 3, 7, 9.
  if (points.empty() || points.back()->Order < point->Order) {
    points.push_back(point);
    return;
  }
  points.insert(std::upper_bound(points.begin(), points.end(), point, ListOrder), point);
}

void EraseInOrder(std::vector<TPointQD*>& points, const TPointQD* point) {
  // The newest point is found at the back without a search; otherwise the found entry is compared
  // with the point, since the point may not be listed.
  if (!points.empty() && points.back() == point) {
    points.pop_back();
    return;
  }
  auto it = std::lower_bound(points.begin(), points.end(), point, ListOrder);
  if (it != points.end() && *it == point) points.erase(it);
}

// Removes only the first match.
void EraseOne(std::vector<TPointQD*>& points, const TPointQD* point) {
  auto it = std::find(points.begin(), points.end(), point);
  if (it != points.end()) points.erase(it);
}

void TakeRootValues(TPointQD& point, const TPointQD& root) {
  point.Azimuth = root.Azimuth;
  point.Polar = root.Polar;
  point.Radius = root.Radius;
  point.Pos = root.Pos;
}

// Welds point directly to root with root's values; a welded point is never
// selected.
void WeldTo(TPointQD* point, TPointQD* root) {
  // Does not take point out of its earlier master's Welded; PointWeld and MoveWeldSet do that
  // before calling.
  point->Master = root;
  root->Welded.push_back(point);
  TakeRootValues(*point, *root);
  point->SetSelected(false);
}

// Every point welded to from is welded to root instead.
void MoveWeldSet(TPointQD* from, TPointQD* root) {
  std::vector<TPointQD*> welded;
  // The swap leaves from->Welded empty, so from keeps no list that still names points now welded
  // elsewhere.
  welded.swap(from->Welded);
  for (TPointQD* point : welded) WeldTo(point, root);
}

}  // namespace

TPointQD* PointFirst = nullptr;
TPointQD* PointLast = nullptr;
uint64_t PointListChange = 0;
std::vector<TPointQD*> PointIndexTable;

// Points live in ObjectSlots' storage for TPointQD, and operator delete returns them there.
void* TPointQD::operator new(size_t size) { return ObjectSlots<TPointQD>::New(size); }

void TPointQD::operator delete(void* object, size_t size) { ObjectSlots<TPointQD>::Delete(object, size); }

TPointQD::TPointQD() {
  Marker = Obj3DAdd();
  Marker->DepthTest = false;
  Marker->Key = 1;
  try {
    Marker->BuildSphere(MarkerRings, MarkerColor, MarkerRadius);
  } catch (...) {
    // The destructor does not run for a half-made point.
    Obj3DDelete(Marker);
    throw;
  }
}

TPointQD::~TPointQD() {
  // Only weld links are handled here; PointDelete has already taken the point out of its units and
  // the list.
  if (Marker) Obj3DDelete(Marker);
  if (Master) {
    EraseOne(Master->Welded, this);
  } else if (!Welded.empty()) {
    // The first welded point in list order becomes the root of the rest.
    auto first = std::min_element(Welded.begin(), Welded.end(), ListOrder);
    // The Welded entry with the smallest Order becomes root: with Orders 8, 5 and 12, point 5 is
    // root and 8 and 12 are welded to it. Its values already equal the old root's.
    TPointQD* root = *first;
    Welded.erase(first);
    root->Master = nullptr;
    for (TPointQD* point : Welded) {
      point->Master = root;
      root->Welded.push_back(point);
    }
  }
}

void TPointQD::PosFromAngles() {
  // Azimuth and Polar are degrees, turned into radians for SphereToVec at distance Radius.
  Pos = SphereToVec(static_cast<float>(DegToRad180(Azimuth)), static_cast<float>(DegToRad180(Polar)),
                    Radius);
}

namespace {

// The views the points were transformed in, numbered: the number goes up
// whenever ViewProj is found changed. While the camera stays, a tick's
// points then keep their ViewPos instead of being transformed again.
TMatrix4 NumberedViewProj{};
uint32_t ViewNumber = 0;

uint32_t PresentView() {
  // ViewNumber 0 forces the first numbering, so the number returned is at least 1 and changes only
  // when ViewProj's bytes differ.
  if (ViewNumber == 0 || std::memcmp(&NumberedViewProj, &ViewProj, sizeof ViewProj) != 0) {
    NumberedViewProj = ViewProj;
    ++ViewNumber;
  }
  return ViewNumber;
}

}  // namespace

void TPointQD::Transform() { TransformIn(PresentView()); }

// The transform is a function of Pos and ViewProj alone.
void TPointQD::TransformIn(uint32_t view) {
  // Skips the transform when neither the view nor Pos changed since the last one.
  if (view == mTransformView && std::memcmp(&Pos, &mTransformPos, sizeof Pos) == 0) return;
  mTransformView = view;
  mTransformPos = Pos;
  const TVector3 before = ViewPos;
  V3TransformCoord(ViewProj, Pos, ViewPos);
  // Triangles are told only when ViewPos really moved, so a still camera costs them nothing.
  if (std::memcmp(&before, &ViewPos, sizeof ViewPos) != 0) TriangleInputsChanged();
}

void TPointQD::Update() { UpdateIn(PresentView()); }

// Moving a hidden marker would cost every tick for nothing: it is moved to
// its place when it is shown.
void TPointQD::UpdateIn(uint32_t view) {
  TransformIn(view);
  // A welded point's marker is never shown; its root's marker stands at the same place.
  const bool shown = InFrontOfHorizon(ViewPos.z) && ShowPointChecked && !Master;
  // Hidden before and hidden now: nothing to write.
  if (!shown && !mMarkerShown) return;
  Marker->Visible = mMarkerShown = shown;
  if (shown)
    Marker->SetPos({static_cast<float>(ViewCenterX) + ViewPos.x,
                    static_cast<float>(ViewCenterY) + ViewPos.y, 0.0f});
}

void TPointQD::SetAngles(float azimuth, float polar) {
  // A welded point forwards to its root, so the whole set moves as one.
  if (Master) {
    Master->SetAngles(azimuth, polar);
    return;
  }
  Azimuth = azimuth;
  Polar = polar;
  PosFromAngles();
  for (TPointQD* point : Welded) {
    point->Azimuth = azimuth;
    point->Polar = polar;
    // Radius is not copied: it is not changed here and already equals the root's.
    point->Pos = Pos;
  }
}

// A centre depends only on the points' positions, so a unit owning several
// points of the set is computed once.
void TPointQD::CalcUnitCenters() {
  const TPointQD* root = Master ? Master : this;
  // Every unit owning a point of the set, each once: a unit owning root and a welded point is
  // computed once.
  std::vector<TqdWorldUnit*> owners(root->Units);
  for (const TPointQD* point : root->Welded)
    for (TqdWorldUnit* unit : point->Units)
      if (std::find(owners.begin(), owners.end(), unit) == owners.end()) owners.push_back(unit);
  for (TqdWorldUnit* unit : owners) unit->CalcCenter();
}

void TPointQD::SetSelected(bool selected) {
  // Returns before the counter, so PointListChange counts only real changes.
  if (selected == Selected) return;
  ++PointListChange;
  // On a welded point, Selected stays false even when true is asked, though the counter still goes
  // up and the colour is set again.
  Selected = selected && !Master;
  Marker->SetColor(Selected ? MarkerSelectedColor : MarkerColor);
}

void TPointQD::LoadBlock(TBlockParJX& block) {
  // Pos comes straight from the file; Azimuth, Polar and Radius are not set here.
  Id = block.Par_Get(UnitKey::Id);
  const WideString pos = block.Par_Get(UnitKey::Pos);
  Pos = {Coordinate(pos, 0), Coordinate(pos, 1), Coordinate(pos, 2)};
  PortId = OptionalPar(block, UnitKey::PortId);
  PortType = OptionalPar(block, UnitKey::PortType);
  PortLink = OptionalPar(block, UnitKey::PortLink);
}

void TPointQD::SaveRaw(TBufJX& buf) const {
  // Reads Number on the master and the owner units, so PointSaveRaw and the units' numbering must
  // run first; a root writes 0.
  buf.AddWideStr(Id);
  buf.AddSingle(Azimuth);
  buf.AddSingle(Polar);
  buf.AddSingle(Radius);
  buf.AddInteger(Master ? Master->Number : 0);
  for (const WideString* text : {&PortId, &PortType, &PortLink, &PortId2, &PortType2, &PortLink2})
    buf.AddWideStr(*text);
  buf.AddInteger(static_cast<int32_t>(Units.size()));
  for (const TqdWorldUnit* unit : Units) buf.AddInteger(unit->Number);
}

void TPointQD::SaveMap(TBufJX& buf) const {
  // Only the root's angles and radius; PointSaveMap gives its number by position.
  buf.AddSingle(Azimuth);
  buf.AddSingle(Polar);
  buf.AddSingle(Radius);
}

TPointQD* PointAdd() {
  auto* point = new TPointQD;
  point->Order = NextOrder++;
  OrderedValid = false;
  ListAppend(PointFirst, PointLast, point);
  ++Listed;
  ++PointListChange;
  return point;
}

void PointDelete(TPointQD* point) {
  // The unit lists are left here; the destructor hands the weld set on.
  for (TqdWorldUnit* unit : point->Units) EraseInOrder(unit->Points, point);
  point->Units.clear();
  ListUnlink(PointFirst, PointLast, point);
  --Listed;
  ++PointListChange;
  OrderedValid = false;
  delete point;
}

void PointClearAll() {
  while (PointLast) PointDelete(PointLast);
}

int32_t PointCount() { return Listed; }

int32_t PointCountRoots() {
  int32_t count = 0;
  for (const TPointQD* point = PointFirst; point; point = point->Next)
    if (!point->Master) ++count;
  return count;
}

TPointQD* PointNextSelected(TPointQD* after) {
  // Starts at PointFirst when after is nullptr.
  return ListFind(after ? after->Next : PointFirst, [](const TPointQD& p) { return p.Selected; });
}

void PointUpdateAll() {
  if (!OrderedValid) {
    Ordered.clear();
    for (TPointQD* point = PointFirst; point; point = point->Next) Ordered.push_back(point);
    OrderedValid = true;
  }
  constexpr size_t Ahead = 16;
  // One view number for the tick: every point compares against the same view.
  const uint32_t view = PresentView();
  for (size_t i = 0; i < Ordered.size(); ++i) {
    // Fetches the position 16 points ahead while the current one is updated.
    if (i + Ahead < Ordered.size()) Prefetch(&Ordered[i + Ahead]->Pos);
    Ordered[i]->UpdateIn(view);
  }
}

TPointQD* PointFindByNumber(int32_t n) {
  // The first point with that Number, by a walk of the list.
  return ListFind(PointFirst, [n](const TPointQD& p) { return p.Number == n; });
}

void PointResetNumbers() {
  // -1 marks a point no section has numbered.
  for (TPointQD* point = PointFirst; point; point = point->Next) point->Number = -1;
}

std::vector<TPointQD*> PointListOfUnit(const TqdWorldUnit* unit) { return unit->Points; }

void PointAddOwner(TPointQD* point, TqdWorldUnit* unit) {
  // unit->Points lists the point once; point->Units still takes a repeat, and PointRemoveOwner's
  // std::erase removes all copies.
  if (std::find(point->Units.begin(), point->Units.end(), unit) == point->Units.end())
    InsertInOrder(unit->Points, point);
  point->Units.push_back(unit);
}

void PointRemoveOwner(TPointQD* point, TqdWorldUnit* unit) {
  if (std::erase(point->Units, unit) > 0) EraseInOrder(unit->Points, point);
}

// Nothing when the two already share a set. Otherwise point, its old root
// and every point welded to either end up welded directly to the root of
// anchor's set, with its angles, radius and position, and none of them
// selected.
void PointWeld(TPointQD* anchor, TPointQD* point) {
  // Same point, root and welded, or two points welded to one root: already one set.
  if (point == anchor || point->Master == anchor || anchor->Master == point ||
      (anchor->Master && anchor->Master == point->Master))
    return;
  TPointQD* root = anchor->Master ? anchor->Master : anchor;
  TPointQD* oldMaster = point->Master;
  // With anchor A (welded B) and point P welded to Q (welded R): P leaves Q's list, P and Q are
  // welded to A, R moves to A; A ends with B, P, Q, R.
  if (oldMaster) EraseOne(oldMaster->Welded, point);
  WeldTo(point, root);
  if (!oldMaster) {
    MoveWeldSet(point, root);
  } else {
    WeldTo(oldMaster, root);
    MoveWeldSet(oldMaster, root);
  }
}

void PointLoadBlock(TBlockParJX& tree, TqdWorldUnit* unit) {
  // FileIndex holds the current file's numbers only.
  FileIndex.clear();
  TBlockParJX* points = tree.Block_Get(UnitKey::PointBlock);
  for (TBlockParElJX* el = points->First; el; el = el->Next) {
    // Only numbered sub-blocks are points; other elements are skipped.
    if (el->Kind != TBlockParElJX::KindBlock || !IsIntJX(el->Name)) continue;
    TPointQD* point = PointAdd();
    PointAddOwner(point, unit);
    point->Number = DigitsToIntJX(el->Name);
    // With a repeated number the first point keeps it for lookups.
    FileIndex.try_emplace(point->Number, point);
    point->LoadBlock(*el->Sub);
  }
}

TPointQD* PointFindByFileNumber(int32_t n) {
  auto it = FileIndex.find(n);
  return it == FileIndex.end() ? nullptr : it->second;
}

void PointFreeFileIndex() { FileIndex.clear(); }

void PointBuildIndexTable() {
  PointIndexTable.clear();
  // Slot 0 is empty, so slot n is the n-th point of the list, matching the 1-based raw numbers.
  PointIndexTable.push_back(nullptr);
  for (TPointQD* point = PointFirst; point; point = point->Next) PointIndexTable.push_back(point);
}

void PointFreeIndexTable() {
  PointIndexTable.clear();
  PointIndexTable.shrink_to_fit();
}

void PointSaveRaw(TBufJX& buf) {
  int32_t number = 0;
  // Numbers 1..n in list order, the numbers SaveRaw writes for masters.
  for (TPointQD* point = PointFirst; point; point = point->Next) point->Number = ++number;
  buf.AddInteger(number);
  for (const TPointQD* point = PointFirst; point; point = point->Next) point->SaveRaw(buf);
}

void PointLoadRaw(TBufJX& buf) {
  PointClearAll();
  const int32_t count = RawReadCount(buf, MinRecordBytes, Section);
  std::vector<int32_t> masters;
  masters.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) {
    TPointQD* point = PointAdd();
    point->Number = i;
    point->Id = buf.GetWideStr();
    point->Azimuth = buf.GetSingle();
    point->Polar = buf.GetSingle();
    point->Radius = buf.GetSingle();
    const int32_t master = buf.GetInteger();
    // Accepts 0..count; 0 means a root.
    if (master < 0 || master > count) RawRefuse(Section, "master", master);
    // A point naming itself is stored as a root.
    masters.push_back(master == i ? 0 : master);
    for (WideString* text : {&point->PortId, &point->PortType, &point->PortLink, &point->PortId2,
                             &point->PortType2, &point->PortLink2})
      *text = buf.GetWideStr();
    const int32_t owners = RawReadCount(buf, OwnerBytes, Section);
    for (int32_t k = 0; k < owners; ++k) {
      const int32_t number = buf.GetInteger();
      TqdWorldUnit* unit = WorldUnitFromTable(number);
      // Refuses an unknown unit number and a unit named twice for one point.
      if (!unit || std::find(point->Units.begin(), point->Units.end(), unit) != point->Units.end())
        RawRefuse(Section, "owner", number);
      PointAddOwner(point, unit);
    }
    point->PosFromAngles();
  }
  // Masters are linked only after every record is read, so a point can name a later one.
  PointBuildIndexTable();
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t master = masters[static_cast<size_t>(i - 1)];
    if (master == 0) continue;
    // A master must itself be a root: 3 welded to 2 and 2 welded to 1 is refused.
    if (masters[static_cast<size_t>(master - 1)] != 0) RawRefuse(Section, "master", master);
    TPointQD* point = PointIndexTable[static_cast<size_t>(i)];
    point->Master = PointIndexTable[static_cast<size_t>(master)];
    point->Master->Welded.push_back(point);
  }
}

void PointSaveMap(TBufJX& buf) {
  // The count first, then one record per root.
  buf.AddInteger(PointCountRoots());
  int32_t number = 0;
  for (TPointQD* point = PointFirst; point; point = point->Next) {
    if (point->Master) continue;
    // Roots get 0-based numbers in list order.
    point->Number = number++;
    point->SaveMap(buf);
  }
  for (TPointQD* point = PointFirst; point; point = point->Next)
    if (point->Master) point->Number = point->Master->Number;
}
