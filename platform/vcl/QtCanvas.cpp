/*
 * Implements the canvas calls with GDI pixel rules over a QPainter. Rectangles, outlines and lines
 * are plotted pixel by pixel with fillRect instead of Qt's pen geometry, while ellipses and text
 * use Qt's own drawing. Every drawing call first runs prepare, which intersects three clips: the
 * painter's clip found at construction, the application clip set by IntersectClipRect or
 * SelectClipRgn, and any clip for that call. If the intersection is empty, the drawing is skipped.
 * MoveTo, LineTo and TextOut share the pen position in mPenX and mPenY.
 */
#include "platform/vcl/QtCanvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// The high bit marks a system colour; the low byte under kSystemIndexMask then picks an entry of
// kSystemColors.
constexpr TColor kSystemColorFlag = 0x80000000u;
constexpr uint32_t kSystemIndexMask = 0xFF;

// COLOR_... indices of GetSysColor and the palette entries that stand for them.
struct SystemColor {
  uint32_t index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};
// ToQColor searches this table linearly; an index not listed here, such as 1, gives black.
constexpr SystemColor kSystemColors[] = {
    {0, QPalette::Active, QPalette::Button},                // COLOR_SCROLLBAR
    {4, QPalette::Active, QPalette::Window},                // COLOR_MENU
    {5, QPalette::Active, QPalette::Base},                  // COLOR_WINDOW
    {6, QPalette::Active, QPalette::Shadow},                // COLOR_WINDOWFRAME
    {7, QPalette::Active, QPalette::WindowText},            // COLOR_MENUTEXT
    {8, QPalette::Active, QPalette::Text},                  // COLOR_WINDOWTEXT
    {13, QPalette::Active, QPalette::Highlight},            // COLOR_HIGHLIGHT
    {14, QPalette::Active, QPalette::HighlightedText},      // COLOR_HIGHLIGHTTEXT
    {15, QPalette::Active, QPalette::Button},               // COLOR_BTNFACE
    {16, QPalette::Active, QPalette::Dark},                 // COLOR_BTNSHADOW
    {17, QPalette::Disabled, QPalette::Text},               // COLOR_GRAYTEXT
    {18, QPalette::Active, QPalette::ButtonText},           // COLOR_BTNTEXT
    {20, QPalette::Active, QPalette::Light},                // COLOR_BTNHIGHLIGHT
    {21, QPalette::Active, QPalette::Shadow},               // COLOR_3DDKSHADOW
    {22, QPalette::Active, QPalette::Midlight},             // COLOR_3DLIGHT
    {23, QPalette::Active, QPalette::ToolTipText},          // COLOR_INFOTEXT
    {24, QPalette::Active, QPalette::ToolTipBase},          // COLOR_INFOBK
    {26, QPalette::Active, QPalette::Link},                 // COLOR_HOTLIGHT
};

// GDI's cosmetic pen patterns as lengths of drawn and skipped pixels.
std::vector<int> dashPattern(TPenStyle style) {
  // A style without an entry here, including psSolid and psInsideFrame, gets an empty pattern,
  // which patternDraws treats as always drawn.
  switch (style) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
  }
}

// Whether pixel number n of a line is drawn under the pattern.
bool patternDraws(const std::vector<int>& pattern, int n) {
  if (pattern.empty()) return true;
  // n is reduced modulo the pattern's total length and then walked through the entries; even
  // entries are drawn runs, odd ones gaps. For psDashDot (period 24), n = 27 reduces to 3, inside
  // the first run, so it is drawn; n = 12 lands 3 into the second entry, a gap.
  int period = 0;
  for (int length : pattern) period += length;
  int at = n % period;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (at < pattern[i]) return i % 2 == 0;
    at -= pattern[i];
  }
  return false;
}

Qt::BrushStyle qtBrushStyle(TBrushStyle style) {
  switch (style) {
    case bsSolid: return Qt::SolidPattern;
    case bsClear: return Qt::NoBrush;
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
  }
  // A value outside the switch falls through to no brush.
  return Qt::NoBrush;
}

// GDI rectangles leave out their right column and bottom row; either corner
// may come first.
QRect gdiRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Example: (10, 20, 5, 8) is swapped to left 5, right 10, top 8, bottom 20 and gives a 5 by 12
  // rectangle whose pixels run over x 5..9 and y 8..19.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return QRect(left, top, right - left, bottom - top);
}

QRegion regionOf(const TRegion& region) {
  QRegion result;
  // Each rectangle is converted with the same exclusive right and bottom edges, and the results
  // are joined.
  for (const TRect& r : region.Rects) result += gdiRect(r.Left, r.Top, r.Right, r.Bottom);
  return result;
}

