/*
 * Keeps every triangle in one global doubly linked list (TriangleFirst to TriangleLast) and turns
 * each into drawable 3D objects. Each triangle has three corners that refer to shared points.
 * Update builds or refreshes one hidden geometry object with a front batch, plus a second batch
 * with the first two indices swapped when BackFace is set. It then writes the corners' screen
 * positions, colours and UVs into the vertices, and while the triangle is selected it keeps one
 * tube marker per edge. SaveBlock and LoadBlock move a triangle to and from a parameter block with
 * sub-blocks "0" to "2", and TriangleSaveBlock and TriangleLoadBlock do the same for the whole
 * list under one polygon block. Points must already be loaded, since corners are found through
 * their point numbers.
 */
#include "unitmodel/QDTriangle.h"

#include <exception>

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "scene/ModelList.h"
#include "scene/ObjectSlots.h"
#include "scene/UnitFileKeys.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/UnitText.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

constexpr int32_t CornerCount = 3;
constexpr int32_t ColorSize = 4;
// The front batch uses corners 0,1,2; the back batch swaps the first two (1,0,2), reversing the
// winding over the same three vertices.
constexpr int32_t FrontIndices[CornerCount] = {0, 1, 2};
constexpr int32_t BackIndices[CornerCount] = {1, 0, 2};

// Each edge marker is a tube with this many sides; BuildTube gives n sides 2n vertices and 6n
// indices, so 10 vertices and 30 indices here.
constexpr int32_t MarkerSides = 5;
constexpr TColorARGB MarkerColor = 0xFFFF0000u;
constexpr float MarkerRadius = 1.0f;
// The corner at CurrentCorner gets this colour and the larger radius at the tube ends that meet
// it, so both edges touching it show it.
constexpr TColorARGB CurrentCornerColor = 0xFFFFFF00u;
constexpr float CurrentCornerRadius = 2.0f;

// UVs are written as fixed-point text with this many decimals, u and v joined by UVSeparator.
constexpr int32_t UVDecimals = 4;
// Only the low eight bits of the saved back-face number count: 256 reads as false, 257 as true.
constexpr uint32_t FlagBits = 0xFFu;

constexpr char16_t UVSeparator[] = u",";
// Written only when BackFace is set; when the key is absent, LoadBlock keeps the flag the triangle
// already had.
constexpr char16_t BackFaceSet[] = u"1";

// Wraps 2 back to 0, so edge i runs from corner i to the next: 0 to 1, 1 to 2, 2 to 0.
int32_t NextCorner(int32_t i) { return i + 1 == CornerCount ? 0 : i + 1; }

// Where the frame draws a point: its projection moved to the view centre.
TVector3 ScreenPos(const TPointQD& point) {
  return {point.ViewPos.x + ViewCenterX, point.ViewPos.y + ViewCenterY, point.ViewPos.z};
}

// An object the device refused its vertex buffer: it draws nothing and is
// built anew.
bool LacksVertices(const TqdObj3D* object) { return object && !object->VertexBuffer; }

// Goes through Obj3DDelete so the object also leaves the global object list, and nulls the
// caller's pointer so the next Update builds it anew.
void DeleteObject(TqdObj3D*& object) {
  if (object) Obj3DDelete(object);
  object = nullptr;
}

// Runs take, which asks for the texture. A failure is kept (the first one
// wins) instead of stopping the update; the geometry's indices are marked
// for rebuilding so that it draws untextured.
template <class Take>
void TakeTexture(TqdObj3D& geometry, std::exception_ptr& failure, Take take) {
  try {
    take();
  } catch (const Exception&) {
    if (!failure) failure = std::current_exception();
    // Makes the next Draw pack the index buffer again from the batches as they stand.
    geometry.IndicesDirty = true;
  }
}

// AddTriangle appends the batch before it asks for the texture, so a texture failure still leaves
// an untextured batch in place.
void AddBatch(TqdObj3D& geometry, const int32_t (&indices)[CornerCount], const WideString& texture,
              std::exception_ptr& failure) {
  TakeTexture(geometry, failure,
              [&] { geometry.AddTriangle(indices[0], indices[1], indices[2], texture); });
}

// Update uses the count, 1 or 2, to tell whether the back batch exists.
int32_t BatchCount(const TqdObj3D& geometry) {
  int32_t count = 0;
  for (const TObj3DBatch* batch = geometry.FirstBatch; batch; batch = batch->Next) ++count;
  return count;
}

