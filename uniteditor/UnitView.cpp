/*
 * Implements the view functions on the shared globals. UpdateCamera fills the matrices; rays are
 * then built by inverting them, so it must run before any picking. Picking goes from a pixel to a
 * ray, then to RayHitDistance, then into a depth-sorted list. PickAll threads one list through
 * point, line and triangle picks, so the list holds points first, then lines, then triangles.
 * TexCoordAt reuses the plane hit to interpolate texture coordinates across the selected triangle.
 */
#include "uniteditor/UnitView.h"

#include <cmath>
#include <numbers>

#include "library/JX_Str.h"
#include "platform/d3d8/d3d8.h"
#include "scene/DeviceFrame.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

constexpr float DepthRange = 500.0f;  // near and far plane this far before and behind At
// When the dot product of the plane normal and the ray direction is below this, the ray counts as
// parallel to the plane.
constexpr float ParallelLimit = 0.0001f;
constexpr float PointPickRadius = 20.0f;

// Edges, or a distance from corner 0, shorter than this make TexCoordAt give up rather than divide
// by almost zero.
constexpr float TexLengthLimit = 0.00001f;

constexpr int32_t CornerCount = 3;

constexpr char CaptionBase[] = "QD Unit";

TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3 Add(const TVector3& a, const TVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVector3 Scale(const TVector3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float Length(const TVector3& a) { return std::sqrt(V3Dot(a, a)); }

// A pixel coordinate relative to the view centre, as the line hit test takes it.
float FromCentre(int32_t pixel, float centre) {
  // The subtraction is done in double and then narrowed: pixel 100 with centre 50.5 gives 49.5.
  return static_cast<float>(pixel - static_cast<double>(centre));
}

const TVector3& CornerPos(const TTriangleQD& triangle, int32_t corner) {
  return triangle.Corners[corner].Point->Pos;
}

TTriangleQD* TriangleOf(const TPickItem& item) {
  // Gives nullptr for point and line items, which InsertByDepth then steps past.
  const auto* triangle = std::get_if<TTriangleQD*>(&item);
  return triangle ? *triangle : nullptr;
}

// Before the first triangle that lies farther, so equal depths keep the order
// of the triangle list; points and lines stay where they are.
void InsertByDepth(TPickList& list, TTriangleQD* triangle) {
  auto at = list.begin();
  for (; at != list.end(); ++at) {
    const TTriangleQD* other = TriangleOf(*at);
    // The comparison is strict, so for depths [2, 5] a new triangle at depth 5 is inserted after
    // the existing 5.
    if (other && other->PickDepth > triangle->PickDepth) break;
  }
  list.insert(at, triangle);
}

void PickTrianglesInto(const TPickRay& ray, TPickList& list) {
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    float distance = 0;
    // HasAllPoints is checked first because CornerPos dereferences each corner's Point.
    if (!t->HasAllPoints() || !RayHitDistance(ray, *t, distance)) continue;
    t->PickDepth = distance;
    InsertByDepth(list, t);
  }
}

std::unique_ptr<TPickList> NewOrGiven(std::unique_ptr<TPickList> list, bool& created) {
  // Only a list created here becomes nullptr when it stays empty; a list passed in is always
  // handed back, even if it is empty.
  created = !list;
  return created ? std::make_unique<TPickList>() : std::move(list);
}

std::unique_ptr<TPickList> NullWhenEmptyAndCreated(std::unique_ptr<TPickList> list, bool created) {
  if (created && list->empty()) return nullptr;
  return list;
}

// ---- Frame ---------------------------------------------------------------------

void DrawTrianglesBackToFront() {
  // DrawList runs front to back, so walking it in reverse draws the farthest triangle first and
  // nearer ones paint over it.
  for (auto t = DrawList.rbegin(); t != DrawList.rend(); ++t)
    if ((*t)->Geometry) (*t)->Geometry->Draw();
}

}  // namespace

void UpdateCamera(int32_t panelWidth) {
  // With the eye 800 from At, the near and far planes fall at 300 and 1300.
  const float d = Length(Sub(Eye, At));
  MatrixLookAt(Eye, At, Up, ViewMatrix);
  // Converts degrees to radians: 45 degrees gives about 0.785.
  const auto fov = static_cast<float>(FieldOfView * std::numbers::pi / 180);
  MatrixProjection(ProjMatrix, d - DepthRange, d + DepthRange, fov, static_cast<float>(panelWidth));
  MatrixMultiply(ProjMatrix, ViewMatrix, ViewProj);
}

