/*
 * Provides the numbers that line and triangle records write, and the checked reads that turn those
 * numbers back into lists, points and units. A number that resolves to nothing, or to something
 * the element may not refer to, goes to RawRefuse with the section name.
 */
#include "worldmodel/ElementRecord.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/WorldUnit.h"

// A track without a group list writes 0.
int32_t ElementListId(const TKeyQD& track) { return track.Groups ? track.Groups->Id : 0; }

int32_t ElementPointNumber(const TPointQD* point) { return point ? point->Number : 0; }

int32_t ElementMapPointNumber(const TPointQD* point, const TqdWorldUnit* unit, const char* routine) {
  if (!point)
    RaiseException(AnsiString(routine) + ". point=none FileName=" + WideToAnsiShown(unit ? unit->FileName : u""));
  return point->Number;
}

TKeyGroupList* ElementReadList(TBufJX& buf, const char* section) {
  const int32_t id = buf.GetInteger();
  TKeyGroupList* list = KeyGroupListFindById(id);
  if (!list) RawRefuse(section, "list", id);
  return list;
}

TPointQD* ElementReadPoint(TBufJX& buf, const char* section) {
  const int32_t number = buf.GetInteger();
  // The upper bound is at least 1, so 0 ("no point") is accepted even when the table is empty. A
  // table of 5 entries accepts 0 to 4, and entry 0 is never read.
  if (number < 0 || static_cast<size_t>(number) >= std::max<size_t>(PointIndexTable.size(), 1))
    RawRefuse(section, "point", number);
  return number == 0 ? nullptr : PointIndexTable[static_cast<size_t>(number)];
}

TqdWorldUnit* ElementReadUnit(TBufJX& buf, const TKeyGroupList& list, const char* section) {
  const int32_t number = buf.GetInteger();
  TqdWorldUnit* unit = WorldUnitFromTable(number);
  if (!unit) RawRefuse(section, "unit", number);
  // The list read just before must be the one this unit owns.
  if (list.Unit != unit) RawRefuse(section, "list", list.Id);
  return unit;
}

void ElementCheckOwner(const TPointQD* point, const TqdWorldUnit* unit, const char* section) {
  if (point && std::find(point->Units.begin(), point->Units.end(), unit) == point->Units.end())
    RawRefuse(section, "point", point->Number);
}
