#pragma once
// The device's resources: textures, the back-buffer surface, vertex and index
// buffers. Each is a COM object that starts with one reference and frees itself
// at the Release that brings the count to 0; each owns its memory, so it stays
// usable after the device that made it is gone. Creation never throws: it
// returns nullptr when the memory cannot be had.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/d3d8/Rasterizer.h"
#include "platform/d3d8/d3d8.h"

namespace sarvens::d3d8 {

template <class Interface>
class RefCounted : public Interface {
public:
  ULONG AddRef() override { return ++mReferences; }
  ULONG Release() override {
    ULONG left = --mReferences;
    if (left == 0) delete this;
    return left;
  }

protected:
  ~RefCounted() override = default;

private:
  ULONG mReferences = 1;
};

// 32-bit pixels in rows `pitch` pixels apart, with the lock state of a surface.
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  std::vector<uint32_t> pixels;
  bool locked = false;

  // Whole image (rect nullptr) or a rectangle inside it; D3DERR_INVALIDCALL
  // for a null `locked`, an empty or outside rectangle, or a second lock.
  HRESULT lock(D3DLOCKED_RECT* locked, const RECT* rect);
  HRESULT unlock();
  void describe(D3DFORMAT format, D3DRESOURCETYPE type, DWORD usage, D3DPOOL pool, D3DSURFACE_DESC* desc) const;
};

// A texture of one level in A8R8G8B8. Rows are padded to 16 bytes.
class Texture final : public RefCounted<IDirect3DTexture8> {
public:
  static Texture* create(UINT width, UINT height, D3DPOOL pool);

  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  TextureImage image() const;

private:
  explicit Texture(D3DPOOL pool) : mPool(pool) {}
  D3DPOOL mPool;
  PixelImage mImage;
};

// The back buffer: the device draws into its pixels; tests and Present read them.
class Surface final : public RefCounted<IDirect3DSurface8> {
public:
  static Surface* create(UINT width, UINT height, D3DFORMAT format);

  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  PixelImage& image() { return mImage; }

private:
  explicit Surface(D3DFORMAT format) : mFormat(format) {}
  D3DFORMAT mFormat;
  PixelImage mImage;
};

// Bytes with Lock/Unlock. Lock with size 0 takes everything from offset on;
// a range outside the buffer or a null `data` gives D3DERR_INVALIDCALL.
// Locks may nest; Unlock without a lock gives D3DERR_INVALIDCALL.
struct ByteStore {
  std::vector<BYTE> bytes;
  int lockCount = 0;

  HRESULT lock(UINT offset, UINT size, BYTE** data);
  HRESULT unlock();
};

class VertexBuffer final : public RefCounted<IDirect3DVertexBuffer8> {
public:
  static VertexBuffer* create(UINT length);

  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
  HRESULT Unlock() override;

  const BYTE* data() const { return mStore.bytes.data(); }
  size_t size() const { return mStore.bytes.size(); }

private:
  VertexBuffer() = default;
  ByteStore mStore;
};

// The smallest and the largest of count indices, without a branch per index
// (for none: the type's largest value and 0).
template <class Index>
std::pair<Index, Index> indexBounds(const Index* indices, size_t count) {
  Index lowest = std::numeric_limits<Index>::max(), highest = 0;
  for (size_t i = 0; i < count; ++i) {
    lowest = std::min(lowest, indices[i]);
    highest = std::max(highest, indices[i]);
  }
  return {lowest, highest};
}

// 16-bit indices. The smallest and the largest of them are taken when the
// last lock ends, so that a draw need not read them all to check them; what is
// written through a locked pointer after its Unlock (which Direct3D forbids)
// is not seen there.
class IndexBuffer final : public RefCounted<IDirect3DIndexBuffer8> {
public:
  static IndexBuffer* create(UINT length);

  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
  HRESULT Unlock() override;

  const BYTE* data() const { return mStore.bytes.data(); }
  size_t indexCount() const { return mStore.bytes.size() / sizeof(uint16_t); }
  // Do all the indices lie within first .. first + count - 1? False also
  // while the buffer is locked.
  bool allWithin(UINT first, UINT count) const {
    return mStore.lockCount == 0 && mLowest >= first && mHighest < uint64_t{first} + count;
  }

private:
  IndexBuffer() = default;
  ByteStore mStore;
  uint16_t mLowest = 0, mHighest = 0;  // as the last lock left them
};

}  // namespace sarvens::d3d8
