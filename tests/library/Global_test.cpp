/*
 * Tests the library's global helpers: GUID text and generation, the settings store, the shared
 * canvas save slot, and DrawFrame, both as the calls it makes and as the pixels it leaves.
 * SettingsTest points XDG_CONFIG_HOME at a fresh temporary directory for each test and restores it
 * afterwards, so key files can be read back and inspected. The call tests draw onto
 * RecordingCanvas, which logs every call with its brush and pen state as a string. The pixel tests
 * draw on a Qt image filled with a marker colour and check it against a model of the expected
 * frame.
 */
#include "tests/support/QtGuiEnvironment.h"
#include "library/Global.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/vcl/QtCanvas.h"
#include "tests/support/TempDir.h"

namespace {

// Holding the result in a namespace-scope constant makes the registration run during static
// initialisation, before the tests start; gtest takes ownership of the environment.
const testing::Environment* const kQt = testing::AddGlobalTestEnvironment(new QtGuiEnvironment);

// ---- GUIDs -------------------------------------------------------------------

TEST(GUIDToStr, GivesTheBracelessUpperCaseForm) {
  // Data1 becomes the 8-digit group, Data2 and Data3 the 4-digit ones, the first two bytes of
  // Data4 the fourth group and its other six bytes the last; lower-case input comes out in upper
  // case.
  const GUID g{0x0123abcd, 0x4e5f, 0x4a0b, {0x8c, 0x0d, 0xe1, 0xf2, 0x03, 0x04, 0xa5, 0xb6}};
  EXPECT_EQ(WideToUtf8(GUIDToStr(g)), "0123ABCD-4E5F-4A0B-8C0D-E1F20304A5B6");
}

TEST(NewGUID, GivesDistinctIdentifiersOfTheFixedForm) {
  std::set<WideString> seen;
  for (int n = 0; n < 50; ++n) {
    GUID g{};
    NewGUID(g);
    const WideString text = GUIDToStr(g);
    SCOPED_TRACE(WideToUtf8(text));
    // 36 is 32 hex digits plus 4 hyphens.
    ASSERT_EQ(text.size(), 36u);
    for (size_t i = 0; i < text.size(); ++i) {
      // Positions count from 1, so the hyphens of the 8-4-4-4-12 layout fall at 9, 14, 19 and 24.
      const size_t position = i + 1;
      if (position == 9 || position == 14 || position == 19 || position == 24) {
        EXPECT_EQ(text[i], u'-');
      } else {
        EXPECT_TRUE((text[i] >= u'0' && text[i] <= u'9') || (text[i] >= u'A' && text[i] <= u'F'));
      }
    }
    // A 4 here marks an identifier made from random numbers.
    EXPECT_EQ(text[14], u'4');  // the version, position 15
    // 8, 9, A or B means the top two bits of that digit are 10.
    EXPECT_NE(WideString(u"89AB").find(text[19]), WideString::npos);  // the variant
    seen.insert(text);
  }
  // All 50 texts were distinct, since the set kept each insertion.
  EXPECT_EQ(seen.size(), 50u);
}

// ---- Settings ----------------------------------------------------------------

class SettingsTest : public testing::Test {
protected:
  // Key files go under XDG_CONFIG_HOME, so this test's files land in mDir; the root maps to a path
  // there, e.g. Software\wum\SarvensQDUnit becomes wum/SarvensQDUnit.reg.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) mOldConfig = old;
    setenv("XDG_CONFIG_HOME", mDir.path().c_str(), 1);
    RegRoot = uR"(Software\wum\SarvensQDUnit)";
  }
  // Putting the variable back, or removing it when it was unset, keeps one test's directory out of
  // the next.
  void TearDown() override {
    RegRoot.clear();
    if (mOldConfig) setenv("XDG_CONFIG_HOME", mOldConfig->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  std::string keyFile() const { return mDir.file("wum/SarvensQDUnit.reg"); }
  // A key file as a user might have left it.
  void storeLines(const std::string& lines) { mDir.write("wum/SarvensQDUnit.reg", lines); }

  TempDir mDir;
  // Empty when XDG_CONFIG_HOME was unset before the test.
  std::optional<std::string> mOldConfig;
};

// The missing "wum" directory shows that reads never create the key file or its folders.
TEST_F(SettingsTest, AMissingKeyGivesTheDefaultsAndReadsCreateNothing) {
  EXPECT_EQ(RegReadInt(u"", u"GridSize", 10), 10);
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"UnitPath", u"c:\\units")), "c:\\units");
  EXPECT_FALSE(std::filesystem::exists(mDir.file("wum")));
}

