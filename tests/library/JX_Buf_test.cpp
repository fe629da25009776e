/*
 * Tests TBufJX, a growable byte buffer with a length, a capacity and a read and write position,
 * Pointer. Writes go at Pointer, overwriting bytes and then extending the buffer, and the buffer
 * grows to the needed length plus GrowStep. Typed reads are little-endian and check that enough
 * bytes remain before moving. The tests also cover zero-ended UTF-16 strings, 8-bit and UTF-16
 * lines, whole-file loads and saves through TFileJX, and zlib compression, and compare failures by
 * the Exception message.
 */
#include "library/JX_Buf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Only Exception is caught; anything else propagates and fails the test.
template <typename F>
std::string messageOf(F&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

std::string bytesOf(const TBufJX& b) {
  // An empty buffer can have a null Buf, which must not be handed to the string constructor.
  return b.Len == 0 ? std::string() : std::string(static_cast<const char*>(b.Buf), b.Len);
}

// AddAnsiStr writes the bytes with no terminator, zeros inside included, so the buffer holds
// exactly these bytes.
void fill(TBufJX& b, const std::string& bytes) {
  b.Clear();
  b.AddAnsiStr(bytes);
  b.PointerSet(0);
}

std::string fixture(const std::string& name) {
  return std::string(SARVENS_TEST_DATA) + "/JX_Buf/" + name;
}

// Joins the entry names with ';' to show that no extra file was left in a folder; the tests look
// at folders with one entry.
std::string listing(const std::string& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder))
    names += entry.path().filename().string() + ";";
  return names;
}

// ---- Growth and position ---------------------------------------------------------

TEST(TBufJXGrowth, GrowsByTheWriteAndTheStep) {
  // A write past Capacity grows it to the needed length plus GrowStep: the first byte gives 1 +
  // 256 = 257, the next 256 bytes fit, and a DWORD at 257 needs 261, giving 261 + 256.
  TBufJX b;
  EXPECT_EQ(b.GrowStep, 256);
  EXPECT_EQ(b.Buf, nullptr);
  b.AddByte(1);
  EXPECT_EQ(b.Len, 1);
  EXPECT_EQ(b.Capacity, 257);
  for (int i = 1; i < 257; ++i) b.AddByte(static_cast<uint8_t>(i));
  EXPECT_EQ(b.Capacity, 257);
  b.AddDWORD(7);
  EXPECT_EQ(b.Len, 261);
  EXPECT_EQ(b.Capacity, 261 + 256);

  TBufJX big;
  big.GrowStep = 0x80000;
  big.AddWord(1);
  EXPECT_EQ(big.Capacity, 2 + 0x80000);
  TBufJX exact;
  // With a step of 0 the block is exactly as large as the data.
  exact.GrowStep = 0;
  exact.AddInteger(1);
  EXPECT_EQ(exact.Capacity, 4);
}

TEST(TBufJXGrowth, SetLenKeepsTheBlockAndLowersThePointer) {
  TBufJX b;
  // 100 bytes plus the step of 256 gives 356.
  b.SetLen(100);
  EXPECT_EQ(b.Capacity, 356);
  std::memset(b.Buf, 'x', 100);
  b.PointerSet(50);
  void* block = b.Buf;
  // Shrinking keeps the same block and moves the position down to the new length, 50 to 10.
  b.SetLen(10);
  EXPECT_EQ(b.Len, 10);
  EXPECT_EQ(b.Capacity, 356);
  EXPECT_EQ(b.Buf, block);
  EXPECT_EQ(b.Pointer, 10);
  b.SetLen(300);  // within the block: no growth
  EXPECT_EQ(b.Capacity, 356);
  EXPECT_EQ(bytesOf(b).substr(0, 10), std::string(10, 'x'));
  // 400 is past 356, so the block grows to 400 + 256 and the first bytes are carried over.
  b.SetLen(400);
  EXPECT_EQ(b.Capacity, 656);
  EXPECT_EQ(bytesOf(b).substr(0, 10), std::string(10, 'x'));

  // A length of 0 or below frees the block and resets the position, but keeps the chosen GrowStep.
  for (int32_t n : {0, -5}) {
    SCOPED_TRACE(n);
    b.GrowStep = 16;
    b.SetLen(20);
    b.SetLen(n);
    EXPECT_EQ(b.Len, 0);
    EXPECT_EQ(b.Capacity, 0);
    EXPECT_EQ(b.Pointer, 0);
    EXPECT_EQ(b.Buf, nullptr);
    EXPECT_EQ(b.GrowStep, 16);
  }
}

