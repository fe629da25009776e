/*
 * Exercises the JX allocation wrappers, the Win32-style heap functions and the unaligned
 * little-endian accessors on a Linux process. Tests that expect a refused request lower the
 * address-space limit through AddressSpaceCap, so that an INT32_MAX request fails however much
 * memory the machine has, and they are skipped under AddressSanitizer, whose allocator aborts
 * instead of returning nil. messageOf turns a raised Exception into its text, fillPattern writes a
 * known byte sequence and bytesOf snapshots it for later comparison, and mappingFlagsOf reads the
 * kernel's per-mapping flags to see whether huge pages were requested.
 */
#include "library/JX_Mem.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/win32/Win32.h"

// The sanitizers' allocators abort on a refused request instead of giving nil.
#if defined(__SANITIZE_ADDRESS__)
#define SARVENS_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SARVENS_SANITIZED_HEAP 1
#endif
#endif

namespace {

#ifdef SARVENS_SANITIZED_HEAP
// Every test that expects a refused allocation to come back as nil or as an exception checks this
// first and skips itself when it is false.
constexpr bool kHeapFailuresObservable = false;
#else
constexpr bool kHeapFailuresObservable = true;
#endif

// Caps the address space while it lives, so that a positive but large request
// fails for certain instead of depending on the machine's memory.
class AddressSpaceCap {
public:
  // The current limits are saved first so the destructor can restore them, and only the soft limit
  // is lowered. If setrlimit fails, mActive stays false; callers assert on active() so that a test
  // never runs uncapped and then waits on a huge request that might succeed.
  explicit AddressSpaceCap(rlim_t bytes) {
    getrlimit(RLIMIT_AS, &mSaved);
    rlimit capped = mSaved;
    capped.rlim_cur = bytes;
    mActive = setrlimit(RLIMIT_AS, &capped) == 0;
  }
  // Restores the saved limits only when the cap took effect, so a failed setrlimit is never
  // followed by a second write.
  ~AddressSpaceCap() {
    if (mActive) setrlimit(RLIMIT_AS, &mSaved);
  }
  bool active() const { return mActive; }

private:
  rlimit mSaved{};
  bool mActive = false;
};

// Far below the INT32_MAX bytes, just under 2 GiB, that the huge requests ask for, so none of them
// can succeed while the cap is active.
constexpr rlim_t kOneGiB = rlim_t{1} << 30;

// Returns what() of the Exception that call raises, or a fixed marker when nothing is raised, so a
// missing throw shows up as a mismatched string instead of ending the test. Exceptions of other
// types are not caught.
std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Copies the bytes, so a later comparison uses a snapshot and not live memory that a reallocation
// may move or free.
std::vector<uint8_t> bytesOf(const void* block, size_t n) {
  const auto* p = static_cast<const uint8_t*>(block);
  return std::vector<uint8_t>(p, p + n);
}

// Byte i becomes i*7+1 modulo 256, giving 1, 8, 15, and so on. Neighbouring bytes differ, so a
// copy that is shifted by one byte or cut short does not match the snapshot.
void fillPattern(void* block, size_t n) {
  auto* p = static_cast<uint8_t*>(block);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
}

constexpr size_t kMiB = size_t{1} << 20;

// The VmFlags of the mapping of this process that holds address, or "" when
// the kernel does not list them.
std::string mappingFlagsOf(const void* address) {
  // smaps lists each mapping as a hex "start-end" header line followed by field lines. inside is
  // recomputed at each header, so the first VmFlags line found while it is true belongs to the
  // mapping that contains address. A space is appended so that callers can search for " hg " even
  // when it is the last flag.
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    // The dash test is needed because a field name such as AnonHugePages begins with the hex
    // letter A. For such a line start still parses, and only the '-' check rejects it.
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line + " ";
    }
  }
  return "";
}

}  // namespace

// ---- Allocation ---------------------------------------------------------------

TEST(JX_MemAlloc, BlocksAreWritableAndFreeable) {
  // The sizes include 0. Even a zero-size request must give a non-nil block that FreeJX accepts,
  // and fillPattern writes nothing to it.
  for (int32_t size : {0, 1, 13, 4096, 1 << 20}) {
    SCOPED_TRACE(size);
    void* block = AllocJX(size);
    ASSERT_NE(block, nullptr);
    fillPattern(block, static_cast<size_t>(size));
    FreeJX(block);
  }
  FreeJX(nullptr);  // nothing to return, nothing happens
}