TEST_F(SettingsTest, RegWriteIntCreatesTheKeyFile) {
  RegWriteInt(u"", u"GridSize", 10);
  RegWriteInt(u"", u"GridColorH", -2);
  const std::string content = readFileBytes(keyFile());
  ASSERT_FALSE(content.empty());
  // The substr skips whatever precedes the values; a dword is written as 8 lower-case hex digits,
  // so -2 appears as its two's complement fffffffe.
  EXPECT_EQ(content.substr(content.find("\"GridSize\"")),
            "\"GridSize\"=dword:0000000a\n\"GridColorH\"=dword:fffffffe\n");
  EXPECT_EQ(RegReadInt(u"", u"GridSize", 0), 10);
  // Names are matched without regard to case.
  EXPECT_EQ(RegReadInt(u"", u"gridcolorh", 0), -2);
  EXPECT_EQ(RegReadInt(u"", u"GridColorV", 7), 7);
}

// A subkey becomes its own file below a folder named after the root, so the root's file has no A
// and gives the default 5.
TEST_F(SettingsTest, TheSubkeyIsAppendedToTheRoot) {
  RegWriteInt(uR"(\Sub)", u"A", 1);
  EXPECT_TRUE(std::filesystem::exists(mDir.file("wum/SarvensQDUnit/Sub.reg")));
  EXPECT_EQ(RegReadInt(uR"(\Sub)", u"A", 0), 1);
  EXPECT_EQ(RegReadInt(u"", u"A", 5), 5);
}

// U+00DC is stored as the UTF-8 bytes C3 9C, backslashes are doubled and quotes escaped in the
// file; an empty string reads back as empty, not as the default.
TEST_F(SettingsTest, StringsRoundTripThroughTheCodePage) {
  RegWriteStr(u"", u"UnitPath", u"c:\\\u00dcnits \"x\"");
  RegWriteStr(u"", u"Empty", u"");
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"UnitPath", u"def")), "c:\\\xc3\x9cnits \"x\"");
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"Empty", u"def")), "");
  const std::string content = readFileBytes(keyFile());
  EXPECT_EQ(content.substr(content.find("\"UnitPath\"")),
            "\"UnitPath\"=\"c:\\\\\xc3\x9cnits \\\"x\\\"\"\n\"Empty\"=\"\"\n");
}

// Each reader takes only its own type: the integer reader only dword, the string reader only plain
// quoted text, so expand, hex and qword values give the default even when they hold 12 or a path.
TEST_F(SettingsTest, ValuesOfAnotherTypeGiveTheDefault) {
  storeLines(
      "\"Text\"=\"12\"\n"
      "\"Number\"=dword:0000000c\n"
      "\"Expand\"=expand:\"c:\\\\units\"\n"
      "\"Binary\"=hex:0c,00,00,00\n"
      "\"Big\"=qword:000000000000000c\n");
  for (const char16_t* name : {u"Text", u"Expand", u"Binary", u"Big"}) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_EQ(RegReadInt(u"", name, -1), -1);
  }
  EXPECT_EQ(RegReadInt(u"", u"Number", -1), 12);
  for (const char16_t* name : {u"Number", u"Expand", u"Binary", u"Big"}) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_EQ(WideToUtf8(RegReadStr(u"", name, u"def")), "def");
  }
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"Text", u"def")), "12");
}

