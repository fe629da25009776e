#pragma once
// The camera over the world sphere, and the model's part of every tick. The
// camera stands CamDist from the centre above the sphere position of
// ViewAngles (azimuth, polar angle), looks at the centre, and is rolled about
// its line of sight by the third angle.
#include <cstdint>

// ViewMatrix, ProjMatrix and ViewProj from ViewAngles, CamDist, WorldRadius and
// FieldOfView, for a 3D view viewWidth pixels wide; the depth range just
// contains the sphere (100 before and behind it).
void UpdateCamera(int32_t viewWidth);

// The animation at time (ms): KeyTime := time, KeyUpdateAll, TriangleUpdateAll.
// Raises TriangleUpdateAll's first failure (a texture that cannot be loaded).
void WorldSetTime(int32_t time);
// Every frame's screen geometry from the camera: HorizonSetup, the units'
// visibility, the zones, the links, the points, the triangles, the lines,
// the grid and the selected unit's outline, in that order. Raises
// TriangleUpdateAll's first failure after the rest is updated.
void WorldUpdateScreen();
