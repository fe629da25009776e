#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/zumf/Zumf.h"
#include "tests/support/NamedPipe.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uint32_t kRed = 0x00FF0000u;
constexpr uint32_t kGreen = 0x0000FF00u;
constexpr uint32_t kBlue = 0x000000FFu;
constexpr uint32_t kAlpha = 0xFF000000u;
constexpr uint8_t kUntouched = 0xCD;

std::string fixture(const std::string& name) {
  return std::string(SARVENS_TEST_DATA) + "/zumf/" + name;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// ---- The memory measure the bounds below rely on ---------------------------------

// Makes bytes of memory resident and gives them back.
void touchAndFree(size_t bytes) {
  constexpr size_t kPage = 4096;
  auto* block = static_cast<volatile char*>(std::malloc(bytes));
  ASSERT_NE(block, nullptr);
  for (size_t at = 0; at < bytes; at += kPage) block[at] = 1;
  std::free(const_cast<char*>(block));
}

// A stretch's growth counts even when the process went higher before it, as
// when an earlier case of this binary decoded a large image.
TEST(PeakMemoryGrowth, CountsAGrowthBelowAnEarlierPeak) {
  constexpr size_t kMiB = 1024 * 1024;
  touchAndFree(256 * kMiB);
  const PeakMemoryGrowth growth;
  ASSERT_TRUE(growth.measuring());
  touchAndFree(64 * kMiB);
  EXPECT_GE(growth.KiB(), 60 * 1024);
  EXPECT_LT(growth.KiB(), 256 * 1024);
}

// ---- Compression ----------------------------------------------------------------

std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& packed, size_t size) {
  std::vector<uint8_t> out(size);
  uLongf outLen = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(out.data(), &outLen, packed.data(), static_cast<uLong>(packed.size())),
            Z_OK);
  out.resize(outLen);
  return out;
}

TEST(ZumfCompress, RoundTripsThroughZlib) {
  std::vector<uint8_t> src;
  for (int i = 0; i < 4000; ++i) src.push_back(static_cast<uint8_t>(i % 7));
  std::vector<uint8_t> dst(src.size(), kUntouched);
  const int32_t n =
      ZUMF_ZLib_Compress(dst.data(), src.data(), static_cast<int32_t>(src.size()), 0);
  ASSERT_GT(n, 0);
  ASSERT_LT(n, static_cast<int32_t>(src.size()));
  dst.resize(static_cast<size_t>(n));
  EXPECT_EQ(dst[0] & 0x0F, 8);  // a zlib stream: deflate method in the first byte
  EXPECT_EQ(((dst[0] << 8) | dst[1]) % 31, 0);
  EXPECT_EQ(inflateAll(dst, src.size()), src);
}

TEST(ZumfCompress, ReturnsZeroWhenTheResultDoesNotFit) {
  // Bytes with no repetition grow under deflate.
  std::vector<uint8_t> src;
  uint32_t x = 12345;
  for (int i = 0; i < 256; ++i) {
    x = x * 1103515245u + 12345u;
    src.push_back(static_cast<uint8_t>(x >> 24));
  }
  std::vector<uint8_t> dst(src.size());
  EXPECT_EQ(ZUMF_ZLib_Compress(dst.data(), src.data(), static_cast<int32_t>(src.size()), 0), 0);
  const std::vector<uint8_t> one = bytesOf("a");
  EXPECT_EQ(ZUMF_ZLib_Compress(dst.data(), one.data(), 1, 0), 0);
}

TEST(ZumfCompress, RejectsNothingToCompress) {
  uint8_t src[4] = {1, 2, 3, 4};
  uint8_t dst[4] = {};
  EXPECT_EQ(ZUMF_ZLib_Compress(dst, src, 0, 0), 0);
  EXPECT_EQ(ZUMF_ZLib_Compress(dst, src, -5, 0), 0);
  EXPECT_EQ(ZUMF_ZLib_Compress(nullptr, src, 4, 0), 0);
  EXPECT_EQ(ZUMF_ZLib_Compress(dst, nullptr, 4, 0), 0);
}

