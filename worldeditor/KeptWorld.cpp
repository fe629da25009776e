/*
 * Keeps the current world so that it can be put back later. The constructor writes the world into
 * mFile with the world file's own writer. Beside those bytes it records each unit's selection and
 * bounding box in list order, and the list positions of the selected zones, links and points.
 * Restore rewinds the buffer and reads it back. It then walks the rebuilt lists in step with what
 * was kept and sets the same flags again by position.
 */
#include "worldeditor/KeptWorld.h"

#include <algorithm>
#include <utility>

#include "worldmodel/Global.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldZone.h"

namespace {

// Collects the 0-based list positions of the selected elements in ascending order. For example, if
// only the 2nd and 4th elements are selected, the result is {1, 3}.
template <class T>
std::vector<size_t> SelectedPositions(const T* first) {
  std::vector<size_t> positions;
  size_t position = 0;
  for (const T* element = first; element; element = element->Next, ++position)
    if (element->Selected) positions.push_back(position);
  return positions;
}

// Calls select on the elements at the (ascending) positions.
template <class T, class Select>
void SelectAt(T* first, const std::vector<size_t>& positions, Select select) {
  auto wanted = positions.begin();
  size_t position = 0;
  // wanted only moves forward, so the positions must be ascending. The loop stops at the end of
  // the list or of the positions, so a position past the list's length is dropped.
  for (T* element = first; element && wanted != positions.end(); element = element->Next, ++position)
    if (position == *wanted) {
      select(*element);
      ++wanted;
    }
}

}  // namespace

TKeptWorld::TKeptWorld() : mCamDist(CamDist), mLoadVersion(LoadVersion) {
  WorldSaveToBuf(mFile);
  for (const TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) {
    // The corner array is left empty here and copied just below, because a C array member cannot
    // be set from another array inside the braces.
    UnitState state{unit->Selected, unit->BBState, {}};
    std::copy(std::begin(unit->BBCorner), std::end(unit->BBCorner), state.BBCorner);
    mUnits.push_back(state);
  }
  mSelectedZones = SelectedPositions(ZoneFirst);
  mSelectedLinks = SelectedPositions(ZoneLinkFirst);
  mSelectedPoints = SelectedPositions(PointFirst);
  mFailedTextures.HoldFailed();
}

TKeptTextures TKeptWorld::TakeFailedTextures() { return std::move(mFailedTextures); }

void TKeptWorld::Restore() {
  // Reading must start at position 0, whatever position the earlier write or an earlier Restore
  // left behind.
  mFile.Pointer = 0;
  WorldLoadFromBuf(mFile);
  CamDist = mCamDist;
  LoadVersion = mLoadVersion;
  auto state = mUnits.begin();
  // Kept states and rebuilt units are paired by position only. If the read-back list is longer
  // than mUnits, the extra units keep the state the file gave them.
  for (TqdWorldUnit* unit = WorldUnitFirst; unit && state != mUnits.end(); unit = unit->Next, ++state) {
    unit->BBState = state->BBState;
    std::copy(std::begin(state->BBCorner), std::end(state->BBCorner), unit->BBCorner);
    // Every unit gets its bounding box back, but only the selected ones are marked and updated.
    if (!state->Selected) continue;
    unit->Selected = true;
    unit->Update();  // its outline and box
  }
  SelectAt(ZoneFirst, mSelectedZones, [](TqdZone& zone) {
    zone.Selected = true;
    zone.Update();
  });
  SelectAt(ZoneLinkFirst, mSelectedLinks, [](TqdZoneLink& link) { link.Selected = true; });
  SelectAt(PointFirst, mSelectedPoints, [](TPointQD& point) { point.SetSelected(true); });
}
