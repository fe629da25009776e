/*
 * Keeps lines that join two points, each with a colour track at each end, in a global doubly
 * linked list (LineFirst to LineLast). Update turns the ends' projected positions into a
 * two-vertex segment coloured from each track's Current. While the line is selected it also builds
 * a tube marker set beside the segment. Both 3D objects are made on first need and reused across
 * updates. Saving writes each end as a point Number, so points must be numbered by PointSaveBlock
 * first. Loading resolves those numbers through one TPointNumbers snapshot, so points must be
 * loaded first.
 */
#include "unitmodel/QDLine.h"

#include <cmath>
#include <memory>

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "scene/ScreenHit.h"
#include "scene/UnitFileKeys.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/UnitText.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

// One 32-bit colour per key, read and written by GetCurrent and SetValue.
constexpr int32_t ColorValueSize = 4;
constexpr int32_t SegmentVertices = 2;
constexpr float MarkerOffset = 5.0f;  // pixels beside the line
constexpr int32_t MarkerSides = 5;
constexpr float MarkerRadius = 1.0f;
constexpr float MarkerEndRadius = 2.0f;
constexpr TColorARGB MarkerColor = 0xFFFF0000u;
constexpr TColorARGB MarkerEndColor = 0xFFFFFF00u;
// Values of SelectedEnd for the start and the end; -1 selects neither.
constexpr int32_t StartEnd = 0;
constexpr int32_t EndEnd = 1;


// ViewPos is relative to the view centre: view (10, -5) with centre (400, 300) becomes (410, 295).
TVector3 ScreenPos(const TVector3& view) {
  return {view.x + ViewCenterX, view.y + ViewCenterY, view.z};
}

// Deletes a newly made 3D object unless it was handed over, so that a failed
// build leaves the line without it and the next update tries again.
class NewObject {
public:
  explicit NewObject(TqdObj3D* object) : mObject(object) {}
  ~NewObject() {
    if (mObject) Obj3DDelete(mObject);
  }
  NewObject(const NewObject&) = delete;
  NewObject& operator=(const NewObject&) = delete;
  TqdObj3D* operator->() const { return mObject; }
  // Hands over ownership, after which the destructor deletes nothing.
  TqdObj3D* Release() {
    TqdObj3D* object = mObject;
    mObject = nullptr;
    return object;
  }

private:
  TqdObj3D* mObject;
};

// The number a line end is written with: its point's, or one that no point has
// once the points were numbered 0..n-1.
int32_t EndNumber(const TPointQD* point) { return point ? point->Number : PointCount(); }

// A number no point has yields nullptr, leaving that end without a point.
TPointQD* EndPoint(const WideString& number, const TPointNumbers& points) {
  return points.Find(DigitsToIntJX(number));
}

// Repairs the neighbour's link, or the global end, then clears the line's own links.
void Unlink(TLineQD* line) {
  (line->Prev ? line->Prev->Next : LineFirst) = line->Next;
  (line->Next ? line->Next->Prev : LineLast) = line->Prev;
  line->Prev = line->Next = nullptr;
}

}  // namespace

TLineQD* LineFirst = nullptr;
TLineQD* LineLast = nullptr;

// The start track is held in a unique_ptr so that if making the end track throws, it is freed; it
// is released only once both tracks exist.
TLineQD::TLineQD() {
  auto start = std::make_unique<TKeyQD>(ColorValueSize, KeyColorInterpolate);
  DiffuseEnd = new TKeyQD(ColorValueSize, KeyColorInterpolate);
  DiffuseStart = start.release();
}

// Does not unlink; LineDelete does that first.
TLineQD::~TLineQD() {
  FreeGeometry();
  delete DiffuseStart;
  delete DiffuseEnd;
}

void TLineQD::FreeGeometry() {
  if (Geometry) Obj3DDelete(Geometry);
  if (Marker) Obj3DDelete(Marker);
  // Nulled so that the next Update builds fresh objects.
  Geometry = nullptr;
  Marker = nullptr;
}

