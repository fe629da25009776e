/*
 * Keeps the global zone and zone-link lists, draws each as screen overlays, and writes and reads
 * them as file records. A zone's Update projects its Center through ViewProj into ViewPos, and a
 * link's Update reads the two zones' ViewPos, so the lines follow the zone positions of the latest
 * zone updates. The zone circle's 32 sphere points are cached against the values they were made
 * from and projected again on each update. Saving numbers the zones as they are written, and each
 * link is stored as a pair of those numbers; loading resolves the pairs through a vector of the
 * zones just read.
 */
#include "worldmodel/WorldZone.h"

#include <cstring>
#include <numbers>
#include <vector>

#include "library/aMyFunction.h"
#include "scene/ModelList.h"
#include "worldmodel/Global.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

constexpr TColorARGB SelectedColor = 0xFFFFFFFFu;
constexpr TColorARGB LinkColor = 0xFF0000FFu;
// Indexed by TZoneType, 11 entries; ZoneTypeColor falls back to the last one (Exclude) for any
// type outside 0..10.
constexpr TColorARGB TypeColors[] = {
    0xFF0000FFu,                             // Path
    0xFF00FFFFu,                             // Entry
    0xFFBF5E8Cu, 0xFFBF5E8Cu, 0xFFBF5E8Cu,  // Exit 1..3
    0xFF00FF00u,                             // Wall
    0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u,  // Wall Exit 1..3
    0xFFFFFF00u,                             // Other
    0xFFFF9696u,                             // Exclude
};
// Passed to BuildSphere as n, which gives the marker 3 * (2 * 3 + 1) + 2 = 23 vertices.
constexpr int32_t MarkerRings = 3;
constexpr float MarkerRadius = 3.0f;  // pixels
// Must match the 32-entry mCirclePoints of TqdZone.
constexpr int32_t CircleVertices = 32;
// The step is 360/31, not 360/32, so the last vertex falls on the first.
constexpr float CircleStep = 360.0f / 31.0f;
// Records read with LoadVersion at or above this carry Items and ItemFreq.
constexpr int32_t ItemsVersion = 2;

// Angles, radius and type, the graph name, hitpoints, mass and damage; items
// and frequency from version 2 on.
constexpr int64_t MinRecordBytes = 3 * 4 + 4 + 2 + 3 * 4;
// Items (a DWORD) and ItemFreq, so a record needs at least 30 + 8 = 38 bytes from version 2 on.
constexpr int64_t ItemsBytes = 2 * 4;
// Two zone numbers and the link type.
constexpr int64_t LinkRecordBytes = 3 * 4;
// Prefix of the messages RawReadCount and RawRefuse raise, giving "ZoneLoadRaw. count=<n>" and
// "ZoneLoadRaw. zone=<n>".
constexpr char Section[] = "ZoneLoadRaw";

// Moves projected x and y by the view centre into pixels and keeps the depth.
TVector3 ScreenPos(const TVector3& view) {
  return {static_cast<float>(ViewCenterX) + view.x, static_cast<float>(ViewCenterY) + view.y, view.z};
}

// Always writes Items and ItemFreq; the field order must match LoadRaw read with LoadVersion at or
// above ItemsVersion.
void WriteZoneRecord(TBufJX& buf, const TqdZone& zone) {
  buf.AddSingle(zone.Azimuth);
  buf.AddSingle(zone.Polar);
  buf.AddSingle(zone.RadiusDeg);
  buf.AddInteger(zone.ZoneType);
  buf.AddWideStr(zone.Graph);
  buf.AddInteger(zone.Hitpoints);
  buf.AddInteger(zone.Mass);
  buf.AddInteger(zone.Damage);
  buf.AddDWORD(zone.Items);
  buf.AddInteger(zone.ItemFreq);
}

