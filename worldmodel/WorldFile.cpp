#include "worldmodel/WorldFile.h"

#include <algorithm>
#include <initializer_list>

#include "unitmodel/ProgramServices.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr int32_t MinSaveGrowStep = 1 << 16;

// The read's tables, freed however the read ends.
void EndRead() {
  PointResetNumbers();
  PointFreeIndexTable();
  WorldUnitFreeTable();
}

void ReadSections(TBufJX& buf) {
  if (buf.GetInteger() != WorldFileMagic) RaiseError("Incorrect format");
  LoadVersion = static_cast<int32_t>(buf.GetDWORD());
  if (LoadVersion > FileVersion) RaiseError("Incorrect version");
  WorldRadius = buf.GetSingle();
  CamDist = WorldRadius + CamDistAdd;
  WorldUnitLoadRaw(buf);
  KeyGroupListLoadRaw(buf);
  PointLoadRaw(buf);
  TriangleLoadRaw(buf);
  LineLoadRaw(buf);
  ZoneLoadRaw(buf);
}

}  // namespace

void WorldClear() {
  ZoneLinkClearAll();
  ZoneClearAll();
  LineClearAll();
  TriangleClearAll();
  PointClearAll();
  WorldUnitClearAll();
  PointFreeIndexTable();
}

void WorldSaveToBuf(TBufJX& buf) {
  // A large world is tens of megabytes: grown by the buffer's default step it
  // would be copied again for every few hundred bytes written. Before each
  // section the step is raised to what the buffer holds, so it grows
  // geometrically and is copied a few times only.
  const auto grow = [&buf] { buf.GrowStep = std::max({buf.GrowStep, MinSaveGrowStep, buf.Len}); };
  grow();
  buf.AddInteger(WorldFileMagic);
  buf.AddDWORD(FileVersion);
  buf.AddSingle(WorldRadius);
  for (void (*section)(TBufJX&) :
       {WorldUnitSaveRaw, KeyGroupListSaveRaw, PointSaveRaw, TriangleSaveRaw, LineSaveRaw, ZoneSaveRaw}) {
    grow();
    section(buf);
  }
  PointResetNumbers();
}

void WorldSaveToFile(const AnsiString& fileName) {
  TBufJX buf;
  try {
    WorldSaveToBuf(buf);
  } catch (...) {
    PointResetNumbers();
    throw;
  }
  buf.SaveToFile(fileName);
}

void WorldLoadFromBuf(TBufJX& buf) {
  WorldClear();
  try {
    ReadSections(buf);
  } catch (...) {
    EndRead();
    WorldClear();
    throw;
  }
  EndRead();
  WorldUnitCalcCenterAll();
}

void WorldLoadFromFile(const AnsiString& fileName) {
  WorldClear();  // whatever the outcome, the world open before is gone
  TBufJX buf;
  buf.LoadFromFile(fileName);
  WorldLoadFromBuf(buf);
}
