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

// Paints one cell: fill with the brush and no outline, a bevel of bevelWidth rings
// (light edge in penColor top and left, shadow edge in penColor times
// shadeFactor bottom and right), and a caption clipped to the cell shrunk by
// bevelWidth + 1 and aligned (below 0: left/top, 0: centre, above 0:
// right/bottom), in the canvas's font. A blank caption draws no text. Leaves the
// canvas's brush and pen changed (callers wrap it in CanvasSave/CanvasRestore)
// and its clip as it was.
void DrawFrame(TCanvas& canvas, TRect rect, TBrushStyle brushStyle, TColor brushColor,
               TPenStyle penStyle, TColor penColor, int32_t bevelWidth, float shadeFactor,
               int32_t hAlign, int32_t vAlign, bool textAtPoint, const WideString& caption);
// Brush colour and style, pen colour, style and width. One slot for the whole
// program: a save inside another save-restore pair overwrites the outer state; a
// restore before any save gives the canvas's defaults.
void CanvasSave(TCanvas& canvas);
void CanvasRestore(TCanvas& canvas);
// A row's text as the programs' list grids draw it: DrawFrame between
// CanvasSave and CanvasRestore with the normal font weight, no fill, no frame,
// left-aligned and vertically centred.
void DrawRowTextJX(TCanvas& canvas, TRect rect, const WideString& text);