// Number := first, first + 1 ... in list order, then the zones and the links.
void WriteSection(TBufJX& buf, int32_t first) {
  buf.AddInteger(ZoneCount());
  int32_t number = first;
  for (TqdZone* zone = ZoneFirst; zone; zone = zone->Next) {
    // Every zone is numbered before any link is written, because the link records name their zones
    // by this Number.
    zone->Number = number++;
    WriteZoneRecord(buf, *zone);
  }
  buf.AddInteger(ZoneLinkCount());
  for (const TqdZoneLink* link = ZoneLinkFirst; link; link = link->Next) {
    buf.AddInteger(link->ZoneA->Number);
    buf.AddInteger(link->ZoneB->Number);
    buf.AddInteger(link->LinkType);
  }
}

// Link ends are 1-based: with 3 zones, 3 maps to zones[2], while 0 or 4 goes to RawRefuse, which
// raises the "zone=" message.
TqdZone* ReadLinkEnd(TBufJX& buf, const std::vector<TqdZone*>& zones) {
  const int32_t number = buf.GetInteger();
  if (number < 1 || static_cast<size_t>(number) > zones.size()) RawRefuse(Section, "zone", number);
  return zones[static_cast<size_t>(number - 1)];
}

}  // namespace

TqdZone* ZoneFirst = nullptr;
TqdZone* ZoneLast = nullptr;
TqdZoneLink* ZoneLinkFirst = nullptr;
TqdZoneLink* ZoneLinkLast = nullptr;

TColorARGB ZoneTypeColor(TZoneType type) {
  constexpr int32_t known = static_cast<int32_t>(std::size(TypeColors));
  return type >= 0 && type < known ? TypeColors[type] : TypeColors[ZoneTypeExclude];
}

// ---- Zones -----------------------------------------------------------------------

TqdZone::~TqdZone() {
  // The next link is saved before ZoneLinkDelete frees the current one, so the walk survives the
  // deletion.
  if (Circle) Obj3DDelete(Circle);
  if (Marker) Obj3DDelete(Marker);
  for (TqdZoneLink* link = ZoneLinkFirst; link;) {
    TqdZoneLink* next = link->Next;
    if (link->ZoneA == this || link->ZoneB == this) ZoneLinkDelete(link);
    link = next;
  }
}

void TqdZone::CalcPosition() {
  // The arc length of RadiusDeg on the sphere: RadiusDeg 90 on a WorldRadius of 100 gives 100 * pi
  // / 2, about 157.08.
  ArcRadius = static_cast<float>(WorldRadius * std::numbers::pi * RadiusDeg / 180.0);
  Center = SphereToVec(static_cast<float>(DegToRad180(Azimuth)), static_cast<float>(DegToRad180(Polar)),
                       WorldRadius);
}

// The circle's points depend only on the centre, the arc radius and the
// world radius; they are made again only when one of those changed.
void TqdZone::MakeCirclePoints() {
  // memcmp compares the floats' bits, so 0.0 against -0.0 counts as a change. The -1 that
  // mCircleKey starts with in its radius slot makes the first call build the points unless
  // WorldRadius is -1.
  const float key[4] = {Azimuth, Polar, ArcRadius, WorldRadius};
  if (std::memcmp(key, mCircleKey, sizeof key) == 0) return;
  std::memcpy(mCircleKey, key, sizeof key);
  for (int32_t i = 0; i < CircleVertices; ++i) {
    TVector3 moved;
    // Bearing i * CircleStep from the centre at distance ArcRadius; moved.x and moved.y come back
    // as angles, which are converted like Azimuth and Polar.
    SphereMoveVec({Azimuth, Polar, static_cast<float>(i) * CircleStep}, moved, ArcRadius);
    mCirclePoints[i] = SphereToVec(static_cast<float>(DegToRad180(moved.x)),
                                   static_cast<float>(DegToRad180(moved.y)), WorldRadius);
  }
}

