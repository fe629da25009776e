/*
 * Creates GUIDs and formats them as bare upper-case text. Reads and writes per-user integer and
 * string settings under HKEY_CURRENT_USER, at RegRoot plus a subkey, and paints framed grid cells.
 * Each settings routine opens its key through an OpenKey that closes it on return, and every read
 * falls back to the caller's default on failure. DrawFrame fills the cell, draws the bevel rings,
 * then clips and places the caption. CanvasSave and CanvasRestore share one file-level slot, so
 * saves do not nest.
 */
#include "library/Global.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "library/JX_Str.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Room for the 38 braced characters StringFromGUID2 writes, plus its terminating zero.
constexpr int32_t kGuidBufferUnits = 40;
constexpr size_t kGuidTextLength = 36;  // the braced text without its braces
// Largest string read, in bytes including its terminator; a longer stored value makes the query
// fail and the read returns the default.
constexpr DWORD kStringBufferBytes = 2048;
// Far edge for measuring and for text rectangles drawn with DT_NOCLIP.
constexpr int32_t kMeasureExtent = 1000000;

// The single slot that CanvasSave fills and CanvasRestore reads; a restore before any save applies
// these initializers.
struct SavedCanvasState {
  TColor brushColor = clWhite;
  TBrushStyle brushStyle = bsSolid;
  TColor penColor = clBlack;
  TPenStyle penStyle = psSolid;
  int32_t penWidth = 1;
};
SavedCanvasState savedCanvas;

// The 8-bit registry calls need the path in the code page. RegRoot and subkey are joined as they
// stand, so subkey supplies any separating backslash.
AnsiString settingsKey(const WideString& subkey) { return WideToAnsi(RegRoot + subkey); }

// Closes the key when the reading or writing routine leaves, whichever way.
class OpenKey {
public:
  OpenKey() = default;
  ~OpenKey() {
    if (mKey) RegCloseKey(mKey);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  bool openForRead(const WideString& subkey) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey(subkey).c_str(), 0, KEY_READ, &mKey) ==
           ERROR_SUCCESS;
  }
  // Creates any missing keys along the path, so a first write succeeds.
  bool createForWrite(const WideString& subkey) {
    return RegCreateKeyExA(HKEY_CURRENT_USER, settingsKey(subkey).c_str(), 0, nullptr, 0, KEY_WRITE,
                           nullptr, &mKey, nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return mKey; }

private:
  HKEY mKey = nullptr;
};

// One colour channel times the shade factor, rounded half to even as the FPU
// does, kept within 0..255 (NaN counts as 0).
uint32_t shadeChannel(uint32_t channel, float factor) {
  // For example, channel 128 at factor 0.5 gives 64, while factor 2.0 gives 256, which is clamped
  // to 255.
  double v = std::nearbyint(static_cast<double>(channel) * static_cast<double>(factor));
  if (!(v > 0)) return 0;
  if (v > 255) return 255;
  return static_cast<uint32_t>(v);
}

// TColor keeps red in the low byte, green in the next and blue in the third; the top byte is
// dropped. For example, 0x00C08040 at 0.5 becomes 0x00604020.
TColor shadowColor(TColor color, float factor) {
  uint32_t r = shadeChannel(color & 0xFF, factor);
  uint32_t g = shadeChannel((color >> 8) & 0xFF, factor);
  uint32_t b = shadeChannel((color >> 16) & 0xFF, factor);
  return r | (g << 8) | (b << 16);
}

// Ring i is set i pixels in from Left and Top and i+2 in from Right and Bottom, the same offsets
// the shadow rings use, so the two edges meet at the corners. A width of 0 draws nothing.
void drawLightEdge(TCanvas& canvas, const TRect& r, int32_t width) {
  for (int32_t i = 0; i < width; ++i) {
    canvas.MoveTo(r.Right - 2 - i, r.Top + i);
    canvas.LineTo(r.Left + i, r.Top + i);
    canvas.LineTo(r.Left + i, r.Bottom - 2 - i);
  }
}

