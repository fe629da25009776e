#pragma once
// The unit on screen, kept so that a load that fails can give it back. The
// unit file's own writer holds the elements, as a block tree in memory; beside
// it stands what the file does not carry, or carries rounded, and a designer
// expects back: every position and texture coordinate to the last bit (the
// file writes four decimals), which points, line and triangle are selected with
// the picked end or corner, the key each track edits, the current key group,
// the time, and which triangle and track were copied for pasting (each found
// again by its position in its list, which reading the tree keeps); and the
// records of its textures that could not be read, so that the unit given back
// finds them failed already. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "library/JX_BlockPar.h"
#include "scene/KeptTextures.h"
#include "scene/VOper.h"

class TKeptUnit {
public:
  // Keeps the unit as it is now; the unit itself is not changed (but for the
  // points' numbers, which the writer sets).
  TKeptUnit();
  TKeptUnit(const TKeptUnit&) = delete;
  TKeptUnit& operator=(const TKeptUnit&) = delete;

  // Replaces whatever unit there is by the one kept; KeyTime is the kept time
  // and every track is still to be evaluated at it. Raises the unit file's
  // messages when the kept tree cannot be read back; the unit is then partly
  // read and the caller clears it.
  void Restore();

private:
  struct PointState {
    TVector3 Pos;
    bool Selected;
  };
  struct TriangleState {
    float U[3], V[3];
    int32_t CurrentKey[3];
    bool Selected;
    int32_t CurrentCorner;
  };
  struct LineState {
    int32_t CurrentKey[2];  // start, end
    bool Selected;
    int32_t SelectedEnd;
  };
  // A copied track: the triangle corner (0..2) or line end (3, 4) at a list position.
  struct TrackPlace {
    size_t Element;
    int32_t Slot;
  };

  TBlockParJX mFile;
  std::vector<PointState> mPoints;  // in list order, as are the others
  std::vector<TriangleState> mTriangles;
  std::vector<LineState> mLines;
  std::optional<size_t> mCopiedTriangle;
  std::optional<TrackPlace> mCopiedTrack;
  TKeptTextures mFailedTextures;  // until the kept unit is let go
  int32_t mKeyGroupCurrent;
  int32_t mKeyTime;
};
