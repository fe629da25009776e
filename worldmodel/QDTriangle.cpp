/*
 * Builds, updates and stores the world triangles. Each triangle stands in the global list, which
 * TriangleAdd appends to and TriangleDelete unlinks from, and in its unit's Triangles vector,
 * which SetUnit keeps in step. The file readers fill the corners. Each tick TriangleUpdateAll
 * updates the triangles through their units, or walks the whole list while some triangle has no
 * unit. The first update that finds all three points makes the geometry, and later updates only
 * show, move and colour its three vertices. The setters, the readers and the list changes call
 * TriangleInputsChanged before they change anything an update reads.
 */
#include "worldmodel/QDTriangle.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "scene/ModelList.h"
#include "scene/ObjectSlots.h"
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

constexpr int32_t CornerCount = 3;
constexpr int32_t ColorSize = 4;
constexpr uint32_t FlagBits = 0xFFu;

// Names of the corners' sub-blocks, in corner order.
constexpr char16_t CornerNames[CornerCount][2] = {u"0", u"1", u"2"};

// List id, texture, flag, unit, and per corner point, U, V and key text.
constexpr int64_t MinRecordBytes = 4 + 2 + 1 + 4 + CornerCount * (4 + 4 + 4 + 2);
// Prefix of the raw reader's messages. Its smallest record, MinRecordBytes above, adds up to 4 + 2
// + 1 + 4 + 3 * 14 = 53 bytes.
constexpr char Section[] = "TriangleLoadRaw";

// Adds a batch with the texture; a texture that cannot be taken leaves the
// batch untextured and is kept (the first failure wins) to be raised once
// the geometry is whole.
void AddBatch(TqdObj3D& geometry, int32_t i0, int32_t i1, int32_t i2, const WideString& texture,
              std::exception_ptr& failure) {
  // Only Exception is caught and kept, so the second batch and the vertices are still made after a
  // texture fails.
  try {
    geometry.AddTriangle(i0, i1, i2, texture);
  } catch (const Exception&) {
    if (!failure) failure = std::current_exception();
  }
}

}  // namespace

TTriangleQD* TriangleFirst = nullptr;
TTriangleQD* TriangleLast = nullptr;

namespace {

// Gives each new triangle its Order; it is never reset, so Order keeps increasing across clears.
uint64_t NextOrder = 0;
int64_t TrianglesWithoutUnit = 0;  // while there are any, the updates walk the list
int32_t TrianglesListed = 0;       // the triangles of the list: a file's count costs no walk
// The screen globals the last update through the units read.
float SeenHorizonZ = 0.0f;
int32_t SeenCenterX = 0;
int32_t SeenCenterY = 0;

}  // namespace

void* TTriangleQD::operator new(size_t size) { return ObjectSlots<TTriangleQD>::New(size); }

void TTriangleQD::operator delete(void* object, size_t size) { ObjectSlots<TTriangleQD>::Delete(object, size); }

// All three tracks share the groups list, and each writes its value into its own row of mColors.
// Corners[k].Diffuse starts at mTracks[k]. A new triangle has no unit, so it counts in
// TrianglesWithoutUnit until SetUnit gives it one.
TTriangleQD::TTriangleQD(TKeyGroupList* groups)
    : mTracks{{groups, ColorSize, KeyColorInterpolate, mColors[0]},
              {groups, ColorSize, KeyColorInterpolate, mColors[1]},
              {groups, ColorSize, KeyColorInterpolate, mColors[2]}} {
  for (int32_t c = 0; c < CornerCount; ++c) Corners[c].Diffuse = &mTracks[c];
  Order = NextOrder++;
  ++TrianglesWithoutUnit;
}

TTriangleQD::~TTriangleQD() {
  // SetUnit(nullptr) puts 1 back when the triangle had a unit, and the decrement takes off its own
  // count: with the counter at 5 and an owned triangle, it goes 5, 6, 5.
  if (Geometry) Obj3DDelete(Geometry);
  SetUnit(nullptr);
  --TrianglesWithoutUnit;
}

void TTriangleQD::SetUnit(TqdWorldUnit* unit) {
  TriangleInputsChanged();
  // The triangle is erased from the old unit's vector before it is pushed onto the new one, so
  // setting the same unit twice leaves it listed once.
  if (Unit) EraseFromBack(Unit->Triangles, this);
  // The counter moves by old minus new: nullptr to a unit gives 0 - 1 = -1, a unit to another unit
  // 1 - 1 = 0, and a unit to nullptr +1.
  TrianglesWithoutUnit += (Unit ? 1 : 0) - (unit ? 1 : 0);
  Unit = unit;
  if (Unit) Unit->Triangles.push_back(this);
}

void TTriangleQD::PrefetchInputs() const {
  // These are the only memory Update reads outside the triangle: each point's ViewPos and the
  // geometry.
  for (const TTriPoint& corner : Corners)
    if (corner.Point) Prefetch(&corner.Point->ViewPos);
  if (Geometry) Prefetch(Geometry);
}