void TLineQD::Update() {
  // Nothing is touched while an end has no point.
  if (!PointStart || !PointEnd) return;
  const TVector3& s = PointStart->ViewPos;
  const TVector3& e = PointEnd->ViewPos;

  if (!Geometry) {
    // If building the vertex buffer throws, NewObject deletes the object and Geometry stays null,
    // so the next Update tries again.
    NewObject geometry(Obj3DAdd());
    geometry->CreateVertexBuffer(SegmentVertices);
    geometry->AddLine(0, 1);
    Geometry = geometry.Release();
  }
  // An end at or behind the eye's plane has a mirrored projection: then
  // neither the segment nor its marker has a picture.
  const bool inFront = PointStart->InFront && PointEnd->InFront;
  Geometry->InFront = inFront;
  const TVector3 s0 = ScreenPos(s);
  const TVector3 e0 = ScreenPos(e);
  // The vertex writes happen between Lock and Unlock; each end's colour is what its track's last
  // evaluation left in Current.
  Geometry->Lock();
  Obj3DVertex(DiffuseStart->GetCurrent(), *Geometry->Vertex(0), s0.x, s0.y, s0.z, 0.0f, 0.0f);
  Obj3DVertex(DiffuseEnd->GetCurrent(), *Geometry->Vertex(1), e0.x, e0.y, e0.z, 1.0f, 1.0f);
  Geometry->Unlock();

  if (!Selected) {
    // Dropped on deselection, so selecting again builds a new marker.
    if (Marker) Obj3DDelete(Marker);
    Marker = nullptr;
    return;
  }

  // The unit direction on the screen; ends that coincide have none, and the
  // marker then lies on the line itself.
  float dx = e.x - s.x;
  float dy = e.y - s.y;
  // The squares are taken in double. For dx 3 and dy 4 the length is 5 and the unit direction is
  // (0.6, 0.8).
  const double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  if (length > 0.0) {
    const float scale = static_cast<float>(1.0 / length);
    dx *= scale;
    dy *= scale;
  } else {
    dx = dy = 0.0f;
  }
  // The offset is perpendicular, (-dy, dx) times 5: with direction (0.6, 0.8) the start marker
  // sits at s plus (-4, 3).
  const TVector3 p1 = ScreenPos({s.x - MarkerOffset * dy, s.y + MarkerOffset * dx, s.z});
  const TVector3 p2 = ScreenPos({e.x - MarkerOffset * dy, e.y + MarkerOffset * dx, e.z});
  // The end named by SelectedEnd gets MarkerEndRadius and MarkerEndColor; the other end gets the
  // plain ones.
  const bool startEdited = SelectedEnd == StartEnd;
  const bool endEdited = SelectedEnd == EndEnd;
  const float radius1 = startEdited ? MarkerEndRadius : MarkerRadius;
  const float radius2 = endEdited ? MarkerEndRadius : MarkerRadius;
  const TColorARGB color1 = startEdited ? MarkerEndColor : MarkerColor;
  const TColorARGB color2 = endEdited ? MarkerEndColor : MarkerColor;

  if (Marker) {
    // An existing marker is only reshaped; it is rebuilt only when absent.
    Marker->TubeRings(p1, p2, radius1, radius2, color1, color2);
  } else {
    NewObject marker(Obj3DAddFirst());
    // Drawn without the depth test, so the geometry does not hide it.
    marker->DepthTest = false;
    marker->BuildTube(p1, p2, radius1, radius2, color1, color2, MarkerSides);
    Marker = marker.Release();
  }
  Marker->InFront = inFront;
}

bool TLineQD::HitTest(int32_t x, int32_t y) const {
  if (!PointStart || !PointEnd || !PointStart->InFront || !PointEnd->InFront) return false;
  // The click is made relative to the view centre, to match ViewPos.
  return ScreenSegmentHit(x - static_cast<double>(ViewCenterX), y - static_cast<double>(ViewCenterY),
                          PointStart->ViewPos, PointEnd->ViewPos);
}

