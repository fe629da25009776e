/*
 * Draws with TQtCanvas onto small RGB32 images filled with a fixed background and checks the
 * result pixel by pixel. Three helpers make a blank image, compare every pixel against a per-pixel
 * expected colour, and find the bounding box of changed pixels. The tests cover colour conversion
 * including palette-backed system colours, rectangles and FillRect whose right and bottom edges
 * are excluded, lines that skip their end pixel and carry the pen position on, clip rectangles
 * stacked on the canvas and on an outside QPainter, and text measuring, alignment, clipping and
 * TextOut.
 */
#include "tests/support/QtGuiEnvironment.h"
#include "platform/vcl/QtCanvas.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Registering at static initialisation makes gtest set up the Qt GUI environment before any test
// here runs; the pointer is kept only so the call happens.
const testing::Environment* const kQt = testing::AddGlobalTestEnvironment(new QtGuiEnvironment);

// None of the colours the tests draw with equals this one, so any pixel that differs from it
// counts as ink.
const QRgb kBackground = qRgb(0x12, 0x34, 0x56);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

QImage blankImage(int width = 16, int height = 12) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kBackground);
  return image;
}

// Every pixel of the image against the colour the predicate gives for it.
void expectPixels(const QImage& image, const std::function<QRgb(int, int)>& expected) {
  // Thanks to short-circuiting, only mismatching pixels raise the count, and only the first five
  // are reported one by one; the final check still covers them all.
  int wrong = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != expected(x, y) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << image.pixel(x, y)
                      << ", expected " << expected(x, y);
  EXPECT_EQ(wrong, 0);
}

bool inside(int v, int low, int high) { return v >= low && v <= high; }

// The box of pixels that differ from the background; empty when none.
QRect inkBox(const QImage& image) {
  // A default QRect is null, and uniting a null rect with another yields the other, so the first
  // ink pixel starts the box.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != kBackground) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(TQtCanvasColors, PlainAndSystemColours) {
  // TColor keeps red in the low byte, so 0x00336699 gives red 0x99, green 0x66, blue 0x33; the
  // second case shows a high byte of 0x02 changes nothing.
  EXPECT_EQ(TQtCanvas::ToQColor(0x00336699), QColor(0x99, 0x66, 0x33));
  EXPECT_EQ(TQtCanvas::ToQColor(0x02336699), QColor(0x99, 0x66, 0x33));  // palette-relative RGB

  QPalette palette;
  palette.setColor(QPalette::Button, QColor(1, 2, 3));
  palette.setColor(QPalette::Dark, QColor(4, 5, 6));
  palette.setColor(QPalette::Base, QColor(7, 8, 9));
  palette.setColor(QPalette::Text, QColor(10, 11, 12));
  palette.setColor(QPalette::Highlight, QColor(13, 14, 15));
  palette.setColor(QPalette::HighlightedText, QColor(16, 17, 18));
  // The application palette is global, so the old one is saved here and put back after the loop.
  const QPalette old = QGuiApplication::palette();
  QGuiApplication::setPalette(palette);
  const struct {
    TColor color;
    QColor expected;
  } cases[] = {
      {clBtnFace, QColor(1, 2, 3)},  {clBtnShadow, QColor(4, 5, 6)},    {clWindow, QColor(7, 8, 9)},
      {clWindowText, QColor(10, 11, 12)}, {clHighlight, QColor(13, 14, 15)}, {clHighlightText, QColor(16, 17, 18)},
      {0x800000FF, QColor(0, 0, 0)},  // no such system colour
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(TQtCanvas::ToQColor(c.color), c.expected);
  }
  QGuiApplication::setPalette(old);
}

