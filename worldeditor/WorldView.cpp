#include "worldeditor/WorldView.h"

#include <cmath>
#include <exception>
#include <numbers>
#include <unordered_set>

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "scene/DeviceFrame.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldCamera.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

constexpr float PickRadiusSquared = 25.0f;  // points and zones: strictly within 5 pixels
constexpr float LinkPickDistance = 3.0f;
constexpr float FarAway = 1e20f;
constexpr int32_t CornerCount = 3;

constexpr char CaptionBase[] = "Sarvens QDWorld v0.";

constexpr TColorARGB BackgroundColor = 0xFFFFFFFFu;
constexpr float BackgroundDepth = 1.0f;
constexpr char16_t BackgroundFile[] = u"\\bg.jpg";

constexpr TColorARGB RubberBandColor = 0x80FF0000u;  // half-transparent red
constexpr float RubberBandDepth = 0.0f;              // in front of everything
constexpr int32_t RubberBandVertices = 4;
// The rectangle's two halves in both windings, so culling never hides it.
constexpr int32_t RubberBandTriangles[][3] = {{0, 1, 3}, {1, 2, 3}, {1, 0, 3}, {2, 1, 3}};

TVector3 Add(const TVector3& a, const TVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

float ViewX(int32_t x) { return static_cast<float>(x - ViewCenterX); }
float ViewY(int32_t y) { return static_cast<float>(y - ViewCenterY); }

bool InFront(const TPointQD* point) { return point && InFrontOfHorizon(point->ViewPos.z); }

float SquaredDistance(const TVector3& viewPos, float x, float y) {
  const float dx = viewPos.x - x;
  const float dy = viewPos.y - y;
  return dx * dx + dy * dy;
}

// Does the ray hit the triangle, seen from either side, in front of the eye?
bool HitsTriangle(const TWorldRay& ray, const TTriangleQD& triangle) {
  const TVector3& p0 = triangle.Corners[0].Point->Pos;
  const TVector3& p1 = triangle.Corners[1].Point->Pos;
  const TVector3& p2 = triangle.Corners[2].Point->Pos;
  float t = 0, u = 0, v = 0;
  const bool hit = RayTriangle(ray.Origin, ray.Direction, p0, p1, p2, t, u, v) ||
                   RayTriangle(ray.Origin, ray.Direction, p1, p0, p2, t, u, v);
  return hit && t > 0;
}

bool CornersInFront(const TTriangleQD& triangle) {
  for (int32_t c = 0; c < CornerCount; ++c)
    if (!InFront(triangle.Corners[c].Point)) return false;
  return true;
}

// Of the elements in front of the horizon that take part, the one whose view
// position lies nearest the pixel, strictly within the pick radius; the earlier
// in the list on a tie.
template <class Element, class TakesPart>
Element* NearestInFront(Element* first, int32_t x, int32_t y, TakesPart takesPart) {
  const float vx = ViewX(x), vy = ViewY(y);
  Element* nearest = nullptr;
  float best = FarAway;
  for (Element* e = first; e; e = e->Next) {
    if (!takesPart(*e) || !InFrontOfHorizon(e->ViewPos.z)) continue;
    const float d = SquaredDistance(e->ViewPos, vx, vy);
    if (d < PickRadiusSquared && d < best) {
      best = d;
      nearest = e;
    }
  }
  return nearest;
}

bool NearLink(const TqdZoneLink& link, float px, float py) {
  const float ex = link.ZoneA->ViewPos.x, ey = link.ZoneA->ViewPos.y;
  const float fx = link.ZoneB->ViewPos.x, fy = link.ZoneB->ViewPos.y;
  const float dx = fx - ex, dy = fy - ey;
  const float lengthSquared = dx * dx + dy * dy;
  if (lengthSquared == 0) return false;
  const float t = (dx * (px - ex) + dy * (py - ey)) / lengthSquared;
  if (t < 0 || t > 1) return false;
  const float cross = std::fabs((px - ex) * dy - (py - ey) * dx);
  return cross / std::sqrt(lengthSquared) <= LinkPickDistance;
}

}  // namespace

namespace {

// The eye (the inverse view's translation) and the direction of the ray
// through the pixel: the pixel at depth 1 taken back through the projection
// and turned by the inverse view, left unnormalised. ScreenToWorld hits the
// sphere with it as it is; ScreenRay normalises it for the picks.
TWorldRay RayThrough(int32_t x, int32_t y) {
  TMatrix4 projInverse{};
  TMatrix4 viewInverse{};
  MatrixInverse(ProjMatrix, projInverse);
  MatrixInverse(ViewMatrix, viewInverse);
  const TVector3 screen{ViewX(x), ViewY(y), 1.0f};
  TVector3 v{};
  V3TransformCoord(projInverse, screen, v);
  const auto turned = [&](int column) {
    return v.x * viewInverse.At(0, column) + v.y * viewInverse.At(1, column) +
           v.z * viewInverse.At(2, column);
  };
  return {{viewInverse.At(3, 0), viewInverse.At(3, 1), viewInverse.At(3, 2)},
          {turned(0), turned(1), turned(2)}};
}

}  // namespace

