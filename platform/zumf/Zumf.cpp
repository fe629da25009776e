#include "platform/zumf/Zumf.h"

#include <stb_image.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "platform/win32/Win32.h"

namespace {

constexpr int kChannels = 4;           // decoded pixels are R, G, B, A bytes
constexpr int kBytesPerPixel = 4;      // the only destination format callers use
constexpr size_t kMaxOpenImages = 16;  // decoded images waiting for their ZUMF_Read
constexpr DWORD kMaxFileSize = static_cast<DWORD>(std::numeric_limits<int>::max());

// A decoded image between ZUMF_ReadStart_File and ZUMF_Read.
struct OpenImage {
  uint32_t handle = 0;  // 0: the slot is free
  int width = 0;
  int height = 0;
  stbi_uc* pixels = nullptr;
};

std::array<OpenImage, kMaxOpenImages> gImages;
uint32_t gLastHandle = 0;

// Handles count up, skipping 0, so a handle already read is not mistaken for a
// newer image in the same slot.
uint32_t nextHandle() {
  if (++gLastHandle == 0) ++gLastHandle;
  return gLastHandle;
}

OpenImage* freeSlot() {
  for (OpenImage& image : gImages)
    if (image.handle == 0) return &image;
  return nullptr;
}

OpenImage* findImage(uint32_t handle) {
  if (handle == 0) return nullptr;
  for (OpenImage& image : gImages)
    if (image.handle == handle) return &image;
  return nullptr;
}

void release(OpenImage& image) {
  stbi_image_free(image.pixels);
  image = OpenImage{};
}

// The whole file through our file layer, so '\' and letter case are handled
// as for every other data file. Empty on failure.
std::vector<stbi_uc> readWholeFile(const char* fileName) {
  HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  std::vector<stbi_uc> bytes;
  if (size != INVALID_FILE_SIZE && high == 0 && size <= kMaxFileSize) {
    bytes.resize(size);
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size) bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

// A channel mask must be one whole byte of the pixel, or 0 to leave the channel out.
bool byteMask(uint32_t mask) {
  return mask == 0 || (std::popcount(mask) == 8 && (std::countr_zero(mask) % 8) == 0 &&
                       (mask >> std::countr_zero(mask)) == 0xFFu);
}

int maskShift(uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

bool writePixels(const OpenImage& image, uint8_t* dst, int32_t pitch,
                 const std::array<uint32_t, kChannels>& masks) {
  if (!dst) return false;
  if (static_cast<int64_t>(pitch) < static_cast<int64_t>(image.width) * kBytesPerPixel)
    return false;
  uint32_t used = 0;
  for (uint32_t mask : masks) {
    if (!byteMask(mask) || (used & mask) != 0) return false;
    used |= mask;
  }
  const stbi_uc* src = image.pixels;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = dst + static_cast<int64_t>(y) * pitch;
    for (int x = 0; x < image.width; ++x, src += kChannels) {
      uint32_t value = 0;
      for (int c = 0; c < kChannels; ++c)
        if (masks[c] != 0) value |= static_cast<uint32_t>(src[c]) << maskShift(masks[c]);
      for (int b = 0; b < kBytesPerPixel; ++b)
        row[x * kBytesPerPixel + b] = static_cast<uint8_t>(value >> (8 * b));
    }
  }
  return true;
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
  OpenImage* slot = freeSlot();
  if (!slot) return 0;
  const std::vector<stbi_uc> bytes = readWholeFile(fileName);
  if (bytes.empty()) return 0;
  int w = 0;
  int h = 0;
  int fileChannels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h,
                                          &fileChannels, kChannels);
  if (!pixels) return 0;
  *slot = OpenImage{nextHandle(), w, h, pixels};
  if (width) *width = w;
  if (height) *height = h;
  return slot->handle;
}

int32_t ZUMF_Read(uint32_t handle, void* dst, int32_t pitch, uint32_t redMask,
                  uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask,
                  int32_t bytesPerPixel) {
  OpenImage* image = findImage(handle);
  if (!image) return 0;
  const bool written =
      bytesPerPixel == kBytesPerPixel &&
      writePixels(*image, static_cast<uint8_t*>(dst), pitch,
                  {redMask, greenMask, blueMask, alphaMask});
  release(*image);
  return written ? 1 : 0;
}

}  // extern "C"