// A corner without a point never matches, even when b is nullptr.
bool IsCornerPoint(const TPointQD* point, const TPointQD* a, const TPointQD* b) {
  return point && (point == a || point == b);
}

bool OnePointOf(const TPointQD* point, const TPointQD* a, const TPointQD* b, const TPointQD* c) {
  return point && (point == a || point == b || point == c);
}

// Moves TriangleFirst or TriangleLast when the triangle sat at an end, then clears its own links.
void Unlink(TTriangleQD* triangle) {
  (triangle->Prev ? triangle->Prev->Next : TriangleFirst) = triangle->Next;
  (triangle->Next ? triangle->Next->Prev : TriangleLast) = triangle->Prev;
  triangle->Prev = triangle->Next = nullptr;
}

// One corner as read, held until all three corners have been read so that LoadBlock can apply them
// together.
struct CornerText {
  TPointQD* point;
  float u;
  float v;
};

// Reads the corner's point and coordinates and its colour track; the track
// is the only thing it changes.
CornerText ReadCorner(TBlockParJX& block, TKeyQD& diffuse, const TPointNumbers& points) {
  CornerText read{};
  read.point = points.Find(DigitsToIntJX(block.Par_Get(UnitKey::Point)));
  const WideString uv = block.Par_Get(UnitKey::UV);
  // u is the first comma-separated part of the UV text and v the second.
  read.u = StrToFloatJX(GetStrParJX(uv, 0, UVSeparator));
  read.v = StrToFloatJX(GetStrParJX(uv, 1, UVSeparator));
  diffuse.Load(block.Par_Get(UnitKey::Diffuse));
  return read;
}

}  // namespace

// Triangles come from ObjectSlots rather than the general heap, and the matching operator delete
// returns them there.
void* TTriangleQD::operator new(size_t size) { return ObjectSlots<TTriangleQD>::New(size); }

void TTriangleQD::operator delete(void* object, size_t size) { ObjectSlots<TTriangleQD>::Delete(object, size); }

TTriangleQD* TriangleFirst = nullptr;
TTriangleQD* TriangleLast = nullptr;
// The destructor clears this when that triangle is deleted.
TTriangleQD* TriangleCopied = nullptr;
int32_t TrianglePasteRotation = 0;

// Each corner gets its own colour track of ColorSize (4) bytes with colour interpolation; the
// destructor deletes them.
TTriangleQD::TTriangleQD() {
  for (TTriPoint& corner : Corners) corner.Diffuse = new TKeyQD(ColorSize, KeyColorInterpolate);
}

TTriangleQD::~TTriangleQD() {
  FreeGeometry();
  for (TTriPoint& corner : Corners) delete corner.Diffuse;
  if (TriangleCopied == this) TriangleCopied = nullptr;
}

void TTriangleQD::FreeGeometry() {
  DeleteObject(Geometry);
  for (TTriPoint& corner : Corners) DeleteObject(corner.Marker);
}

bool TTriangleQD::HasAllPoints() const {
  for (const TTriPoint& corner : Corners)
    if (!corner.Point) return false;
  return true;
}

// The lowest matching index wins, so with one point on two corners the earlier corner is returned;
// a null point finds the first corner without one.
int32_t TTriangleQD::CornerOfPoint(const TPointQD* point) const {
  for (int32_t i = 0; i < CornerCount; ++i)
    if (Corners[i].Point == point) return i;
  return -1;
}

