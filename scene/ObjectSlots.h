#pragma once
// Slots for the many small objects of one class that a unit or a world holds
// by the ten thousand (3D objects, points, triangles), in blocks of BlockObjects: the
// objects stand side by side in the order they are made, so that a walk of
// their list runs through memory in order, and making or freeing one costs
// no call of the general allocator. A freed slot is taken again before a new
// one, the last freed first. The blocks are never given back: they stay for
// the program's next objects. Under AddressSanitizer a free slot is poisoned
// (the macros do nothing otherwise), so that a use of an object after its
// deletion is reported as for the general allocator. GUI thread only.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

template <class T>
class ObjectSlots {
public:
  // Made once and never destroyed: an object may outlive every static.
  static ObjectSlots& Get() {
    static ObjectSlots* slots = new ObjectSlots;
    return *slots;
  }

  // For T's operator new and delete: any other size (a derived class) goes
  // to the general allocator.
  static void* New(size_t size) {
    if (size != sizeof(T)) return ::operator new(size, std::align_val_t{alignof(T)});
    return Get().Take();
  }
  static void Delete(void* object, size_t size) {
    if (!object) return;
    if (size != sizeof(T)) {
      ::operator delete(object, std::align_val_t{alignof(T)});
      return;
    }
    Get().Give(object);
  }

  void* Take() {
    if (!mFree.empty()) {
      void* slot = mFree.back();
      mFree.pop_back();
      ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(T));
      return slot;
    }
    if (mBlocks.empty() || mUsed == BlockObjects) {
      mBlocks.push_back(std::make_unique<Slot[]>(BlockObjects));
      mUsed = 0;
    }
    return &mBlocks.back()[mUsed++];
  }
  void Give(void* slot) {
    mFree.push_back(slot);
    ASAN_POISON_MEMORY_REGION(slot, sizeof(T));  // a use after deletion is reported
  }

private:
  static constexpr size_t BlockObjects = 4096;
  struct Slot {
    alignas(T) std::byte bytes[sizeof(T)];
  };
  std::vector<std::unique_ptr<Slot[]>> mBlocks;
  std::vector<void*> mFree;
  size_t mUsed = 0;
};
