#pragma once
// Raw memory from the process heap, every failure raised as an exception, and
// unaligned little-endian accessors.
#include <cstdint>

// A block of size bytes, contents undefined; the caller frees it with FreeJX.
// A negative size or a failed allocation raises Exception "AllocJX. size=<size>".
void* AllocJX(int32_t size);
// The same, zero-filled. Raises "AllocClearJX. size=<size>".
void* AllocClearJX(int32_t size);
// size <= 0: frees block (if any) and returns nullptr. Otherwise allocates (block
// nullptr) or resizes, keeping the first bytes; new bytes are undefined. Raises
// "ReAllocRJX. size=<size>", and then block is still valid and unchanged.
void* ReAllocRJX(void* block, int32_t size);
// Returns a block of the routines above to the heap; nullptr does nothing.
void FreeJX(void* block);

// Unchecked accessors on unaligned addresses, little-endian.
inline void* PtrAddJX(void* p, int32_t n) { return static_cast<uint8_t*>(p) + n; }
inline const void* PtrAddJX(const void* p, int32_t n) { return static_cast<const uint8_t*>(p) + n; }
void SetByteJX(void* p, uint8_t v);
uint8_t GetByteJX(const void* p);
void SetWordJX(void* p, uint16_t v);
uint16_t GetWordJX(const void* p);
void SetIntegerJX(void* p, int32_t v);
int32_t GetIntegerJX(const void* p);
void SetDWORDJX(void* p, uint32_t v);
uint32_t GetDWORDJX(const void* p);
void SetSingleJX(void* p, float v);
float GetSingleJX(const void* p);