QString qtText(const AnsiString& text) { return QString::fromStdU16String(AnsiToWide(text)); }

// Lines of DrawTextA: breaks at CR LF, LF or CR; a final break opens no line.
std::vector<QString> textLines(const QString& text, bool singleLine) {
  // DT_SINGLELINE keeps the whole text as one line, breaks included.
  if (singleLine) return {text};
  std::vector<QString> lines;
  QString line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c != u'\r' && c != u'\n') {
      line += c;
      continue;
    }
    // Skipping the LF of a CR LF pair keeps it from ending a second, empty line. So "a\r\nb\n"
    // gives "a" and "b", "a\n\nb" gives "a", "" and "b", and empty text gives no lines.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.isEmpty()) lines.push_back(line);
  return lines;
}

int32_t alignedX(const TRect& rect, uint32_t format, int32_t width) {
  // DT_RIGHT wins over DT_CENTER. Centring splits the spare width with integer division: a
  // 40-pixel line between Left 0 and Right 100 starts at 30.
  if (format & DT_RIGHT) return rect.Right - width;
  if (format & DT_CENTER) return rect.Left + (rect.Right - rect.Left - width) / 2;
  return rect.Left;
}

}  // namespace

TQtCanvas::TQtCanvas(QPaintDevice& device)
    : mOwnPainter(std::make_unique<QPainter>(&device)), mPainter(mOwnPainter.get()) {
  mPainter->setRenderHint(QPainter::Antialiasing, false);
}

TQtCanvas::TQtCanvas(QPainter& painter) : mPainter(&painter) {
  // The clip the caller's painter already has becomes mBaseClip, the floor under every canvas
  // clip. save lets the destructor put back the pen, brush, font and clip changed while drawing.
  if (mPainter->hasClipping()) mBaseClip = mPainter->clipRegion();
  mPainter->save();
  mPainter->setRenderHint(QPainter::Antialiasing, false);
}

TQtCanvas::~TQtCanvas() {
  // Only a borrowed painter was saved, so only it is restored; an owned painter goes with the
  // unique_ptr.
  if (!mOwnPainter) mPainter->restore();
}