// Each case draws Rectangle(2, 2, 7, 6) with a red one-pixel pen and a blue brush; the box covers
// x 2..6 and y 2..5, since Right and Bottom are exclusive.
TEST(TQtCanvasRectangle, OutlinesAndFillsAsGdi) {
  const struct {
    const char* name;
    TPenStyle pen;
    TBrushStyle brush;
    std::function<QRgb(int, int)> expected;
  } cases[] = {
      {"pen and brush", psSolid, bsSolid,
       [](int x, int y) {
         if (!inside(x, 2, 6) || !inside(y, 2, 5)) return kBackground;
         // With both pen and brush, the red outline is the box's edge and the blue fill is what
         // lies inside it: x 3..5, y 3..4.
         return inside(x, 3, 5) && inside(y, 3, 4) ? kBlue : kRed;
       }},
      {"clear pen", psClear, bsSolid,
       [](int x, int y) { return inside(x, 2, 6) && inside(y, 2, 5) ? kBlue : kBackground; }},
      {"clear brush", psSolid, bsClear,
       [](int x, int y) {
         if (!inside(x, 2, 6) || !inside(y, 2, 5)) return kBackground;
         // With a clear brush only the outline is drawn and the inside keeps the background.
         return inside(x, 3, 5) && inside(y, 3, 4) ? kBackground : kRed;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = blankImage();
    {
      TQtCanvas canvas(image);
      canvas.Pen.Color = clRed;
      canvas.Pen.Style = c.pen;
      canvas.Brush.Color = clBlue;
      canvas.Brush.Style = c.brush;
      canvas.Rectangle(2, 2, 7, 6);
    }
    expectPixels(image, c.expected);
  }
}

TEST(TQtCanvasRectangle, FillRectCoversLeftToRightMinusOne) {
  QImage image = blankImage();
  {
    TQtCanvas canvas(image);
    canvas.Brush.Color = clBlue;
    // FillRect({1, 2, 4, 7}) paints x 1..3 and y 2..6; the second call, with a clear brush, must
    // paint nothing.
    canvas.FillRect({1, 2, 4, 7});
    canvas.Brush.Style = bsClear;
    canvas.FillRect({8, 0, 12, 5});
  }
  expectPixels(image, [](int x, int y) { return inside(x, 1, 3) && inside(y, 2, 6) ? kBlue : kBackground; });
}

TEST(TQtCanvasLines, LineToLeavesOutItsEndPixel) {
  // LineTo never draws its end point, whichever way it runs: leftwards from 5 to 1 draws 5..2, and
  // a zero-length line draws nothing at all.
  const struct {
    const char* name;
    int x0, y0, x1, y1;
    std::function<bool(int, int)> drawn;
  } cases[] = {
      {"rightwards", 1, 1, 5, 1, [](int x, int y) { return y == 1 && inside(x, 1, 4); }},
      {"leftwards", 5, 1, 1, 1, [](int x, int y) { return y == 1 && inside(x, 2, 5); }},
      {"downwards", 3, 2, 3, 8, [](int x, int y) { return x == 3 && inside(y, 2, 7); }},
      {"diagonal", 0, 0, 4, 4, [](int x, int y) { return x == y && inside(x, 0, 3); }},
      {"a point", 6, 6, 6, 6, [](int, int) { return false; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = blankImage();
    {
      TQtCanvas canvas(image);
      canvas.Pen.Color = clRed;
      // The canvas is scoped to this block, so it is gone before the pixels are read.
      canvas.MoveTo(c.x0, c.y0);
      canvas.LineTo(c.x1, c.y1);
    }
    expectPixels(image, [&](int x, int y) { return c.drawn(x, y) ? kRed : kBackground; });
  }
}

TEST(TQtCanvasLines, TheNextLineStartsAtTheEndAndPenStylesApply) {
  QImage image = blankImage(16, 6);
  {
    TQtCanvas canvas(image);
    canvas.Pen.Color = clRed;
    canvas.MoveTo(0, 0);
    canvas.LineTo(3, 0);
    // This segment starts at (3, 0), already drawn, and stops short of (3, 3), so column 3 holds y
    // 0..2.
    canvas.LineTo(3, 3);  // draws (3, 0) as its start
    canvas.Pen.Style = psClear;
    canvas.LineTo(9, 3);  // moves only
    canvas.Pen.Style = psDot;
    // A dotted LineTo to the current position draws nothing.
    canvas.LineTo(9, 3);
    // The 12-pixel dotted line from x 0 draws runs of three with gaps of three: 0..2 on, 3..5 off,
    // 6..8 on, 9..11 off, and 12 is its undrawn end.
    canvas.MoveTo(0, 5);
    canvas.LineTo(12, 5);
  }
  expectPixels(image, [](int x, int y) {
    if (y == 0 && inside(x, 0, 3)) return kRed;
    if (x == 3 && inside(y, 0, 2)) return kRed;
    if (y == 5 && (inside(x, 0, 2) || inside(x, 6, 8))) return kRed;  // dots of three
    return kBackground;
  });
}

TEST(TQtCanvasClip, IntersectSaveAndRestore) {
  QImage image = blankImage();
  TRegion region;
  {
    TQtCanvas canvas(image);
    // With no clip set, GetClipRgn returns 0 and leaves the region empty.
    EXPECT_EQ(canvas.GetClipRgn(region), 0);
    EXPECT_TRUE(region.Rects.empty());
    // The two intersections leave Left 5 and Bottom 6 from the second rect and Top 2 and Right 9
    // from the first, so GetClipRgn returns 1 with one rectangle, and the blue fill covers x 5..8,
    // y 2..5.
    canvas.IntersectClipRect(2, 2, 9, 9);
    canvas.IntersectClipRect(5, 0, 12, 6);
    ASSERT_EQ(canvas.GetClipRgn(region), 1);
    ASSERT_EQ(region.Rects.size(), 1u);
    EXPECT_EQ(region.Rects[0].Left, 5);
    EXPECT_EQ(region.Rects[0].Top, 2);
    EXPECT_EQ(region.Rects[0].Right, 9);
    EXPECT_EQ(region.Rects[0].Bottom, 6);
    canvas.Brush.Color = clBlue;
    canvas.FillRect({0, 0, 16, 12});

    // A null region drops the clip entirely, so the red row at y 11 spans the full width.
    canvas.SelectClipRgn(nullptr);
    TRegion none;
    EXPECT_EQ(canvas.GetClipRgn(none), 0);
    canvas.Brush.Color = clRed;
    canvas.FillRect({0, 11, 16, 12});

    // The saved region comes back, and the following inverted rectangle leaves an empty clip, so
    // the last full-image fill changes no pixel.
    canvas.SelectClipRgn(&region);
    canvas.IntersectClipRect(7, 7, 3, 3);  // inverted: nothing left
    canvas.FillRect({0, 0, 16, 12});
  }
  expectPixels(image, [](int x, int y) {
    if (y == 11) return kRed;
    return inside(x, 5, 8) && inside(y, 2, 5) ? kBlue : kBackground;
  });
}

TEST(TQtCanvasClip, APainterClipStaysUnderTheCanvasClip) {
  QImage image = blankImage();
  {
    // The painter's own clip keeps x below 8; the canvas reports no clip of its own, and its later
    // IntersectClipRect narrows inside the painter clip rather than replacing it, leaving x 4..7
    // for the lower half.
    QPainter painter(&image);
    painter.setClipRect(QRect(0, 0, 8, 12));
    TQtCanvas canvas(painter);
    TRegion region;
    EXPECT_EQ(canvas.GetClipRgn(region), 0);
    canvas.Brush.Color = clBlue;
    canvas.FillRect({0, 0, 16, 6});
    canvas.IntersectClipRect(4, 6, 16, 12);
    canvas.FillRect({0, 6, 16, 12});
  }
  expectPixels(image, [](int x, int y) {
    if (y < 6) return x < 8 ? kBlue : kBackground;
    return inside(x, 4, 7) ? kBlue : kBackground;
  });
}

class TQtCanvasText : public testing::Test {
protected:
  // Builds the QFont the tests measure with: Name as the family and the negated Height as the
  // pixel size.
  QFont fontOf(const TFont& f) {
    QFont font(QString::fromStdString(f.Name));
    font.setPixelSize(-f.Height);
    return font;
  }
  QFontMetrics metrics() {
    // Metrics are taken against an image device so they match drawing on an image rather than on
    // the screen.
    QImage image = blankImage();
    return QFontMetrics(fontOf(TFont()), &image);
  }
  // The ink box of text drawn on a fresh image.
  QRect drawn(const AnsiString& text, TRect rect, uint32_t format, int width = 120, int height = 40) {
    QImage image = blankImage(width, height);
    {
      TQtCanvas canvas(image);
      canvas.Font.Color = clWhite;
      canvas.DrawTextA(text, rect, format);
    }
    return inkBox(image);
  }
};

TEST_F(TQtCanvasText, CalcRectMeasuresWithoutDrawing) {
  QImage image = blankImage(60, 60);
  TQtCanvas canvas(image);
  const QFontMetrics m = metrics();
  const struct {
    const char* text;
    int width, lines;
  } cases[] = {
      {"Hello", static_cast<int>(m.horizontalAdvance("Hello")), 1},
      {"ab\ncdef", static_cast<int>(m.horizontalAdvance("cdef")), 2},
      {"ab\r\ncd\rxy\n", static_cast<int>(m.horizontalAdvance("ab")), 3},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Right and Bottom start huge so nothing wraps or clips; with DT_CALCRECT the call must
    // overwrite them from Left, Top and the measured size.
    TRect rect{3, 4, 1000000, 1000000};
    // The return value is the height of all lines; CR LF, a lone CR and LF each end a line, a
    // trailing break adds none, and empty text gives zero lines and zero width.
    EXPECT_EQ(canvas.DrawTextA(c.text, rect, DT_CALCRECT | DT_NOCLIP), c.lines * m.height());
    EXPECT_EQ(rect.Left, 3);
    EXPECT_EQ(rect.Top, 4);
    EXPECT_EQ(rect.Right, 3 + c.width);
    EXPECT_EQ(rect.Bottom, 4 + c.lines * m.height());
  }
  // Measuring painted nothing, so the image keeps its background everywhere.
  EXPECT_TRUE(inkBox(image).isEmpty());
}

// The same text at another place shifts its ink by exactly the difference.
TEST_F(TQtCanvasText, AlignsEachLineWithinTheRectangle) {
  const int width = metrics().horizontalAdvance("Wide");
  const QRect left = drawn("Wide", {10, 5, 90, 30}, DT_LEFT);
  const QRect centre = drawn("Wide", {10, 5, 90, 30}, DT_CENTER);
  const QRect right = drawn("Wide", {10, 5, 90, 30}, DT_RIGHT);
  ASSERT_FALSE(left.isEmpty());
  EXPECT_TRUE(inside(left.left(), 10, 12));
  // The rect is 80 wide, from 10 to 90, so centring shifts the ink by half the spare space, (80 -
  // width) / 2, and right alignment by all of it.
  EXPECT_EQ(centre.left() - left.left(), (80 - width) / 2);
  EXPECT_EQ(right.left() - left.left(), 80 - width);
  EXPECT_EQ(centre.top(), left.top());

  const QRect lower = drawn("Wide", {10, 9, 90, 30}, DT_LEFT);
  // Moving Top down by 4 moves the ink down by 4, so a left-aligned line starts at the rect's top.
  EXPECT_EQ(lower.top() - left.top(), 4);
  const int height = metrics().height();
  // DT_SINGLELINE with DT_BOTTOM puts the line at 38 - height instead of 5, which is 38 - height -
  // 5 below the top-aligned line.
  const QRect bottom = drawn("Wide", {10, 5, 90, 38}, DT_SINGLELINE | DT_BOTTOM);
  EXPECT_EQ(bottom.top() - left.top(), 38 - height - 5);
}

TEST_F(TQtCanvasText, ClipsToTheRectangleUnlessNoClip) {
  // Ten W's overflow the 20-pixel rect, so clipping stops the ink at x 29, the last pixel before
  // Right 30; with DT_NOCLIP it runs past 40.
  const QRect clipped = drawn("WWWWWWWWWW", {10, 5, 30, 30}, DT_LEFT);
  ASSERT_FALSE(clipped.isEmpty());
  EXPECT_GE(clipped.left(), 10);
  EXPECT_EQ(clipped.right(), 29);
  const QRect free = drawn("WWWWWWWWWW", {10, 5, 30, 30}, DT_LEFT | DT_NOCLIP);
  EXPECT_GT(free.right(), 40);
}

TEST_F(TQtCanvasText, TextOutPaintsTheSolidBrushAndMovesThePen) {
  QImage image = blankImage(80, 30);
  const QFontMetrics m = metrics();
  const int width = m.horizontalAdvance("Ab");
  {
    TQtCanvas canvas(image);
    canvas.Brush.Color = clBlue;
    canvas.Font.Color = clWhite;
    // TextOut fills the text cell from (5, 3), width by font height, with the solid blue brush,
    // and leaves the pen at the text's end, so the next LineTo starts at x 5 + width.
    canvas.TextOut(5, 3, "Ab");
    canvas.Pen.Color = clRed;
    canvas.LineTo(5 + width, 20);
  }
  EXPECT_EQ(image.pixel(5, 3), kBlue);
  EXPECT_EQ(image.pixel(5 + width - 1, 3 + m.height() - 1), kBlue);
  EXPECT_EQ(image.pixel(5 + width, 3), kRed);  // the line starts where the text ended
  EXPECT_EQ(image.pixel(4, 3), kBackground);
}

}  // namespace
