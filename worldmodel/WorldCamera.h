#pragma once
// The camera over the world sphere: it stands CamDist from the centre above
// the sphere position of ViewAngles (azimuth, polar angle), looks at the
// centre, and is rolled about its line of sight by the third angle.
#include <cstdint>

// ViewMatrix, ProjMatrix and ViewProj from ViewAngles, CamDist, WorldRadius and
// FieldOfView, for a 3D view viewWidth pixels wide; the depth range just
// contains the sphere (100 before and behind it).
void UpdateCamera(int32_t viewWidth);