void TTriangleQD::Update() {
  // The steps below dereference every corner point, so a triangle missing one is left exactly as
  // it was.
  if (!HasAllPoints()) return;
  // Deleting a geometry without a vertex buffer lets the branch below build it fresh, as on the
  // first update.
  if (LacksVertices(Geometry)) DeleteObject(Geometry);

  std::exception_ptr textureFailure;
  // A new geometry gets three vertices and the front batch, plus the reversed batch when BackFace
  // is set; Visible false keeps Obj3DDrawAll from drawing it.
  if (!Geometry) {
    Geometry = Obj3DAdd();
    Geometry->Visible = false;
    Geometry->CreateVertexBuffer(CornerCount);
    AddBatch(*Geometry, FrontIndices, Texture, textureFailure);
    if (BackFace) AddBatch(*Geometry, BackIndices, Texture, textureFailure);
  } else {
    // An existing geometry has its texture set on every batch, and the back batch is added or
    // removed to match BackFace; with two batches, the last one is the back batch because it was
    // appended after the front one.
    TakeTexture(*Geometry, textureFailure, [&] { Geometry->SetTextureAll(Texture); });
    const int32_t batches = BatchCount(*Geometry);
    if (!BackFace && batches == 2) Geometry->BatchDelete(Geometry->LastBatch);
    if (BackFace && batches == 1) AddBatch(*Geometry, BackIndices, Texture, textureFailure);
  }

  // A corner at or behind the eye's plane has a mirrored projection: then
  // neither the triangle nor its outline has a picture.
  const bool inFront = Corners[0].Point->InFront && Corners[1].Point->InFront && Corners[2].Point->InFront;
  // Draw returns at once while InFront is false.
  Geometry->InFront = inFront;
  // One Lock covers all three vertex writes; Vertex(k) reads LockedData, which is set only while
  // the buffer is locked.
  Geometry->Lock();
  for (int32_t k = 0; k < CornerCount; ++k) {
    const TTriPoint& corner = Corners[k];
    const TVector3 p = ScreenPos(*corner.Point);
    // For example, ViewPos (10,-5,z) with view centre (400,300) becomes (410,295,z), coloured with
    // the track's current value.
    Obj3DVertex(corner.Diffuse->GetCurrent(), *Geometry->Vertex(k), p.x, p.y, p.z, corner.U,
                corner.V);
  }
  Geometry->Unlock();

  for (int32_t i = 0; i < CornerCount; ++i) {
    TqdObj3D*& marker = Corners[i].Marker;
    // A marker is removed when the triangle is not selected, or when the device refused its buffer
    // so that it is rebuilt below.
    if (!Selected || LacksVertices(marker)) DeleteObject(marker);
    if (!Selected) continue;
    const int32_t j = NextCorner(i);
    const bool iCurrent = i == CurrentCorner;
    const bool jCurrent = j == CurrentCorner;
    const TVector3 from = ScreenPos(*Corners[i].Point);
    const TVector3 to = ScreenPos(*Corners[j].Point);
    // With CurrentCorner 1, edge 0 runs from radius 1 to 2 and edge 1 from 2 to 1, while edge 2
    // keeps 1 at both ends; CurrentCorner -1 leaves every end at 1.
    const float radiusI = iCurrent ? CurrentCornerRadius : MarkerRadius;
    const float radiusJ = jCurrent ? CurrentCornerRadius : MarkerRadius;
    const TColorARGB colorI = iCurrent ? CurrentCornerColor : MarkerColor;
    const TColorARGB colorJ = jCurrent ? CurrentCornerColor : MarkerColor;
    // A new marker builds its tube with MarkerSides sides and draws with the depth test off; an
    // existing one only rewrites its two rings.
    if (!marker) {
      marker = Obj3DAdd();
      marker->DepthTest = false;
      marker->BuildTube(from, to, radiusI, radiusJ, colorI, colorJ, MarkerSides);
    } else {
      marker->TubeRings(from, to, radiusI, radiusJ, colorI, colorJ);
    }
    marker->InFront = inFront;
  }

  if (textureFailure) std::rethrow_exception(textureFailure);
}

void TTriangleQD::SaveBlock(TBlockParJX& block) const {
  // The texture goes through UnitSafeText so it cannot break the file's lines, blocks or comments;
  // an empty texture writes no key.
  if (!Texture.empty()) block.Par_Add(UnitKey::Texture, UnitSafeText(Texture));
  if (BackFace) block.Par_Add(UnitKey::BackFace, BackFaceSet);
  for (int32_t c = 0; c < CornerCount; ++c) {
    const TTriPoint& corner = Corners[c];
    // The sub-block is named by the corner index, "0" to "2", the names LoadBlock looks up.
    TBlockParJX* sub = block.Block_Add(IntToStrW(c));
    // The points are counted only for a corner without one: per triangle, saving would take the square.
    sub->Par_Add(UnitKey::Point, IntToStrW(corner.Point ? corner.Point->Number : PointCount()));
    sub->Par_Add(UnitKey::UV, FormatFixedW(corner.U, UVDecimals) + UVSeparator +
                            FormatFixedW(corner.V, UVDecimals));
    sub->Par_Add(UnitKey::Diffuse, corner.Diffuse->SaveToStr());
  }
}