// The limit counts the terminating zero: 2047 characters plus zero fit, 2048 plus zero do not. Raw
// hex(1) bytes without a zero are taken as they are, and 2048 of them still fit.
TEST_F(SettingsTest, TextIsTakenUpToItsFirstZeroAndAtMost2048Bytes) {
  const std::string fits(2047, 'a');     // 2048 bytes with its zero
  const std::string tooLong(2048, 'b');  // 2049 bytes
  storeLines("\"Fits\"=\"" + fits + "\"\n\"TooLong\"=\"" + tooLong +
             "\"\n"
             "\"Inner\"=\"ab\\x00cd\"\n"
             "\"Unended\"=hex(1):61,62\n"
             "\"Full\"=hex(1):" +
             [] {
               // 2048 comma-separated 0x63 bytes, all 'c'.
               std::string list = "63";
               for (int i = 1; i < 2048; ++i) list += ",63";
               return list;
             }() + "\n");
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"Fits", u"def")), fits);
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"TooLong", u"def")), "def");
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"Inner", u"def")), "ab");
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"Unended", u"def")), "ab");
  EXPECT_EQ(WideToUtf8(RegReadStr(u"", u"Full", u"def")), std::string(2048, 'c'));
}

// A dword given fewer than four bytes reads the bytes it has, here 7.
TEST_F(SettingsTest, AShortDwordReadsAsItsBytes) {
  storeLines("\"Short\"=hex(4):07\n");
  EXPECT_EQ(RegReadInt(u"", u"Short", -1), 7);
}

// A root that climbs out with ".." makes the writes fail without raising; nothing appears in the
// config directory and the reads give their defaults.
TEST_F(SettingsTest, WriteErrorsAreIgnored) {
  RegRoot = uR"(Software\..\outside)";
  RegWriteInt(u"", u"A", 1);
  RegWriteStr(u"", u"B", u"x");
  EXPECT_EQ(RegReadInt(u"", u"A", 3), 3);
  EXPECT_TRUE(std::filesystem::is_empty(mDir.path()));
}

// ---- Canvas state ------------------------------------------------------------

class PlainCanvas : public TCanvas {
public:
  // Every drawing call does nothing, so only the brush, pen and font fields matter.
  void Rectangle(int32_t, int32_t, int32_t, int32_t) override {}
  void Ellipse(int32_t, int32_t, int32_t, int32_t) override {}
  void FillRect(const TRect&) override {}
  void MoveTo(int32_t, int32_t) override {}
  void LineTo(int32_t, int32_t) override {}
  int32_t DrawTextA(const AnsiString&, TRect&, uint32_t) override { return 0; }
  void TextOut(int32_t, int32_t, const AnsiString&) override {}
  int32_t GetClipRgn(TRegion&) override { return 0; }
  void IntersectClipRect(int32_t, int32_t, int32_t, int32_t) override {}
  void SelectClipRgn(const TRegion*) override {}
};

// Sets exactly the five brush and pen fields CanvasSave keeps.
void paint(TCanvas& c, TColor brush, TBrushStyle brushStyle, TColor pen, TPenStyle penStyle, int32_t width) {
  c.Brush.Color = brush;
  c.Brush.Style = brushStyle;
  c.Pen.Color = pen;
  c.Pen.Style = penStyle;
  c.Pen.Width = width;
}

void expectState(const TCanvas& c, TColor brush, TBrushStyle brushStyle, TColor pen, TPenStyle penStyle,
                 int32_t width) {
  EXPECT_EQ(c.Brush.Color, brush);
  EXPECT_EQ(c.Brush.Style, brushStyle);
  EXPECT_EQ(c.Pen.Color, pen);
  EXPECT_EQ(c.Pen.Style, penStyle);
  EXPECT_EQ(c.Pen.Width, width);
}

