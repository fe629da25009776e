#pragma once
// What the line and triangle records share: the numbers their world-file and
// map-file records carry and the checked reading of those numbers.
#include <cstdint>
#include <vector>

#include "library/JX_Buf.h"

class TKeyQD;
class TKeyGroupList;
class TPointQD;
class TqdWorldUnit;

// The Id of the track's key-group list.
int32_t ElementListId(const TKeyQD& track);
// The point's world-file number, 0 for no point.
int32_t ElementPointNumber(const TPointQD* point);
// The point's map number; raises "<routine>. point=none FileName=<unit file>"
// for no point, which the game could not resolve.
int32_t ElementMapPointNumber(const TPointQD* point, const TqdWorldUnit* unit, const char* routine);

// A list id and its key-group list; raises "<section>. list=<id>" for an id
// no list has.
TKeyGroupList* ElementReadList(TBufJX& buf, const char* section);
// A point number of the point section just read, nullptr for 0; raises
// "<section>. point=<n>" outside 0..point count.
TPointQD* ElementReadPoint(TBufJX& buf, const char* section);
// A unit number of the placed-unit section; raises "<section>. unit=<n>" for
// a number no unit has, and "<section>. list=<id>" when list belongs to
// another unit: its tracks would outlive it.
TqdWorldUnit* ElementReadUnit(TBufJX& buf, const TKeyGroupList& list, const char* section);
// Raises "<section>. point=<n>" when the element's point is not the unit's
// own: the point could be deleted while the element still joins it.
void ElementCheckOwner(const TPointQD* point, const TqdWorldUnit* unit, const char* section);
