#include "platform/zumf/Zumf.h"

#include <stb_image.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <string>
#include <utility>

#include "platform/win32/Win32.h"

namespace {

constexpr int kChannels = 4;              // decoded pixels are R, G, B, A bytes
constexpr int kBytesPerPixel = 4;         // the only destination format callers use
constexpr uint32_t kRememberedStarts = 16;  // handles whose ZUMF_Read may still come

// An image whose size was given out and whose pixels are not read yet.
struct StartedImage {
  uint32_t handle = 0;  // 0: the entry is free
  std::string name;     // as given, so that the read opens the same file
  int width = 0;
  int height = 0;
};

// Handle h lives in entry h % kRememberedStarts, so a new handle takes the
// place of the oldest one.
std::array<StartedImage, kRememberedStarts> gStarted;
uint32_t gLastHandle = 0;

// Handles count up, skipping 0, so a handle already read is not mistaken for a
// newer image in the same entry.
uint32_t nextHandle() {
  if (++gLastHandle == 0) ++gLastHandle;
  return gLastHandle;
}

StartedImage* findImage(uint32_t handle) {
  if (handle == 0) return nullptr;
  StartedImage& image = gStarted[handle % kRememberedStarts];
  return image.handle == handle ? &image : nullptr;
}

// An image file open through the file layer, which refuses at once a name
// that is no regular file (a FIFO would otherwise keep the open waiting for
// a writer), read by stb_image through its callbacks: only as far as the
// decoder asks, so the start reads the header and no more, and the read
// holds no copy of the file beside the pixels. Closed when the object goes.
class ImageFile {
public:
  explicit ImageFile(const std::string& name)
      : mFile(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ImageFile() {
    if (isOpen()) CloseHandle(mFile);
  }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool isOpen() const { return mFile != INVALID_HANDLE_VALUE; }

  // The image's size from its header; false when it has none stb knows.
  bool headerSize(int& width, int& height) {
    int channels = 0;
    return stbi_info_from_callbacks(&kCallbacks, this, &width, &height, &channels) != 0 && width > 0 &&
           height > 0;
  }

  // The pixels as R, G, B, A bytes when the file holds an image of the given
  // size; nullptr otherwise. Free with stbi_image_free. The header is read
  // first, so a file of another size (a huge one that took the name since
  // its start, say) is refused before a pixel is decoded.
  stbi_uc* pixels(int width, int height) {
    int headerWidth = 0;
    int headerHeight = 0;
    if (!headerSize(headerWidth, headerHeight) || headerWidth != width || headerHeight != height || !rewind())
      return nullptr;
    int w = 0;
    int h = 0;
    int fileChannels = 0;
    stbi_uc* decoded = stbi_load_from_callbacks(&kCallbacks, this, &w, &h, &fileChannels, kChannels);
    if (decoded && (w != width || h != height)) {
      stbi_image_free(decoded);
      return nullptr;
    }
    return decoded;
  }

private:
  bool rewind() {
    mEnded = false;
    return SetFilePointer(mFile, 0, nullptr, FILE_BEGIN) == 0;
  }

  static int read(void* user, char* data, int size) {
    auto& self = *static_cast<ImageFile*>(user);
    DWORD got = 0;
    if (size <= 0 || !ReadFile(self.mFile, data, static_cast<DWORD>(size), &got, nullptr) || got == 0) {
      self.mEnded = size > 0;
      return 0;
    }
    return static_cast<int>(got);
  }
  // n < 0 takes back the last -n bytes read.
  static void skip(void* user, int n) {
    auto& self = *static_cast<ImageFile*>(user);
    if (SetFilePointer(self.mFile, n, nullptr, FILE_CURRENT) == INVALID_SET_FILE_POINTER) self.mEnded = true;
  }
  static int eof(void* user) { return static_cast<ImageFile*>(user)->mEnded ? 1 : 0; }
  static constexpr stbi_io_callbacks kCallbacks{&ImageFile::read, &ImageFile::skip, &ImageFile::eof};

  HANDLE mFile;
  bool mEnded = false;
};

// A channel mask must be one whole byte of the pixel, or 0 to leave the channel out.
bool byteMask(uint32_t mask) {
  return mask == 0 || (std::popcount(mask) == 8 && (std::countr_zero(mask) % 8) == 0 &&
                       (mask >> std::countr_zero(mask)) == 0xFFu);
}

int maskShift(uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

// Can dst take width pixels a row, pitch bytes apart, with the channels at masks?
bool fitsDestination(const uint8_t* dst, int32_t pitch, int width, int32_t bytesPerPixel,
                     const std::array<uint32_t, kChannels>& masks) {
  if (!dst || bytesPerPixel != kBytesPerPixel) return false;
  if (static_cast<int64_t>(pitch) < static_cast<int64_t>(width) * kBytesPerPixel) return false;
  uint32_t used = 0;
  for (uint32_t mask : masks) {
    if (!byteMask(mask) || (used & mask) != 0) return false;
    used |= mask;
  }
  return true;
}

void writePixels(const stbi_uc* src, int width, int height, uint8_t* dst, int32_t pitch,
                 const std::array<uint32_t, kChannels>& masks) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dst + static_cast<int64_t>(y) * pitch;
    for (int x = 0; x < width; ++x, src += kChannels) {
      uint32_t value = 0;
      for (int c = 0; c < kChannels; ++c)
        if (masks[c] != 0) value |= static_cast<uint32_t>(src[c]) << maskShift(masks[c]);
      for (int b = 0; b < kBytesPerPixel; ++b)
        row[x * kBytesPerPixel + b] = static_cast<uint8_t>(value >> (8 * b));
    }
  }
}

}  // namespace

extern "C" {

int32_t ZUMF_ZLib_Compress(void* dst, const void* src, int32_t len, int32_t /*flags*/) {
  if (!dst || !src || len <= 0) return 0;
  uLongf packedLen = static_cast<uLongf>(len);
  if (compress2(static_cast<Bytef*>(dst), &packedLen, static_cast<const Bytef*>(src),
                static_cast<uLong>(len), Z_DEFAULT_COMPRESSION) != Z_OK)
    return 0;
  return static_cast<int32_t>(packedLen);
}

uint32_t ZUMF_ReadStart_File(const char* fileName, int32_t* width, int32_t* height) {
  if (!fileName) return 0;
  ImageFile file(fileName);
  int w = 0;
  int h = 0;
  if (!file.isOpen() || !file.headerSize(w, h)) return 0;
  const uint32_t handle = nextHandle();
  gStarted[handle % kRememberedStarts] = StartedImage{handle, fileName, w, h};
  if (width) *width = w;
  if (height) *height = h;
  return handle;
}

int32_t ZUMF_Read(uint32_t handle, void* dst, int32_t pitch, uint32_t redMask,
                  uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask,
                  int32_t bytesPerPixel) {
  StartedImage* found = findImage(handle);
  if (!found) return 0;
  const StartedImage image = std::move(*found);
  *found = StartedImage{};
  const std::array<uint32_t, kChannels> masks{redMask, greenMask, blueMask, alphaMask};
  auto* pixels = static_cast<uint8_t*>(dst);
  if (!fitsDestination(pixels, pitch, image.width, bytesPerPixel, masks)) return 0;
  ImageFile file(image.name);
  stbi_uc* decoded = file.isOpen() ? file.pixels(image.width, image.height) : nullptr;
  if (!decoded) return 0;
  writePixels(decoded, image.width, image.height, pixels, pitch, masks);
  stbi_image_free(decoded);
  return 1;
}

}  // extern "C"