// Positions from 0 up to Len are accepted, Len itself meaning the end; others raise with the value
// asked for and leave the position.
TEST(TBufJXGrowth, PointerSetAcceptsTheEndOnly) {
  TBufJX b;
  fill(b, "abcd");
  b.PointerSet(4);
  EXPECT_TRUE(b.PointerEnd());
  b.PointerSet(2);
  EXPECT_FALSE(b.PointerEnd());
  for (int32_t n : {5, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(messageOf([&] { b.PointerSet(n); }), "TBufJX.PointerSet. zn=" + IntToStr(n));
    EXPECT_EQ(b.Pointer, 2);
  }
}

// ---- Typed writes and reads ---------------------------------------------------------

TEST(TBufJXTyped, WritesLittleEndianBytes) {
  // 1 + 1 + 2 + 2 + 4 + 4 + 4 = 18 bytes; -2 becomes FE FF FF FF and 1.5f, whose bits are
  // 0x3FC00000, becomes 00 00 C0 3F.
  TBufJX b;
  b.AddByte(0xAB);
  b.AddChar('z');
  b.AddWord(0x1234);
  b.AddWideChar(u'\u0416');
  b.AddInteger(-2);
  b.AddDWORD(0xDEADBEEF);
  b.AddSingle(1.5f);
  EXPECT_EQ(bytesOf(b), std::string("\xAB"
                                    "z\x34\x12\x16\x04\xFE\xFF\xFF\xFF\xEF\xBE\xAD\xDE"
                                    "\x00\x00\xC0\x3F",
                                    18));
  EXPECT_EQ(b.Pointer, 18);
}

TEST(TBufJXTyped, WritesOverwriteBeforeTheEnd) {
  // At position 1 the word replaces "bc" and the length stays 6; at 5 the DWORD replaces "f" and
  // extends the buffer to 9 bytes.
  TBufJX b;
  fill(b, "abcdef");
  b.PointerSet(1);
  b.AddWord(0x5958);
  EXPECT_EQ(bytesOf(b), "aXYdef");
  EXPECT_EQ(b.Len, 6);
  EXPECT_EQ(b.Pointer, 3);
  b.PointerSet(5);
  b.AddDWORD(0x34333231);
  EXPECT_EQ(bytesOf(b), "aXYde1234");
}

TEST(TBufJXTyped, ReadsWhatWasWritten) {
  TBufJX b;
  b.AddByte(200);
  b.AddWord(65000);
  b.AddInteger(-123456789);
  b.AddDWORD(4000000000u);
  b.AddSingle(-0.25f);
  b.PointerSet(0);
  EXPECT_EQ(b.GetByte(), 200);
  EXPECT_EQ(b.GetWord(), 65000);
  EXPECT_EQ(b.GetInteger(), -123456789);
  EXPECT_EQ(b.GetDWORD(), 4000000000u);
  EXPECT_EQ(b.GetSingle(), -0.25f);
  EXPECT_TRUE(b.PointerEnd());
}

TEST(TBufJXTyped, ShortReadsRaiseAndDoNotMove) {
  // The position is one byte short of each read's size in a 10-byte buffer; the message names the
  // size, and neither the position nor the bytes change.
  struct Case {
    const char* what;
    int len;
    void (*read)(TBufJX&);
  } cases[] = {
      {"GetByte", 1, [](TBufJX& b) { b.GetByte(); }},
      {"GetWord", 2, [](TBufJX& b) { b.GetWord(); }},
      {"GetInteger", 4, [](TBufJX& b) { b.GetInteger(); }},
      {"GetDWORD", 4, [](TBufJX& b) { b.GetDWORD(); }},
      {"GetSingle", 4, [](TBufJX& b) { b.GetSingle(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBufJX b;
    fill(b, std::string(10, 'q'));
    b.PointerSet(11 - c.len);
    EXPECT_EQ(messageOf([&] { c.read(b); }), "TBufJX.TestGet. len=" + IntToStr(c.len));
    EXPECT_EQ(b.Pointer, 11 - c.len);
    EXPECT_EQ(bytesOf(b), std::string(10, 'q'));
  }
}

TEST(TBufJXTyped, AtOffsetsThePointerStays) {
  // The Sme variants take an explicit offset and leave the position alone.
  TBufJX b;
  fill(b, "abcdef");
  b.PointerSet(1);
  b.SetDWORDSme(2, 0x34333231);
  EXPECT_EQ(bytesOf(b), "ab1234");
  b.SetDWORDSme(6, 0x38373635);  // at Len: the buffer grows
  EXPECT_EQ(bytesOf(b), "ab12345678");
  EXPECT_EQ(b.GetDWORDSme(6), 0x38373635u);
  EXPECT_EQ(b.GetDWORDSme(0), 0x32316261u);
  EXPECT_EQ(b.Pointer, 1);

  // Setting is allowed up to offset Len, which appends; 11 is past Len 10 and raises.
  for (int32_t sme : {11, -1}) {
    SCOPED_TRACE(sme);
    EXPECT_EQ(messageOf([&] { b.SetDWORDSme(sme, 0); }),
              "TBufJX.TestAddLenBuf. sme=" + IntToStr(sme) + " addlen=4");
  }
  // Reading needs offset + 4 at most Len: 6 fits, but 7 + 4 = 11 does not.
  for (int32_t sme : {7, 10, -1}) {
    SCOPED_TRACE(sme);
    EXPECT_EQ(messageOf([&] { b.GetDWORDSme(sme); }),
              "TBufJX.TestGet. sme=" + IntToStr(sme) + " len=4");
  }
  EXPECT_EQ(bytesOf(b), "ab12345678");
  EXPECT_EQ(b.Pointer, 1);
}

// ---- Strings ------------------------------------------------------------------------

TEST(TBufJXStrings, EmptyStringsWriteOnlyATerminator) {
  // An empty 8-bit string adds nothing and allocates nothing, while each wide string ends in a
  // two-byte zero.
  TBufJX b;
  b.AddAnsiStr("");
  EXPECT_EQ(b.Len, 0);
  EXPECT_EQ(b.Buf, nullptr);
  b.AddWideStr(u"");
  EXPECT_EQ(bytesOf(b), std::string(2, '\0'));
  b.AddWideStr(u"A\u0416");
  EXPECT_EQ(bytesOf(b), std::string("\0\0A\0\x16\x04\0\0", 8));
  b.AddAnsiStr("hi");
  EXPECT_EQ(bytesOf(b), std::string("\0\0A\0\x16\x04\0\0hi", 10));
}

TEST(TBufJXStrings, WideStringsReadUpToTheirZero) {
  // "Tower" is 5 units plus a zero, 12 bytes; the string with a zero inside is written whole, 5
  // units plus a zero.
  TBufJX b;
  b.AddWideStr(u"Tower");
  b.AddWideStr(u"");
  b.AddWideStr(WideString(u"ab\0cd", 5));  // written whole, read up to the zero
  EXPECT_EQ(b.Len, 12 + 2 + 12);
  b.PointerSet(0);
  // Counts the units before the next zero without moving.
  EXPECT_EQ(b.WideStrLen(), 5);
  EXPECT_EQ(b.GetWideStr(), u"Tower");
  EXPECT_EQ(b.GetWideStr(), u"");
  EXPECT_EQ(b.GetWideStr(), u"ab");
  // 12 + 2 + 6: the third read stops at the inner zero, leaving "cd" for the next read.
  EXPECT_EQ(b.Pointer, 20);
  char16_t dst[8];
  b.GetWideStrBuf(dst);
  EXPECT_EQ(WideString(dst), u"cd");
  EXPECT_TRUE(b.PointerEnd());
  EXPECT_EQ(b.WideStrLenSme(0), 5);
  // Offset 12 is the empty string's terminator, so its length is 0.
  EXPECT_EQ(b.WideStrLenSme(12), 0);
}

TEST(TBufJXStrings, WideStringWithoutItsZeroRaises) {
  // Five bytes: a, b and a lone zero that cannot form a terminator unit.
  TBufJX b;
  b.AddWideChar(u'a');
  b.AddWideChar(u'b');
  b.AddByte(0);  // an odd last byte is not a terminator
  b.PointerSet(0);
  EXPECT_EQ(b.WideStrLen(), 2);
  // The read needs 2 units plus a terminator, 6 bytes, but only 5 remain.
  EXPECT_EQ(messageOf([&] { b.GetWideStr(); }), "TBufJX.TestGet. len=6");
  EXPECT_EQ(b.Pointer, 0);
}

// A name is at least its terminator: with fewer than 2 bytes left the read
// fails instead of moving the position past the end.
TEST(TBufJXStrings, WideStringAtTheEndRaises) {
  for (int left : {0, 1}) {
    SCOPED_TRACE(left);
    TBufJX b;
    fill(b, std::string("xyz", 3));
    b.PointerSet(3 - left);
    EXPECT_EQ(messageOf([&] { b.GetWideStr(); }), "TBufJX.TestGet. len=2");
    // The destination must stay unchanged when the read fails.
    char16_t dst[2] = {u'k', u'k'};
    EXPECT_EQ(messageOf([&] { b.GetWideStrBuf(dst); }), "TBufJX.TestGet. len=2");
    EXPECT_EQ(dst[0], u'k');
    EXPECT_EQ(b.Pointer, 3 - left);
  }
}

// A short world file whose count asks for 2^31 names: reading stops at the end.
TEST(TBufJXStrings, AHostileNameCountEndsAtTheEndOfTheFile) {
  // The first four bytes give the name count.
  TBufJX b;
  b.LoadFromFile(fixture("short_names.raw"));
  const uint32_t count = b.GetDWORD();
  EXPECT_EQ(count, 0x80000000u);
  std::vector<WideString> names;
  const std::string message = messageOf([&] {
    // The loop stops at the first exception, after the one complete name.
    for (uint32_t i = 0; i < count; ++i) names.push_back(b.GetWideStr());
  });
  EXPECT_EQ(message, "TBufJX.TestGet. len=2");
  EXPECT_EQ(names, std::vector<WideString>{u"ab"});
  EXPECT_LE(b.Pointer, b.Len);
}

// ---- Lines --------------------------------------------------------------------------

TEST(TBufJXLines, OneBreakOfUpToTwoBytesEndsALine) {
  // One or two break bytes in a row (CR, LF or zero) end a line, so "\n\n" is one break while
  // "\n\n\n" gives an empty line between.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF CR LF", "a\r\n\r\nb", {"a", "", "b"}},
      {"LF LF", "a\n\nb", {"a", "b"}},
      {"LF CR", "a\n\rb\r", {"a", "b"}},
      {"zero byte", std::string("a\0b", 3), {"a", "b"}},
      {"three breaks", "a\n\n\nb", {"a", "", "b"}},
      {"no final break", "one", {"one"}},
      {"only a break", "\r\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBufJX b;
    fill(b, c.bytes);
    std::vector<std::string> lines;
    while (!b.PointerEnd()) lines.push_back(b.GetLine());
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(TBufJXLines, ReadsTheLinesOfATextFile) {
  TBufJX b;
  b.LoadFromFile(fixture("lines.txt"));
  // Counts from the position without moving: "[Block]" is 7 bytes, and at 9, just past
  // "[Block]\r\n", "Name=Tower" is 10.
  EXPECT_EQ(b.LineLen(), 7);
  EXPECT_EQ(b.LineLenSme(9), 10);
  std::vector<std::string> lines;
  while (!b.PointerEnd()) lines.push_back(b.GetLine());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[Block]", "Name=Tower", "Keys=3", "Empty=", "", "Last"}));
  // At the end the read gives an empty line and the position stays at Len.
  EXPECT_EQ(b.GetLine(), "");  // at the end
  EXPECT_EQ(b.Pointer, b.Len);
}

TEST(TBufJXLines, LineBufAddsAZero) {
  TBufJX b;
  fill(b, "ab\r\ncd");
  char dst[8];
  std::memset(dst, 'k', sizeof dst);
  // Copies the line and a closing zero into dst; the array must hold both.
  b.GetLineBuf(dst);
  EXPECT_STREQ(dst, "ab");
  b.GetLineBuf(dst);
  EXPECT_STREQ(dst, "cd");
}

TEST(TBufJXLines, WideLinesWorkInUnits) {
  TBufJX b;
  // 10 units plus the literal's zero, 22 bytes, then one byte more.
  for (char16_t c : u"ab\r\n\r\nc\n\nd") b.AddWideChar(c);  // ends in a zero unit
  b.AddByte('e');  // an odd last byte is never read
  b.PointerSet(0);
  EXPECT_EQ(b.LineLenW(), 2);
  // Offset 12 is unit 6, 'c', whose line is one unit long.
  EXPECT_EQ(b.LineLenWSme(12), 1);
  std::vector<WideString> lines;
  while (b.Len - b.Pointer >= 2) lines.push_back(b.GetLineW());
  EXPECT_EQ(lines, (std::vector<WideString>{u"ab", u"", u"c", u"d"}));
  EXPECT_EQ(b.Pointer, b.Len - 1);

  // Bytes x 0 y 0 LF 0 z 0 read as the units "xy", LF, "z".
  fill(b, std::string("x\0y\0\n\0z\0", 8));
  char16_t dst[4];
  b.GetLineWBuf(dst);
  EXPECT_EQ(WideString(dst), u"xy");
  b.GetLineWBuf(dst);
  EXPECT_EQ(WideString(dst), u"z");
}

// ---- Files --------------------------------------------------------------------------

TEST(TBufJXFiles, LoadsWholeFilesAndTheRestOfOpenOnes) {
  // The name is given with backslashes and other letter case, and the file written as
  // Data/world.raw must still be found.
  TempDir dir;
  const std::string name = dir.write("Data/world.raw", "0123456789");
  TBufJX b;
  b.LoadFromFile(dir.path() + "\\DATA\\World.RAW");
  EXPECT_EQ(bytesOf(b), "0123456789");
  EXPECT_EQ(b.Pointer, 0);

  TFileJX file;
  file.Init(name);
  file.Open();
  // Loading from an open file reads from its current position to its end, here the last six bytes.
  file.SetPointer(4, 0);
  b.LoadFromFile(file);
  EXPECT_EQ(bytesOf(b), "456789");
  EXPECT_EQ(file.OpenCount, 1);  // the caller's open stays
}

TEST(TBufJXFiles, LoadsReadOnlyAndEmptyFiles) {
  TempDir dir;
  const std::string ro = dir.write("ro.raw", "abc");
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  TBufJX b;
  b.LoadFromFile(ro);
  EXPECT_EQ(bytesOf(b), "abc");
  // An empty file leaves a buffer with no block at all.
  b.LoadFromFile(dir.write("empty.raw", ""));
  EXPECT_EQ(b.Len, 0);
  EXPECT_EQ(b.Capacity, 0);
  EXPECT_EQ(b.Buf, nullptr);
}

TEST(TBufJXFiles, FailedLoadLeavesAnEmptyBuffer) {
  TempDir dir;
  TBufJX b;
  // The old content must be gone after the failed load.
  fill(b, "old");
  const std::string name = dir.file("missing.raw");
  EXPECT_EQ(messageOf([&] { b.LoadFromFile(name); }), "TFileJX.Open. FileName=" + name);
  EXPECT_EQ(b.Len, 0);
  EXPECT_EQ(b.Buf, nullptr);
}

TEST(TBufJXFiles, SavesEveryByteOverTheOldFile) {
  TempDir dir;
  // The save names the file with other letter case and backslashes, and the listing checks that it
  // went into the existing file instead of a new one.
  const std::string name = dir.write("Maps/world.raw", "a much longer old content");
  TBufJX b;
  b.AddDWORD(0x31444C57);
  b.AddWideStr(u"x");
  b.SaveToFile(dir.path() + "\\maps\\WORLD.raw");
  EXPECT_EQ(readFileBytes(name), std::string("WLD1x\0\0\0", 8));
  EXPECT_EQ(listing(dir.file("Maps")), "world.raw;");

  TBufJX empty;
  // An empty buffer truncates the existing file to nothing.
  empty.SaveToFile(name);
  EXPECT_EQ(readFileBytes(name), "");
  EXPECT_TRUE(fs::exists(name));
}

// Saving into an open file writes at its position and leaves the bytes after it.
TEST(TBufJXFiles, SavesAtTheFilesPosition) {
  TempDir dir;
  const std::string name = dir.write("a.bin", "0123456789");
  TFileJX file;
  file.Init(name);
  file.CreateNew();
  file.Write("abcdef", 6);
  file.SetPointer(2, 0);
  TBufJX b;
  fill(b, "XY");
  b.SaveToFile(file);
  file.Close();
  EXPECT_EQ(readFileBytes(name), "abXYef");
}

TEST(TBufJXFiles, FailedSaveToAMissingFolderRaises) {
  // The missing folder must not be created, and the buffer keeps its bytes.
  TempDir dir;
  TBufJX b;
  fill(b, "data");
  const std::string name = dir.path() + "/nowhere/world.raw";
  EXPECT_EQ(messageOf([&] { b.SaveToFile(name); }), "TFileJX.CreateNew. FileName=" + name);
  EXPECT_FALSE(fs::exists(dir.path() + "/nowhere"));
  EXPECT_EQ(bytesOf(b), "data");
}

// A file-size limit makes the write itself fail, as a full disk would.
TEST(TBufJXFiles, FailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string old = "old world";
  const std::string name = dir.write("world.raw", old);
  TBufJX b;
  fill(b, std::string(100, 'n'));

  // The limit is restored right after the save, before any check, so a failing assertion cannot
  // leave it lowered.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 16;
  // Ignoring SIGXFSZ makes the oversized write return an error instead of ending the process.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string message = messageOf([&] { b.SaveToFile(name); });
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(message, "TFileJX.Write. FileName=" + name + " kolbyte=100");
  EXPECT_EQ(readFileBytes(name), old);
  // No other file may remain in the folder after the failed save.
  EXPECT_EQ(listing(dir.path()), "world.raw;");
}

TEST(TBufJXFiles, SaveRefusesAFileTheUserMayNotWrite) {
  // Mode bits do not stop root from writing.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  TempDir dir;
  const std::string name = dir.write("world.raw", "old");
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  TBufJX b;
  fill(b, "new");
  EXPECT_EQ(messageOf([&] { b.SaveToFile(name); }), "TFileJX.CreateNew. FileName=" + name);
  EXPECT_EQ(readFileBytes(name), "old");
}

// ---- Compression --------------------------------------------------------------------

TEST(TBufJXCompress, ReplacesTheBytesByAZlibStream) {
  // 1000 DWORDs cycling through 0, 1, 2 give 4000 bytes with much repetition.
  TBufJX b;
  for (int i = 0; i < 1000; ++i) b.AddDWORD(static_cast<uint32_t>(i % 3));
  const std::string raw = bytesOf(b);
  ASSERT_TRUE(b.Compress());
  EXPECT_LT(b.Len, 4000);
  // After compressing, the block is exactly as large as the stream and the position is back at 0.
  EXPECT_EQ(b.Capacity, b.Len);
  EXPECT_EQ(b.Pointer, 0);
  std::string back(4000, '\0');
  uLongf backLen = 4000;
  // zlib's uncompress must restore all 4000 original bytes.
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &backLen,
                       static_cast<const Bytef*>(b.Buf), static_cast<uLong>(b.Len)),
            Z_OK);
  EXPECT_EQ(backLen, 4000u);
  EXPECT_EQ(back, raw);
}

TEST(TBufJXCompress, KeepsDataThatDoesNotShrink) {
  // 64 bytes from a simple generator, which should not shrink, and a 7-byte string too short to
  // shrink.
  std::string noise;
  uint32_t x = 99;
  for (int i = 0; i < 64; ++i) {
    x = x * 1664525u + 1013904223u;
    noise += static_cast<char>(x >> 24);
  }
  for (const std::string& bytes : {std::string("1234567"), noise}) {
    SCOPED_TRACE(bytes.size());
    TBufJX b;
    fill(b, bytes);
    b.PointerSet(3);
    const int32_t capacity = b.Capacity;
    // A false result leaves the bytes, the capacity and the position as they were.
    EXPECT_FALSE(b.Compress());
    EXPECT_EQ(bytesOf(b), bytes);
    EXPECT_EQ(b.Capacity, capacity);
    EXPECT_EQ(b.Pointer, 3);
  }
}

}  // namespace
