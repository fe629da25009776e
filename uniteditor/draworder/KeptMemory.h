#pragma once
// The memory the draw order keeps from one build to the next. Its arrays are
// large, and taking them from the system anew for every build (page by page)
// costs more than the work done in them. Every array of a build comes from
// Kept(); when the build has freed them all, EndKeptBuild() gives back each
// block that the whole build left unused, so that after a build of unusual
// size the memory shrinks to what the builds that follow need. GUI thread
// only.
#include <cstddef>
#include <memory_resource>
#include <vector>

namespace draworder {

std::pmr::memory_resource* Kept();

// The end of a build: every array of it has been freed.
void EndKeptBuild();

template <class T>
using Array = std::pmr::vector<T>;

template <class T>
Array<T> NewArray(size_t size = 0, const T& value = T()) {
  return Array<T>(size, value, Kept());
}

}  // namespace draworder
