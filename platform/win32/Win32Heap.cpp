#include "platform/win32/Win32.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its requested size in front of it, so that a growing
// HeapReAlloc with HEAP_ZERO_MEMORY knows where the new bytes start, and the
// length of its own mapping when it is a large block (0 for one of malloc's).
// The header keeps the user's bytes at the alignment malloc gives.
struct BlockHeader {
  size_t bytes;
  size_t mapped;
};
constexpr size_t kHeaderSize = alignof(std::max_align_t);
static_assert(sizeof(BlockHeader) <= kHeaderSize);

// The one heap this process has; only its address is ever used.
int gProcessHeap = 0;

BlockHeader* headerOf(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeaderSize);
}

void* userBytes(void* raw) { return static_cast<char*>(raw) + kHeaderSize; }

// ---- Large blocks ------------------------------------------------------------
// A large block (a world file read whole, a save's buffer) is fresh memory
// from the kernel every time: malloc maps and unmaps such blocks itself.
// Touched in 4 KB pages it costs a page fault per page, tens of thousands for
// a file of tens of megabytes, which on a virtual machine came to several
// times the cost of reading the file. So a large block has a mapping of its
// own, a whole number of huge pages long, that asks the kernel for huge pages
// before any byte is touched (the setting "madvise" of transparent huge pages;
// a kernel without them ignores the advice), and it grows and shrinks by
// remapping, which moves pages instead of copying bytes and keeps the advice.

constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kLargeBlockBytes = 2 * kHugePageBytes;

// Also leaves room to round a large block's mapping up to whole huge pages.
bool tooLarge(size_t bytes) { return bytes > SIZE_MAX - kHeaderSize - kHugePageBytes; }

bool isLarge(size_t total) { return total >= kLargeBlockBytes; }

size_t mappingLength(size_t total) { return (total + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

// A mapping for total bytes (header included), or nullptr.
void* mapLarge(size_t total) {
  const size_t length = mappingLength(total);
  void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(raw, length, MADV_HUGEPAGE);
#endif
  static_cast<BlockHeader*>(raw)->mapped = length;
  return raw;
}

void* remapLarge(void* raw, size_t total) {
  const size_t length = mappingLength(total);
  void* moved = mremap(raw, static_cast<BlockHeader*>(raw)->mapped, length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  static_cast<BlockHeader*>(moved)->mapped = length;
  return moved;
}

// ---- Blocks of either kind ------------------------------------------------------

void* allocRaw(size_t total, bool zero) {
  if (isLarge(total)) return mapLarge(total);  // a new mapping reads as zeros
  void* raw = zero ? std::calloc(1, total) : std::malloc(total);
  if (raw) static_cast<BlockHeader*>(raw)->mapped = 0;
  return raw;
}

void freeRaw(void* raw) {
  const size_t mapped = static_cast<BlockHeader*>(raw)->mapped;
  if (mapped)
    munmap(raw, mapped);
  else
    std::free(raw);
}

// A block crossing the large-block size moves between malloc and a mapping
// of its own. Leaves raw untouched and returns nullptr when the block cannot
// be resized.
void* reallocRaw(void* raw, size_t oldTotal, size_t total) {
  const bool mapped = static_cast<BlockHeader*>(raw)->mapped != 0;
  if (mapped && isLarge(total)) return remapLarge(raw, total);
  if (!mapped && !isLarge(total)) return std::realloc(raw, total);  // the header's mapped (0) moves with it
  void* moved = allocRaw(total, false);
  if (!moved) return nullptr;
  std::memcpy(userBytes(moved), userBytes(raw), std::min(oldTotal, total) - kHeaderSize);
  freeRaw(raw);
  return moved;
}

}  // namespace

HANDLE GetProcessHeap() { return &gProcessHeap; }

void* HeapAlloc(HANDLE /*heap*/, DWORD flags, size_t bytes) {
  if (tooLarge(bytes)) return nullptr;
  void* raw = allocRaw(kHeaderSize + bytes, (flags & HEAP_ZERO_MEMORY) != 0);
  if (!raw) return nullptr;
  static_cast<BlockHeader*>(raw)->bytes = bytes;
  return userBytes(raw);
}

void* HeapReAlloc(HANDLE /*heap*/, DWORD flags, void* block, size_t bytes) {
  if (!block || tooLarge(bytes)) return nullptr;
  const size_t oldBytes = headerOf(block)->bytes;
  void* raw = reallocRaw(headerOf(block), kHeaderSize + oldBytes, kHeaderSize + bytes);
  if (!raw) return nullptr;
  static_cast<BlockHeader*>(raw)->bytes = bytes;
  void* moved = userBytes(raw);
  if ((flags & HEAP_ZERO_MEMORY) && bytes > oldBytes)
    std::memset(static_cast<char*>(moved) + oldBytes, 0, bytes - oldBytes);
  return moved;
}

BOOL HeapFree(HANDLE /*heap*/, DWORD /*flags*/, void* block) {
  if (block) freeRaw(headerOf(block));
  return TRUE;
}
