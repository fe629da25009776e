#pragma once
// TCanvas over QPainter with the pixel rules of GDI: no antialiasing, Rectangle
// and FillRect cover Left..Right-1 and Top..Bottom-1, LineTo leaves out its end
// pixel. Colours are VCL TColor values; system colours come from the
// application's palette (a QGuiApplication should exist). Text is measured with
// QFontMetrics in the canvas's font. The clip set through the TCanvas calls is
// the application clip of GDI: it comes on top of any clip the painter had when
// the canvas was made. Nothing here throws.
#include <QColor>
#include <QPaintDevice>
#include <QPainter>
#include <QRegion>
#include <memory>
#include <optional>
#include <vector>

#include "platform/vcl/Canvas.h"

class TQtCanvas : public TCanvas {
public:
  // Paints on device through a painter of its own, active while the canvas lives.
  explicit TQtCanvas(QPaintDevice& device);
  // Paints through painter, which must stay active while the canvas lives; its
  // state is saved here and restored when the canvas goes.
  explicit TQtCanvas(QPainter& painter);
  ~TQtCanvas() override;
  TQtCanvas(const TQtCanvas&) = delete;
  TQtCanvas& operator=(const TQtCanvas&) = delete;

  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void FillRect(const TRect& rect) override;
  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  // Lines break at CR LF, LF or CR unless DT_SINGLELINE; DT_LEFT, DT_CENTER and
  // DT_RIGHT place each line, DT_VCENTER and DT_BOTTOM a single line. Without
  // DT_NOCLIP the text is clipped to rect. '&' is drawn as it stands.
  int32_t DrawTextA(const AnsiString& text, TRect& rect, uint32_t format) override;
  // Text with its top-left corner at (x, y), on the brush colour when the brush
  // is solid; the pen position moves to the end of the text.
  void TextOut(int32_t x, int32_t y, const AnsiString& text) override;

  int32_t GetClipRgn(TRegion& region) override;
  void IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void SelectClipRgn(const TRegion* region) override;

  // The colour GDI would paint for c: system colours (0x80000000 | COLOR_...)
  // from the palette (COLOR_BTNFACE: Button, COLOR_BTNSHADOW: Dark, COLOR_WINDOW:
  // Base, COLOR_WINDOWTEXT: Text, COLOR_HIGHLIGHT: Highlight, ...; an unknown
  // index gives black), any other value by its low 24 bits as 0x00BBGGRR.
  static QColor ToQColor(TColor c);

private:
  // Sets the painter's clip for the next drawing; false when nothing can show.
  bool prepare(const std::optional<QRegion>& extra = std::nullopt);
  void fillRect(const QRect& rect, const QColor& color);
  void fillWithBrush(const QRect& rect);
  void outline(const QRect& outer);
  void plotLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool includeEnd);
  void plotPixel(int32_t x, int32_t y, const QColor& color);
  QFont qtFont() const;

  std::unique_ptr<QPainter> mOwnPainter;
  QPainter* mPainter;
  std::optional<QRegion> mBaseClip;
  std::optional<QRegion> mClip;
  int32_t mPenX = 0;
  int32_t mPenY = 0;
};
