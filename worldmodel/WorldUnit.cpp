/*
 * Keeps the placed units. Each TqdWorldUnit loads a model's points, triangles and lines from its
 * block file and lays them on the world sphere around a given azimuth and polar angle. When a unit
 * is destroyed, points shared with other units lose only this owner. A selected unit draws a
 * screen outline and, once CalcBB has succeeded, the minimal-perimeter box through BBCorner.
 * SnapPorts welds this unit's port points to the nearest port of another unit. The world-file
 * section is written in list order with Number as index, and read back into IndexTable, which
 * resolves numbers until WorldUnitFreeTable.
 */
#include "worldmodel/WorldUnit.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "library/JX_BlockPar.h"
#include "library/JX_Str.h"
#include "library/aMyFunction.h"
#include "platform/rtl/SysUtils.h"
#include "scene/ModelList.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

constexpr char16_t PathSeparator[] = u"\\";
constexpr bool WithoutComments = false;
constexpr char16_t PortSeparator[] = u",";

constexpr int32_t BoxVertices = 4;
constexpr float OutlineMargin = 3.0f;  // pixels around the points
constexpr TColorARGB OutlineColor = 0xFFFFFFFFu;
constexpr TColorARGB CornerColors[BoxVertices] = {0xFFFF0000u, 0xFFFFFF00u, 0xFFFF0000u, 0xFFFFFF00u};
// Starting value of every minimum search; a squared distance at or above it is never chosen, so
// the search returns nullptr.
constexpr float Far = 1e20f;
constexpr int32_t OrientationStep = 5;  // degrees between the bounding box's trial frames
constexpr int32_t OrientationLast = 90;
constexpr float MinPortDistance = 0.001f;     // squared: ports closer than this are the same port
constexpr float MaxPortDistance = 10000.0f;   // squared: 100 units

// File name, type, offset, key group, and the length from version 3 on.
constexpr int64_t MinRecordBytes = 2 + 3 * 4;
constexpr int32_t LengthVersion = 3;
constexpr char Section[] = "WorldUnitLoadRaw";
constexpr char LoadRoutine[] = "TqdWorldUnit.LoadModel";

// The units of the section being read, by Number.
std::vector<TqdWorldUnit*> IndexTable;

void DeleteObject(TqdObj3D*& object) {
  if (object) Obj3DDelete(object);
  object = nullptr;
}

// A screen rectangle: 4 vertices joined by lines 0-1, 1-2, 2-3, 3-0.
TqdObj3D* NewBox() {
  TqdObj3D* box = Obj3DAdd();
  box->Visible = true;
  box->CreateVertexBuffer(BoxVertices);
  for (int32_t i = 0; i < BoxVertices; ++i) box->AddLine(i, (i + 1) % BoxVertices);
  return box;
}

