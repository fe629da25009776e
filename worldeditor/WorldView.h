#pragma once
// QDWorld's 3D view without the window: the mapping of a pixel onto the world
// sphere, the picks of the world's elements under a pixel, one frame (the
// update of all screen geometry and the draw), the world-line grid, the
// background picture, the selection rectangle and the caption. The main
// window calls these from its methods of the same names; everything here works
// on the world model's globals and lists, on the GUI thread.
//
// A pixel (x, y) is a position in the 3D view panel, (0, 0) at its top left;
// view coordinates are pixels relative to the view centre (ViewCenterX,
// ViewCenterY).
#include <cstdint>
#include <variant>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/vcl/Canvas.h"
#include "scene/VOper.h"
#include "scene/VZ_DirectX3D8.h"

class TqdObj3D;
class TqdWorldLine;
class TqdWorldUnit;
class TqdZone;
class TqdZoneLink;
class TPointQD;
class TLineQD;
class TTriangleQD;

struct TWorldRay {
  TVector3 Origin;     // the eye
  TVector3 Direction;  // unit length
};

// The eye and the direction of the ray through the pixel, from the current
// camera matrices.
TWorldRay ScreenRay(int32_t x, int32_t y);

// The sphere position (degrees) under the pixel; false, with azimuth and polar
// untouched, when the ray misses the sphere of radius WorldRadius.
bool ScreenToWorld(int32_t x, int32_t y, float& azimuth, float& polar);

// The first triangle in list order that the ray through the pixel hits from
// either side in front of the eye with all three corners in front of the
// horizon; nullptr when none does.
TTriangleQD* PickTriangle(int32_t x, int32_t y);
// The first line in list order within 3 pixels of the pixel with both ends in front.
TLineQD* PickLine(int32_t x, int32_t y);
// The owner of the picked triangle, else the owner of the picked line.
TqdWorldUnit* PickUnit(int32_t x, int32_t y);
// The nearest unwelded point in front strictly within 5 pixels; the earlier in
// the list on a tie.
TPointQD* PickPoint(int32_t x, int32_t y);
// Only while zones are shown: the nearest zone centre in front strictly within
// 5 pixels, ties as for points.
TqdZone* PickZone(int32_t x, int32_t y);
// Only while zones are shown: the first link with both centres in front whose
// segment lies at most 3 pixels from the pixel (a link whose centres fall on
// one pixel is never picked).
TqdZoneLink* PickLink(int32_t x, int32_t y);

// The bearing from one sphere position to another, brought into 0..360 by
// adding 360 once when negative, and the great-circle distance between them on
// WorldRadius (SphereDistance with heading 0).
struct TCourse {
  float Bearing;
  float Distance;
};
TCourse CourseBetween(float fromAzimuth, float fromPolar, float toAzimuth, float toPolar);

// Every point travels the arc from the anchor to the mouse position (degrees)
// along the great circle in the mouse's direction as seen at that point, its
// weld set with it (a set that holds several of the points travels once), and
// the centres of its owners follow.
void MovePointsWithMouse(const std::vector<TPointQD*>& points, float anchorAzimuth, float anchorPolar,
                         float mouseAzimuth, float mousePolar);

// Turns the unit's own points (those no other unit lists among their owners)
// by degrees about the axis through the unit's centre, each weld set once;
// the centres follow.
void TurnUnit(TqdWorldUnit* unit, float degrees);

using TWorldPickItem = std::variant<TqdZone*, TqdZoneLink*, TqdWorldUnit*, TPointQD*>;
// What lies under the pixel, in the order zone, link, unit, point (each only
// when its pick finds one); empty when nothing does.
std::vector<TWorldPickItem> PickAll(int32_t x, int32_t y);

// A tick's clock when a frame follows at once: KeyTime := time and the
// tracks (KeyUpdateAll). The frame (WorldUpdateScreen) gives the triangles
// their colours after the camera, so the triangle update of WorldSetTime
// would only be overwritten; the frame comes out the same.
void SetTimeBeforeFrame(int32_t time);

// One frame: the camera from ViewAngles, the screen geometry of the whole
// world (WorldUpdateScreen), then the global
// object list drawn in its two passes through the device frame. Needs Dev; a
// failing device step raises its message.
void DrawWorldFrame(int32_t viewWidth);

// WorldLineDelete of every segment of a grid; lines becomes empty.
void FreeGridLines(std::vector<TqdWorldLine*>& lines);

// The background: background := a new object of the global list covering the
// view at the far depth, textured with folder + "\bg.jpg"; visible as given.
// A picture that cannot be read raises its message once the object is
// complete (and set), so that it still shows, untextured, when switched on.
void CreateBackgroundObject(TqdObj3D*& background, const WideString& folder, bool visible);

// The selection rectangle: while active, object (made on first use) covers
// rect in half-transparent red in front of everything; otherwise it is deleted
// and becomes nullptr.
void PlaceRubberBand(TqdObj3D*& object, bool active, const TRect& rect);

// "Sarvens QDWorld v0.3", and " [<file title>]" while a file is open.
AnsiString WorldCaptionText();
