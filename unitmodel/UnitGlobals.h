#pragma once
// QDUnit's globals that the model and every editor module read or write: the
// Direct3D objects, the screen centre, the camera, the grid settings, the open
// file's name and the triangles' draw order, plus the program's error routine
// (ProgramServices.h). They live apart from the main window, so the model
// builds and runs without it.
// GUI thread only.
#include <cstdint>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/d3d8/d3d8.h"
#include "platform/win32/Win32.h"
#include "scene/ProgramServices.h"
#include "scene/VOper.h"
#include "scene/VZ_DirectX3D8.h"

extern HMODULE D3D8Lib;            // d3d8.dll once loaded; nullptr before
extern IDirect3D8* D3D;            // from Direct3DCreate8
extern D3DDISPLAYMODE DisplayMode;  // adapter 0's mode; its format is the back buffer's

// Half the 3D panel's size in pixels; projected x and y are offsets from it.
extern float ViewCenterX;
extern float ViewCenterY;

extern int32_t GridSize;        // grid spacing in pixels, 10 at start
extern TColorARGB GridColorH;   // horizontal grid lines, $FF8F8F8F at start
extern TColorARGB GridColorV;   // vertical grid lines, $FFFFFFFF at start

constexpr float FieldOfView = 40.0f;  // degrees

// The camera, (0, 0, -3500) looking at the origin with +y up at start, and its
// matrices; the model projects with ViewProj.
extern TVector3 Eye;
extern TVector3 At;
extern TVector3 Up;
extern TMatrix4 ViewMatrix;
extern TMatrix4 ProjMatrix;
extern TMatrix4 ViewProj;

extern WideString CurrentFileName;  // empty while the unit is untitled

class TTriangleQD;

// The triangles front to back, as the draw order last found them; the frame
// draws them from the last to the first. It does not own them: whoever deletes
// a triangle rebuilds the order before the next frame.
extern std::vector<TTriangleQD*> DrawList;

// The check mark of View > "Show point"; the main form keeps it equal to its
// menu item. Point markers are shown while it is set.
extern bool ShowPointChecked;
