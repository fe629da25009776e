/*
 * Implements the resources declared in Resources.h: pixel images behind textures and the back
 * buffer, and byte stores behind vertex and index buffers. Each create makes its object with new
 * (std::nothrow) and then sizes its zero-filled storage. If that fails, create drops the object's
 * sole reference, so the object deletes itself. Lock and Unlock of each class forward to its
 * PixelImage or ByteStore, which holds the lock state. The index buffer also rescans its index
 * bounds when its last lock ends.
 */
#include "platform/d3d8/Resources.h"

#include <new>
#include <tuple>

namespace sarvens::d3d8 {
namespace {

constexpr int32_t kBytesPerPixel = 4;
constexpr int32_t kTextureRowAlignPixels = 4;  // rows of 16 bytes

// Rounds width up to a multiple of 4 pixels. Width 5 gives 8, so a row spans 32 bytes; width 0
// gives 0.
int32_t paddedPitch(UINT width) {
  return static_cast<int32_t>((width + kTextureRowAlignPixels - 1) / kTextureRowAlignPixels * kTextureRowAlignPixels);
}

// The pixel count is pitch × height, not width × height, so padded rows are allocated too. The
// size fields are set only after the storage was obtained; on bad_alloc the caller discards the
// image.
bool allocate(PixelImage& image, UINT width, UINT height, int32_t pitch) {
  try {
    image.pixels.assign(static_cast<size_t>(pitch) * height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.pitch = pitch;
  return true;
}

bool allocate(ByteStore& store, UINT length) {
  try {
    store.bytes.assign(length, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

HRESULT PixelImage::lock(D3DLOCKED_RECT* out, const RECT* rect) {
  // A second lock is refused until unlock, so only one pBits is handed out at a time.
  if (out == nullptr || locked) return D3DERR_INVALIDCALL;
  LONG left = 0, top = 0;
  if (rect != nullptr) {
    // right and bottom act as exclusive bounds: 0,0,width,height is the whole image, while left ==
    // right or top == bottom counts as empty and is refused.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > width || rect->bottom > height)
      return D3DERR_INVALIDCALL;
    left = rect->left;
    top = rect->top;
  }
  // Pitch is reported in bytes, while pitch counts pixels. pBits advances in whole pixels because
  // pixels holds uint32_t. With pitch 8 and a rect at left 2, top 3, Pitch is 32 and pBits lies 26
  // pixels (104 bytes) past the start.
  out->Pitch = pitch * kBytesPerPixel;
  out->pBits = pixels.data() + static_cast<size_t>(top) * pitch + left;
  locked = true;
  return D3D_OK;
}

HRESULT PixelImage::unlock() {
  if (!locked) return D3DERR_INVALIDCALL;
  locked = false;
  return D3D_OK;
}

void PixelImage::describe(D3DFORMAT format, D3DRESOURCETYPE type, DWORD usage, D3DPOOL pool,
                          D3DSURFACE_DESC* desc) const {
  desc->Format = format;
  desc->Type = type;
  desc->Usage = usage;
  desc->Pool = pool;
  // Size counts the padded rows, so a texture 5 wide and 2 high reports 8 × 2 × 4 = 64 bytes.
  desc->Size = static_cast<UINT>(pitch * height * kBytesPerPixel);
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->Width = static_cast<UINT>(width);
  desc->Height = static_cast<UINT>(height);
}

Texture* Texture::create(UINT width, UINT height, D3DPOOL pool) {
  auto* texture = new (std::nothrow) Texture(pool);
  if (texture == nullptr) return nullptr;
  if (!allocate(texture->mImage, width, height, paddedPitch(width))) {
    // The object starts with one reference, so this Release deletes it.
    texture->Release();
    return nullptr;
  }
  return texture;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  // Only level 0 exists. It is described as A8R8G8B8 with the pool given at creation.
  if (level != 0 || desc == nullptr) return D3DERR_INVALIDCALL;
  mImage.describe(D3DFMT_A8R8G8B8, D3DRTYPE_SURFACE, 0, mPool, desc);
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return mImage.lock(locked, rect);
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return mImage.unlock();
}

TextureImage Texture::image() const {
  // A raw view of the pixels. It does not look at the lock state and stays valid only while the
  // texture lives.
  return TextureImage{mImage.pixels.data(), mImage.width, mImage.height, mImage.pitch};
}

Surface* Surface::create(UINT width, UINT height, D3DFORMAT format) {
  auto* surface = new (std::nothrow) Surface(format);
  if (surface == nullptr) return nullptr;
  // Surfaces keep unpadded rows: pitch equals width.
  if (!allocate(surface->mImage, width, height, static_cast<int32_t>(width))) {
    surface->Release();
    return nullptr;
  }
  return surface;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  mImage.describe(mFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, desc);
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) { return mImage.lock(locked, rect); }

HRESULT Surface::UnlockRect() { return mImage.unlock(); }

HRESULT ByteStore::lock(UINT offset, UINT size, BYTE** data) {
  // An offset equal to the size is accepted; with size 0 that locks an empty tail.
  if (data == nullptr || offset > bytes.size()) return D3DERR_INVALIDCALL;
  // The sum is taken in 64 bits so it cannot wrap past the check: on a 16-byte store, offset 8
  // with size 0xFFFFFFFC is refused.
  if (size != 0 && static_cast<uint64_t>(offset) + size > bytes.size()) return D3DERR_INVALIDCALL;
  *data = bytes.data() + offset;
  // Locks nest, and each one needs its own unlock.
  ++lockCount;
  return D3D_OK;
}

HRESULT ByteStore::unlock() {
  if (lockCount == 0) return D3DERR_INVALIDCALL;
  --lockCount;
  return D3D_OK;
}

VertexBuffer* VertexBuffer::create(UINT length) {
  auto* buffer = new (std::nothrow) VertexBuffer();
  // When new fails, buffer is null and falls through to return nullptr.
  if (buffer != nullptr && !allocate(buffer->mStore, length)) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD) { return mStore.lock(offset, size, data); }

HRESULT VertexBuffer::Unlock() { return mStore.unlock(); }

IndexBuffer* IndexBuffer::create(UINT length) {
  auto* buffer = new (std::nothrow) IndexBuffer();
  if (buffer != nullptr && !allocate(buffer->mStore, length)) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD) { return mStore.lock(offset, size, data); }

HRESULT IndexBuffer::Unlock() {
  const HRESULT result = mStore.unlock();
  // Bounds are rescanned only when the outermost lock ends. A failed unlock or the end of an inner
  // lock keeps the old bounds.
  if (result != D3D_OK || mStore.lockCount != 0) return result;
  // indexCount drops an odd trailing byte. An empty buffer gives lowest 0xFFFF and highest 0.
  std::tie(mLowest, mHighest) = indexBounds(reinterpret_cast<const uint16_t*>(data()), indexCount());
  return result;
}

}  // namespace sarvens::d3d8
