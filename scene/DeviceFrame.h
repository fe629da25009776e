#pragma once
// The Direct3D steps both programs take alike: creating the device on the 3D
// view's window at start, releasing it at the end, and the frame around a
// scene (clear, begin, the fixed render states, end, present). They use the
// program's Dev and RaiseError (ProgramServices.h). GUI thread only.
#include <functional>

#include "platform/d3d8/d3d8.h"
#include "platform/win32/Win32.h"

// The program's Direct3D objects, each nullptr while it does not exist.
struct DeviceObjects {
  HMODULE& library;      // d3d8.dll once loaded
  IDirect3D8*& d3d;      // from Direct3DCreate8
  D3DDISPLAYMODE& mode;  // adapter 0's mode; its format becomes the back buffer's
};

// The presentation parameters of both programs' device: windowed, one back
// buffer in format of the window's client size (width and height 0), swaps
// discarded, a 16-bit depth buffer.
D3DPRESENT_PARAMETERS DevicePresentParameters(D3DFORMAT format);

// Loads "d3d8.dll", resolves "Direct3DCreate8", makes the Direct3D object, reads
// adapter 0's display mode and creates a HAL device with software vertex
// processing and DevicePresentParameters of the mode's format on window, into
// Dev; returns the parameters the device took (the back buffer's size filled
// in). Each failing step raises its own message ("LoadLibrary",
// "GetProcAddress", "Direct3DCreate8", "GetAdapterDisplayMode",
// "CreateDevice") and leaves what was made so far in objects.
D3DPRESENT_PARAMETERS CreateDevice8(HWND window, const DeviceObjects& objects);

// Releases Dev and the Direct3D object and unloads the library; each becomes nullptr.
void ReleaseDevice8(const DeviceObjects& objects);

// One frame: clear to opaque black and depth 1, begin the scene, set the fixed
// render states (colour vertices, alpha blending, counter-clockwise culling, no
// clipping, dithering, depth test and write with less-or-equal, linear texture
// filters), drawScene, end the scene and present. A failing step raises
// "TqdObj3D Dev.Clear", "TqdObj3D BeginScene", "TqdObj3D EndScene" or
// "TqdObj3D Present"; a failure inside drawScene still ends the scene first, so
// the next frame starts afresh. Needs Dev.
void RenderDeviceFrame(const std::function<void()>& drawScene);