// The slot is shared by all canvases: restoring a after saving b gives a b's state.
TEST(CanvasSave, RestoresBrushAndPenFromOneSlot) {
  PlainCanvas a, b;
  paint(a, 0x111111, bsCross, 0x222222, psDot, 3);
  a.Font.Color = clRed;
  CanvasSave(a);
  paint(a, 0, bsClear, 0, psClear, 1);
  a.Font.Color = clBlue;
  CanvasRestore(a);
  expectState(a, 0x111111, bsCross, 0x222222, psDot, 3);
  EXPECT_EQ(a.Font.Color, clBlue);  // the font is not part of the slot

  paint(b, 0x333333, bsSolid, 0x444444, psDash, 2);
  CanvasSave(b);  // overwrites the slot
  CanvasRestore(a);
  expectState(a, 0x333333, bsSolid, 0x444444, psDash, 2);
}

// ---- DrawFrame: the calls it makes ------------------------------------------

// Records every call with the state that matters for it.
class RecordingCanvas : public TCanvas {
public:
  // Each entry holds the call, its rectangle or point and the state that matters for it.
  std::vector<std::string> calls;
  // The size a DT_CALCRECT measure reports, 30 by 12.
  int32_t measuredWidth = 30, measuredHeight = 12;
  // What GetClipRgn returns; 1 also fills the region with the rectangle 1,2-3,4.
  int32_t clipResult = 0;

  void Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) override {
    log("Rectangle", l, t, r, b, " brush " + hex(Brush.Color) + "/" + std::to_string(Brush.Style) +
                                     " pen/" + std::to_string(Pen.Style));
  }
  void Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) override { log("Ellipse", l, t, r, b, ""); }
  void FillRect(const TRect& r) override { log("FillRect", r.Left, r.Top, r.Right, r.Bottom, ""); }
  void MoveTo(int32_t x, int32_t y) override { calls.push_back("MoveTo " + xy(x, y)); }
  void LineTo(int32_t x, int32_t y) override {
    calls.push_back("LineTo " + xy(x, y) + " pen " + hex(Pen.Color) + "/" + std::to_string(Pen.Style) + "/" +
                    std::to_string(Pen.Width));
  }
  int32_t DrawTextA(const AnsiString& text, TRect& r, uint32_t format) override {
    log("DrawTextA '" + text + "'", r.Left, r.Top, r.Right, r.Bottom, " format " + hex(format));
    // A measuring call grows the rectangle from its left and top to the measured size instead of
    // drawing, as DrawFrame expects.
    if (format & DT_CALCRECT) {
      r.Right = r.Left + measuredWidth;
      r.Bottom = r.Top + measuredHeight;
    }
    return measuredHeight;
  }
  void TextOut(int32_t x, int32_t y, const AnsiString& text) override { calls.push_back("TextOut " + xy(x, y) + text); }
  int32_t GetClipRgn(TRegion& region) override {
    calls.push_back("GetClipRgn");
    if (clipResult == 1) region.Rects = {{1, 2, 3, 4}};
    return clipResult;
  }
  void IntersectClipRect(int32_t l, int32_t t, int32_t r, int32_t b) override { log("IntersectClipRect", l, t, r, b, ""); }
  void SelectClipRgn(const TRegion* region) override {
    // Null means the clip is removed; otherwise the count and first corner identify the region.
    if (!region) calls.push_back("SelectClipRgn none");
    else calls.push_back("SelectClipRgn " + std::to_string(region->Rects.size()) + " rect(s), first " +
                         xy(region->Rects[0].Left, region->Rects[0].Top));
  }

private:
  // Lower case without leading zeros, so colours read like 3265c8.
  static std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
  }
  static std::string xy(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
  void log(const std::string& what, int32_t l, int32_t t, int32_t r, int32_t b, const std::string& extra) {
    calls.push_back(what + " " + xy(l, t) + "-" + xy(r, b) + extra);
  }
};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The cell is filled first; 1 and 5 are bsClear and psClear as the recorder prints them.
const std::vector<std::string> kFillOfTheGridCell = {"Rectangle 10,20-110,40 brush 0/1 pen/5"};