TEST(JX_MemAlloc, AllocClearIsZeroFilled) {
  constexpr int32_t kSize = 64 * 1024;
  // A freed dirty block of the same size makes reuse of dirty memory likely.
  void* dirty = AllocJX(kSize);
  // 0xAB makes any byte that the clearing skipped show up as nonzero.
  std::memset(dirty, 0xAB, kSize);
  FreeJX(dirty);
  void* block = AllocClearJX(kSize);
  EXPECT_EQ(bytesOf(block, kSize), std::vector<uint8_t>(kSize, 0));
  FreeJX(block);
}

TEST(JX_MemAlloc, FailuresRaiseTheirMessage) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // A negative size raises an Exception whose message names the function and the signed size.
  // INT32_MIN checks that the size is printed in full as -2147483648.
  const Case cases[] = {
      {"AllocJX -1", [] { AllocJX(-1); }, "AllocJX. size=-1"},
      {"AllocJX min", [] { AllocJX(INT32_MIN); }, "AllocJX. size=-2147483648"},
      {"AllocClearJX -7", [] { AllocClearJX(-7); }, "AllocClearJX. size=-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(c.call), c.message);
  }
}

TEST(JX_MemAlloc, HugeRequestsRaiseTheirMessage) {
  if (!kHeapFailuresObservable) GTEST_SKIP() << "the sanitizer allocator aborts on failure";
  AddressSpaceCap cap(kOneGiB);
  ASSERT_TRUE(cap.active());
  // With the cap active, INT32_MAX must fail in each wrapper. ReAllocRJX of nil raises with its
  // own function name in the message.
  EXPECT_EQ(messageOf([] { AllocJX(INT32_MAX); }), "AllocJX. size=2147483647");
  EXPECT_EQ(messageOf([] { AllocClearJX(INT32_MAX); }), "AllocClearJX. size=2147483647");
  EXPECT_EQ(messageOf([] { ReAllocRJX(nullptr, INT32_MAX); }), "ReAllocRJX. size=2147483647");
}

// ---- ReAllocRJX ---------------------------------------------------------------

TEST(JX_MemReAlloc, NilBlockAllocates) {
  void* block = ReAllocRJX(nullptr, 32);
  ASSERT_NE(block, nullptr);
  fillPattern(block, 32);
  FreeJX(block);
}

TEST(JX_MemReAlloc, GrowingAndShrinkingKeepTheFirstBytes) {
  void* block = AllocJX(100);
  fillPattern(block, 100);
  const std::vector<uint8_t> original = bytesOf(block, 100);

  block = ReAllocRJX(block, 1 << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(bytesOf(block, 100), original);

  block = ReAllocRJX(block, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(bytesOf(block, 10), std::vector<uint8_t>(original.begin(), original.begin() + 10));
  FreeJX(block);
}

TEST(JX_MemReAlloc, SizeZeroOrLessFreesAndGivesNil) {
  for (int32_t size : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(size);
    // A size of 0 or less frees the given block and returns nil. With a nil block there is nothing
    // to free, and nil still comes back.
    EXPECT_EQ(ReAllocRJX(AllocJX(16), size), nullptr);
    EXPECT_EQ(ReAllocRJX(nullptr, size), nullptr);
  }
}

TEST(JX_MemReAlloc, FailureRaisesAndKeepsTheBlock) {
  if (!kHeapFailuresObservable) GTEST_SKIP() << "the sanitizer allocator aborts on failure";
  for (int32_t size : {64, 8 << 20}) {  // a small block and a large one
    SCOPED_TRACE(size);
    void* block = AllocJX(size);
    fillPattern(block, static_cast<size_t>(size));
    const std::vector<uint8_t> original = bytesOf(block, static_cast<size_t>(size));
    {
      // The cap lives only in this inner scope, so the later comparison and the free run under the
      // normal limit.
      AddressSpaceCap cap(kOneGiB);
      ASSERT_TRUE(cap.active());
      // block is captured by reference. When ReAllocRJX raises, the assignment never happens, so
      // block keeps the old pointer, whose bytes must still match the snapshot.
      EXPECT_EQ(messageOf([&] { block = ReAllocRJX(block, INT32_MAX); }),
                "ReAllocRJX. size=2147483647");
    }
    EXPECT_TRUE(bytesOf(block, static_cast<size_t>(size)) == original);
    FreeJX(block);
  }
}

// ---- Heap layer ---------------------------------------------------------------

TEST(Win32Heap, RefusedSizesGiveNil) {
  if (!kHeapFailuresObservable) GTEST_SKIP() << "the sanitizer allocator aborts on failure";
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  // Both sizes exceed any address space, so the heap layer must return nil for them, with and
  // without HEAP_ZERO_MEMORY, instead of raising.
  for (size_t bytes : {SIZE_MAX, SIZE_MAX / 2}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(HeapAlloc(heap, 0, bytes), nullptr);
    EXPECT_EQ(HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes), nullptr);
  }
}

TEST(Win32Heap, TooLargeReAllocKeepsTheBlock) {
  if (!kHeapFailuresObservable) GTEST_SKIP() << "the sanitizer allocator aborts on failure";
  HANDLE heap = GetProcessHeap();
  void* block = HeapAlloc(heap, 0, 40);
  fillPattern(block, 40);
  const std::vector<uint8_t> original = bytesOf(block, 40);
  for (size_t bytes : {SIZE_MAX, SIZE_MAX / 2}) {
    SCOPED_TRACE(bytes);
    // A refused HeapReAlloc returns nil and leaves the original 40-byte block valid and unchanged
    // after each attempt.
    EXPECT_EQ(HeapReAlloc(heap, 0, block, bytes), nullptr);
    EXPECT_EQ(bytesOf(block, 40), original);
  }
  EXPECT_EQ(HeapFree(heap, 0, block), TRUE);
}

TEST(Win32Heap, ZeroMemoryReAllocClearsOnlyTheNewBytes) {
  HANDLE heap = GetProcessHeap();
  void* block = HeapAlloc(heap, 0, 24);
  fillPattern(block, 24);
  const std::vector<uint8_t> original = bytesOf(block, 24);

  // Growing from 24 to 4096 bytes with HEAP_ZERO_MEMORY keeps the 24 pattern bytes and must zero
  // the 4072 bytes that are added.
  block = HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 4096);
  ASSERT_NE(block, nullptr);
  std::vector<uint8_t> expected = original;
  expected.resize(4096, 0);
  EXPECT_EQ(bytesOf(block, 4096), expected);

  // Shrinking and growing again clears what lies past the smaller size.
  block = HeapReAlloc(heap, 0, block, 8);
  block = HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 24);
  ASSERT_NE(block, nullptr);
  // After shrinking to 8 and growing again to 24, expected is 8 pattern bytes followed by 16
  // zeros, although bytes 8 to 23 held pattern bytes before the shrink.
  expected.assign(original.begin(), original.begin() + 8);
  expected.resize(24, 0);
  EXPECT_EQ(bytesOf(block, 24), expected);
  EXPECT_EQ(HeapFree(heap, 0, block), TRUE);
}