QColor TQtCanvas::ToQColor(TColor c) {
  // Example: 0x8000000F has index 15 and gives the active Button colour, while 0x000000FF gives
  // red 255, green 0, blue 0. Bits 24..30 of a non-system value are ignored.
  if (c & kSystemColorFlag) {
    const uint32_t index = c & kSystemIndexMask;
    for (const SystemColor& s : kSystemColors)
      if (s.index == index) return QGuiApplication::palette().color(s.group, s.role);
    return QColor(0, 0, 0);
  }
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

bool TQtCanvas::prepare(const std::optional<QRegion>& extra) {
  // Intersects the base clip, the application clip and extra, skipping any that is unset. With
  // none set, clipping is turned off. An empty intersection returns false so the caller draws
  // nothing, which is how an inverted IntersectClipRect hides everything.
  std::optional<QRegion> clip = mBaseClip;
  const std::optional<QRegion>* parts[] = {&mClip, &extra};
  for (const std::optional<QRegion>* part : parts) {
    if (!*part) continue;
    clip = clip ? *clip & **part : **part;
  }
  if (!clip) {
    mPainter->setClipping(false);
    return true;
  }
  if (clip->isEmpty()) return false;
  mPainter->setClipRegion(*clip);
  return true;
}

void TQtCanvas::fillRect(const QRect& rect, const QColor& color) {
  if (!rect.isEmpty()) mPainter->fillRect(rect, color);
}

void TQtCanvas::fillWithBrush(const QRect& rect) {
  // bsClear and empty rectangles leave the area untouched; any other style fills in the brush
  // colour with that style's Qt pattern.
  if (Brush.Style == bsClear || rect.isEmpty()) return;
  mPainter->fillRect(rect, QBrush(ToQColor(Brush.Color), qtBrushStyle(Brush.Style)));
}

void TQtCanvas::plotPixel(int32_t x, int32_t y, const QColor& color) {
  // Pen widths of zero or less count as one. A wider pen plots a square around the point, leaning
  // to the top left for even widths: width 4 gives offset 1 and covers x-1..x+2.
  const int32_t width = std::max(Pen.Width, 1);
  const int32_t offset = (width - 1) / 2;
  mPainter->fillRect(QRect(x - offset, y - offset, width, width), color);
}

// Bresenham from (x0, y0) towards (x1, y1), the end pixel only when asked for.
void TQtCanvas::plotLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool includeEnd) {
  if (Pen.Style == psClear) return;
  const QColor color = ToQColor(Pen.Color);
  // The dash pattern is counted from this line's first pixel, so each call restarts it.
  const std::vector<int> pattern = dashPattern(Pen.Style);
  const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Error-term Bresenham over all octants, stepping x, y or both for each pixel. Example for (0,0)
  // to (3,1): dx is 3, dy is -1 and error starts at 2. The loop plots (0,0), (1,0) and (2,1), then
  // stops at (3,1) without plotting it unless includeEnd is set.
  int32_t error = dx + dy;
  for (int n = 0;; ++n) {
    const bool atEnd = x0 == x1 && y0 == y1;
    if (atEnd && !includeEnd) break;
    if (patternDraws(pattern, n)) plotPixel(x0, y0, color);
    if (atEnd) break;
    const int32_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

void TQtCanvas::outline(const QRect& outer) {
  if (Pen.Style == psClear || outer.isEmpty()) return;
  const int32_t width = std::max(Pen.Width, 1);
  // Solid and inside-frame pens, and any pen wider than one pixel, draw four filled bands of the
  // pen width inside outer. Each band is capped at the rectangle's width and height, so a thin
  // rectangle is filled completely. Only one-pixel dashed or dotted pens are traced as lines.
  if (Pen.Style == psSolid || Pen.Style == psInsideFrame || width > 1) {
    const QColor color = ToQColor(Pen.Color);
    const int32_t band = std::min({width, outer.width(), outer.height()});
    fillRect(QRect(outer.left(), outer.top(), outer.width(), band), color);
    fillRect(QRect(outer.left(), outer.bottom() - band + 1, outer.width(), band), color);
    fillRect(QRect(outer.left(), outer.top(), band, outer.height()), color);
    fillRect(QRect(outer.right() - band + 1, outer.top(), band, outer.height()), color);
    return;
  }
  const int32_t l = outer.left(), t = outer.top(), r = outer.right(), b = outer.bottom();
  plotLine(l, t, r, t, false);
  plotLine(r, t, r, b, false);
  plotLine(r, b, l, b, false);
  plotLine(l, b, l, t, false);
  // In a 1x1 box every side starts at its own end and plots nothing, so this call plots the single
  // pixel.
  if (l == r || t == b) plotLine(r, b, r, b, true);
}

void TQtCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!prepare()) return;
  QRect outer = gdiRect(left, top, right, bottom);
  // With no pen, the brush covers the whole rectangle.
  if (Pen.Style == psClear) {
    fillWithBrush(outer);
    return;
  }
  const int32_t width = std::max(Pen.Width, 1);
  // A wide pen other than psInsideFrame is centred on the edge, so the box grows by (width - 1) /
  // 2 on each side: width 3 turns pixels 0..9 into -1..10.
  if (Pen.Style != psInsideFrame && width > 1) {
    const int32_t grow = (width - 1) / 2;
    outer.adjust(-grow, -grow, grow, grow);
  }
  // band repeats outline's choice between pen-width bands and one-pixel lines, so the brush fills
  // only what the outline leaves inside and the two never overlap.
  const int32_t band = Pen.Style == psSolid || Pen.Style == psInsideFrame || width > 1 ? width : 1;
  fillWithBrush(outer.adjusted(band, band, -band, -band));
  outline(outer);
}

void TQtCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!prepare()) return;
  const QRect box = gdiRect(left, top, right, bottom);
  // An empty box draws neither outline nor fill.
  if (box.isEmpty()) return;
  mPainter->setBrush(Brush.Style == bsClear ? QBrush(Qt::NoBrush)
                                            : QBrush(ToQColor(Brush.Color), qtBrushStyle(Brush.Style)));
  if (Pen.Style == psClear) {
    mPainter->setPen(Qt::NoPen);
  } else {
    QPen pen(ToQColor(Pen.Color));
    pen.setWidth(std::max(Pen.Width, 1));
    mPainter->setPen(pen);
  }
  mPainter->drawEllipse(box.adjusted(0, 0, -1, -1));
}

void TQtCanvas::FillRect(const TRect& rect) {
  if (!prepare()) return;
  fillWithBrush(gdiRect(rect.Left, rect.Top, rect.Right, rect.Bottom));
}

void TQtCanvas::MoveTo(int32_t x, int32_t y) {
  mPenX = x;
  mPenY = y;
}

