#pragma once
// The world on screen, kept so that an open that fails can give it back. The
// world file's own writer holds the elements; beside it stands what the file
// does not carry and a designer expects back: which units, zones, links and
// points are selected and the units' bounding boxes (each found again by its
// position in its list, which reading the file keeps), the camera distance
// and the version of the file last read. The radius is in the file. KeyTime,
// the camera's angles and the View menu's marks are never touched by an open.
// GUI thread only.
#include <cstdint>
#include <vector>

#include "library/JX_Buf.h"
#include "scene/KeptTextures.h"
#include "worldmodel/WorldUnit.h"

class TKeptWorld {
public:
  // Keeps the world as it is now; the world itself is not changed.
  TKeptWorld();
  TKeptWorld(const TKeptWorld&) = delete;
  TKeptWorld& operator=(const TKeptWorld&) = delete;

  // Replaces whatever world there is by the one kept. Raises the world
  // file's messages when the kept bytes cannot be read back; the world is then
  // empty (WorldLoadFromBuf).
  void Restore();
  // The failed textures of the world kept, held since it was kept; the
  // caller holds them from here on, for as long as the world given back lives.
  TKeptTextures TakeFailedTextures();

private:
  struct UnitState {
    bool Selected;
    int32_t BBState;
    TBBCorner BBCorner[4];
  };

  TBufJX mFile;
  std::vector<UnitState> mUnits;  // in list order
  std::vector<size_t> mSelectedZones, mSelectedLinks, mSelectedPoints;  // list positions
  float mCamDist;
  int32_t mLoadVersion;
  TKeptTextures mFailedTextures;
};