void TTriangleQD::PrefetchOutputs() const {
  // Only the three vertices Update writes are fetched.
  if (Geometry) PrefetchLines(Geometry->Vertices, sizeof(TObj3DVertex) * CornerCount);
}

void TTriangleQD::Hide() {
  // mShown spares a write to a geometry that is hidden already.
  if (Geometry && mShown) Geometry->Visible = mShown = false;
}

// A corner's own track keeps its value in mColors, which stands beside the
// corners: reading it there spares the track's memory.
uint32_t TTriangleQD::CornerColor(int32_t k) const {
  const TKeyQD* track = Corners[k].Diffuse;
  // A Diffuse that points somewhere other than the triangle's own track is asked directly.
  if (track != &mTracks[k]) return track->GetCurrent();
  const uint8_t* c = mColors[k];
  // The bytes are packed low first: {0x10, 0x20, 0x30, 0x40} gives 0x40302010.
  return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

// This is the same test as Update's making branch, so the unit walk can hold such triangles back
// and update them last.
bool TTriangleQD::NeedsGeometry() const { return !Geometry && HasAllPoints(); }

bool TTriangleQD::HasAllPoints() const {
  for (const TTriPoint& corner : Corners)
    if (!corner.Point) return false;
  return true;
}

// Texture and BackFace never change once the triangle is read, so the
// batches are made once.
void TTriangleQD::Update() {
  // A hidden unit only hides; no geometry is made for it.
  if (!Unit || !Unit->Visible) {
    Hide();
    return;
  }
  // Tells the unit walk that the unit's triangles are no longer all hidden.
  Unit->TrianglesHidden = false;
  // Without all three points there is nothing to draw, and the geometry waits until they are set.
  if (!HasAllPoints()) return;
  std::exception_ptr textureFailure;
  if (!Geometry) {
    Geometry = Obj3DAdd();
    Geometry->CreateVertexBuffer(CornerCount);
    AddBatch(*Geometry, 0, 1, 2, Texture, textureFailure);
    // The back face uses the same corners in the opposite winding, 1, 0, 2, with the same texture.
    if (BackFace) AddBatch(*Geometry, 1, 0, 2, Texture, textureFailure);
  }
  // One corner behind the horizon hides the whole triangle.
  Geometry->Visible = mShown = InFrontOfHorizon(Corners[0].Point->ViewPos.z) &&
                                InFrontOfHorizon(Corners[1].Point->ViewPos.z) &&
                                InFrontOfHorizon(Corners[2].Point->ViewPos.z);
  if (Geometry->Visible) {
    Geometry->Lock();
    for (int32_t k = 0; k < CornerCount; ++k) {
      const TTriPoint& corner = Corners[k];
      const TVector3& p = corner.Point->ViewPos;
      // Screen x and y are the view centre plus the point's offset, while depth, U and V pass
      // through unchanged.
      Obj3DVertex(CornerColor(k), *Geometry->Vertex(k), static_cast<float>(ViewCenterX) + p.x,
                  static_cast<float>(ViewCenterY) + p.y, p.z, corner.U, corner.V);
    }
    Geometry->Unlock();
  }
  // The failure is raised only after the vertices are filled, so the untextured triangle still
  // shows.
  if (textureFailure) std::rethrow_exception(textureFailure);
}

void TTriangleQD::LoadBlock(TBlockParJX& block) {
  TriangleInputsChanged();
  // Texture and BackFace keep their earlier values when the block lacks them.
  if (block.Par_Count(UnitKey::Texture) > 0) Texture = block.Par_Get(UnitKey::Texture);
  if (block.Par_Count(UnitKey::BackFace) > 0)
    BackFace = static_cast<uint8_t>(static_cast<uint32_t>(StrToInt(block.Par_Get(UnitKey::BackFace))) & FlagBits);
  for (int32_t c = 0; c < CornerCount; ++c) {
    TBlockParJX& sub = *block.Block_Get(CornerNames[c]);
    TTriPoint& corner = Corners[c];
    // A number the last PointLoadBlock did not read leaves the corner without a point, and then
    // the triangle is never drawn.
    corner.Point = PointFindByFileNumber(DigitsToIntJX(sub.Par_Get(UnitKey::Point)));
    const WideString uv = sub.Par_Get(UnitKey::UV);
    // UV holds U, then V, split at the field separator.
    corner.U = StrToFloatJX(GetStrParJX(uv, 0, UnitKey::FieldSeparator));
    corner.V = StrToFloatJX(GetStrParJX(uv, 1, UnitKey::FieldSeparator));
    corner.Diffuse->Load(sub.Par_Get(UnitKey::Diffuse));
  }
}

void TTriangleQD::SaveRaw(TBufJX& buf) const {
  // One list id stands for all three tracks and is taken from corner 0, since the constructor
  // gives all three the same groups. The field order matches TriangleLoadRaw.
  buf.AddInteger(ElementListId(*Corners[0].Diffuse));
  buf.AddWideStr(Texture);
  buf.AddByte(BackFace);
  // -1 stands for no unit.
  buf.AddInteger(Unit ? Unit->Number : -1);
  for (const TTriPoint& corner : Corners) {
    buf.AddInteger(ElementPointNumber(corner.Point));
    buf.AddSingle(corner.U);
    buf.AddSingle(corner.V);
    buf.AddWideStr(corner.Diffuse->SaveToStr());
  }
}

void TTriangleQD::SaveMap(TBufJX& buf, TBufJX& scratch) const {
  // The record is the unit number, then for each corner the map point number and the index
  // KeyBlockPoolAdd returns for the colour track.
  buf.AddInteger(Unit ? Unit->Number : -1);
  for (const TTriPoint& corner : Corners) {
    buf.AddInteger(ElementMapPointNumber(corner.Point, Unit, "TTriangleQD.SaveMap"));
    buf.AddInteger(KeyBlockPoolAdd(*corner.Diffuse, scratch));
  }
}

TTriangleQD* TriangleAdd(TKeyGroupList* groups) {
  // Appending at the end makes list order creation order, so Order increases along the list.
  TTriangleQD* triangle = ListAppend(TriangleFirst, TriangleLast, new TTriangleQD(groups));
  ++TrianglesListed;
  TriangleInputsChanged();
  return triangle;
}

void TriangleDelete(TTriangleQD* triangle) {
  ListUnlink(TriangleFirst, TriangleLast, triangle);
  --TrianglesListed;
  TriangleInputsChanged();
  delete triangle;
}

void TriangleClearAll() {
  while (TriangleLast) TriangleDelete(TriangleLast);
}

int32_t TriangleCount() { return TrianglesListed; }

// The units' triangles in place of the list (UnitElements.h).
void TriangleUpdateAll() {
  // A triangle without a unit is in no unit's vector, so the unit walk would miss it; the whole
  // list is walked instead.
  if (TrianglesWithoutUnit > 0) {
    ListUpdateAll(TriangleFirst);
    return;
  }
  // A moved horizon or view centre changes every vertex without touching any triangle, so this
  // counts as an input change.
  if (HorizonZ != SeenHorizonZ || ViewCenterX != SeenCenterX || ViewCenterY != SeenCenterY) {
    SeenHorizonZ = HorizonZ;
    SeenCenterX = ViewCenterX;
    SeenCenterY = ViewCenterY;
    TriangleInputsChanged();
  }
  // The walk updates what it can. The triangles still needing geometry come back sorted by Order
  // and are updated last, and each failure is held until all have run.
  UpdateEach(UpdateThroughUnits(&TqdWorldUnit::Triangles, &TqdWorldUnit::TrianglesHidden,
                                &TqdWorldUnit::TrianglesUpToDate));
}

void TriangleLoadBlock(TBlockParJX& tree, TqdWorldUnit* unit, TKeyGroupList* groups) {
  // Without the block the unit gets no triangles.
  if (tree.Block_Count(UnitKey::PolygonBlock) == 0) return;
  TBlockParJX* polygons = tree.Block_Get(UnitKey::PolygonBlock);
  for (TBlockParElJX* el = polygons->First; el; el = el->Next) {
    // Parameters and sub-blocks whose names are not integers are skipped.
    if (el->Kind != TBlockParElJX::KindBlock || !IsIntJX(el->Name)) continue;
    TTriangleQD* triangle = TriangleAdd(groups);
    // The owner is set before reading, so a triangle whose LoadBlock raises stays in the list with
    // its unit.
    triangle->SetUnit(unit);
    triangle->LoadBlock(*el->Sub);
  }
}

void TriangleSaveRaw(TBufJX& buf) {
  buf.AddInteger(TriangleCount());
  for (const TTriangleQD* t = TriangleFirst; t; t = t->Next) t->SaveRaw(buf);
}

void TriangleLoadRaw(TBufJX& buf) {
  TriangleClearAll();
  // At 53 bytes a record, a count of 10 needs 530 bytes left; with fewer it raises
  // "TriangleLoadRaw. count=10" before any triangle is made.
  const int32_t count = RawReadCount(buf, MinRecordBytes, Section);
  for (int32_t i = 0; i < count; ++i) {
    // A failure part-way leaves the triangles read so far in the list.
    TTriangleQD* triangle = TriangleAdd(ElementReadList(buf, Section));
    triangle->Texture = buf.GetWideStr();
    triangle->BackFace = buf.GetByte();
    // The unit number is read against the groups the triangle was just made with.
    triangle->SetUnit(ElementReadUnit(buf, *triangle->Corners[0].Diffuse->Groups, Section));
    for (TTriPoint& corner : triangle->Corners) {
      corner.Point = ElementReadPoint(buf, Section);
      ElementCheckOwner(corner.Point, triangle->Unit, Section);
      corner.U = buf.GetSingle();
      corner.V = buf.GetSingle();
      corner.Diffuse->Load(buf.GetWideStr());
    }
  }
}

void TriangleSaveMap(TBufJX& buf, TBufJX& scratch) {
  buf.AddInteger(TriangleCount());
  int32_t number = 0;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    // Numbers are set in list order, the same order TriangleSaveRaw writes.
    t->Number = number++;
    t->SaveMap(buf, scratch);
  }
}