// Ring i runs from the bottom-left corner along the bottom and up the right side.
void drawShadowEdge(TCanvas& canvas, const TRect& r, int32_t width) {
  for (int32_t i = 0; i < width; ++i) {
    canvas.MoveTo(r.Left + i, r.Bottom - 2 - i);
    canvas.LineTo(r.Right - 2 - i, r.Bottom - 2 - i);
    canvas.LineTo(r.Right - 2 - i, r.Top + i);
  }
}

uint32_t horizontalFormat(int32_t align) {
  if (align < 0) return DT_LEFT;
  return align == 0 ? DT_CENTER : DT_RIGHT;
}

// For example, low 10, high 110 and extent 30 give 10 when left-aligned, (10 + 110) / 2 - 30 / 2 =
// 45 when centred and 80 when right-aligned. An extent wider than the range starts before low, and
// the clip cuts it off.
int32_t alignedStart(int32_t align, int32_t low, int32_t high, int32_t extent) {
  if (align < 0) return low;
  if (align == 0) return (low + high) / 2 - extent / 2;
  return high - extent;
}

void drawCaption(TCanvas& canvas, TRect r, int32_t inset, int32_t hAlign, int32_t vAlign,
                 bool textAtPoint, const AnsiString& text) {
  r.Left += inset;
  r.Top += inset;
  r.Right -= inset;
  r.Bottom -= inset;

  TRect measured{0, 0, kMeasureExtent, kMeasureExtent};
  // DT_CALCRECT only measures: it sizes measured to the text and draws nothing.
  canvas.DrawTextA(text, measured, DT_CALCRECT | DT_NOCLIP);
  const int32_t width = measured.Right - measured.Left;
  const int32_t height = measured.Bottom - measured.Top;
  const int32_t x = alignedStart(hAlign, r.Left, r.Right, width);
  const int32_t y = alignedStart(vAlign, r.Top, r.Bottom, height);

  TRegion saved;
  // GetClipRgn returns 1 only when the canvas already has a clip region, which is copied into
  // saved so it can be put back.
  const bool hadClip = canvas.GetClipRgn(saved) == 1;
  canvas.IntersectClipRect(r.Left, r.Top, r.Right, r.Bottom);
  // At-point mode draws the text at the computed x. Row mode lets DrawText align it across the
  // inset width, and y still comes from the measured height in both modes.
  if (textAtPoint) {
    TRect at{x, y, kMeasureExtent, kMeasureExtent};
    canvas.DrawTextA(text, at, DT_NOCLIP);
  } else {
    TRect row{r.Left, y, r.Right, kMeasureExtent};
    canvas.DrawTextA(text, row, DT_NOCLIP | horizontalFormat(hAlign));
  }
  // Clearing the clip first removes the intersection, so a canvas that had no clip before the call
  // is left with none.
  canvas.SelectClipRgn(nullptr);
  if (hadClip) canvas.SelectClipRgn(&saved);
}

}  // namespace

// Made before every ordinary global: the program sets it from its own
// start-up code, which may run before this file's globals are made.
__attribute__((init_priority(101))) WideString RegRoot;

void NewGUID(GUID& g) {
  if (CoCreateGuid(&g) != S_OK) RaiseException("NewGUID");
}

WideString GUIDToStr(const GUID& g) {
  char16_t buffer[kGuidBufferUnits];
  // A zero result means the buffer was too small.
  if (StringFromGUID2(g, buffer, kGuidBufferUnits) == 0) RaiseException("GUIDToStr");
  // Skips the opening brace and takes the 36 characters before the closing one.
  AnsiString text = WideToAnsi(std::u16string_view(buffer + 1, kGuidTextLength));
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return AnsiToWide(text);
}

