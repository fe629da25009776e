#include "platform/zumf/Zumf.h"

#include <stb_image.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"

namespace {

constexpr int kChannels = 4;              // decoded pixels are R, G, B, A bytes
constexpr int kBytesPerPixel = 4;         // the only destination format callers use
constexpr uint32_t kRememberedStarts = 16;  // handles whose ZUMF_Read may still come
// Enough for the header of every format but a JPEG with large metadata in front
// of its frame header; such a file is read whole.
constexpr size_t kHeaderBytes = 64 * 1024;
constexpr size_t kMaxFileSize = static_cast<size_t>(std::numeric_limits<int>::max());

// An image whose size was given out and whose pixels are not read yet.
struct StartedImage {
  uint32_t handle = 0;  // 0: the entry is free
  std::string path;     // the resolved name, so the read opens the same file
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

// The POSIX path of a stored name, resolved as the file layer resolves it
// ('\' and letter case); empty when it cannot be.
std::string resolvedPath(const char* fileName) {
  char path[PATH_MAX];
  return ResolvePathJX(fileName, path, sizeof path) ? std::string(path) : std::string();
}

// A regular file open for reading, closed when the object goes.
class RegularFile {
public:
  // Opens path when it names a regular file of at most kMaxFileSize bytes. The
  // open does not wait: a FIFO would otherwise block it until a writer comes.
  explicit RegularFile(const std::string& path) {
    if (path.empty()) return;
    mFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (mFd < 0) return;
    struct stat st;
    if (fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
      close(mFd);
      mFd = -1;
      return;
    }
    mSize = static_cast<size_t>(st.st_size);
  }
  ~RegularFile() {
    if (mFd >= 0) close(mFd);
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool isOpen() const { return mFd >= 0; }
  size_t size() const { return mSize; }

  // Reads on from where the last read ended until bytes holds count bytes.
  // False when a read fails or the file ends first (it shrank since the open).
  bool readTo(std::vector<stbi_uc>& bytes, size_t count) {
    size_t done = bytes.size();
    bytes.resize(count);
    while (done < count) {
      const ssize_t got = read(mFd, bytes.data() + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

private:
  int mFd = -1;
  size_t mSize = 0;
};

// The image's size from the header at the start of bytes.
bool headerSize(const std::vector<stbi_uc>& bytes, int& width, int& height) {
  int channels = 0;
  return !bytes.empty() &&
         stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                               &channels) != 0 &&
         width > 0 && height > 0;
}

// The size from the file's header, reading the file only as far as the header
// needs: its first kHeaderBytes, and the rest only when they do not suffice.
bool readHeaderSize(RegularFile& file, int& width, int& height) {
  std::vector<stbi_uc> bytes;
  if (!file.readTo(bytes, std::min(file.size(), kHeaderBytes))) return false;
  if (headerSize(bytes, width, height)) return true;
  return bytes.size() < file.size() && file.readTo(bytes, file.size()) &&
         headerSize(bytes, width, height);
}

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

// The file's pixels as R, G, B, A bytes, when it still holds an image of the
// given size; nullptr otherwise. Free with stbi_image_free.
stbi_uc* decodeFile(const std::string& path, int width, int height) {
  RegularFile file(path);
  std::vector<stbi_uc> bytes;
  if (!file.isOpen() || file.size() == 0 || !file.readTo(bytes, file.size())) return nullptr;
  int w = 0;
  int h = 0;
  int fileChannels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h,
                                          &fileChannels, kChannels);
  if (pixels && (w != width || h != height)) {
    stbi_image_free(pixels);
    return nullptr;
  }
  return pixels;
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
  std::string path = resolvedPath(fileName);
  RegularFile file(path);
  int w = 0;
  int h = 0;
  if (!file.isOpen() || !readHeaderSize(file, w, h)) return 0;
  const uint32_t handle = nextHandle();
  gStarted[handle % kRememberedStarts] = StartedImage{handle, std::move(path), w, h};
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
  stbi_uc* decoded = decodeFile(image.path, image.width, image.height);
  if (!decoded) return 0;
  writePixels(decoded, image.width, image.height, pixels, pitch, masks);
  stbi_image_free(decoded);
  return 1;
}

}  // extern "C"
