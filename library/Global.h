#pragma once
// GUIDs and their text form, per-user settings, and the painter of draw-grid cells.
#include <cstdint>

#include "platform/codepage/CodePage.h"
#include "platform/guid/Guid.h"
#include "platform/vcl/Canvas.h"

// The settings key below HKEY_CURRENT_USER, without a trailing backslash. Each
// program sets it when it starts ("Software\wum\SarvensQDUnit" for QDUnit).
extern WideString RegRoot;

// Raises "NewGUID".
void NewGUID(GUID& g);
// 36 characters, upper case, no braces. Raises "GUIDToStr".
WideString GUIDToStr(const GUID& g);

// Settings under RegRoot + subkey. Reads give def on any failure; writes ignore errors.
int32_t RegReadInt(const WideString& subkey, const WideString& name, int32_t def);
void RegWriteInt(const WideString& subkey, const WideString& name, int32_t value);
WideString RegReadStr(const WideString& subkey, const WideString& name, const WideString& def);
void RegWriteStr(const WideString& subkey, const WideString& name, const WideString& value);

// Paints one cell: fill, bevel of bevelWidth rings, and a clipped aligned caption
// (alignments below 0: left/top, 0: centre, above 0: right/bottom).
void DrawFrame(TCanvas& canvas, TRect rect, TBrushStyle brushStyle, TColor brushColor,
               TPenStyle penStyle, TColor penColor, int32_t bevelWidth, float shadeFactor,
               int32_t hAlign, int32_t vAlign, bool textAtPoint, const WideString& caption);
// One slot for the whole program: a save inside another save-restore pair
// overwrites the outer state.
void CanvasSave(TCanvas& canvas);
void CanvasRestore(TCanvas& canvas);