// ---- Image reader ---------------------------------------------------------------

struct Image {
  int32_t width = -1;
  int32_t height = -1;
  std::vector<uint8_t> bytes;  // height rows, pitch bytes apart
};

uint32_t start(const std::string& name, Image& image) {
  return ZUMF_ReadStart_File(name.c_str(), &image.width, &image.height);
}

// Decodes name into rows of pitch bytes with the callers' masks; the bytes
// beyond each row's pixels start as kUntouched.
Image decode(const std::string& name, int32_t pitch) {
  Image image;
  const uint32_t handle = start(name, image);
  EXPECT_NE(handle, 0u) << name;
  if (handle == 0) return image;
  image.bytes.assign(static_cast<size_t>(pitch * image.height), kUntouched);
  EXPECT_NE(ZUMF_Read(handle, image.bytes.data(), pitch, kRed, kGreen, kBlue, kAlpha, 4), 0);
  return image;
}

std::vector<uint8_t> pixelBytes(const Image& image, int32_t pitch, int32_t y) {
  const auto row = image.bytes.begin() + y * pitch;
  return std::vector<uint8_t>(row, row + image.width * 4);
}

TEST(ZumfImage, ReadsPixelsAsBgraWithAlpha) {
  constexpr int32_t pitch = 16;  // 12 bytes of pixels and 4 of gap
  const Image image = decode(fixture("rgba_3x2.png"), pitch);
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(pixelBytes(image, pitch, 0),
            (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0}));
  EXPECT_EQ(pixelBytes(image, pitch, 1),
            (std::vector<uint8_t>{3, 2, 1, 4, 252, 251, 250, 253, 64, 32, 16, 255}));
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t gap = 12; gap < pitch; ++gap)
      EXPECT_EQ(image.bytes[static_cast<size_t>(y * pitch + gap)], kUntouched) << y << "," << gap;
}

TEST(ZumfImage, ReadsOtherFormatsTopRowFirstAndOpaque) {
  struct Case {
    const char* file;
    int32_t width, height;
    std::vector<uint8_t> rows;
  } cases[] = {
      {"rgb_2x2.bmp", 2, 2, {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 220, 210, 200, 255}},
      {"gray_1x1.png", 1, 1, {77, 77, 77, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Image image = decode(fixture(c.file), c.width * 4);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.bytes, c.rows);
  }
}

TEST(ZumfImage, PlacesChannelsAtTheGivenMasks) {
  Image image;
  const uint32_t handle = start(fixture("rgba_3x2.png"), image);
  ASSERT_NE(handle, 0u);
  std::vector<uint8_t> dst(24, kUntouched);
  // R G B A in memory order, and a dropped alpha left at 0.
  ASSERT_NE(ZUMF_Read(handle, dst.data(), 12, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0, 4), 0);
  EXPECT_EQ(dst, (std::vector<uint8_t>{255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0,  //
                                       1, 2, 3, 0, 250, 251, 252, 0, 16, 32, 64, 0}));
}

TEST(ZumfImage, FindsFilesByWindowsNames) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("Tex/Sub"));
  std::filesystem::copy_file(fixture("gray_1x1.png"), dir.file("Tex/Sub/Gray.PNG"));
  const Image image = decode(dir.path() + "\\tex\\SUB\\gray.png", 4);
  EXPECT_EQ(image.bytes, (std::vector<uint8_t>{77, 77, 77, 255}));
}

TEST(ZumfImage, UnreadableFilesGiveNoHandle) {
  const std::string names[] = {fixture("missing.png"), fixture("not_an_image.png"),
                               fixture("texture.gi"), std::string(SARVENS_TEST_DATA) + "/zumf",
                               ""};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Image image;
    EXPECT_EQ(start(name, image), 0u);
    EXPECT_EQ(image.width, -1);  // sizes are only given with a handle
    EXPECT_EQ(image.height, -1);
  }
  EXPECT_EQ(ZUMF_ReadStart_File(nullptr, nullptr, nullptr), 0u);
}

