#pragma once
// What the shared 3D code (textures, colours, maths) needs of the program that
// links it: the Direct3D device and the error routine. Each program defines
// both in its own globals module (QDUnit: UnitGlobals).
#include "platform/codepage/CodePage.h"
#include "platform/d3d8/d3d8.h"

// The program's device; nullptr while there is none (start-up failed).
extern IDirect3DDevice8* Dev;

// Raises Exception with message and does nothing else.
[[noreturn]] void RaiseError(const AnsiString& message);
