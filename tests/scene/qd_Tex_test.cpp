// Shared textures over a recording device.
#include "scene/qd_Tex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "scene/ProgramServices.h"
#include "tests/scene/RecordingDevice.h"
#include "tests/scene/SoftwareDevice.h"
#include "tests/support/ModelHelpers.h"
#include "tests/support/NamedPipe.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"

namespace {

using recording::FakeTexture;
using recording::RecordingDevice;

const std::string DataDir = SARVENS_TEST_DATA "/qd_Tex/";
const WideString NoAlpha = Utf8ToWide(DataDir + "no_alpha_3x2.png");
const WideString OneAlpha = Utf8ToWide(DataDir + "one_alpha_3x2.png");
const std::string CreateTexture3x2 = "CreateTexture(3,2,1,0,21,1)";

// The pixels of the fixtures as B, G, R, A bytes.
struct Pixel {
  int b, g, r, a;
};
const Pixel NoAlphaPixels[2][3] = {{{30, 20, 10, 0}, {60, 50, 40, 0}, {90, 80, 70, 0}},
                                   {{120, 110, 100, 0}, {150, 140, 130, 0}, {180, 170, 160, 0}}};

std::vector<TqdTex*> ListOrder() {
  std::vector<TqdTex*> order;
  for (TqdTex* t = TexFirst; t; t = t->Next) order.push_back(t);
  return order;
}

class TexTest : public testing::Test {
protected:
  void SetUp() override { Dev = &device; }
  void TearDown() override {
    while (TexLast) TexDelete(TexLast);
    Dev = nullptr;
  }

  FakeTexture& OnlyTexture() {
    EXPECT_EQ(1u, device.textures.size());
    return *device.textures.front();
  }

