#pragma once
// QDUnit's 3D view without the window: the camera, turning a pixel of the view
// back into a ray, picking, the triangles' draw order, the frame and the
// document-wide refresh routines. The main window calls these from its methods
// of the same names; everything here works on the globals of UnitGlobals.h and
// the model's lists, on the GUI thread.
//
// A pixel (x, y) is a position in the 3D view panel, (0, 0) at its top left.
// Triangles that lack a corner point are never picked, ordered or measured;
// triangles without geometry are never drawn.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "scene/VOper.h"

class TPointQD;
class TLineQD;
class TTriangleQD;
class TKeyQD;

// One element under a pixel. A pick list does not own its elements.
using TPickItem = std::variant<TPointQD*, TLineQD*, TTriangleQD*>;
using TPickList = std::vector<TPickItem>;

struct TPickRay {
  TVector3 Origin;     // the eye
  TVector3 Direction;  // unit length
};

// ViewMatrix, ProjMatrix and ViewProj from Eye, At and Up: a perspective of
// FieldOfView degrees whose pixel scale is the panel's width, with the near and
// far planes 500 before and behind At. A distance of 500 or less still gives
// matrices (the near plane then lies at or behind the eye).
void UpdateCamera(int32_t panelWidth);

// (x - ViewCenterX, y - ViewCenterY, 0): the pixel in the points' view coordinates.
TVector3 ScreenToView(int32_t x, int32_t y);

// The ray from the eye through the pixel.
TPickRay PickRay(int32_t x, int32_t y);

// The camera's inverse matrices, taken once for many rays:
// RayThrough(CurrentRayBasis(), x, y) is PickRay(x, y), bit for bit.
struct TRayBasis {
  TMatrix4 ProjInverse;
  TMatrix4 ViewInverse;
};
TRayBasis CurrentRayBasis();
TPickRay RayThrough(const TRayBasis& basis, int32_t x, int32_t y);

// The distance along the ray to the triangle (all its points present), seen
// from either side; false when the ray misses it or meets it behind the eye.
bool RayHitDistance(const TPickRay& ray, const TTriangleQD& triangle, float& t);

// Where the ray through the pixel meets the plane of the selected triangle, or
// the plane z = -value when no triangle is selected; the hit may lie behind the
// eye. False (hit untouched) for a ray parallel to the plane, a selected
// triangle without a plane (collinear corners) or one that lacks a corner point.
bool RayPlaneHit(int32_t x, int32_t y, float value, TVector3& hit);

// Inserts the triangles under the pixel into list nearest first, after any
// points and lines it holds (each hit triangle's PickDepth := its distance),
// and returns it. Without a list a new one is made; it is returned only when
// something was hit, else the result is nullptr.
std::unique_ptr<TPickList> PickTriangles(int32_t x, int32_t y,
                                         std::unique_ptr<TPickList> list = nullptr);
bool IsTriangleAt(int32_t x, int32_t y);
// Appends the lines under the pixel (within 3 pixels) in list order; the same
// list rules as PickTriangles.
std::unique_ptr<TPickList> PickLines(int32_t x, int32_t y,
                                     std::unique_ptr<TPickList> list = nullptr);
// The nearest point strictly within 20 pixels, then the lines, then the
// triangles nearest first; nullptr when nothing is under the pixel.
std::unique_ptr<TPickList> PickAll(int32_t x, int32_t y);

// The colour track the time bar and colour paste work on: the current corner
// of the selected triangle, else the selected end of the selected line, else
// nullptr.
TKeyQD* CurrentKey();

// The texture coordinate under the pixel on the selected triangle. False (u and
// v untouched) without a selected triangle with all its points, when its plane
// is missed, at corner 0 itself, for an edge of zero length and for a right
// angle at corner 0.
bool TexCoordAt(int32_t x, int32_t y, float& u, float& v);

// Refills DrawList front to back from what rays through seven samples of each
// triangle see in front of each other. A triangle that the samples miss (a thin
// sliver) but that is in front of the eye and covers some screen area is put in
// by the mean depth of its corners, so every visible triangle is drawn once.
// Needs the points projected with the current camera. The rays are tested
// only against the triangles a screen index finds near each sample, which
// gives the same list as testing every ray against every triangle
// (draworder/DrawOrder.h has that literal build, for comparison).
void BuildDrawOrder();

// One frame: nothing unless the application is active and there is a device;
// else clear, the fixed states, DrawList from the farthest to the nearest, the
// visible objects of the global list, end and present. A failing step raises
// its message through RaiseError ("TqdObj3D Dev.Clear", "TqdObj3D BeginScene",
// "TqdObj3D EndScene", "TqdObj3D Present", or a drawing failure); a failure
// while drawing still ends the scene first, so the next frame starts afresh.
void RenderFrame(bool applicationActive);

// An empty unit: no line, triangle or point, one unnamed key group, and an
// empty draw order.
void ClearDocument();

// "QD Unit" while untitled, else "QD Unit [<file title>]".
AnsiString CaptionText();