// The marker is built once in the colour of that moment; SetColor on each call follows later
// changes of selection or type.
bool TqdZone::Update() {
  const TColorARGB color = Selected ? SelectedColor : ZoneTypeColor(ZoneType);
  if (!Marker) {
    Marker = Obj3DAdd();
    Marker->DepthTest = false;
    Marker->Key = 1;
    Marker->BuildSphere(MarkerRings, color, MarkerRadius);
  }
  Marker->SetColor(color);
  V3TransformCoord(ViewProj, Center, ViewPos);
  const bool shown = InFrontOfHorizon(ViewPos.z) && ShowZoneChecked;
  Marker->Visible = shown;
  // The marker lies at depth 0 on the screen, while the circle's vertices keep their projected
  // depth; both are drawn with DepthTest off.
  Marker->SetPos({static_cast<float>(ViewCenterX) + ViewPos.x, static_cast<float>(ViewCenterY) + ViewPos.y,
                  0.0f});
  if (!Circle) {
    Circle = Obj3DAdd();
    Circle->DepthTest = false;
    Circle->Key = 1;
    Circle->CreateVertexBuffer(CircleVertices);
    // 32 lines in all: 31 to 0, then 0 to 1 up to 30 to 31. Since vertex 31 falls on vertex 0, the
    // first line has no length.
    Circle->AddLine(CircleVertices - 1, 0);
    for (int32_t i = 0; i + 1 < CircleVertices; ++i) Circle->AddLine(i, i + 1);
  }
  MakeCirclePoints();
  // The vertices are rewritten on every call, also when the zone is hidden, so they are current
  // once it shows again.
  Circle->Lock();
  for (int32_t i = 0; i < CircleVertices; ++i) {
    TVector3 p;
    V3TransformCoord(ViewProj, mCirclePoints[i], p);
    const TVector3 s = ScreenPos(p);
    Obj3DVertex(color, *Circle->Vertex(i), s.x, s.y, s.z, 0.0f, 0.0f);
  }
  Circle->Unlock();
  Circle->Visible = shown;
  return shown;
}

void TqdZone::SaveRaw(TBufJX& buf) const { WriteZoneRecord(buf, *this); }

void TqdZone::LoadRaw(TBufJX& buf) {
  Azimuth = buf.GetSingle();
  Polar = buf.GetSingle();
  RadiusDeg = buf.GetSingle();
  ZoneType = buf.GetInteger();
  Graph = buf.GetWideStr();
  Hitpoints = buf.GetInteger();
  Mass = buf.GetInteger();
  Damage = buf.GetInteger();
  // For older files Items and ItemFreq keep their values, which are 0 in a zone fresh from
  // ZoneAdd.
  if (LoadVersion >= ItemsVersion) {
    Items = buf.GetDWORD();
    ItemFreq = buf.GetInteger();
  }
  // Center must be valid before the next Update projects it.
  CalcPosition();
}

TqdZone* ZoneAdd() { return ListAppend(ZoneFirst, ZoneLast, new TqdZone); }

void ZoneDelete(TqdZone* zone) {
  ListUnlink(ZoneFirst, ZoneLast, zone);
  delete zone;
}

// Each ZoneDelete also deletes the links of that zone.
void ZoneClearAll() {
  while (ZoneLast) ZoneDelete(ZoneLast);
}

int32_t ZoneCount() { return ListCount(ZoneFirst); }
TqdZone* ZoneSelected() { return ListFind(ZoneFirst, [](const TqdZone& z) { return z.Selected; }); }

// Numbers mean something only after a save or load has assigned them, and a map save leaves them
// 0-based.
TqdZone* ZoneFindByNumber(int32_t n) {
  return ListFind(ZoneFirst, [n](const TqdZone& z) { return z.Number == n; });
}

void ZoneUpdateAll() {
  for (TqdZone* zone = ZoneFirst; zone; zone = zone->Next) zone->Update();
}

// ---- Links -----------------------------------------------------------------------

TqdZoneLink::~TqdZoneLink() {
  if (Line) Obj3DDelete(Line);
}