TEST(ZumfImage, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  const BlockingFifo fifo(dir.file("pipe.png"));
  ASSERT_TRUE(fifo.made());
  Image image;
  uint32_t handle = 1;
  EXPECT_TRUE(fifo.ReturnsWithoutAWriter([&] { handle = start(fifo.path(), image); }));
  EXPECT_EQ(handle, 0u);
}

// The start reads the header only; pixels that are not there, or no longer,
// fail the read, which then writes nothing.
TEST(ZumfImage, PixelsThatCannotBeHadFailTheRead) {
  enum class Change { None, OtherSize, Removed };
  struct Case {
    const char* what;
    const char* file;
    Change change;
  } cases[] = {
      {"pixels cut off after the header", "truncated.png", Change::None},
      {"replaced by an image of another size", "rgba_3x2.png", Change::OtherSize},
      {"removed", "rgba_3x2.png", Change::Removed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = dir.file("image.png");
    std::filesystem::copy_file(fixture(c.file), name);
    Image image;
    const uint32_t handle = start(name, image);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    if (c.change == Change::OtherSize)
      std::filesystem::copy_file(fixture("gray_1x1.png"), name,
                                 std::filesystem::copy_options::overwrite_existing);
    if (c.change == Change::Removed) std::filesystem::remove(name);
    std::vector<uint8_t> dst(24, kUntouched);
    EXPECT_EQ(ZUMF_Read(handle, dst.data(), 12, kRed, kGreen, kBlue, kAlpha, 4), 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(24, kUntouched));
  }
}

// A little-endian BMP header of 24-bit pixels that claims width x height and
// holds no pixels: stb_image would decode it whole, as zeros.
std::string bmpHeaderClaiming(uint32_t width, uint32_t height) {
  std::string bytes = "BM";
  auto put = [&](uint32_t value, int size) {
    for (int b = 0; b < size; ++b) bytes += static_cast<char>((value >> (8 * b)) & 0xFF);
  };
  put(54, 4);  // file size, as far as the header goes
  put(0, 4);
  put(54, 4);  // pixels start after the header
  put(40, 4);  // the info header's size
  put(width, 4);
  put(height, 4);
  put(1, 2);   // planes
  put(24, 2);  // bits per pixel
  for (int field = 0; field < 6; ++field) put(0, 4);  // no compression, sizes and colours unsaid
  return bytes;
}

// An image swapped after the start for one that claims 20000 x 20000 pixels
// is refused from its header: its 1.5 GiB are never decoded.
TEST(ZumfImage, ASwapToAHugeImageIsRefusedBeforeDecoding) {
  constexpr long kBoundKiB = 64 * 1024;
  TempDir dir;
  const std::string name = dir.file("image.bmp");
  std::filesystem::copy_file(fixture("rgb_2x2.bmp"), name);
  Image image;
  const uint32_t handle = start(name, image);
  ASSERT_NE(handle, 0u);
  dir.write("image.bmp", bmpHeaderClaiming(20000, 20000));
  Image swapped;
  ASSERT_NE(start(name, swapped), 0u);  // the header alone is an image
  ASSERT_EQ(swapped.width, 20000);
  std::vector<uint8_t> dst(16, kUntouched);
  const PeakMemoryGrowth growth;
  ASSERT_TRUE(growth.measuring());
  EXPECT_EQ(ZUMF_Read(handle, dst.data(), 8, kRed, kGreen, kBlue, kAlpha, 4), 0);
  EXPECT_LT(growth.KiB(), kBoundKiB);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, kUntouched));
}

