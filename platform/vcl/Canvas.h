#pragma once
// The drawing surface the form glue hands to owner-drawn cells and images: brush,
// pen and font as properties, rectangles and lines, DrawTextA's measuring and
// aligned drawing, and clipping. No Qt type appears here; the glue implements it
// over QPainter (QtCanvas.h).
#include <cstdint>
#include <vector>

#include "platform/codepage/CodePage.h"

// A VCL colour: 0x00BBGGRR, or a system colour (0x80000000 | index).
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clGray = 0x808080;
// No colour: a panel of this colour paints no background.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clBtnShadow = 0x80000010;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clHighlight = 0x8000000D;
constexpr TColor clHighlightText = 0x8000000E;

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};
struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = psSolid;
  int32_t Width = 1;
};
struct TFont {
  AnsiString Name = "DejaVu Sans";
  int32_t Height = -11;  // pixels when negative, as VCL
  TColor Color = clWindowText;
  bool Bold = false;
};

// DrawTextA formats.
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;

// A clip region as a union of rectangles.
struct TRegion {
  std::vector<TRect> Rects;
};

class TCanvas {
public:
  TBrush Brush;
  TPen Pen;
  TFont Font;

  virtual ~TCanvas() = default;

  // Fills with the brush and outlines with the pen, as GDI's Rectangle: the
  // outline covers Left..Right-1, Top..Bottom-1.
  virtual void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void FillRect(const TRect& rect) = 0;
  virtual void MoveTo(int32_t x, int32_t y) = 0;
  // A line from the pen position to (x, y), the end pixel excluded, as GDI.
  virtual void LineTo(int32_t x, int32_t y) = 0;
  // DrawTextA: with DT_CALCRECT only measures, setting rect.Right and
  // rect.Bottom; otherwise draws in the font's colour with a transparent
  // background. Returns the text height.
  virtual int32_t DrawTextA(const AnsiString& text, TRect& rect, uint32_t format) = 0;
  virtual void TextOut(int32_t x, int32_t y, const AnsiString& text) = 0;

  // GetClipRgn: 1 and the region when a clip is set, 0 when none.
  virtual int32_t GetClipRgn(TRegion& region) = 0;
  virtual void IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  // nullptr removes the clip.
  virtual void SelectClipRgn(const TRegion* region) = 0;
};
