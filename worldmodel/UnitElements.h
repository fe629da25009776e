#pragma once
// The update of all lines or all triangles through their units: a unit
// behind the horizon whose elements are hidden already is passed over, and
// the elements of the others are walked in the unit's order with the
// memory of the next ones asked for ahead. Each update changes only its own
// element, except that the first one of an element with all its points
// makes its geometry, which stands in the global object list in the order
// it was made: those elements are returned, in list order, for the caller
// to update last, so the geometry is made in the order the list walk makes it.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "scene/ModelList.h"
#include "worldmodel/Global.h"
#include "worldmodel/WorldUnit.h"

// With upToDate, a unit in front whose field holds TriangleInputsChange is
// passed over: nothing its elements' updates read has changed since they ran.
template <class T>
std::vector<T*> UpdateThroughUnits(std::vector<T*> TqdWorldUnit::*elements, bool TqdWorldUnit::*hidden,
                                   uint64_t TqdWorldUnit::*upToDate = nullptr) {
  // Three steps ahead: the element, then what it points to, then what that
  // points to, so that no step waits on memory the step before asked for.
  constexpr size_t Ahead = 12;
  std::vector<T*> fresh;
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) {
    const std::vector<T*>& items = unit->*elements;
    if (!unit->Visible) {
      if (upToDate) unit->*upToDate = 0;
      if (unit->*hidden) continue;
      for (T* item : items) item->Hide();
      unit->*hidden = true;
      continue;
    }
    if (upToDate && unit->*upToDate == TriangleInputsChange) continue;
    unit->*hidden = false;
    const size_t freshBefore = fresh.size();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i + Ahead < items.size()) PrefetchLines(items[i + Ahead], sizeof(T));
      if (i + Ahead / 2 < items.size()) items[i + Ahead / 2]->PrefetchInputs();
      if (i + Ahead / 4 < items.size()) items[i + Ahead / 4]->PrefetchOutputs();
      T* item = items[i];
      if (item->NeedsGeometry()) {
        fresh.push_back(item);
        continue;
      }
      item->Update();
    }
    if (upToDate) unit->*upToDate = fresh.size() == freshBefore ? TriangleInputsChange : 0;
  }
  std::sort(fresh.begin(), fresh.end(), [](const T* a, const T* b) { return a->Order < b->Order; });
  return fresh;
}

// Update of every element, also after one fails; then the first failure (an
// Exception) is raised again, once.
template <class T>
void UpdateEach(const std::vector<T*>& items) {
  std::exception_ptr firstFailure;
  for (T* item : items) {
    try {
      item->Update();
    } catch (const Exception&) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}