// Blocks of a few megabytes and more have mappings of their own: resizing
// one across that size either way, or within it, keeps its first bytes and
// clears what HEAP_ZERO_MEMORY adds.
TEST(Win32Heap, BlocksKeepTheirBytesAcrossTheLargeBlockSize) {
  HANDLE heap = GetProcessHeap();
  // Starting from 24 bytes, the steps go to 3, 12, 13 and 5 MiB, down to 100 bytes, and up to 7
  // and 6 MiB. This covers zero-filled growth from a large block and from a small one, as well as
  // shrinking in both size ranges.
  const struct {
    size_t bytes;
    DWORD flags;
  } steps[] = {{3 * kMiB, 0}, {12 * kMiB, HEAP_ZERO_MEMORY}, {13 * kMiB, 0}, {5 * kMiB, 0},
               {100, 0},      {7 * kMiB, HEAP_ZERO_MEMORY},  {6 * kMiB, 0}};
  size_t size = 24;
  void* block = HeapAlloc(heap, 0, size);
  fillPattern(block, size);
  std::vector<uint8_t> expected = bytesOf(block, size);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bytes);
    block = HeapReAlloc(heap, step.flags, block, step.bytes);
    ASSERT_NE(block, nullptr);
    // Without HEAP_ZERO_MEMORY the new bytes are undefined.
    const size_t compared = step.flags & HEAP_ZERO_MEMORY ? step.bytes : std::min(size, step.bytes);
    // Pads with zeros only for zero-filled growth, where compared exceeds the kept size; in every
    // other case this truncates.
    expected.resize(compared, 0);
    EXPECT_TRUE(bytesOf(block, compared) == expected);
    // The new tail is written, so that a later growth has bytes to keep.
    if (step.bytes > size) fillPattern(static_cast<uint8_t*>(block) + size, step.bytes - size);
    // Taken after the tail is written, so the next step compares against the bytes actually
    // present.
    expected = bytesOf(block, step.bytes);
    size = step.bytes;
  }
  EXPECT_EQ(HeapFree(heap, 0, block), TRUE);

  // A fresh zero-filled large allocation must also read as all zeros.
  void* cleared = HeapAlloc(heap, HEAP_ZERO_MEMORY, 9 * kMiB);
  ASSERT_NE(cleared, nullptr);
  EXPECT_TRUE(bytesOf(cleared, 9 * kMiB) == std::vector<uint8_t>(9 * kMiB, 0));
  EXPECT_EQ(HeapFree(heap, 0, cleared), TRUE);
}

