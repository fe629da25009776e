#pragma once
// The hand-made doubly linked lists of the model elements: each class has
// Prev and Next, and its module keeps the list's first and last element.
// These are the list operations every such module needs, written once.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <vector>

#include "platform/rtl/SysUtils.h"

template <class T>
T* ListAppend(T*& first, T*& last, T* element) {
  element->Prev = last;
  element->Next = nullptr;
  (last ? last->Next : first) = element;
  last = element;
  return element;
}

template <class T>
void ListUnlink(T*& first, T*& last, T* element) {
  (element->Prev ? element->Prev->Next : first) = element->Next;
  (element->Next ? element->Next->Prev : last) = element->Prev;
  element->Prev = element->Next = nullptr;
}

template <class T>
int32_t ListCount(const T* first) {
  int32_t count = 0;
  for (const T* element = first; element; element = element->Next) ++count;
  return count;
}

// The first element from start on for which test holds, or nullptr.
template <class T, class Test>
T* ListFind(T* start, Test test) {
  while (start && !test(*start)) start = start->Next;
  return start;
}

// Takes item off items, searching from the back, where the newest stand.
template <class T>
void EraseFromBack(std::vector<T*>& items, const T* item) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (*it == item) {
      items.erase(std::next(it).base());
      return;
    }
  }
}

// Asks for the memory at p ahead of its use: walks over many small heap
// objects wait on memory, not on work.
inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Prefetch of every cache line of the bytes [p, p + n), up to the first two.
inline void PrefetchLines(const void* p, size_t n) {
  constexpr size_t Line = 64;
  Prefetch(p);
  if (n > Line) Prefetch(static_cast<const char*>(p) + Line);
}

// Update of every element from first on, also after one fails; then the first
// failure (an Exception) is raised again, once.
template <class T>
void ListUpdateAll(T* first) {
  std::exception_ptr firstFailure;
  for (T* element = first; element; element = element->Next) {
    try {
      element->Update();
    } catch (const Exception&) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}
