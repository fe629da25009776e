#pragma once
// The world model's routines written as plain walks of its lists, kept
// beside the indexed ones the model uses instead: the tests compare their
// results, the benchmarks their cost. Each gives the same result as the
// model's routine of the same name without the "Literal".
#include <cstring>
#include <vector>

#include "library/JX_Buf.h"
#include "library/aMyFunction.h"
#include "worldmodel/Global.h"
#include "worldmodel/KeyBlockPool.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"
#include "worldmodel/qd_Obj3D.h"

// Walks the pool from its start, block by block, for the block in scratch.
inline int32_t LiteralKeyBlockPoolAdd(TBufJX& pool, TKeyQD& track, TBufJX& scratch) {
  KeyBuildBlock(track, scratch);
  const int32_t m = scratch.Len;
  int32_t p = 0;
  while (p < pool.Len) {
    const int32_t len = static_cast<int32_t>(pool.GetDWORDSme(p + 12));
    if (len == m && std::memcmp(static_cast<const char*>(pool.Buf) + p, scratch.Buf, static_cast<size_t>(m)) == 0)
      return p;
    p += len;
  }
  const int32_t offset = pool.Len;
  pool.SetLen(offset + m);
  std::memcpy(static_cast<char*>(pool.Buf) + offset, scratch.Buf, static_cast<size_t>(m));
  return offset;
}

// Every track of the global list whose unit is visible.
inline void LiteralKeyUpdateAll() {
  for (TKeyQD* track = KeyFirst; track; track = track->Next)
    if (track->Groups && track->Groups->Unit && track->Groups->Unit->Visible) track->Update();
}

inline bool LiteralOwns(const TPointQD& point, const TqdWorldUnit* unit) {
  for (const TqdWorldUnit* owner : point.Units)
    if (owner == unit) return true;
  return false;
}

inline std::vector<TPointQD*> LiteralPointListOfUnit(const TqdWorldUnit* unit) {
  std::vector<TPointQD*> points;
  for (TPointQD* point = PointFirst; point; point = point->Next)
    if (LiteralOwns(*point, unit)) points.push_back(point);
  return points;
}

inline TVector3 LiteralCalcCenter(TqdWorldUnit* unit) {
  TVector3 sum{0, 0, 0};
  int32_t count = 0;
  for (const TPointQD* point = PointFirst; point; point = point->Next) {
    if (!LiteralOwns(*point, unit)) continue;
    sum.x += point->Pos.x;
    sum.y += point->Pos.y;
    sum.z += point->Pos.z;
    ++count;
  }
  if (count > 0) unit->Center = {sum.x / count, sum.y / count, sum.z / count};
  return unit->Center;
}

// The root takes the angles; every point of the list whose Master is the root follows.
inline void LiteralSetAngles(TPointQD* point, float azimuth, float polar) {
  TPointQD* root = point->Master ? point->Master : point;
  root->Azimuth = azimuth;
  root->Polar = polar;
  root->PosFromAngles();
  for (TPointQD* p = PointFirst; p; p = p->Next) {
    if (p->Master != root) continue;
    p->Azimuth = azimuth;
    p->Polar = polar;
    p->Pos = root->Pos;
  }
}

// The masters the points welded to dying would have after its deletion: the
// first of them in list order becomes the root (nullptr), the rest its.
inline std::vector<std::pair<TPointQD*, TPointQD*>> LiteralPromotion(const TPointQD* dying) {
  std::vector<std::pair<TPointQD*, TPointQD*>> masters;
  TPointQD* root = nullptr;
  for (TPointQD* p = PointFirst; p; p = p->Next) {
    if (p->Master != dying) continue;
    masters.push_back({p, root});
    if (!root) root = p;
  }
  return masters;
}

// The unit's key-group lists taken off by a walk of all of them.
inline void LiteralKeyGroupListDeleteOfUnit(const TqdWorldUnit* unit) {
  std::erase_if(KeyGroupLists, [unit](const auto& list) { return list->Unit == unit; });
}

// The key-group list with that Id, by a walk.
inline TKeyGroupList* LiteralKeyGroupListFindById(int32_t id) {
  for (const auto& list : KeyGroupLists)
    if (list->Id == id) return list.get();
  return nullptr;
}

// Every point transformed and its marker moved to its place, shown or not.
inline void LiteralPointUpdateAll() {
  for (TPointQD* point = PointFirst; point; point = point->Next) {
    V3TransformCoord(ViewProj, point->Pos, point->ViewPos);
    point->Marker->Visible = InFrontOfHorizon(point->ViewPos.z) && ShowPointChecked && !point->Master;
    point->Marker->SetPos({static_cast<float>(ViewCenterX) + point->ViewPos.x,
                           static_cast<float>(ViewCenterY) + point->ViewPos.y, 0.0f});
  }
}

// Every zone's circle moved out from its centre again on every update.
inline void LiteralZoneCircles() {
  for (TqdZone* zone = ZoneFirst; zone; zone = zone->Next) {
    if (!zone->Circle) continue;
    for (int32_t i = 0; i < zone->Circle->VertexCount; ++i) {
      TVector3 moved;
      SphereMoveVec({zone->Azimuth, zone->Polar, static_cast<float>(i) * (360.0f / 31.0f)}, moved, zone->ArcRadius);
      TVector3 p;
      V3TransformCoord(ViewProj,
                       SphereToVec(static_cast<float>(DegToRad180(moved.x)), static_cast<float>(DegToRad180(moved.y)),
                                   WorldRadius),
                       p);
      zone->Circle->Vertex(i)->x = static_cast<float>(ViewCenterX) + p.x;
      zone->Circle->Vertex(i)->y = static_cast<float>(ViewCenterY) + p.y;
      zone->Circle->Vertex(i)->z = p.z;
    }
  }
}