TWorldRay ScreenRay(int32_t x, int32_t y) {
  TWorldRay ray = RayThrough(x, y);
  const TVector3 direction = ray.Direction;
  V3Normalize(direction, ray.Direction);
  return ray;
}

bool ScreenToWorld(int32_t x, int32_t y, float& azimuth, float& polar) {
  const TWorldRay ray = RayThrough(x, y);
  TVector3 hit{};
  if (!RaySphere(ray.Origin, Add(ray.Origin, ray.Direction), TVector3{0, 0, 0}, WorldRadius, hit))
    return false;
  VecToSphere(hit, azimuth, polar);
  return true;
}

TTriangleQD* PickTriangle(int32_t x, int32_t y) {
  const TWorldRay ray = ScreenRay(x, y);
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    if (!t->Corners[0].Point || !t->Corners[1].Point || !t->Corners[2].Point) continue;
    if (CornersInFront(*t) && HitsTriangle(ray, *t)) return t;  // the cheaper test first
  }
  return nullptr;
}

TLineQD* PickLine(int32_t x, int32_t y) {
  for (TLineQD* line = LineFirst; line; line = line->Next)
    if (InFront(line->PointStart) && InFront(line->PointEnd) && line->HitTest(x, y)) return line;
  return nullptr;
}

TqdWorldUnit* PickUnit(int32_t x, int32_t y) {
  if (const TTriangleQD* triangle = PickTriangle(x, y); triangle && triangle->Unit) return triangle->Unit;
  if (const TLineQD* line = PickLine(x, y)) return line->Unit;
  return nullptr;
}

TPointQD* PickPoint(int32_t x, int32_t y) {
  return NearestInFront(PointFirst, x, y, [](const TPointQD& p) { return !p.Master; });
}

TqdZone* PickZone(int32_t x, int32_t y) {
  if (!ShowZoneChecked) return nullptr;
  return NearestInFront(ZoneFirst, x, y, [](const TqdZone&) { return true; });
}

TqdZoneLink* PickLink(int32_t x, int32_t y) {
  if (!ShowZoneChecked) return nullptr;
  const float vx = ViewX(x), vy = ViewY(y);
  for (TqdZoneLink* link = ZoneLinkFirst; link; link = link->Next) {
    if (!link->ZoneA || !link->ZoneB) continue;
    if (!InFrontOfHorizon(link->ZoneA->ViewPos.z) || !InFrontOfHorizon(link->ZoneB->ViewPos.z)) continue;
    if (NearLink(*link, vx, vy)) return link;
  }
  return nullptr;
}

TCourse CourseBetween(float fromAzimuth, float fromPolar, float toAzimuth, float toPolar) {
  TCourse c{0, 0};
  SphereDistance(c.Bearing, c.Distance, fromAzimuth, fromPolar, 0.0f, toAzimuth, toPolar, WorldRadius);
  if (c.Bearing < 0) c.Bearing += 360.0f;
  return c;
}

namespace {

// Gives each weld set of the points once: moving a point moves its whole set,
// which two points of a unit may share (both welded to one port point of a
// neighbour), and a set moved again from its new place would go twice as far.
class WeldSetsOnce {
public:
  bool First(const TPointQD* point) {
    if (!point->Master && point->Welded.empty()) return true;  // a set of its own
    return mRoots.insert(point->Master ? point->Master : point).second;
  }

private:
  std::unordered_set<const TPointQD*> mRoots;
};

}  // namespace

void MovePointsWithMouse(const std::vector<TPointQD*>& points, float anchorAzimuth, float anchorPolar,
                         float mouseAzimuth, float mousePolar) {
  const TCourse mouse = CourseBetween(anchorAzimuth, anchorPolar, mouseAzimuth, mousePolar);
  const TVector3 anchor{anchorAzimuth, anchorPolar, mouse.Bearing};
  WeldSetsOnce sets;
  for (TPointQD* p : points) {
    if (!sets.First(p)) continue;
    const TCourse toPoint = CourseBetween(anchorAzimuth, anchorPolar, p->Azimuth, p->Polar);
    TVector3 atPoint{};
    SphereMoveVecTurn(anchor, atPoint, toPoint.Bearing, toPoint.Distance);
    TVector3 moved{};
    SphereMoveVec(atPoint, moved, mouse.Distance);
    p->SetAngles(moved.x, moved.y);
    p->CalcUnitCenters();
  }
}

