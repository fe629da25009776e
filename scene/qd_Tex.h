#pragma once
// Textures loaded from image files and shared by file name: however many
// batches use one file, it is decoded once and counted. The name is compared
// exactly (code unit by code unit), so another letter case or another path to
// the same file loads it again. All records stand in one global list in order
// of first use; each holder owns one reference, the list owns the records.
// Uses the program's Dev and RaiseError (ProgramServices.h).
#include <cstdint>

#include "platform/codepage/CodePage.h"
#include "platform/d3d8/d3d8.h"

class TqdTex {
public:
  TqdTex* Prev = nullptr;
  TqdTex* Next = nullptr;
  int32_t RefCount = 0;
  WideString FileName;            // the sharing key, as TexGet received it
  IDirect3DTexture8* Tex = nullptr;  // one level, A8R8G8B8, managed; nullptr when loading failed

  TqdTex() = default;
  ~TqdTex();  // Clear; does not unlink
  TqdTex(const TqdTex&) = delete;
  TqdTex& operator=(const TqdTex&) = delete;

  // Releases Tex and sets RefCount to 0.
  void Clear();
  // Clear, FileName := fileName, then decodes the file into a new texture. An
  // image whose alpha bytes are all 0 is made opaque. The texture is made from
  // the size in the file's header before any pixel is decoded, so an image the
  // device cannot take costs only its header. Raises
  // "TqdTex.LoadFile. Error load file:<name>" when the file cannot be opened (a
  // name that is not a regular file, a FIFO too, fails at once) or has no image
  // header, and "TGraphBuf.LoadRGBA. Error load file:<name>" when its pixels
  // cannot be read (then no texture is left: Tex is nullptr); raises
  // "CreateTexture" (an image larger than the device takes among them) and
  // "Tex.Lock" through RaiseError when the device fails.
  void LoadFile(const WideString& fileName);
};

extern TqdTex* TexFirst;
extern TqdTex* TexLast;

// A new empty record at the end of the list.
TqdTex* TexAdd();
// Unlinks and destroys the record, releasing its texture.
void TexDelete(TqdTex* tex);
// The record of fileName with one more reference. A name not in the list gets a
// new record that is loaded; when loading raises, the exception passes out and
// the record stays in the list with RefCount 0 and no texture, so asking for
// the name again returns it counted, without error and without reading again.
TqdTex* TexGet(const WideString& fileName);
// One reference less; the record is deleted when none is left. nullptr does nothing.
void TexRelease(TqdTex* tex);