TEST(ZumfImage, AHandleIsReadOnce) {
  Image image;
  const uint32_t handle = start(fixture("gray_1x1.png"), image);
  ASSERT_NE(handle, 0u);
  std::vector<uint8_t> dst(4, kUntouched);
  ASSERT_NE(ZUMF_Read(handle, dst.data(), 4, kRed, kGreen, kBlue, kAlpha, 4), 0);
  dst.assign(4, kUntouched);
  EXPECT_EQ(ZUMF_Read(handle, dst.data(), 4, kRed, kGreen, kBlue, kAlpha, 4), 0);
  EXPECT_EQ(ZUMF_Read(0, dst.data(), 4, kRed, kGreen, kBlue, kAlpha, 4), 0);
  EXPECT_EQ(ZUMF_Read(handle + 1000, dst.data(), 4, kRed, kGreen, kBlue, kAlpha, 4), 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(4, kUntouched));
}

// A read the destination cannot take writes nothing and still frees the handle.
TEST(ZumfImage, RefusesDestinationsItCannotFill) {
  struct Case {
    const char* what;
    int32_t pitch;
    uint32_t red;
    uint32_t alpha;
    int32_t bytesPerPixel;
  } cases[] = {
      {"pitch shorter than a row", 11, kRed, kAlpha, 4},
      {"negative pitch", -12, kRed, kAlpha, 4},
      {"three bytes per pixel", 12, kRed, kAlpha, 3},
      {"mask not a whole byte", 12, 0x00FFF000u, kAlpha, 4},
      {"overlapping masks", 12, kRed, 0x00FF0000u, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    const uint32_t handle = start(fixture("rgba_3x2.png"), image);
    ASSERT_NE(handle, 0u);
    std::vector<uint8_t> dst(64, kUntouched);
    EXPECT_EQ(ZUMF_Read(handle, dst.data(), c.pitch, c.red, kGreen, kBlue, c.alpha,
                        c.bytesPerPixel),
              0);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, kUntouched));
    EXPECT_EQ(ZUMF_Read(handle, dst.data(), 12, kRed, kGreen, kBlue, kAlpha, 4), 0);
  }
  Image image;
  const uint32_t handle = start(fixture("rgba_3x2.png"), image);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(ZUMF_Read(handle, nullptr, 12, kRed, kGreen, kBlue, kAlpha, 4), 0);
}

// A handle holds no pixels: any number may go unread without using memory or
// keeping later images from starting. The last 16 can still be read, in any
// order; an older one is forgotten.
TEST(ZumfImage, HandlesNeverReadHoldNothing) {
  constexpr size_t kStarts = 1000;
  constexpr size_t kReadable = 16;
  constexpr long kBoundKiB = 32 * 1024;  // two of these images decoded
  const std::string name = fixture("gray_2048x2048.png");
  std::vector<uint32_t> handles;
  Image image;
  const PeakMemoryGrowth growth;
  ASSERT_TRUE(growth.measuring());
  for (size_t i = 0; i < kStarts; ++i) {
    const uint32_t handle = start(name, image);
    ASSERT_NE(handle, 0u) << "start " << i;
    handles.push_back(handle);
  }
  EXPECT_LT(growth.KiB(), kBoundKiB);
  ASSERT_EQ(image.width, 2048);
  ASSERT_EQ(image.height, 2048);

  std::vector<uint8_t> pixels(2048 * 2048 * 4, kUntouched);
  for (size_t i = kStarts - 1; i >= kStarts - kReadable; i -= 5) {
    SCOPED_TRACE(i);
    EXPECT_NE(ZUMF_Read(handles[i], pixels.data(), 2048 * 4, kRed, kGreen, kBlue, kAlpha, 4), 0);
  }
  EXPECT_EQ(ZUMF_Read(handles[kStarts - kReadable - 1], pixels.data(), 2048 * 4, kRed, kGreen,
                      kBlue, kAlpha, 4),
            0);
  EXPECT_EQ(ZUMF_Read(handles.front(), pixels.data(), 2048 * 4, kRed, kGreen, kBlue, kAlpha, 4), 0);
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[3], 255);
}

}  // namespace