// Builds a TPointNumbers for this one call; TriangleLoadBlock builds one and shares it across all
// triangles.
void TTriangleQD::LoadBlock(TBlockParJX& block) { LoadBlock(block, TPointNumbers()); }

void TTriangleQD::LoadBlock(TBlockParJX& block, const TPointNumbers& points) {
  WideString texture = Texture;
  if (block.Par_Count(UnitKey::Texture) > 0) texture = block.Par_Get(UnitKey::Texture);
  bool backFace = BackFace;
  if (block.Par_Count(UnitKey::BackFace) > 0)
    backFace = (static_cast<uint32_t>(StrToInt(block.Par_Get(UnitKey::BackFace))) & FlagBits) != 0;
  CornerText read[CornerCount];
  for (int32_t c = 0; c < CornerCount; ++c)
    read[c] = ReadCorner(*block.Block_Get(IntToStrW(c)), *Corners[c].Diffuse, points);

  Texture = texture;
  BackFace = backFace;
  for (int32_t c = 0; c < CornerCount; ++c) {
    Corners[c].Point = read[c].point;
    Corners[c].U = read[c].u;
    Corners[c].V = read[c].v;
  }
}

// Deletes from the tail until the list is empty; each delete also frees the triangle's 3D objects.
void TriangleClearAll() {
  while (TriangleLast) TriangleDelete(TriangleLast);
}

// Appends at the tail, so list order is creation order, which is also the order TriangleSaveBlock
// writes.
TTriangleQD* TriangleAdd() {
  auto* triangle = new TTriangleQD;
  triangle->Prev = TriangleLast;
  (TriangleLast ? TriangleLast->Next : TriangleFirst) = triangle;
  TriangleLast = triangle;
  return triangle;
}

// Unlinks first because the destructor does not.
void TriangleDelete(TTriangleQD* triangle) {
  Unlink(triangle);
  delete triangle;
}

int32_t TriangleCount() {
  int32_t count = 0;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) ++count;
  return count;
}

void TriangleUpdateAll() { ListUpdateAll(TriangleFirst); }

// A corner counts when its point is any of a, b or c, so corners a,a,b also match (a,b,c); the
// order of the arguments does not matter.
TTriangleQD* TriangleFindByPoints(TPointQD* a, TPointQD* b, TPointQD* c) {
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    int32_t matched = 0;
    for (const TTriPoint& corner : t->Corners)
      if (OnePointOf(corner.Point, a, b, c)) ++matched;
    if (matched == CornerCount) return t;
  }
  return nullptr;
}

std::unique_ptr<TTriangleList> TriangleListByPoints(TPointQD* a, TPointQD* b) {
  // With b null a single matching corner is enough; a null a with a null b matches nothing.
  const int32_t needed = b ? 2 : 1;
  std::unique_ptr<TTriangleList> list;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    int32_t matched = 0;
    for (const TTriPoint& corner : t->Corners)
      if (IsCornerPoint(corner.Point, a, b)) ++matched;
    if (matched < needed) continue;
    if (!list) list = std::make_unique<TTriangleList>();
    list->push_back(t);
  }
  return list;
}

TTriangleQD* TriangleFirstSelected() {
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next)
    if (t->Selected) return t;
  return nullptr;
}

void TriangleSaveBlock(TBlockParJX& block) {
  TBlockParJX* polygons = block.Block_Add(UnitKey::PolygonBlock);
  int32_t n = 0;
  // Sub-blocks are named by position, 0 to n-1; on loading, any sub-block whose name is not an
  // integer is skipped.
  for (const TTriangleQD* t = TriangleFirst; t; t = t->Next, ++n)
    t->SaveBlock(*polygons->Block_Add(IntToStrW(n)));
}

void TriangleLoadBlock(TBlockParJX& block) {
  if (block.Block_Count(UnitKey::PolygonBlock) == 0) return;
  TBlockParJX* polygons = block.Block_Get(UnitKey::PolygonBlock);
  const TPointNumbers points;
  for (TBlockParElJX* el = polygons->First; el; el = el->Next) {
    // Sub-blocks are read in file order, not by the number in their name.
    if (el->Kind != TBlockParElJX::KindBlock || el->Name.empty() || !IsIntJX(el->Name)) continue;
    TriangleAdd()->LoadBlock(*el->Sub, points);
  }
}
