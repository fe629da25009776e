#include "library/JX_Mem.h"

#include <bit>
#include <cstring>

#include "platform/rtl/SysUtils.h"
#include "platform/win32/Win32.h"

namespace {

// A negative size never reaches the heap: it would read there as an enormous
// unsigned count.
void* heapAlloc(int32_t size, DWORD flags) {
  if (size < 0) return nullptr;
  return HeapAlloc(GetProcessHeap(), flags, static_cast<size_t>(size));
}

template <typename T>
void storeRaw(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename T>
T loadRaw(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void* AllocJX(int32_t size) {
  void* block = heapAlloc(size, 0);
  if (!block) RaiseException("AllocJX. size=" + IntToStr(size));
  return block;
}

void* AllocClearJX(int32_t size) {
  void* block = heapAlloc(size, HEAP_ZERO_MEMORY);
  if (!block) RaiseException("AllocClearJX. size=" + IntToStr(size));
  return block;
}

void* ReAllocRJX(void* block, int32_t size) {
  if (size <= 0) {
    FreeJX(block);
    return nullptr;
  }
  void* result = block ? HeapReAlloc(GetProcessHeap(), 0, block, static_cast<size_t>(size))
                       : heapAlloc(size, 0);
  if (!result) RaiseException("ReAllocRJX. size=" + IntToStr(size));
  return result;
}

void FreeJX(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

// The accessors copy byte-wise, so any address works; x86 and ARM Linux are
// both little-endian, which is the order the files store.
static_assert(std::endian::native == std::endian::little);

void SetByteJX(void* p, uint8_t v) { storeRaw(p, v); }
uint8_t GetByteJX(const void* p) { return loadRaw<uint8_t>(p); }
void SetWordJX(void* p, uint16_t v) { storeRaw(p, v); }
uint16_t GetWordJX(const void* p) { return loadRaw<uint16_t>(p); }
void SetIntegerJX(void* p, int32_t v) { storeRaw(p, v); }
int32_t GetIntegerJX(const void* p) { return loadRaw<int32_t>(p); }
void SetDWORDJX(void* p, uint32_t v) { storeRaw(p, v); }
uint32_t GetDWORDJX(const void* p) { return loadRaw<uint32_t>(p); }
void SetSingleJX(void* p, float v) { storeRaw(p, v); }
float GetSingleJX(const void* p) { return loadRaw<float>(p); }