void TurnUnit(TqdWorldUnit* unit, float degrees) {
  const std::vector<TPointQD*> points = PointListOfUnit(unit);
  if (points.empty()) return;
  TVector3 axis{};
  V3Normalize(unit->CalcCenter(), axis);  // the mean position of its points
  TMatrix4 rotation{};
  MatrixRotationAxis(axis, rotation, degrees * std::numbers::pi_v<float> / 180.0f);
  WeldSetsOnce sets;
  for (TPointQD* p : points) {
    if (p->Units.size() > 1 || !sets.First(p)) continue;
    const TVector3 pos = p->Pos;
    V3TransformCoord(rotation, pos, p->Pos);
    float azimuth = 0, polar = 0;
    VecToSphere(p->Pos, azimuth, polar);
    p->SetAngles(azimuth, polar);
    p->CalcUnitCenters();
  }
}

std::vector<TWorldPickItem> PickAll(int32_t x, int32_t y) {
  std::vector<TWorldPickItem> list;
  if (TqdZone* zone = PickZone(x, y)) list.emplace_back(zone);
  if (TqdZoneLink* link = PickLink(x, y)) list.emplace_back(link);
  if (TqdWorldUnit* unit = PickUnit(x, y)) list.emplace_back(unit);
  if (TPointQD* point = PickPoint(x, y)) list.emplace_back(point);
  return list;
}

void SetTimeBeforeFrame(int32_t time) {
  KeyTime = time;
  KeyUpdateAll();
}

void DrawWorldFrame(int32_t viewWidth) {
  UpdateCamera(viewWidth);
  WorldUpdateScreen();
  RenderDeviceFrame(Obj3DDrawPasses);
}

void FreeGridLines(std::vector<TqdWorldLine*>& lines) {
  for (TqdWorldLine* line : lines) WorldLineDelete(line);
  lines.clear();
}

void CreateBackgroundObject(TqdObj3D*& background, const WideString& folder, bool visible) {
  background = Obj3DAdd();
  background->Visible = visible;
  background->CreateVertexBuffer(4);
  const struct {
    float x, y, u, v;
  } corners[] = {{0, 0, 0, 0},
                 {ViewWidth, 0, 1, 0},
                 {ViewWidth, ViewHeight, 1, 1},
                 {0, ViewHeight, 0, 1}};
  for (int32_t i = 0; i < 4; ++i)
    Obj3DVertex(BackgroundColor, *background->Vertex(i), corners[i].x, corners[i].y, BackgroundDepth,
                corners[i].u, corners[i].v);
  const WideString picture = folder + BackgroundFile;
  // A picture that cannot be read fails the first triangle; the second still
  // comes (the failed texture is not read again), so the object is whole.
  std::exception_ptr failure;
  try {
    background->AddTriangle(0, 1, 2, picture);
  } catch (...) {
    failure = std::current_exception();
  }
  background->AddTriangle(2, 3, 0, picture);
  if (failure) std::rethrow_exception(failure);
}

void PlaceRubberBand(TqdObj3D*& object, bool active, const TRect& rect) {
  if (!active) {
    if (object) Obj3DDelete(object);
    object = nullptr;
    return;
  }
  if (!object) {
    object = Obj3DAdd();
    object->CreateVertexBuffer(RubberBandVertices);
    for (const auto& t : RubberBandTriangles) object->AddTriangle(t[0], t[1], t[2], WideString());
  }
  const auto x = [](int32_t v) { return static_cast<float>(v); };
  Obj3DVertex(RubberBandColor, *object->Vertex(0), x(rect.Left), x(rect.Top), RubberBandDepth, 0, 0);
  Obj3DVertex(RubberBandColor, *object->Vertex(1), x(rect.Right), x(rect.Top), RubberBandDepth, 0, 0);
  Obj3DVertex(RubberBandColor, *object->Vertex(2), x(rect.Right), x(rect.Bottom), RubberBandDepth, 0, 0);
  Obj3DVertex(RubberBandColor, *object->Vertex(3), x(rect.Left), x(rect.Bottom), RubberBandDepth, 0, 0);
}

AnsiString WorldCaptionText() {
  AnsiString caption = AnsiString(CaptionBase) + IntToStr(FileVersion);
  if (!CurrentFileName.empty()) caption += " [" + WideToAnsiShown(FileTitleJX(CurrentFileName)) + "]";
  return caption;
}
