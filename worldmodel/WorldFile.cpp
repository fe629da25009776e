#include "worldmodel/WorldFile.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "platform/rtl/SysUtils.h"
#include "scene/ProgramServices.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr int32_t MinSaveGrowStep = 1 << 16;
constexpr char Routine[] = "WorldLoadFromBuf";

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
  // Every position, the camera and the side panel are made from the radius:
  // a radius that is no positive number would leave them all NaN or mirrored.
  const float radius = buf.GetSingle();
  if (!(std::isfinite(radius) && radius > 0.0f))
    RaiseException(AnsiString(Routine) + ". radius=" + RawSingleText(radius));
  WorldRadius = radius;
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
  // section the step is raised to what the buffer holds and to about what the
  // section will write (its records times a record's usual size), so the
  // buffer is copied a few times only, however large the world.
  const auto grow = [&buf](int64_t records, int64_t recordBytes) {
    const int64_t guess = std::min<int64_t>(records * recordBytes, std::numeric_limits<int32_t>::max() / 2);
    buf.GrowStep = std::max({buf.GrowStep, MinSaveGrowStep, buf.Len, static_cast<int32_t>(guess)});
  };
  grow(0, 0);
  buf.AddInteger(WorldFileMagic);
  buf.AddDWORD(FileVersion);
  buf.AddSingle(WorldRadius);
  const struct {
    void (*write)(TBufJX&);
    int64_t records;
    int64_t recordBytes;
  } sections[] = {{WorldUnitSaveRaw, 0, 0},
                  {KeyGroupListSaveRaw, 0, 0},
                  {PointSaveRaw, PointCount(), 64},
                  {TriangleSaveRaw, TriangleCount(), 512},
                  {LineSaveRaw, LineCount(), 256},
                  {ZoneSaveRaw, 0, 0}};
  for (const auto& section : sections) {
    grow(section.records, section.recordBytes);
    section.write(buf);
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
  const float radius = WorldRadius;
  const float camDist = CamDist;
  WorldClear();
  try {
    ReadSections(buf);
  } catch (...) {
    EndRead();
    WorldClear();
    WorldRadius = radius;
    CamDist = camDist;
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