TVector3 ScreenToView(int32_t x, int32_t y) {
  return {FromCentre(x, ViewCenterX), FromCentre(y, ViewCenterY), 0.0f};
}

TRayBasis CurrentRayBasis() {
  TRayBasis basis{};
  MatrixInverse(ProjMatrix, basis.ProjInverse);
  MatrixInverse(ViewMatrix, basis.ViewInverse);
  return basis;
}

TPickRay RayThrough(const TRayBasis& basis, int32_t x, int32_t y) {
  // The pixel gets z = 1 before the inverse projection, so it maps to a view-space point that sets
  // the ray's direction.
  const TVector3 screen{FromCentre(x, ViewCenterX), FromCentre(y, ViewCenterY), 1.0f};
  TVector3 p{};
  V3TransformCoord(basis.ProjInverse, screen, p);
  const TMatrix4& vinv = basis.ViewInverse;
  // p turned by the view's rotation rows; the last row is the eye.
  const TVector3 direction{p.x * vinv._11 + p.y * vinv._21 + p.z * vinv._31,
                           p.x * vinv._12 + p.y * vinv._22 + p.z * vinv._32,
                           p.x * vinv._13 + p.y * vinv._23 + p.z * vinv._33};
  // The ray starts at the eye, read from the view inverse's translation row.
  TPickRay ray{{vinv._41, vinv._42, vinv._43}, {}};
  V3Normalize(direction, ray.Direction);
  return ray;
}

TPickRay PickRay(int32_t x, int32_t y) { return RayThrough(CurrentRayBasis(), x, y); }

bool RayHitDistance(const TPickRay& ray, const TTriangleQD& triangle, float& t) {
  const TVector3& p0 = CornerPos(triangle, 0);
  const TVector3& p1 = CornerPos(triangle, 1);
  const TVector3& p2 = CornerPos(triangle, 2);
  float u = 0;
  float v = 0;
  // The second corner order is tried only when the first misses; whichever succeeds last sets t.
  const bool hit = RayTriangle(ray.Origin, ray.Direction, p1, p0, p2, t, u, v) ||
                   RayTriangle(ray.Origin, ray.Direction, p0, p1, p2, t, u, v);
  // A hit with t of zero or less lies at or behind the eye and is rejected.
  return hit && t > 0;
}

bool RayPlaneHit(int32_t x, int32_t y, float value, TVector3& hit) {
  const TPickRay ray = PickRay(x, y);
  // Normal (0, 0, 1) with constant value gives the plane z + value = 0.
  TVector3 normal{0.0f, 0.0f, 1.0f};
  float constant = value;
  if (const TTriangleQD* selected = TriangleFirstSelected()) {
    float d = 0;
    if (!selected->HasAllPoints() ||
        !PlaneFrom3Points(CornerPos(*selected, 0), CornerPos(*selected, 1), CornerPos(*selected, 2),
                          normal.x, normal.y, normal.z, d))
      return false;
    // PlaneFrom3Points gives a d with normal·p = d, so it is negated to fit the form normal·p +
    // constant = 0.
    constant = -d;
  }
  const float den = V3Dot(normal, ray.Direction);
  if (std::fabs(den) < ParallelLimit) return false;
  // Solves normal·(origin + t·direction) + constant = 0: with the origin at z = 10, direction z =
  // -1 and value 0, t is 10 and the hit lies at z = 0.
  const float t = -(V3Dot(normal, ray.Origin) + constant) / den;
  hit = Add(ray.Origin, Scale(ray.Direction, t));
  return true;
}

std::unique_ptr<TPickList> PickTriangles(int32_t x, int32_t y, std::unique_ptr<TPickList> list) {
  bool created = false;
  list = NewOrGiven(std::move(list), created);
  PickTrianglesInto(PickRay(x, y), *list);
  return NullWhenEmptyAndCreated(std::move(list), created);
}

// The temporary list made by PickTriangles is freed again when the call returns.
bool IsTriangleAt(int32_t x, int32_t y) { return PickTriangles(x, y) != nullptr; }

std::unique_ptr<TPickList> PickLines(int32_t x, int32_t y, std::unique_ptr<TPickList> list) {
  bool created = false;
  list = NewOrGiven(std::move(list), created);
  for (TLineQD* line = LineFirst; line; line = line->Next)
    if (line->HitTest(x, y)) list->push_back(line);
  return NullWhenEmptyAndCreated(std::move(list), created);
}

