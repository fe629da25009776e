#pragma once
// What the world model's tests share: a fixture that starts every test from
// an empty world with the start-up globals, the camera over the sphere, unit
// files written into a temporary unit folder and placed as the editor places
// them, and small readers of the model's lists. Free of GoogleTest, so the
// fuzz targets and the benchmarks may use it.
#include <cstdint>
#include <string>
#include <vector>

#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"
#include "scene/qd_Tex.h"
#include "tests/support/ModelHelpers.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldCamera.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"
#include "worldmodel/qd_Obj3D.h"

// The start-up values of the globals the model reads.
inline void ResetWorldGlobals() {
  WorldRadius = 1000.0f;
  CamDist = 2300.0f;
  CamDistAdd = 1300.0f;
  FieldOfView = 88.0f;
  ViewAngles = {45.0f, 45.0f, 0.0f};
  ViewCenterX = ViewWidth / 2;
  ViewCenterY = ViewHeight / 2;
  ShowPointChecked = false;
  ShowZoneChecked = true;
  StopLineMode = StopLineDefault;
  LoadVersion = 0;
  KeyTime = 0;
}

// Everything the model made, gone: the world, the grid, every other 3D
// object, and the textures' records.
inline void ClearWholeModel() {
  WorldClear();
  WorldLineClearAll();
  Obj3DClearAll();
  KeyGroupLists.clear();
  while (TexLast) TexDelete(TexLast);
  TextureBound = false;
}

// The camera above (azimuth, polar) at CamDist, as the frame sets it, and the horizon.
inline void SetWorldCamera(float azimuth, float polar, float roll = 0.0f) {
  ViewAngles = {azimuth, polar, roll};
  UpdateCamera(ViewWidth);
  HorizonSetup();
}

// The editor's way of placing a unit file: a new unit that loads the model
// at (azimuth, polar), or nullptr (and no unit) when the file cannot be read.
inline TqdWorldUnit* PlaceUnit(const WideString& fileName, float azimuth, float polar) {
  TqdWorldUnit* unit = WorldUnitAdd();
  try {
    unit->LoadModel(fileName, azimuth, polar);
  } catch (const Exception&) {
    WorldUnitDelete(unit);
    return nullptr;
  }
  unit->CalcCenter();
  return unit;
}

// The world file's bytes as WorldSaveToBuf writes them.
// A new zone of the type at the position, its size and position computed.
inline TqdZone* PlaceZone(float azimuth, float polar, float radiusDeg, TZoneType type) {
  TqdZone* zone = ZoneAdd();
  zone->Azimuth = azimuth;
  zone->Polar = polar;
  zone->RadiusDeg = radiusDeg;
  zone->ZoneType = type;
  zone->CalcPosition();
  return zone;
}

inline std::string SavedWorld() {
  TBufJX buf;
  WorldSaveToBuf(buf);
  return BytesOf(buf);
}

// Reads bytes as a world file; the message of the failure, or "" when it was read.
inline std::string LoadWorldBytes(const std::string& bytes) {
  TBufJX buf;
  if (!bytes.empty()) {
    buf.SetLen(static_cast<int32_t>(bytes.size()));
    std::memcpy(buf.Buf, bytes.data(), bytes.size());
  }
  buf.Pointer = 0;
  try {
    WorldLoadFromBuf(buf);
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

// Is the world empty: no unit, list, point, triangle, line, zone or link?
inline bool WorldIsEmpty() {
  return !WorldUnitFirst && KeyGroupLists.empty() && !PointFirst && !TriangleFirst && !LineFirst &&
         !ZoneFirst && !ZoneLinkFirst && !KeyFirst;
}

template <class T>
std::vector<T*> ListOf(T* first) {
  std::vector<T*> items;
  for (T* item = first; item; item = item->Next) items.push_back(item);
  return items;
}

// ---- Building world files byte by byte ------------------------------------------

// A little-endian byte writer for hand-made world files.
class RawWriter {
public:
  RawWriter& Int(int32_t v) {
    for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  RawWriter& Single(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return Int(static_cast<int32_t>(bits));
  }
  RawWriter& Byte(uint8_t v) {
    mBytes.push_back(static_cast<char>(v));
    return *this;
  }
  RawWriter& Str(const std::u16string& s) {
    for (char16_t c : s) {
      mBytes.push_back(static_cast<char>(c & 0xFF));
      mBytes.push_back(static_cast<char>(c >> 8));
    }
    mBytes.push_back(0);
    mBytes.push_back(0);
    return *this;
  }
  // "SQDW", the version and the radius.
  RawWriter& Header(int32_t version, float radius = 1000.0f) { return Int(WorldFileMagic).Int(version).Single(radius); }
  const std::string& Bytes() const { return mBytes; }

private:
  std::string mBytes;
};