// A large block, new or grown from a small one, is fresh memory that would
// otherwise be touched in small pages, a page fault each: it asks for huge pages.
TEST(Win32Heap, LargeBlocksAskForHugePages) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  HANDLE heap = GetProcessHeap();
  void* fresh = HeapAlloc(heap, 0, 12 * kMiB);
  void* grown = HeapReAlloc(heap, 0, HeapAlloc(heap, 0, 64), 12 * kMiB);
  // small serves only to learn whether the kernel reports VmFlags at all; the test makes no claim
  // about its huge-page flag.
  void* small = HeapAlloc(heap, 0, 64 * 1024);
  ASSERT_TRUE(fresh && grown && small);
  if (mappingFlagsOf(small).empty()) GTEST_SKIP() << "the kernel lists no mapping flags";
  // hg marks a mapping advised for huge pages. The surrounding spaces keep it from matching inside
  // another flag name.
  EXPECT_NE(mappingFlagsOf(fresh).find(" hg "), std::string::npos) << mappingFlagsOf(fresh);
  EXPECT_NE(mappingFlagsOf(grown).find(" hg "), std::string::npos) << mappingFlagsOf(grown);
  for (void* block : {fresh, grown, small}) EXPECT_EQ(HeapFree(heap, 0, block), TRUE);
}

TEST(Win32Heap, ReAllocOfNilFailsAndFreeOfNilSucceeds) {
  HANDLE heap = GetProcessHeap();
  // Unlike ReAllocRJX, which allocates for a nil block, HeapReAlloc of nil returns nil. HeapFree
  // of nil reports success.
  EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 16), nullptr);
  EXPECT_EQ(HeapFree(heap, 0, nullptr), TRUE);
}

// ---- Raw accessors --------------------------------------------------------------

TEST(JX_MemAccess, WritesAreLittleEndianAtOddAddresses) {
  // Each setter writes at buf+1, an odd address. The value's little-endian bytes must appear from
  // offset 1 onward while the 0xCC guard bytes stay untouched, so a write that is too long or
  // starts in the wrong place shows. For example, the integer -2 gives FE FF FF FF.
  struct Case {
    const char* name;
    std::function<void(void*)> set;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"byte", [](void* p) { SetByteJX(p, 0xA5); }, {0xA5}},
      {"word", [](void* p) { SetWordJX(p, 0x1234); }, {0x34, 0x12}},
      {"integer", [](void* p) { SetIntegerJX(p, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"dword", [](void* p) { SetDWORDJX(p, 0x89ABCDEFu); }, {0xEF, 0xCD, 0xAB, 0x89}},
      {"single", [](void* p) { SetSingleJX(p, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"single -2.5", [](void* p) { SetSingleJX(p, -2.5f); }, {0x00, 0x00, 0x20, 0xC0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buf[8];
    std::memset(buf, 0xCC, sizeof buf);
    c.set(PtrAddJX(buf, 1));
    std::vector<uint8_t> expected(8, 0xCC);
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + 1);
    EXPECT_EQ(bytesOf(buf, 8), expected);
  }
}

TEST(JX_MemAccess, ReadsAreLittleEndianAtOddAddresses) {
  // Four bytes read from offset 1 are FF FF FF 7F, which is 0x7FFFFFFF. From offset 0 they are 00
  // FF FF FF, which is 0xFFFFFF00 unsigned or -256 signed.
  const uint8_t buf[] = {0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00};
  const void* p = PtrAddJX(static_cast<const void*>(buf), 1);
  EXPECT_EQ(GetByteJX(p), 0xFF);
  EXPECT_EQ(GetWordJX(p), 0xFFFF);
  EXPECT_EQ(GetIntegerJX(p), 0x7FFFFFFF);
  EXPECT_EQ(GetIntegerJX(buf), -256);
  EXPECT_EQ(GetDWORDJX(buf), 0xFFFFFF00u);
  // The leading 0x00 shifts the Single to an odd address.
  const uint8_t single[] = {0x00, 0x00, 0x00, 0x20, 0xC0};
  EXPECT_EQ(GetSingleJX(PtrAddJX(static_cast<const void*>(single), 1)), -2.5f);
}

TEST(JX_MemAccess, PtrAddMovesByBytes) {
  uint8_t buf[16] = {};
  EXPECT_EQ(PtrAddJX(static_cast<void*>(buf), 5), static_cast<void*>(buf + 5));
  // Negative offsets move back: buf+9 minus 4 is buf+5.
  EXPECT_EQ(PtrAddJX(static_cast<void*>(buf + 9), -4), static_cast<void*>(buf + 5));
}