float SquaredDistance(const TVector3& a, const TVector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// An empty list would divide by zero and give NaN; every caller here checks for points first.
TVector3 MeanPos(const std::vector<TPointQD*>& points) {
  TVector3 sum{0.0f, 0.0f, 0.0f};
  for (const TPointQD* point : points) {
    sum.x += point->Pos.x;
    sum.y += point->Pos.y;
    sum.z += point->Pos.z;
  }
  const float n = static_cast<float>(points.size());
  return {sum.x / n, sum.y / n, sum.z / n};
}

// The id is found by substring search in PortId, not by comparing whole comma-separated fields.
bool PortIdHas(const TPointQD& point, const WideString& id) { return FindSubStrJX(point.PortId, id, 0) >= 0; }

AnsiString PointNamed(const TPointQD& point) {
  return AnsiString(LoadRoutine) + ". point=" + IntToStr(point.Number) + " Id=" + WideToAnsiShown(point.Id);
}

// The arc Place moves a point along: its distance from the model's centre in
// the x-y plane.
float PlanarDistance(const TPointQD& point, const TVector3& centre) {
  const float dx = point.Pos.x - centre.x;
  const float dy = point.Pos.y - centre.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Place lays a point at WorldRadius - z from the centre: a point at or beyond
// the centre would get no angles or land mirrored. One so deep below the
// surface that the square of that radius is no number would stand where its
// own squared length is none; below that bound (about 1.8e19) the world's
// positions, and so the unit's centre, the mean of its positions, stay
// numbers.
// Points so far out in the x-y plane that a distance from the model's centre
// is no number would get no angles either; the farthest of them is named.
// Raises "TqdWorldUnit.LoadModel. point=<n> Id=<id> z=<z>" or
// "... x=<x> y=<y>".
void CheckPlaceable(const std::vector<TPointQD*>& points) {
  for (const TPointQD* point : points) {
    const float radius = WorldRadius - point->Pos.z;
    // Written as a negation so that a NaN radius fails too; for example, WorldRadius 1000 and z
    // 1000 give radius 0 and are refused.
    if (!(radius > 0.0f && std::isfinite(radius * radius)))
      RaiseException(PointNamed(*point) + " z=" + RawSingleText(point->Pos.z));
  }
  const TVector3 centre = MeanPos(points);
  if (std::all_of(points.begin(), points.end(),
                  [&](const TPointQD* point) { return std::isfinite(PlanarDistance(*point, centre)); }))
    return;
  // The farthest point is the one with the largest of |x| and |y|, not the largest true distance.
  const auto reach = [](const TPointQD* point) { return std::max(std::fabs(point->Pos.x), std::fabs(point->Pos.y)); };
  const TPointQD& farthest =
      **std::max_element(points.begin(), points.end(), [&](auto* a, auto* b) { return reach(a) < reach(b); });
  RaiseException(PointNamed(farthest) + " x=" + RawSingleText(farthest.Pos.x) + " y=" + RawSingleText(farthest.Pos.y));
}

// ---- Ports of SnapPorts ----------------------------------------------------------

struct TqdWorldPort {
  TqdWorldUnit* Unit;
  WideString PortId;
  TVector3 Pos;
  int32_t Count;
};

using PortList = std::vector<TqdWorldPort>;

// Every port of the world: the mean position of the points that carry one id
// of their comma-separated PortId (and a PortLink), per first owner.
PortList PortListBuild() {
  PortList ports;
  std::unordered_map<const TqdWorldUnit*, std::unordered_map<WideString, size_t>> found;
  for (const TPointQD* point = PointFirst; point; point = point->Next) {
    if (point->PortId.empty() || point->PortLink.empty()) continue;
    // Points without an owner are grouped under nullptr, so their ports form one group.
    TqdWorldUnit* owner = point->Units.empty() ? nullptr : point->Units.front();
    auto& ofOwner = found[owner];
    const int32_t fields = GetCountParJX(point->PortId, PortSeparator);
    for (int32_t i = 0; i < fields; ++i) {
      const WideString id = TrimJX(GetStrParJX(point->PortId, i, PortSeparator));
      // The map stores the index the new port is about to get in ports, so later points with the
      // same owner and id add to that entry.
      auto [it, isNew] = ofOwner.try_emplace(id, ports.size());
      if (isNew) {
        ports.push_back({owner, id, point->Pos, 1});
        continue;
      }
      TqdWorldPort& port = ports[it->second];
      // This sums the positions; the loop below divides each sum by Count, so a port is the mean
      // of its points.
      port.Pos = {port.Pos.x + point->Pos.x, port.Pos.y + point->Pos.y, port.Pos.z + point->Pos.z};
      ++port.Count;
    }
  }
  for (TqdWorldPort& port : ports) {
    const float n = static_cast<float>(port.Count);
    port.Pos = {port.Pos.x / n, port.Pos.y / n, port.Pos.z / n};
  }
  return ports;
}

// Moves the unit's ports from ports to own, keeping their order.
void PortListTakeUnit(PortList& ports, PortList& own, const TqdWorldUnit* unit) {
  PortList others;
  // Ports are moved out, not copied; ports keeps only other units' entries, in their original
  // order.
  for (TqdWorldPort& port : ports) (port.Unit == unit ? own : others).push_back(std::move(port));
  ports.swap(others);
}

// The distance given back is squared and stays Far when no port is nearer, with nullptr returned.
const TqdWorldPort* PortNearest(const PortList& ports, const TVector3& pos, float& distance) {
  const TqdWorldPort* nearest = nullptr;
  distance = Far;
  for (const TqdWorldPort& port : ports) {
    const float d = SquaredDistance(port.Pos, pos);
    if (d < distance) {
      distance = d;
      nearest = &port;
    }
  }
  return nearest;
}

// The point of unit nearest pos whose PortId contains id and whose PortLink is link.
TPointQD* PortPointNearest(const TqdWorldUnit* unit, const WideString& id, const TVector3& pos,
                           const WideString& link) {
  if (!unit) return nullptr;
  TPointQD* nearest = nullptr;
  float best = Far;
  for (TPointQD* point : unit->Points) {
    // PortLink must match exactly, while the id needs only to occur in PortId.
    if (!PortIdHas(*point, id) || point->PortLink != link) continue;
    const float d = SquaredDistance(point->Pos, pos);
    if (d < best) {
      best = d;
      nearest = point;
    }
  }
  return nearest;
}

// ---- Bounding box -------------------------------------------------------------------

struct BBFrame {
  float minX = Far, minY = Far, maxX = -Far, maxY = -Far;
  float Perimeter() const { return 2 * (maxX - minX) + 2 * (maxY - minY); }
};

}  // namespace

TqdWorldUnit* WorldUnitFirst = nullptr;
TqdWorldUnit* WorldUnitLast = nullptr;

// Lines and triangles are deleted first, taking the last each time, before the points they refer
// to are released.
TqdWorldUnit::~TqdWorldUnit() {
  while (!Lines.empty()) LineDelete(Lines.back());
  while (!Triangles.empty()) TriangleDelete(Triangles.back());
  std::vector<TPointQD*> points;
  // The unit holds no points while they are released; each point is taken from the local copy.
  points.swap(Points);
  for (TPointQD* point : points) {
    // When this unit was the point's first owner, the second set of port fields becomes the
    // point's ports for whichever unit now comes first.
    if (!point->Units.empty() && point->Units.front() == this) {
      point->PortId = point->PortId2;
      point->PortType = point->PortType2;
      point->PortLink = point->PortLink2;
    }
    std::erase(point->Units, this);
    // A point survives as long as any other unit still lists it.
    if (point->Units.empty()) PointDelete(point);
  }
  KeyGroupListDeleteOfUnit(this);
  DeleteObject(Outline);
  DeleteObject(BBMarker);
}

void TqdWorldUnit::Update() {
  if (!Selected) {
    DeleteObject(Outline);
    DeleteObject(BBMarker);
    return;
  }
  if (!Outline) Outline = NewBox();
  // The marker exists only while CalcBB has produced corners (BBState 1).
  if (!BBMarker && BBState == 1) BBMarker = NewBox();
  const float cx = static_cast<float>(ViewCenterX), cy = static_cast<float>(ViewCenterY);
  // The outline is the screen-space bounds of the points' ViewPos, widened by 3 pixels on each
  // side and offset by the view centre.
  if (!Points.empty()) {
    BBFrame box;
    for (const TPointQD* point : Points) {
      box.minX = std::min(box.minX, point->ViewPos.x - OutlineMargin);
      box.minY = std::min(box.minY, point->ViewPos.y - OutlineMargin);
      box.maxX = std::max(box.maxX, point->ViewPos.x + OutlineMargin);
      box.maxY = std::max(box.maxY, point->ViewPos.y + OutlineMargin);
    }
    const float xs[BoxVertices] = {box.minX, box.maxX, box.maxX, box.minX};
    const float ys[BoxVertices] = {box.minY, box.minY, box.maxY, box.maxY};
    Outline->Lock();
    for (int32_t i = 0; i < BoxVertices; ++i)
      Obj3DVertex(OutlineColor, *Outline->Vertex(i), cx + xs[i], cy + ys[i], 0.0f, 0.0f, 0.0f);
    Outline->Unlock();
  }
  if (BBMarker) {
    BBMarker->Lock();
    for (int32_t k = 0; k < BoxVertices; ++k) {
      TVector3 p;
      // Corners are projected each frame from their world positions, so the box follows the
      // camera.
      V3TransformCoord(ViewProj, BBCorner[k].Pos, p);
      Obj3DVertex(CornerColors[k], *BBMarker->Vertex(k), cx + p.x, cy + p.y, 0.0f, 0.0f, 0.0f);
    }
    BBMarker->Unlock();
  }
}

int32_t TqdWorldUnit::PointCount() const { return static_cast<int32_t>(Points.size()); }

// This scans every corner of every triangle, so each call costs the unit's triangle count times
// three.
bool TqdWorldUnit::IsTrianglePoint(const TPointQD* point) const {
  for (const TTriangleQD* triangle : Triangles)
    for (const TTriPoint& corner : triangle->Corners)
      if (corner.Point == point) return true;
  return false;
}

TVector3 TqdWorldUnit::CalcCenter() {
  // With no points, Center keeps its last value rather than becoming NaN.
  if (!Points.empty()) Center = MeanPos(Points);
  return Center;
}

TPointQD* TqdWorldUnit::NearestPoint(const TVector3& pos) const {
  TPointQD* nearest = nullptr;
  float best = Far;
  for (TPointQD* point : Points) {
    const float d = SquaredDistance(point->Pos, pos);
    if (d < best) {
      best = d;
      nearest = point;
    }
  }
  return nearest;
}

TPointQD* TqdWorldUnit::FindPointById(const WideString& id) const {
  for (TPointQD* point : Points)
    if (point->Id == id) return point;
  return nullptr;
}

// The value is clamped to the list's groups: with 3 groups, 5 becomes 2 and -2 becomes 0; with no
// list, KeyGroup ends as -1 and nothing is stored.
void TqdWorldUnit::SetKeyGroup(int32_t value) {
  TKeyGroupList* list = KeyGroupListFindByUnit(this);
  const int32_t groups = list ? list->Count() : 0;
  KeyGroup = value < 0 ? 0 : value;
  if (KeyGroup >= groups) KeyGroup = groups - 1;
  if (list) list->CurrentGroup = KeyGroup;
}

void TqdWorldUnit::CalcBB() {
  // Only points used by a triangle count, so stray points and line-only points do not widen the
  // box.
  std::vector<TPointQD*> points;
  for (TPointQD* point : Points)
    if (IsTrianglePoint(point)) points.push_back(point);
  if (points.empty()) {
    // -1 marks a unit with no triangle points; CalcBBCorners and Update then leave the corners
    // alone.
    BBState = -1;
    return;
  }
  float azC, polarC;
  VecToSphere(MeanPos(points), azC, polarC);
  std::vector<float> bearings, distances;
  for (const TPointQD* point : points) {
    float bearing, distance;
    SphereDistance(bearing, distance, azC, polarC, 0.0f, point->Azimuth, point->Polar, WorldRadius);
    // Bearings are kept in 0..360 so that adding theta and wrapping with Angle360 stays in range.
    bearings.push_back(bearing < 0 ? bearing + 360.0f : bearing);
    distances.push_back(distance);
  }
  float best = Far;
  BBFrame kept;
  int32_t keptTheta = 0;
  // Nineteen trial rotations from 0 to 90 degrees; a rectangle repeats every 90 degrees, so these
  // cover every orientation in 5-degree steps.
  for (int32_t theta = 0; theta <= OrientationLast; theta += OrientationStep) {
    BBFrame frame;
    for (size_t i = 0; i < points.size(); ++i) {
      const double a = static_cast<float>(DegToRad180(Angle360(bearings[i] + static_cast<float>(theta))));
      // Bearing 0 lies along -y: a bearing of 0 and a distance of 10 give x = 0 and y = -10.
      const float x = static_cast<float>(std::sin(a) * distances[i]);
      const float y = static_cast<float>(-std::cos(a) * distances[i]);
      frame.minX = std::min(frame.minX, x);
      frame.minY = std::min(frame.minY, y);
      frame.maxX = std::max(frame.maxX, x);
      frame.maxY = std::max(frame.maxY, y);
    }
    // The comparison is strict, so on equal perimeters the smallest theta is kept.
    if (frame.Perimeter() < best) {
      best = frame.Perimeter();
      kept = frame;
      keptTheta = theta;
    }
  }
  const float xs[BoxVertices] = {kept.minX, kept.maxX, kept.maxX, kept.minX};
  const float ys[BoxVertices] = {kept.minY, kept.minY, kept.maxY, kept.maxY};
  for (int32_t k = 0; k < BoxVertices; ++k) {
    // This inverts the frame: atan2(x, -y) recovers bearing plus theta, and subtracting theta
    // gives the true heading from the centre; (0, -10) gives heading 0 when theta is 0.
    float heading = Angle360(static_cast<float>(RadToDeg360(std::atan2(static_cast<double>(xs[k]), -static_cast<double>(ys[k])))) -
                             static_cast<float>(keptTheta));
    const float distance = std::sqrt(xs[k] * xs[k] + ys[k] * ys[k]);
    BBCorner[k].Azimuth = azC;
    BBCorner[k].Polar = polarC;
    SphereMove(BBCorner[k].Azimuth, BBCorner[k].Polar, heading, WorldRadius, distance);
  }
  BBState = 1;
  // BBState is set first, since CalcBBCorners does nothing unless it is 1.
  CalcBBCorners();
}

void TqdWorldUnit::CalcBBCorners() {
  if (BBState != 1) return;
  for (TBBCorner& corner : BBCorner)
    corner.Pos = SphereToVec(static_cast<float>(DegToRad180(corner.Azimuth)),
                             static_cast<float>(DegToRad180(corner.Polar)), WorldRadius);
}

void TqdWorldUnit::LoadModel(const WideString& fileName, float azimuth, float polar) {
  FileName = fileName;
  TBlockParJX tree;
  tree.LoadFromFile(WideToAnsi(UnitPath + PathSeparator + FileName), WithoutComments);
  LoadModelBlock(tree, azimuth, polar);
}

// Only the file's own points have a Number other than -1 while it is read, so
// resetting those resets every point.
void TqdWorldUnit::LoadModelBlock(TBlockParJX& tree, float azimuth, float polar) {
  // The key-group list is created before reading, so the point, triangle and line readers can
  // attach to it.
  TKeyGroupList* list = KeyGroupListAdd(this);
  const auto endRead = [this] {
    PointFreeFileIndex();
    for (TPointQD* point : Points) point->Number = -1;
  };
  try {
    list->LoadBlock(tree);
    PointLoadBlock(tree, this);
    // A model without points is refused here, before anything divides by the point count.
    if (Points.empty()) RawRefuse(LoadRoutine, "points", 0);
    // Checked before triangles and lines are read, so a model that cannot be placed fails early
    // and the read is undone by endRead.
    CheckPlaceable(Points);
    TriangleLoadBlock(tree, this, list);
    LineLoadBlock(tree, this, list);
  } catch (...) {
    endRead();
    throw;
  }
  endRead();
  // Placed only after endRead, so every Number is -1 again.
  Place(azimuth, polar);
}

void TqdWorldUnit::Place(float azimuth, float polar) {
  if (Points.empty()) return;
  const TVector3 mean = MeanPos(Points);
  for (TPointQD* point : Points) {
    const float dx = point->Pos.x - mean.x;
    const float dy = point->Pos.y - mean.y;
    // Heading is measured clockwise from -y toward +x: an offset of (0, -5) gives 0 degrees and
    // (5, 0) gives 90.
    float heading = static_cast<float>(RadToDeg360(std::atan2(static_cast<double>(dx), -static_cast<double>(dy))));
    // Height above the model plane becomes depth below the sphere: z = 10 on a radius of 1000 lays
    // the point at radius 990.
    point->Radius = WorldRadius - point->Pos.z;
    float a = azimuth, p = polar;
    // Each point starts from the unit's own azimuth and polar angle and moves along its heading by
    // its planar distance from the mean, so the model keeps its layout around that spot.
    SphereMove(a, p, heading, point->Radius, PlanarDistance(*point, mean));
    point->Azimuth = a;
    point->Polar = p;
    point->PosFromAngles();
  }
}

TPointQD* TqdWorldUnit::NextPortPoint(const WideString& portId, const TPointQD* after) const {
  auto it = Points.begin();
  // upper_bound requires Points to be sorted by Order; the search resumes at the first point
  // ordered after the given one.
  if (after)
    it = std::upper_bound(Points.begin(), Points.end(), after,
                          [](const TPointQD* a, const TPointQD* b) { return a->Order < b->Order; });
  for (; it != Points.end(); ++it)
    if (PortIdHas(**it, portId)) return *it;
  return nullptr;
}

void TqdWorldUnit::SnapPorts() {
  PortList all = PortListBuild();
  // At least one own port and one other port are needed; this is checked again once they are
  // split.
  if (all.size() < 2) return;
  PortList own;
  PortListTakeUnit(all, own, this);
  if (all.empty() || own.empty()) return;
  const TVector3 c = CalcCenter();
  float best = Far;
  const TqdWorldPort* q = nullptr;
  const TqdWorldPort* r = nullptr;
  for (const TqdWorldPort& candidate : own) {
    float d;
    const TqdWorldPort* nearest = PortNearest(all, candidate.Pos, d);
    // The squared range excludes ports at the same place (0.001) and ports farther than 100 units;
    // best keeps the closest pair so far.
    if (!nearest || !(d > MinPortDistance && d < MaxPortDistance && d < best)) continue;
    const TVector3 a{candidate.Pos.x - c.x, candidate.Pos.y - c.y, candidate.Pos.z - c.z};
    const TVector3 b{nearest->Pos.x - c.x, nearest->Pos.y - c.y, nearest->Pos.z - c.z};
    // A negative dot product means the other port lies on the far side of this unit's centre from
    // its own port, so the pair is skipped.
    if (V3Dot(a, b) < 0) continue;
    q = &candidate;
    r = nearest;
    best = d;
  }
  if (!q) return;
  TPointQD* point = NextPortPoint(q->PortId, nullptr);
  while (point) {
    // The next point is found from point's Order before the weld, so the walk does not depend on
    // point after PointWeld.
    TPointQD* next = NextPortPoint(q->PortId, point);
    TPointQD* partner = PortPointNearest(r->Unit, r->PortId, point->Pos, point->PortLink);
    // The point with no partner of the same PortLink on the other unit stays unwelded.
    if (partner) PointWeld(partner, point);
    point = next;
  }
}

void TqdWorldUnit::SaveRaw(TBufJX& buf) const {
  buf.AddWideStr(FileName);
  buf.AddInteger(UnitType);
  buf.AddInteger(TimeOffset);
  buf.AddInteger(KeyGroup);
  buf.AddInteger(TimeLength);
}

void TqdWorldUnit::LoadRaw(TBufJX& buf) {
  FileName = buf.GetWideStr();
  UnitType = buf.GetInteger();
  TimeOffset = buf.GetInteger();
  KeyGroup = buf.GetInteger();
  // Before version 3 no length is stored, and TimeLength keeps its current value.
  if (LoadVersion >= LengthVersion) TimeLength = buf.GetInteger();
}

TqdWorldUnit* WorldUnitAdd() { return ListAppend(WorldUnitFirst, WorldUnitLast, new TqdWorldUnit); }

TqdWorldUnit* WorldUnitSelected() {
  return ListFind(WorldUnitFirst, [](const TqdWorldUnit& u) { return u.Selected; });
}

int32_t WorldUnitCount() { return ListCount(WorldUnitFirst); }

TqdWorldUnit* WorldUnitFindByNumber(int32_t n) {
  return ListFind(WorldUnitFirst, [n](const TqdWorldUnit& u) { return u.Number == n; });
}

void WorldUnitRenumber() {
  int32_t number = 0;
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) unit->Number = number++;
}

