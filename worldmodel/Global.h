#pragma once
// QDWorld's globals and its sphere geometry.
//
// The globals the world model and the editor share: the Direct3D objects, the
// world-file versions, the open file's name, the folders and grid settings,
// the View-menu check marks the model reads, and the program's error routine
// (ProgramServices.h). The editor sets them; they live apart from its window
// so that the model builds and runs without it.
//
// The world is the surface of a sphere centred at the origin. A world
// position is an azimuth (0 to 360 degrees), a polar angle (0 to 180 degrees,
// measured from the pole at (0, -R, 0)) and a radius. A heading at a position
// is 0 along the meridian towards polar angle 0, up to 180 towards increasing
// azimuth, above 180 towards decreasing azimuth. Angles are degrees unless a
// routine says radians; the camera and screen-centre globals are here too.
// Nothing here throws except RaiseError. GUI thread only.
#include <cstdint>

#include "platform/codepage/CodePage.h"
#include "platform/d3d8/d3d8.h"
#include "platform/win32/Win32.h"
#include "scene/ProgramServices.h"
#include "scene/VOper.h"
#include "scene/VZ_DirectX3D8.h"

// ---- Program globals --------------------------------------------------------------

extern HMODULE D3D8Lib;            // d3d8.dll once loaded; nullptr before
extern IDirect3D8* D3D;            // from Direct3DCreate8
extern D3DDISPLAYMODE DisplayMode;  // adapter 0's mode; its format is the back buffer's

constexpr int32_t FileVersion = 3;  // the world-file version written
extern int32_t LoadVersion;         // the version of the world file being read
extern WideString CurrentFileName;  // the open world's file, empty while untitled
extern WideString StartDir;         // folder of the background picture
extern WideString UnitPath;         // root folder of unit files, "c:" at start
extern WideString SarvensPath;      // the game's folder, "c:\Sarvens" at start
extern int32_t WLCount;             // divisions of the world-line grid, 32 at start
extern TColorARGB WLFront;          // grid ends in front of the horizon, $C0FFFFFF at start
extern TColorARGB WLBack;           // grid ends behind the horizon, $00FFFFFF at start

// The View menu's check marks as the editor keeps them: point markers are
// shown while ShowPointChecked is set (off at start); zone circles, markers
// and link lines while ShowZoneChecked is set (on at start); stop lines as the
// one checked item of the three stop-line items says.
extern bool ShowPointChecked;
extern bool ShowZoneChecked;
enum TStopLineMode : int32_t { StopLineDefault, StopLineShow, StopLineHide };
extern TStopLineMode StopLineMode;  // StopLineDefault at start

// ---- World size and camera ----------------------------------------------------------

// The 3D view is fixed at this many pixels.
constexpr int32_t ViewWidth = 800;
constexpr int32_t ViewHeight = 600;

extern float WorldRadius;  // radius of the world sphere, 1000 at start
extern float CamDist;      // camera distance from the centre, 2300 at start
extern float CamDistAdd;   // the camera's height above the sphere a view reset restores, 1300
extern float FieldOfView;  // degrees, 88 at start
extern float HorizonZ;     // projected depth of the horizon, set by HorizonSetup
// Camera azimuth, polar angle and roll in degrees, (45, 45, 0) at start.
extern TVector3 ViewAngles;
// Half the 3D view's width and height in pixels (400 and 300); projected x and
// y are offsets from it.
extern int32_t ViewCenterX;
extern int32_t ViewCenterY;
// The camera's matrices; ViewProj applies ViewMatrix, then ProjMatrix.
extern TMatrix4 ViewMatrix;
extern TMatrix4 ProjMatrix;
extern TMatrix4 ViewProj;

// ---- Records --------------------------------------------------------------------------

// Two Singles, used as a corner of a 2-D screen box.
struct TVector2 {
  float x, y;
};

void Vec2Init(TVector2& pair, float a, float b);
TVector3 Vec3Init(float x, float y, float z);
TVector3 Vec3Init2(float x, float y, float z);

// ---- Sphere geometry -------------------------------------------------------------

// The 3D point of azimuth a and polar angle p, both radians, at radius r:
// (r sin p sin a, -r cos p, -r sin p cos a).
TVector3 SphereToVec(float a, float p, float r);
// The angles of v in degrees; at a pole the azimuth is 180.
void VecToSphere(const TVector3& v, float& azimuth, float& polar);
// Moves the position along the great circle of its heading by distance d on a
// sphere of radius r; the heading becomes the direction of travel at the end.
// A negative d moves backwards and keeps the position facing the same way.
void SphereMove(float& azimuth, float& polar, float& heading, float r, float d);
// src is (azimuth, polar angle, heading): dst := src moved by d on WorldRadius.
void SphereMoveVec(const TVector3& src, TVector3& dst, float d);
// dst := src moved by d along heading h0 instead of its own; dst's heading
// keeps the angle src's heading had to the path.
void SphereMoveVecTurn(const TVector3& src, TVector3& dst, float h0, float d);
// The great-circle distance from (a1, p1) to (a2, p2) on radius r, and the
// direction to the target relative to the heading h1, in (-180, 180].
void SphereDistance(float& bearing, float& distance, float a1, float p1, float h1, float a2,
                    float p2, float r);
// HorizonZ from WorldRadius, CamDist, FieldOfView and ViewWidth: the depth
// that separates the sphere's cap facing the camera from its far side.
void HorizonSetup();
// z (a depth transformed by ViewProj) < HorizonZ.
inline bool InFrontOfHorizon(float z) { return z < HorizonZ; }

// Counts the changes to what a triangle's screen geometry is made from: a
// point's ViewPos, a track's value, a triangle's corners or unit. A unit
// whose triangles were updated at the present count needs no update of them
// again while it stays in front (TriangleUpdateAll). Starts at 1.
extern uint64_t TriangleInputsChange;
inline void TriangleInputsChanged() { ++TriangleInputsChange; }
// The hit of the ray from o towards t on the sphere of centre c and radius r:
// from outside the nearer hit in front of o, from inside the exit point.
// False (out untouched) when the ray's line misses the sphere; when it meets
// it, out is written and the result says whether the hit lies ahead of o.
bool RaySphere(const TVector3& o, const TVector3& t, const TVector3& c, float r, TVector3& out);
// m := the rotation about z that turns (1, 0, 0) into (cos a, -sin a, 0), a in radians.
void MatrixRotationZ(TMatrix4& m, float angle);
