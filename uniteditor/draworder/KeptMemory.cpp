// The kept memory: blocks of powers of two, 64-byte aligned, taken back by
// the best fit that wastes no more than four times the request.
#include "uniteditor/draworder/KeptMemory.h"

#include <algorithm>
#include <bit>
#include <new>

namespace draworder {

namespace {

class KeptMemory final : public std::pmr::memory_resource {
public:
  ~KeptMemory() override {
    for (const Block& b : mFree) Release(b);
  }

  // The end of a build: every array of it has been freed.
  void EndBuild() {
    std::erase_if(mFree, [](Block& b) {
      const bool unused = !b.usedInBuild;
      if (unused) Release(b);
      b.usedInBuild = false;
      return unused;
    });
  }

private:
  static constexpr size_t Alignment = 64;
  struct Block {
    void* start;
    size_t size;
    bool usedInBuild;
  };

  static void Release(const Block& b) { ::operator delete(b.start, std::align_val_t{Alignment}); }

  void* do_allocate(size_t bytes, size_t) override {
    auto best = mFree.end();
    for (auto b = mFree.begin(); b != mFree.end(); ++b)
      if (b->size >= bytes && (best == mFree.end() || b->size < best->size)) best = b;
    if (best != mFree.end() && best->size <= 4 * bytes + 4096) {
      const Block taken = *best;
      mFree.erase(best);
      mUsed.push_back({taken.start, taken.size, true});
      return taken.start;
    }
    const size_t size = std::bit_ceil(std::max<size_t>(bytes, 64));
    void* start = ::operator new(size, std::align_val_t{Alignment});
    mUsed.push_back({start, size, true});
    return start;
  }

  void do_deallocate(void* p, size_t, size_t) override {
    const auto b = std::find_if(mUsed.begin(), mUsed.end(), [&](const Block& u) { return u.start == p; });
    mFree.push_back(*b);
    mUsed.erase(b);
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::vector<Block> mUsed;
  std::vector<Block> mFree;
};

KeptMemory& Memory() {
  static KeptMemory memory;
  return memory;
}

}  // namespace

std::pmr::memory_resource* Kept() { return &Memory(); }

void EndKeptBuild() { Memory().EndBuild(); }

}  // namespace draworder