void WorldUnitDelete(TqdWorldUnit* unit) {
  // Number -1 becomes the largest size_t, so the bounds check fails and the table is left alone.
  const auto number = static_cast<size_t>(unit->Number);
  // The entry is cleared so that WorldUnitFromTable returns nullptr instead of a freed unit.
  if (number < IndexTable.size() && IndexTable[number] == unit) IndexTable[number] = nullptr;
  ListUnlink(WorldUnitFirst, WorldUnitLast, unit);
  delete unit;
}

void WorldUnitClearAll() {
  while (WorldUnitLast) WorldUnitDelete(WorldUnitLast);
  WorldUnitFreeTable();
}

void WorldUnitUpdateSelected() {
  if (TqdWorldUnit* unit = WorldUnitSelected()) unit->Update();
}

void WorldUnitCalcCenterAll() {
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) unit->CalcCenter();
}

void WorldUnitCalcVisibleAll() {
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) {
    TVector3 p;
    V3TransformCoord(ViewProj, unit->Center, p);
    unit->Visible = InFrontOfHorizon(p.z);
  }
}

void WorldUnitSaveRaw(TBufJX& buf) {
  buf.AddInteger(WorldUnitCount());
  int32_t number = 0;
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) {
    unit->Number = number++;
    unit->SaveRaw(buf);
  }
}

void WorldUnitLoadRaw(TBufJX& buf) {
  WorldUnitClearAll();
  IndexTable.clear();
  // The smallest record size passed to RawReadCount is 14 bytes before version 3 and 18 from it.
  const int64_t recordBytes = MinRecordBytes + (LoadVersion >= LengthVersion ? 4 : 0);
  const int32_t count = RawReadCount(buf, recordBytes, Section);
  IndexTable.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TqdWorldUnit* unit = WorldUnitAdd();
    // Numbers match the file's 0-based positions, which later sections use to find units through
    // WorldUnitFromTable.
    unit->Number = i;
    IndexTable.push_back(unit);
    unit->LoadRaw(buf);
  }
}

TqdWorldUnit* WorldUnitFromTable(int32_t n) {
  // Returns nullptr for a number outside the table, for an empty table, and for a unit deleted
  // since the read.
  return n >= 0 && static_cast<size_t>(n) < IndexTable.size() ? IndexTable[static_cast<size_t>(n)] : nullptr;
}

void WorldUnitFreeTable() {
  IndexTable.clear();
  // shrink_to_fit gives up the capacity, which clear alone keeps.
  IndexTable.shrink_to_fit();
}