// With the cell 10,20-110,40 and bevel 0 the text area is 11,21-109,39. The caption is measured
// first (format 500) at 30 by 12. Centred in the row, top is 21 + (39 - 21 - 12) / 2 = 24. Right
// and bottom at a point gives 109 - 30 = 79 and 39 - 12 = 27; centred at a point gives (11 + 109)
// / 2 - 15 = 45. Horizontal centring without a point adds 1 to the format.
TEST(DrawFrameCalls, AGridCellCaptionIsMeasuredAlignedAndClipped) {
  const struct {
    const char* name;
    int32_t hAlign, vAlign;
    bool textAtPoint;
    int32_t clipResult;
    std::vector<std::string> caption;
  } cases[] = {
      {"left, centred row", -1, 0, false, 0,
       {"DrawTextA 'Cell' 0,0-1000000,1000000 format 500", "GetClipRgn", "IntersectClipRect 11,21-109,39",
        "DrawTextA 'Cell' 11,24-109,1000000 format 100", "SelectClipRgn none"}},
      {"centre", 0, 0, false, 0,
       {"DrawTextA 'Cell' 0,0-1000000,1000000 format 500", "GetClipRgn", "IntersectClipRect 11,21-109,39",
        "DrawTextA 'Cell' 11,24-109,1000000 format 101", "SelectClipRgn none"}},
      {"right, bottom, at point", 1, 1, true, 0,
       {"DrawTextA 'Cell' 0,0-1000000,1000000 format 500", "GetClipRgn", "IntersectClipRect 11,21-109,39",
        "DrawTextA 'Cell' 79,27-1000000,1000000 format 100", "SelectClipRgn none"}},
      {"centre at point, old clip back", 0, -1, true, 1,
       {"DrawTextA 'Cell' 0,0-1000000,1000000 format 500", "GetClipRgn", "IntersectClipRect 11,21-109,39",
        "DrawTextA 'Cell' 45,21-1000000,1000000 format 100", "SelectClipRgn none",
        "SelectClipRgn 1 rect(s), first 1,2"}},
  };
  // When GetClipRgn reports a region, the clip is first removed and then that saved region is
  // selected again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas canvas;
    canvas.clipResult = c.clipResult;
    DrawFrame(canvas, {10, 20, 110, 40}, bsClear, 0, psClear, 0, 0, 1.0f, c.hAlign, c.vAlign, c.textAtPoint,
              u"Cell");
    EXPECT_EQ(canvas.calls, joined({kFillOfTheGridCell, c.caption}));
  }
}

// The fill rectangle has no outline (pen/5). Ring 0 runs from the right edge less 2 along the top
// and down the left to the bottom less 2, and ring 1 is one pixel further in. All light lines come
// before the shadow lines. A whitespace-only caption makes no text calls.
TEST(DrawFrameCalls, BevelRingsThenShadowInTheShadedColour) {
  RecordingCanvas canvas;
  DrawFrame(canvas, {0, 0, 10, 8}, bsSolid, 0x00ffffff, psSolid, 0x003265c8, 2, 0.5f, 0, 0, false, u"  \t ");
  EXPECT_EQ(canvas.calls, (std::vector<std::string>{
                              "Rectangle 0,0-10,8 brush ffffff/0 pen/5",
                              "MoveTo 8,0", "LineTo 0,0 pen 3265c8/0/1", "LineTo 0,6 pen 3265c8/0/1",
                              "MoveTo 7,1", "LineTo 1,1 pen 3265c8/0/1", "LineTo 1,5 pen 3265c8/0/1",
                              // 200, 101, 50 halved: 100, 50 (a tie, to even), 25
                              "MoveTo 0,6", "LineTo 8,6 pen 193264/0/1", "LineTo 8,0 pen 193264/0/1",
                              "MoveTo 1,5", "LineTo 7,5 pen 193264/0/1", "LineTo 7,1 pen 193264/0/1",
                          }));
}