  RecordingDevice device;
};

TEST_F(TexTest, SharedByNameAndCounted) {
  TqdTex* first = TexGet(OneAlpha);
  TqdTex* second = TexGet(OneAlpha);
  EXPECT_EQ(first, second);
  EXPECT_EQ(2, first->RefCount);
  EXPECT_EQ(OneAlpha, first->FileName);
  EXPECT_EQ(1u, device.textures.size());  // decoded once
  EXPECT_EQ(std::vector<TqdTex*>{first}, ListOrder());

  TexRelease(first);
  EXPECT_EQ(1, first->RefCount);
  EXPECT_FALSE(OnlyTexture().log.released());
  EXPECT_EQ(first, TexFirst);

  TexRelease(first);
  EXPECT_TRUE(OnlyTexture().log.released());
  EXPECT_EQ(nullptr, TexFirst);
  EXPECT_EQ(nullptr, TexLast);
  TexRelease(nullptr);
}

TEST_F(TexTest, NamesAreComparedExactly) {
  // The file layer finds the file under either letter case, but the key differs.
  const std::string upper = DataDir + "ONE_ALPHA_3x2.PNG";
  TqdTex* lower = TexGet(OneAlpha);
  TqdTex* other = TexGet(Utf8ToWide(upper));
  EXPECT_NE(lower, other);
  EXPECT_EQ(2u, device.textures.size());
  EXPECT_EQ((std::vector<TqdTex*>{lower, other}), ListOrder());
  EXPECT_EQ(1, lower->RefCount);
  EXPECT_EQ(1, other->RefCount);
}

TEST_F(TexTest, LoadFileCallsAndPixels) {
  TqdTex* tex = TexGet(NoAlpha);
  EXPECT_EQ((std::vector<std::string>{CreateTexture3x2, "TEX1.LockRect(0,0,whole)",
                                      "TEX1.UnlockRect(0)"}),
            device.TakeCalls());
  FakeTexture& fake = OnlyTexture();
  EXPECT_EQ(&fake, tex->Tex);
  EXPECT_FALSE(fake.log.locked);
  for (UINT y = 0; y < 2; ++y) {
    for (UINT x = 0; x < 3; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      const Pixel& p = NoAlphaPixels[y][x];
      EXPECT_EQ(p.b, fake.PixelByte(x, y, 0));
      EXPECT_EQ(p.g, fake.PixelByte(x, y, 1));
      EXPECT_EQ(p.r, fake.PixelByte(x, y, 2));
    }
    // The bytes between the pixels and the pitch are not the image's.
    for (int i = 0; i < FakeTexture::RowPadding; ++i)
      EXPECT_EQ(FakeTexture::PaddingByte, fake.PaddingAt(y, i));
  }
}

TEST_F(TexTest, AlphaFixUp) {
  struct Case {
    const char* name;
    WideString file;
    int alpha[2][3];
  };
  const Case cases[] = {
      {"all alpha 0: opaque", NoAlpha, {{255, 255, 255}, {255, 255, 255}}},
      {"one alpha set: all kept", OneAlpha, {{0, 0, 0}, {0, 9, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TqdTex* tex = TexGet(c.file);
    const FakeTexture& fake = *device.textures.back();
    ASSERT_EQ(&fake, tex->Tex);
    for (UINT y = 0; y < 2; ++y)
      for (UINT x = 0; x < 3; ++x) EXPECT_EQ(c.alpha[y][x], fake.PixelByte(x, y, 3)) << x << "," << y;
    EXPECT_EQ(NoAlphaPixels[1][1].r, fake.PixelByte(1, 1, 2));
  }
}

TEST_F(TexTest, FilesThatCannotBeOpened) {
  const std::string names[] = {DataDir + "missing.png", DataDir + "."};  // a folder last
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const WideString wide = Utf8ToWide(name);
    EXPECT_EQ("TqdTex.LoadFile. Error load file:" + name, MessageOf([&] { TexGet(wide); }));
    TqdTex* failed = TexLast;
    ASSERT_NE(nullptr, failed);
    EXPECT_EQ(wide, failed->FileName);
    EXPECT_EQ(0, failed->RefCount);
    EXPECT_EQ(nullptr, failed->Tex);

    // Asked again: the empty record, counted, without reading the file again.
    TqdTex* again = TexGet(wide);
    EXPECT_EQ(failed, again);
    EXPECT_EQ(1, again->RefCount);
    EXPECT_EQ(nullptr, again->Tex);
  }
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(2u, ListOrder().size());
}

TEST_F(TexTest, DeviceFailures) {
  struct Case {
    const char* failingCall;
    std::string message;
    std::vector<std::string> calls;
    bool textureKept;
  };
  const Case cases[] = {
      {"CreateTexture", "CreateTexture", {CreateTexture3x2}, false},
      {"TEX.LockRect", "Tex.Lock", {CreateTexture3x2, "TEX1.LockRect(0,0,whole)"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingCall);
    RecordingDevice failing;
    failing.fail = {c.failingCall};
    Dev = &failing;
    EXPECT_EQ(c.message, MessageOf([] { TexGet(NoAlpha); }));
    EXPECT_EQ(c.calls, failing.calls);
    TqdTex* record = TexLast;
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(NoAlpha, record->FileName);
    EXPECT_EQ(0, record->RefCount);
    EXPECT_EQ(c.textureKept, record->Tex != nullptr);
    while (TexLast) TexDelete(TexLast);
    EXPECT_EQ(0, failing.LiveResources());
  }
}

// A name that is not a regular file fails at once, like a missing file: the
// open does not wait for a writer at a FIFO's other end.
TEST_F(TexTest, AFifoFailsAtOnceLikeAMissingFile) {
  TempDir dir;
  const BlockingFifo fifo(dir.file("pipe.png"));
  ASSERT_TRUE(fifo.made());
  const WideString name = Utf8ToWide(fifo.path());
  std::string message;
  EXPECT_TRUE(fifo.ReturnsWithoutAWriter([&] { message = MessageOf([&] { TexGet(name); }); }));
  EXPECT_EQ("TqdTex.LoadFile. Error load file:" + fifo.path(), message);
  ASSERT_NE(nullptr, TexLast);
  EXPECT_EQ(nullptr, TexLast->Tex);
  EXPECT_TRUE(device.calls.empty());
}

// The size comes from the header alone, so pixels that cannot be read fail only
// after the texture was made; it is then released, locked or not.
TEST_F(TexTest, FailedPixelReadLeavesNoTextureLocked) {
  struct Case {
    const char* what;
    std::string file;
    bool lockWithoutBits;
  };
  const Case cases[] = {
      {"the image reader has nowhere to write", "no_alpha_3x2.png", true},
      {"pixels cut off after the header", "broken.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingDevice reading;
    reading.textureLockWithoutBits = c.lockWithoutBits;
    Dev = &reading;
    const std::string name = DataDir + c.file;
    const WideString wide = Utf8ToWide(name);
    EXPECT_EQ("TGraphBuf.LoadRGBA. Error load file:" + name, MessageOf([&] { TexGet(wide); }));
    ASSERT_EQ(1u, reading.textures.size());
    const FakeTexture& fake = *reading.textures.front();
    EXPECT_EQ(fake.log.locks, fake.log.unlocks);
    EXPECT_FALSE(fake.log.locked);
    EXPECT_TRUE(fake.log.released());
    TqdTex* record = TexLast;
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(nullptr, record->Tex);
    EXPECT_EQ(0, record->RefCount);
    EXPECT_EQ(wide, record->FileName);
    // Like a failed open: asked again, the record is counted without a new load.
    EXPECT_EQ(record, TexGet(wide));
    EXPECT_EQ(1, record->RefCount);
    EXPECT_EQ(1u, reading.textures.size());
    while (TexLast) TexDelete(TexLast);
  }
}

TEST_F(TexTest, WithoutDeviceCreateTextureFails) {
  Dev = nullptr;
  EXPECT_EQ("CreateTexture", MessageOf([] { TexGet(OneAlpha); }));
  ASSERT_NE(nullptr, TexLast);
  EXPECT_EQ(nullptr, TexLast->Tex);
}

TEST_F(TexTest, LoadFileReplacesTheOldTexture) {
  TqdTex* tex = TexGet(NoAlpha);
  tex->LoadFile(OneAlpha);
  ASSERT_EQ(2u, device.textures.size());
  EXPECT_TRUE(device.textures[0]->log.released());
  EXPECT_EQ(device.textures[1].get(), tex->Tex);
  EXPECT_EQ(0, tex->RefCount);
  EXPECT_EQ(OneAlpha, tex->FileName);
  EXPECT_EQ(9, device.textures[1]->PixelByte(1, 1, 3));

  tex->Clear();
  EXPECT_EQ(nullptr, tex->Tex);
  EXPECT_TRUE(device.textures[1]->log.released());
}

TEST_F(TexTest, NameGoesToTheReaderAsSystemText) {
  TempDir dir;
  const std::string name = dir.write("t\xC3\xABx.png", readFileBytes(DataDir + "one_alpha_3x2.png"));
  TqdTex* tex = TexGet(Utf8ToWide(name));
  EXPECT_NE(nullptr, tex->Tex);
  const std::string missing = dir.file("\xC3\xBC.png");
  EXPECT_EQ("TqdTex.LoadFile. Error load file:" + missing,
            MessageOf([&] { TexGet(Utf8ToWide(missing)); }));
}

TEST_F(TexTest, DeleteUnlinksFromAnyPlace) {
  TqdTex* a = TexAdd();
  TqdTex* b = TexAdd();
  TqdTex* c = TexAdd();
  EXPECT_EQ(0, b->RefCount);
  EXPECT_TRUE(b->FileName.empty());
  EXPECT_EQ(nullptr, b->Tex);
  TexDelete(b);
  EXPECT_EQ((std::vector<TqdTex*>{a, c}), ListOrder());
  EXPECT_EQ(c, a->Next);
  EXPECT_EQ(a, c->Prev);
  TexDelete(a);
  EXPECT_EQ(c, TexFirst);
  EXPECT_EQ(nullptr, c->Prev);
  TexDelete(c);
  EXPECT_EQ(nullptr, TexFirst);
  EXPECT_EQ(nullptr, TexLast);
}

// ---- Images the device cannot take, on the software device -------------------------

class TexOnDeviceTest : public testing::Test {
protected:
  void TearDown() override {
    while (TexLast) TexDelete(TexLast);
  }

  SoftwareDevice device{8, 8};
};

// An image the device refuses leaves nothing behind, however often it is tried.
TEST_F(TexOnDeviceTest, ImagesTooLargeForTheDeviceLeaveRoomForTheNext) {
  const WideString wide = Utf8ToWide(DataDir + "wide_8193x1.png");
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("CreateTexture", MessageOf([&] { TexGet(wide); }));
    // As when the document is cleared: the failed record, once held, is given
    // back, so the next use of the name reads the file again.
    TexRelease(TexGet(wide));
    EXPECT_EQ(nullptr, TexFirst);
  }
  TqdTex* good = TexGet(OneAlpha);
  EXPECT_NE(nullptr, good->Tex);
}

// A few dozen bytes that claim 20000 x 20000 pixels: the device refuses the
// size before a single pixel is decoded, so the claim costs no memory.
TEST_F(TexOnDeviceTest, HeadersClaimingHugeImagesAreRefusedUndecoded) {
  constexpr long kBoundKiB = 64 * 1024;  // any one of these decoded takes 1.5 GiB or more
  const char* const files[] = {"claims_20000x20000.psd", "claims_20000x20000.jpg",
                               "claims_20000x20000.bmp", "claims_20000x20000.gif",
                               "claims_20000x20000.tga", "claims_20000x20000.pnm"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const PeakMemoryGrowth growth;
    ASSERT_TRUE(growth.measuring());
    EXPECT_EQ("CreateTexture", MessageOf([&] { TexGet(Utf8ToWide(DataDir + file)); }));
    ASSERT_NE(nullptr, TexLast);
    EXPECT_EQ(nullptr, TexLast->Tex);
    EXPECT_LT(growth.KiB(), kBoundKiB);
  }
}

}  // namespace
