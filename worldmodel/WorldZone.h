#pragma once
// Zones and zone links. A zone is a circle on the world sphere carrying game
// data (type, graph name, hitpoints, mass, damage, item flags and frequency);
// a link joins two zones. Both are drawn as screen overlays and stored in the
// world file and the map file. All zones and all links stand in one global
// list each, which owns them; deleting a zone deletes its links. GUI thread only.
#include <cstdint>

#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"
#include "scene/VOper.h"
#include "scene/VZ_DirectX3D8.h"

class TqdObj3D;

// 0 "Path", 1 "Entry", 2..4 "Exit 1".."Exit 3", 5 "Wall", 6..8 "Wall Exit 1"..
// "Wall Exit 3", 9 "Other", 10 "Exclude".
using TZoneType = int32_t;
constexpr TZoneType ZoneTypeExclude = 10;
// Bits 0 "Life", 1 "Fast", 2 "Slow", 3 "Lock", 4 "Damage", 5 "Reload",
// 6 "Defence", 7 "Invisible", 31 "No show".
using TZoneItems = uint32_t;
// 0 "Fast", 1 "Average", 2 "Slow".
using TZoneItemFreq = int32_t;
// 0 "Normal", 1 "StopLine".
using TZoneLinkType = int32_t;

// The colour a zone of that type is drawn in (any unknown type: Exclude's).
TColorARGB ZoneTypeColor(TZoneType type);

class TqdZone {
public:
  TqdZone* Prev = nullptr;
  TqdZone* Next = nullptr;
  float Azimuth = 0.0f;    // degrees
  float Polar = 0.0f;      // degrees
  float RadiusDeg = 0.0f;  // the circle's radius as an angle at the sphere's centre
  float ArcRadius = 0.0f;  // the same as an arc length on WorldRadius
  TVector3 Center{0.0f, 0.0f, 0.0f};   // on the sphere of WorldRadius
  TVector3 ViewPos{0.0f, 0.0f, 0.0f};  // Center through ViewProj
  TZoneType ZoneType = 0;
  TqdObj3D* Circle = nullptr;  // made by the first Update
  TqdObj3D* Marker = nullptr;  // made by the first Update
  WideString Graph;
  int32_t Hitpoints = 0;
  int32_t Mass = 0;
  int32_t Damage = 0;
  TZoneItems Items = 0;
  TZoneItemFreq ItemFreq = 0;
  bool Selected = false;
  int32_t Number = 0;  // 1-based in the world file, 0-based in the map file

  TqdZone() = default;
  // Deletes the circle and the marker and every link that uses the zone.
  ~TqdZone();
  TqdZone(const TqdZone&) = delete;
  TqdZone& operator=(const TqdZone&) = delete;

  // ArcRadius and Center from the angles, RadiusDeg and WorldRadius.
  void CalcPosition();
  // Colours, places and shows the circle and the marker; the result says
  // whether the zone is shown (its centre in front, ShowZoneChecked set).
  bool Update();
  // The zone record (Items and ItemFreq read only after version 1).
  void SaveRaw(TBufJX& buf) const;
  void LoadRaw(TBufJX& buf);

private:
  // The circle's 32 points on the sphere, for the values they were made from.
  TVector3 mCirclePoints[32]{};
  float mCircleKey[4] = {0.0f, 0.0f, 0.0f, -1.0f};
  void MakeCirclePoints();
};

class TqdZoneLink {
public:
  TqdZoneLink* Prev = nullptr;
  TqdZoneLink* Next = nullptr;
  TqdZone* ZoneA = nullptr;
  TqdZone* ZoneB = nullptr;
  TqdObj3D* Line = nullptr;  // made by the first Update
  TZoneLinkType LinkType = 0;
  bool Selected = false;

  TqdZoneLink() = default;
  ~TqdZoneLink();  // deletes the line
  TqdZoneLink(const TqdZoneLink&) = delete;
  TqdZoneLink& operator=(const TqdZoneLink&) = delete;

  // The line between the two zones' ViewPos; the result says whether it is
  // shown (both centres in front, ShowZoneChecked set).
  bool Update();
};

extern TqdZone* ZoneFirst;
extern TqdZone* ZoneLast;
extern TqdZoneLink* ZoneLinkFirst;
extern TqdZoneLink* ZoneLinkLast;

TqdZone* ZoneAdd();
void ZoneDelete(TqdZone* zone);
void ZoneClearAll();
int32_t ZoneCount();
TqdZone* ZoneSelected();
TqdZone* ZoneFindByNumber(int32_t n);
void ZoneUpdateAll();

TqdZoneLink* ZoneLinkAdd();
void ZoneLinkDelete(TqdZoneLink* link);
void ZoneLinkClearAll();
int32_t ZoneLinkCount();
TqdZoneLink* ZoneLinkSelected();
// The first link from a to b in exactly that order, or nullptr.
TqdZoneLink* ZoneLinkFind(const TqdZone* a, const TqdZone* b);
void ZoneLinkUpdateAll();

// The zone section of the world file: Number := 1..n, the zones, then the links.
void ZoneSaveRaw(TBufJX& buf);
// Appends the section's zones and links (the zone list is not cleared).
// Raises "ZoneLoadRaw. count=<n>" for a count the bytes left cannot hold,
// "ZoneLoadRaw. zone=<n>" for a link naming no zone of the section, and the
// buffer's messages.
void ZoneLoadRaw(TBufJX& buf);
// The map's zone section: the same layout with Number := 0..n-1.
void ZoneSaveMap(TBufJX& buf);