void TLineQD::SaveBlock(TBlockParJX& block) const {
  // Type is written only when set.
  if (!Type.empty()) block.Par_Add(UnitKey::Type, UnitSafeText(Type));
  block.Par_Add(UnitKey::PointStart, IntToStrW(EndNumber(PointStart)));
  block.Par_Add(UnitKey::PointEnd, IntToStrW(EndNumber(PointEnd)));
  block.Par_Add(UnitKey::DiffuseStart, DiffuseStart->SaveToStr());
  block.Par_Add(UnitKey::DiffuseEnd, DiffuseEnd->SaveToStr());
}

// Takes a fresh snapshot of point numbers on each call.
void TLineQD::LoadBlock(TBlockParJX& block) { LoadBlock(block, TPointNumbers()); }

void TLineQD::LoadBlock(TBlockParJX& block, const TPointNumbers& points) {
  const bool hasType = block.Par_Count(UnitKey::Type) > 0;
  // Without a Type parameter the current Type is kept.
  const WideString type = hasType ? block.Par_Get(UnitKey::Type) : Type;
  TPointQD* start = EndPoint(block.Par_Get(UnitKey::PointStart), points);
  TPointQD* end = EndPoint(block.Par_Get(UnitKey::PointEnd), points);
  DiffuseStart->Load(block.Par_Get(UnitKey::DiffuseStart));
  DiffuseEnd->Load(block.Par_Get(UnitKey::DiffuseEnd));
  // Assigned only after every read has succeeded.
  Type = type;
  PointStart = start;
  PointEnd = end;
}

void LineClearAll() {
  while (LineLast) LineDelete(LineLast);
}

TLineQD* LineAdd() {
  auto* line = new TLineQD;
  line->Prev = LineLast;
  (LineLast ? LineLast->Next : LineFirst) = line;
  LineLast = line;
  return line;
}

void LineDelete(TLineQD* line) {
  Unlink(line);
  delete line;
}

void LineUpdateAll() {
  for (TLineQD* line = LineFirst; line; line = line->Next) line->Update();
}

// Either orientation matches; the first line in list order wins.
TLineQD* LineFindByPoints(TPointQD* a, TPointQD* b) {
  for (TLineQD* line = LineFirst; line; line = line->Next) {
    if ((line->PointStart == a && line->PointEnd == b) ||
        (line->PointStart == b && line->PointEnd == a))
      return line;
  }
  return nullptr;
}

std::unique_ptr<TLineList> LineListByPoint(TPointQD* point) {
  std::unique_ptr<TLineList> list;
  for (TLineQD* line = LineFirst; line; line = line->Next) {
    if (line->PointStart != point && line->PointEnd != point) continue;
    // The list is made only on the first match, so nullptr means no line uses the point.
    if (!list) list = std::make_unique<TLineList>();
    list->push_back(line);
  }
  return list;
}

TLineQD* LineFirstSelected() {
  TLineQD* line = LineFirst;
  while (line && !line->Selected) line = line->Next;
  return line;
}

void LineSaveBlock(TBlockParJX& block) {
  TBlockParJX* lines = block.Block_Add(UnitKey::LineBlock);
  int32_t number = 0;
  // Sub-blocks are named by list position, 0 to n-1.
  for (const TLineQD* line = LineFirst; line; line = line->Next, ++number)
    line->SaveBlock(*lines->Block_Add(IntToStrW(number)));
}

void LineLoadBlock(TBlockParJX& block) {
  if (block.Block_Count(UnitKey::LineBlock) == 0) return;
  TBlockParJX* lines = block.Block_Get(UnitKey::LineBlock);
  // One snapshot of point numbers serves every line in the block.
  const TPointNumbers points;
  for (TBlockParElJX* el = lines->First; el; el = el->Next) {
    if (el->Kind != TBlockParElJX::KindBlock || !IsIntJX(el->Name)) continue;
    // New lines are appended to those already in the list; sub-blocks whose names fail IsIntJX are
    // skipped.
    LineAdd()->LoadBlock(*el->Sub, points);
  }
}