// Reads the ViewPos that each zone's last Update stored. The line keeps Key 0 and DepthTest on, so
// it is drawn in the first pass with depth testing, unlike the zone's overlays.
bool TqdZoneLink::Update() {
  const TColorARGB color = Selected ? SelectedColor : LinkColor;
  if (!Line) {
    Line = Obj3DAdd();
    Line->CreateVertexBuffer(2);
    Line->AddLine(0, 1);
  }
  const TVector3 a = ScreenPos(ZoneA->ViewPos);
  const TVector3 b = ScreenPos(ZoneB->ViewPos);
  Line->Lock();
  Obj3DVertex(color, *Line->Vertex(0), a.x, a.y, a.z, 0.0f, 0.0f);
  Obj3DVertex(color, *Line->Vertex(1), b.x, b.y, b.z, 1.0f, 1.0f);
  Line->Unlock();
  Line->Visible = InFrontOfHorizon(ZoneA->ViewPos.z) && InFrontOfHorizon(ZoneB->ViewPos.z) && ShowZoneChecked;
  return Line->Visible;
}

TqdZoneLink* ZoneLinkAdd() { return ListAppend(ZoneLinkFirst, ZoneLinkLast, new TqdZoneLink); }

void ZoneLinkDelete(TqdZoneLink* link) {
  ListUnlink(ZoneLinkFirst, ZoneLinkLast, link);
  delete link;
}

void ZoneLinkClearAll() {
  while (ZoneLinkLast) ZoneLinkDelete(ZoneLinkLast);
}

int32_t ZoneLinkCount() { return ListCount(ZoneLinkFirst); }

TqdZoneLink* ZoneLinkSelected() {
  return ListFind(ZoneLinkFirst, [](const TqdZoneLink& l) { return l.Selected; });
}

// Direction matters: a link from b to a is not found.
TqdZoneLink* ZoneLinkFind(const TqdZone* a, const TqdZone* b) {
  return ListFind(ZoneLinkFirst, [a, b](const TqdZoneLink& l) { return l.ZoneA == a && l.ZoneB == b; });
}

void ZoneLinkUpdateAll() {
  for (TqdZoneLink* link = ZoneLinkFirst; link; link = link->Next) link->Update();
}

// ---- Files -----------------------------------------------------------------------

void ZoneSaveRaw(TBufJX& buf) { WriteSection(buf, 1); }

// recordBytes is the smallest record size: 30 bytes, or 38 from ItemsVersion on. RawReadCount
// refuses a count whose records would not fit in what is left.
void ZoneLoadRaw(TBufJX& buf) {
  const int64_t recordBytes = MinRecordBytes + (LoadVersion >= ItemsVersion ? ItemsBytes : 0);
  const int32_t count = RawReadCount(buf, recordBytes, Section);
  std::vector<TqdZone*> zones;
  zones.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) {
    // The zone is appended before its record is read, so a record that raises leaves the zone in
    // the list with the fields read so far.
    TqdZone* zone = ZoneAdd();
    zone->Number = i;
    zones.push_back(zone);
    zone->LoadRaw(buf);
  }
  // Link ends can name only zones of this section, not zones already in the list.
  const int32_t links = RawReadCount(buf, LinkRecordBytes, Section);
  for (int32_t i = 0; i < links; ++i) {
    TqdZone* a = ReadLinkEnd(buf, zones);
    TqdZone* b = ReadLinkEnd(buf, zones);
    // Both ends are checked before the link is made, so a refused end leaves no half-filled link.
    const TZoneLinkType type = buf.GetInteger();
    TqdZoneLink* link = ZoneLinkAdd();
    link->ZoneA = a;
    link->ZoneB = b;
    link->LinkType = type;
  }
}

// After this save the Numbers are 0-based until the next ZoneSaveRaw or ZoneLoadRaw.
void ZoneSaveMap(TBufJX& buf) { WriteSection(buf, 0); }
