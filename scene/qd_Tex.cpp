/*
 * Loads image files into Direct3D textures and keeps their records in a doubly linked global list
 * from TexFirst to TexLast. TexGet searches the list by name and, on a miss, creates a record
 * through TexAdd and fills it with LoadFile. TexRelease counts references down, and at zero
 * TexDelete unlinks and destroys the record. LoadFile reads the image header, creates a texture of
 * that size, locks it, lets the decoder write the pixels straight into it, and then adjusts alpha.
 */
#include "scene/qd_Tex.h"

#include "platform/rtl/SysUtils.h"
#include "platform/zumf/Zumf.h"
#include "scene/ProgramServices.h"

namespace {

constexpr uint32_t RedMask = 0x00FF0000u;
constexpr uint32_t GreenMask = 0x0000FF00u;
constexpr uint32_t BlueMask = 0x000000FFu;
constexpr uint32_t AlphaMask = 0xFF000000u;
constexpr int32_t BytesPerPixel = 4;
constexpr int32_t AlphaByte = 3;  // the fourth byte of a little-endian A8R8G8B8 pixel
constexpr uint8_t Opaque = 255;

constexpr char OpenFailedMessage[] = "TqdTex.LoadFile. Error load file:";
constexpr char ReadFailedMessage[] = "TGraphBuf.LoadRGBA. Error load file:";

uint8_t* AlphaAt(const D3DLOCKED_RECT& rect, int32_t x, int32_t y) {
  // Pitch is the byte stride between rows and may exceed width * 4; the row offset is computed in
  // int64 so that a large image cannot overflow int32.
  return static_cast<uint8_t*>(rect.pBits) + static_cast<int64_t>(y) * rect.Pitch +
         x * BytesPerPixel + AlphaByte;
}

bool AllAlphaZero(const D3DLOCKED_RECT& rect, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (*AlphaAt(rect, x, y) != 0) return false;
  return true;
}

// An image without any alpha is meant to be opaque.
void MakeOpaqueWithoutAlpha(const D3DLOCKED_RECT& rect, int32_t width, int32_t height) {
  // Alpha is set to 255 only when every alpha byte is 0; a single non-zero alpha keeps the image
  // as decoded.
  if (!AllAlphaZero(rect, width, height)) return;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) *AlphaAt(rect, x, y) = Opaque;
}

void Unlink(TqdTex* tex) {
  (tex->Prev ? tex->Prev->Next : TexFirst) = tex->Next;
  (tex->Next ? tex->Next->Prev : TexLast) = tex->Prev;
  tex->Prev = tex->Next = nullptr;
}

}  // namespace

TqdTex* TexFirst = nullptr;
TqdTex* TexLast = nullptr;

TqdTex::~TqdTex() { Clear(); }

void TqdTex::Clear() {
  if (Tex) Tex->Release();
  Tex = nullptr;
  RefCount = 0;
}

void TqdTex::LoadFile(const WideString& fileName) {
  // Clearing first makes a reload release the old texture; FileName is set before anything can
  // raise, so a record whose load failed still matches its name in TexGet.
  Clear();
  FileName = fileName;
  // The decoder takes a narrow name, so a name that cannot be converted raises with a displayable
  // form of the name instead.
  const std::optional<AnsiString> bytes = TryWideToAnsi(fileName);
  if (!bytes) RaiseException(OpenFailedMessage + WideToAnsiShown(fileName));
  const AnsiString& name = *bytes;
  int32_t width = 0;
  int32_t height = 0;
  const uint32_t image = ZUMF_ReadStart_File(name.c_str(), &width, &height);
  if (image == 0) RaiseException(OpenFailedMessage + name);

  if (!Dev || FAILED(Dev->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, 0,
                                        D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Tex))) {
    Tex = nullptr;
    RaiseError("CreateTexture");
  }
  D3DLOCKED_RECT rect{};
  if (FAILED(Tex->LockRect(0, &rect, nullptr, 0))) RaiseError("Tex.Lock");
  // The masks place red, green, blue and alpha in A8R8G8B8 order, with rows written rect.Pitch
  // bytes apart into the locked level.
  if (ZUMF_Read(image, rect.pBits, rect.Pitch, RedMask, GreenMask, BlueMask, AlphaMask,
                BytesPerPixel) == 0) {
    // No half-read texture stays behind, locked or not: as after a failed open.
    Tex->UnlockRect(0);
    Tex->Release();
    Tex = nullptr;
    RaiseException(ReadFailedMessage + name);
  }
  MakeOpaqueWithoutAlpha(rect, width, height);
  Tex->UnlockRect(0);
}

TqdTex* TexAdd() {
  TqdTex* tex = new TqdTex;
  tex->Prev = TexLast;
  (TexLast ? TexLast->Next : TexFirst) = tex;
  TexLast = tex;
  return tex;
}

void TexDelete(TqdTex* tex) {
  Unlink(tex);
  delete tex;
}

TqdTex* TexGet(const WideString& fileName) {
  for (TqdTex* tex = TexFirst; tex; tex = tex->Next) {
    // A linear search by exact name, where a hit only adds a reference and never reads the file.
    if (tex->FileName == fileName) {
      ++tex->RefCount;
      return tex;
    }
  }
  TqdTex* tex = TexAdd();
  tex->LoadFile(fileName);
  ++tex->RefCount;
  return tex;
}

void TexRelease(TqdTex* tex) {
  if (!tex) return;
  // A record is deleted as soon as its count reaches 0 or goes below it.
  if (--tex->RefCount <= 0) TexDelete(tex);
}