void TQtCanvas::LineTo(int32_t x, int32_t y) {
  // The position moves even when prepare finds nothing visible. Because the end pixel is left out,
  // a chain of LineTo calls plots each joint only once.
  if (prepare()) plotLine(mPenX, mPenY, x, y, false);
  mPenX = x;
  mPenY = y;
}

QFont TQtCanvas::qtFont() const {
  QFont font(QString::fromStdU16String(AnsiToWide(Font.Name)));
  // A height of 0 keeps the font's default size; a negative or positive height becomes that many
  // pixels.
  if (Font.Height != 0) font.setPixelSize(std::abs(Font.Height));
  font.setBold(Font.Bold);
  return font;
}

int32_t TQtCanvas::DrawTextA(const AnsiString& text, TRect& rect, uint32_t format) {
  const QFont font = qtFont();
  const QFontMetrics metrics(font, mPainter->device());
  const std::vector<QString> lines = textLines(qtText(text), format & DT_SINGLELINE);
  const int32_t lineHeight = metrics.height();
  const auto height = static_cast<int32_t>(lines.size()) * lineHeight;

  // DT_CALCRECT only measures: Right becomes Left plus the widest line and Bottom becomes Top plus
  // the total height, and nothing is drawn.
  if (format & DT_CALCRECT) {
    int32_t width = 0;
    for (const QString& line : lines) width = std::max(width, static_cast<int32_t>(metrics.horizontalAdvance(line)));
    rect.Right = rect.Left + width;
    rect.Bottom = rect.Top + height;
    return height;
  }

  int32_t top = rect.Top;
  // Only single-line text is placed vertically; multi-line text always starts at rect.Top.
  // Example: Top 0, Bottom 30 and a 16-pixel line with DT_VCENTER start at 7.
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM) top = rect.Bottom - height;
    else if (format & DT_VCENTER) top = rect.Top + (rect.Bottom - rect.Top - height) / 2;
  }
  std::optional<QRegion> textClip;
  // This clip to rect is intersected with the canvas clips inside prepare; it does not replace
  // them.
  if (!(format & DT_NOCLIP)) textClip = QRegion(gdiRect(rect.Left, rect.Top, rect.Right, rect.Bottom));
  if (prepare(textClip)) {
    mPainter->setFont(font);
    mPainter->setPen(ToQColor(Font.Color));
    mPainter->setBackgroundMode(Qt::TransparentMode);
    int32_t y = top;
    for (const QString& line : lines) {
      const int32_t x = alignedX(rect, format, metrics.horizontalAdvance(line));
      // drawText takes a baseline, so each line's top is moved down by the ascent.
      mPainter->drawText(QPoint(x, y + metrics.ascent()), line);
      y += lineHeight;
    }
  }
  // Returns the distance from rect.Top to the bottom of the text, 7 + 16 = 23 in the centred
  // example; rect itself is left unchanged.
  return top - rect.Top + height;
}

void TQtCanvas::TextOut(int32_t x, int32_t y, const AnsiString& text) {
  const QFont font = qtFont();
  const QFontMetrics metrics(font, mPainter->device());
  const QString line = qtText(text);
  const int32_t width = metrics.horizontalAdvance(line);
  if (prepare()) {
    // Only a solid brush paints behind the text, in a box as wide as the text and one line high.
    if (Brush.Style == bsSolid) fillRect(QRect(x, y, width, metrics.height()), ToQColor(Brush.Color));
    mPainter->setFont(font);
    mPainter->setPen(ToQColor(Font.Color));
    mPainter->drawText(QPoint(x, y + metrics.ascent()), line);
  }
  // The pen moves to the end of the text even when nothing was drawn.
  MoveTo(x + width, y);
}

int32_t TQtCanvas::GetClipRgn(TRegion& region) {
  region.Rects.clear();
  // 0 means no application clip is set; the base clip is never reported.
  if (!mClip) return 0;
  // QRect's right and bottom are inclusive, so one is added to give back exclusive edges.
  for (const QRect& r : *mClip) region.Rects.push_back({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  return 1;
}

// An inverted rectangle (a cell narrower than its insets) leaves nothing to draw.
void TQtCanvas::IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // With no earlier clip, the rectangle becomes the clip. An inverted rectangle becomes an empty
  // region, which blocks all drawing until SelectClipRgn.
  const QRegion rect = right > left && bottom > top ? QRegion(gdiRect(left, top, right, bottom)) : QRegion();
  mClip = mClip ? *mClip & rect : rect;
}

void TQtCanvas::SelectClipRgn(const TRegion* region) {
  // A null region drops the application clip, leaving only the base clip.
  if (region) mClip = regionOf(*region);
  else mClip.reset();
}
