#include "platform/win32/Win32.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its requested size in front of it, so that a growing
// HeapReAlloc with HEAP_ZERO_MEMORY knows where the new bytes start. The header
// keeps the user's bytes at the alignment malloc gives.
struct BlockHeader {
  size_t bytes;
};
constexpr size_t kHeaderSize = alignof(std::max_align_t);
static_assert(sizeof(BlockHeader) <= kHeaderSize);

// The one heap this process has; only its address is ever used.
int gProcessHeap = 0;

BlockHeader* headerOf(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeaderSize);
}

void* userBytes(void* raw) { return static_cast<char*>(raw) + kHeaderSize; }

bool tooLarge(size_t bytes) { return bytes > SIZE_MAX - kHeaderSize; }

}  // namespace

HANDLE GetProcessHeap() { return &gProcessHeap; }

void* HeapAlloc(HANDLE /*heap*/, DWORD flags, size_t bytes) {
  if (tooLarge(bytes)) return nullptr;
  void* raw = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, kHeaderSize + bytes)
                                         : std::malloc(kHeaderSize + bytes);
  if (!raw) return nullptr;
  static_cast<BlockHeader*>(raw)->bytes = bytes;
  return userBytes(raw);
}

void* HeapReAlloc(HANDLE /*heap*/, DWORD flags, void* block, size_t bytes) {
  if (!block || tooLarge(bytes)) return nullptr;
  const size_t oldBytes = headerOf(block)->bytes;
  // realloc leaves the old block untouched when it fails.
  void* raw = std::realloc(headerOf(block), kHeaderSize + bytes);
  if (!raw) return nullptr;
  static_cast<BlockHeader*>(raw)->bytes = bytes;
  void* moved = userBytes(raw);
  if ((flags & HEAP_ZERO_MEMORY) && bytes > oldBytes)
    std::memset(static_cast<char*>(moved) + oldBytes, 0, bytes - oldBytes);
  return moved;
}

BOOL HeapFree(HANDLE /*heap*/, DWORD /*flags*/, void* block) {
  if (block) std::free(headerOf(block));
  return TRUE;
}