// The pen is left at the shadow colour, so it can be read after the call. 0x804020 doubled: 0x20
// to 0x40, 0x40 to 0x80, and 0x80 to 0x100, which is clamped to ff; a negative factor gives 0 in
// every channel.
TEST(DrawFrameCalls, TheShadowColourIsClampedPerChannel) {
  const struct {
    TColor pen;
    float factor;
    TColor shadow;
  } cases[] = {
      {0x00804020, 2.0f, 0x00ff8040}, {0x00804020, 3.0f, 0x00ffc060}, {0x00804020, -1.0f, 0},
      {0x00030201, 0.5f, 0x00020100},  // 1.5 -> 2, 1.0, 0.5 -> 0
      {0x00ffffff, 1.0f, 0x00ffffff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    RecordingCanvas canvas;
    DrawFrame(canvas, {0, 0, 10, 10}, bsSolid, 0, psSolid, c.pen, 1, c.factor, 0, 0, false, u"");
    EXPECT_EQ(canvas.Pen.Color, c.shadow);
  }
}

// ---- DrawFrame: the pixels ---------------------------------------------------

const QRgb kMarker = qRgb(0x12, 0x34, 0x56);
const QRgb kFill = qRgb(255, 255, 255);
// The colour 0x003265c8 keeps red in its low byte, hence 200, 101, 50.
const QRgb kLight = qRgb(200, 101, 50);
const QRgb kShadow = qRgb(100, 50, 25);
constexpr TColor kLightColor = 0x003265c8;
// A 2-pixel marker border round the cell shows any drawing outside it.
const TRect kCell{2, 2, 38, 23};

// The defaults mean left-aligned, vertically centred and laid out in a rectangle.
QImage frameImage(int32_t bevel, const WideString& caption, int32_t hAlign = -1, int32_t vAlign = 0,
                  bool textAtPoint = false) {
  QImage image(40, 26, QImage::Format_RGB32);
  image.fill(kMarker);
  TQtCanvas canvas(image);
  canvas.Font.Color = clBlack;
  DrawFrame(canvas, kCell, bsSolid, clWhite, psSolid, kLightColor, bevel, 0.5f, hAlign, vAlign, textAtPoint, caption);
  return image;
}

// Ring i spans (L+i, T+i)..(R-2-i, B-2-i): top row and left column light, bottom
// row and right column shadow, the top-right corner light and the bottom-left one
// shadow. The last column and row of the cell keep the fill.
QRgb expectedFramePixel(int x, int y, int32_t bevel) {
  // Example with bevel 1: the ring is 2,2-36,21, (36,2) is light, (2,21) is shadow, and column 37
  // and row 22 are fill.
  const TRect& c = kCell;
  if (x < c.Left || x >= c.Right || y < c.Top || y >= c.Bottom) return kMarker;
  for (int i = 0; i < bevel; ++i) {
    const int l = c.Left + i, t = c.Top + i, r = c.Right - 2 - i, b = c.Bottom - 2 - i;
    const bool onRing = (x >= l && x <= r && (y == t || y == b)) || (y >= t && y <= b && (x == l || x == r));
    if (!onRing) continue;
    if (y == b || (x == r && y != t)) return kShadow;
    return kLight;
  }
  return kFill;
}

// Every wrong pixel is counted, but only the first 5 are reported.
void expectFrame(const QImage& image, int32_t bevel) {
  int wrong = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != expectedFramePixel(x, y, bevel) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << image.pixel(x, y);
  EXPECT_EQ(wrong, 0);
}

// The pixels the caption changed against the frame alone.
QRect captionInk(const QImage& image, int32_t bevel) {
  // The union of every pixel that differs from the model; it stays empty when no text was drawn.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != expectedFramePixel(x, y, bevel)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(DrawFramePixels, FillAndBevelRings) {
  for (int32_t bevel : {0, 1, 3}) {
    SCOPED_TRACE(bevel);
    expectFrame(frameImage(bevel, u""), bevel);
  }
}

TEST(DrawFramePixels, ABlankCaptionDrawsNoText) { expectFrame(frameImage(2, u" \t\r\n"), 2); }

// Twelve W's are wider than the cell, so the ink must stop exactly at the clip edge: Right less
// bevel less 2, e.g. 34 for bevel 2.
TEST(DrawFramePixels, AWideCaptionIsCutAtTheInnerEdge) {
  for (bool atPoint : {false, true}) {
    for (int32_t bevel : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "at point " << atPoint << ", bevel " << bevel);
      const QRect ink = captionInk(frameImage(bevel, u"WWWWWWWWWWWW", -1, 0, atPoint), bevel);
      ASSERT_FALSE(ink.isEmpty());
      EXPECT_GE(ink.left(), kCell.Left + bevel + 1);
      EXPECT_EQ(ink.right(), kCell.Right - bevel - 2);  // the last pixel inside, reached
      EXPECT_GE(ink.top(), kCell.Top + bevel + 1);
      EXPECT_LE(ink.bottom(), kCell.Bottom - bevel - 2);
    }
  }
}