int32_t RegReadInt(const WideString& subkey, const WideString& name, int32_t def) {
  OpenKey key;
  if (!key.openForRead(subkey)) return def;
  // A stored value larger than four bytes makes the query fail, and the default is returned.
  BYTE data[sizeof(int32_t)] = {};
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  // Only REG_DWORD is accepted; a value of any other type gives def.
  if (RegQueryValueExA(key.get(), WideToAnsi(name).c_str(), nullptr, &type, data, &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return def;
  int32_t value;
  // Copied byte for byte, so a stored value above 0x7FFFFFFF reads back negative.
  std::memcpy(&value, data, sizeof value);
  return value;
}

void RegWriteInt(const WideString& subkey, const WideString& name, int32_t value) {
  OpenKey key;
  // A key that cannot be opened or created drops the write silently.
  if (!key.createForWrite(subkey)) return;
  BYTE data[sizeof value];
  std::memcpy(data, &value, sizeof value);
  RegSetValueExA(key.get(), WideToAnsi(name).c_str(), 0, REG_DWORD, data, sizeof data);
}

WideString RegReadStr(const WideString& subkey, const WideString& name, const WideString& def) {
  OpenKey key;
  if (!key.openForRead(subkey)) return def;
  std::vector<BYTE> data(kStringBufferBytes);
  DWORD size = kStringBufferBytes;
  DWORD type = REG_NONE;
  // Only REG_SZ is read; REG_EXPAND_SZ and every other type give def.
  if (RegQueryValueExA(key.get(), WideToAnsi(name).c_str(), nullptr, &type, data.data(), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return def;
  const char* text = reinterpret_cast<const char*>(data.data());
  // The length stops at the first zero within the returned bytes, or at size when the stored
  // string has no terminator.
  const size_t length = std::find(data.begin(), data.begin() + size, BYTE{0}) - data.begin();
  return AnsiToWide(std::string_view(text, length));
}

void RegWriteStr(const WideString& subkey, const WideString& name, const WideString& value) {
  OpenKey key;
  if (!key.createForWrite(subkey)) return;
  // A value the code page cannot hold is not written, like any failed write.
  const std::optional<AnsiString> bytes = TryWideToAnsi(value);
  if (!bytes) return;
  const AnsiString& text = *bytes;
  // The size counts the terminating zero, so the stored string ends with one.
  RegSetValueExA(key.get(), WideToAnsi(name).c_str(), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

void DrawFrame(TCanvas& canvas, TRect rect, TBrushStyle brushStyle, TColor brushColor,
               TPenStyle penStyle, TColor penColor, int32_t bevelWidth, float shadeFactor,
               int32_t hAlign, int32_t vAlign, bool textAtPoint, const WideString& caption) {
  canvas.Brush.Color = brushColor;
  canvas.Brush.Style = brushStyle;
  // The pen is cleared for the fill, so the rectangle gets no outline.
  canvas.Pen.Style = psClear;
  canvas.Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom);

  canvas.Pen.Color = penColor;
  canvas.Pen.Style = penStyle;
  canvas.Pen.Width = 1;
  drawLightEdge(canvas, rect, bevelWidth);
  // The shadow edge keeps the pen style but uses the shaded colour; a shadeFactor of 1.0 gives the
  // light edge's colour.
  canvas.Pen.Color = shadowColor(penColor, shadeFactor);
  drawShadowEdge(canvas, rect, bevelWidth);

  // A caption of only blanks, as TrimJX judges them, skips measuring and clipping.
  if (TrimJX(caption).empty()) return;
  drawCaption(canvas, rect, bevelWidth + 1, hAlign, vAlign, textAtPoint, WideToAnsiShown(caption));
}

void CanvasSave(TCanvas& canvas) {
  savedCanvas.brushColor = canvas.Brush.Color;
  savedCanvas.brushStyle = canvas.Brush.Style;
  savedCanvas.penColor = canvas.Pen.Color;
  savedCanvas.penStyle = canvas.Pen.Style;
  savedCanvas.penWidth = canvas.Pen.Width;
}

void CanvasRestore(TCanvas& canvas) {
  canvas.Brush.Color = savedCanvas.brushColor;
  canvas.Brush.Style = savedCanvas.brushStyle;
  canvas.Pen.Color = savedCanvas.penColor;
  canvas.Pen.Style = savedCanvas.penStyle;
  canvas.Pen.Width = savedCanvas.penWidth;
}

void DrawRowTextJX(TCanvas& canvas, TRect rect, const WideString& text) {
  CanvasSave(canvas);
  // CanvasRestore covers brush and pen only, so the normal weight set here stays on the canvas
  // after the call.
  canvas.Font.Bold = false;
  // Bevel 0 makes the caption inset 1 pixel; factor 1.0 leaves the unused shadow colour as is.
  DrawFrame(canvas, rect, bsClear, 0, psClear, 0, 0, 1.0f, -1, 0, false, text);
  CanvasRestore(canvas);
}