std::unique_ptr<TPickList> PickAll(int32_t x, int32_t y) {
  auto list = std::make_unique<TPickList>();
  const TVector3 view = ScreenToView(x, y);
  if (TPointQD* point = PointPickNearest(view.x, view.y, PointPickRadius)) list->push_back(point);
  // InsertByDepth compares only against triangles, so the triangles land after the point and the
  // lines already in the list.
  list = PickTriangles(x, y, PickLines(x, y, std::move(list)));
  // Passing true makes an empty list come back as nullptr.
  return NullWhenEmptyAndCreated(std::move(list), true);
}

TKeyQD* CurrentKey() {
  TKeyQD* key = nullptr;
  if (const TLineQD* line = LineFirstSelected()) {
    // A SelectedEnd other than 0 or 1 selects no track on the line.
    if (line->SelectedEnd == 0) key = line->DiffuseStart;
    if (line->SelectedEnd == 1) key = line->DiffuseEnd;
  }
  // The triangle check runs second, so a selected triangle's corner overrides the line's end.
  if (const TTriangleQD* triangle = TriangleFirstSelected()) {
    const int32_t corner = triangle->CurrentCorner;
    if (corner >= 0 && corner < CornerCount) key = triangle->Corners[corner].Diffuse;
  }
  return key;
}

bool TexCoordAt(int32_t x, int32_t y, float& u, float& v) {
  const TTriangleQD* triangle = TriangleFirstSelected();
  TVector3 p{};
  // A triangle is always selected here, so the plane hit is on that triangle's plane and the 0
  // passed in is never used.
  if (!triangle || !triangle->HasAllPoints() || !RayPlaneHit(x, y, 0, p)) return false;
  const TTriPoint& c0 = triangle->Corners[0];
  const TTriPoint& c1 = triangle->Corners[1];
  const TTriPoint& c2 = triangle->Corners[2];

  const TVector3 e1 = Sub(c1.Point->Pos, c0.Point->Pos);
  const TVector3 e2 = Sub(c2.Point->Pos, c0.Point->Pos);
  const TVector3 h = Sub(p, c0.Point->Pos);
  const float l1 = Length(e1);
  const float l2 = Length(e2);
  const float lh = Length(h);
  if (l1 < TexLengthLimit || l2 < TexLengthLimit || lh < TexLengthLimit) return false;

  // The coordinate at the foot F of P on edge 0-1.
  const float s = V3Dot(e1, h) / (l1 * l1);
  const float tua = c0.U + s * (c1.U - c0.U);
  const float tva = c0.V + s * (c1.V - c0.V);

  // cosA is the cosine between e1 and h, cosB the cosine between e1 and e2.
  const float cosA = V3Dot(e1, h) / (l1 * lh);
  const float cosB = V3Dot(e1, e2) / (l1 * l2);
  if (cosB == 0) return false;  // a right angle at corner 0

  // Q on the line of edge 0-2 projects onto edge 0-1 at F as well.
  const float k = cosA * lh / cosB;
  const TVector3 q{e2.x / l2 * k, e2.y / l2 * k, e2.z / l2 * k};
  if (Length(q) < TexLengthLimit) return false;
  float r = 0;
  // r is Q's fraction of e2, read from any nonzero component: q = 0.5·e2 gives r = 0.5.
  if (e2.x != 0)
    r = q.x / e2.x;
  else if (e2.y != 0)
    r = q.y / e2.y;
  else
    r = q.z / e2.z;
  const float tub = c0.U + r * (c2.U - c0.U);
  const float tvb = c0.V + r * (c2.V - c0.V);

  // P's place between F and Q.
  const TVector3 fq = Sub(q, Scale(e1, s));
  const TVector3 fp = Sub(h, Scale(e1, s));
  // w is 0 at F and 1 at Q, and u and v are interpolated linearly between the coordinates found at
  // those two points.
  const float w = V3Dot(fq, fp) / V3Dot(fq, fq);
  u = tua + w * (tub - tua);
  v = tva + w * (tvb - tva);
  return true;
}

void RenderFrame(bool applicationActive) {
  // With no active application or no device, nothing is drawn at all.
  if (!applicationActive || !Dev) return;
  RenderDeviceFrame([] {
    DrawTrianglesBackToFront();
    Obj3DDrawAll();
  });
}

void ClearDocument() { UnitClearDocument(); }

AnsiString CaptionText() {
  // An empty file name gives the bare caption, with no brackets.
  if (CurrentFileName.empty()) return CaptionBase;
  return AnsiString(CaptionBase) + " [" + WideToAnsiShown(FileTitleJX(CurrentFileName)) + "]";
}