// The same text placed elsewhere moves its ink by exactly the difference.
TEST(DrawFramePixels, AlignmentMovesTheCaptionByTheMeasuredSize) {
  QImage probe(1, 1, QImage::Format_RGB32);
  // Uses the default TFont's name with its negated Height as the pixel size, to predict the size
  // DrawFrame measures.
  QFont font(QString::fromStdString(TFont().Name));
  font.setPixelSize(-TFont().Height);
  const QFontMetrics metrics(font, &probe);
  const int width = metrics.horizontalAdvance("ij"), height = metrics.height();
  const int32_t w = 1;
  // The text area for bevel 1 as DrawFrame computes it: 4 to 36 across, 4 to 21 down.
  const int innerL = kCell.Left + w + 1, innerR = kCell.Right - w - 1;
  const int innerT = kCell.Top + w + 1, innerB = kCell.Bottom - w - 1;
  for (bool atPoint : {false, true}) {
    SCOPED_TRACE(atPoint);
    const QRect topLeft = captionInk(frameImage(w, u"ij", -1, -1, atPoint), w);
    const QRect centre = captionInk(frameImage(w, u"ij", 0, 0, atPoint), w);
    const QRect bottomRight = captionInk(frameImage(w, u"ij", 1, 1, atPoint), w);
    ASSERT_FALSE(topLeft.isEmpty());
    EXPECT_EQ(bottomRight.left() - topLeft.left(), innerR - width - innerL);
    EXPECT_EQ(bottomRight.top() - topLeft.top(), innerB - height - innerT);
    EXPECT_EQ(centre.top() - topLeft.top(), (innerT + innerB) / 2 - height / 2 - innerT);
    // The two centrings round differently when sizes are odd: midpoint minus half the width
    // against left plus half the leftover.
    const int centreX = atPoint ? (innerL + innerR) / 2 - width / 2 : innerL + (innerR - innerL - width) / 2;
    EXPECT_EQ(centre.left() - topLeft.left(), centreX - innerL);
  }
}

// A clip set before the call must survive it: the region still ends at 20, the cell part beyond it
// keeps the marker, and (19,4) inside both gets the fill.
TEST(DrawFramePixels, AnEarlierClipIsKept) {
  QImage image(40, 26, QImage::Format_RGB32);
  image.fill(kMarker);
  TQtCanvas canvas(image);
  canvas.IntersectClipRect(0, 0, 20, 24);
  DrawFrame(canvas, kCell, bsSolid, clWhite, psSolid, kLightColor, 0, 1.0f, -1, 0, false, u"Text");
  TRegion region;
  ASSERT_EQ(canvas.GetClipRgn(region), 1);
  ASSERT_EQ(region.Rects.size(), 1u);
  EXPECT_EQ(region.Rects[0].Right, 20);
  EXPECT_EQ(image.pixel(25, 10), kMarker);  // the fill was clipped too
  EXPECT_EQ(image.pixel(19, 4), kFill);
}

}  // namespace
