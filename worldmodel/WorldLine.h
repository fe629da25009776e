#pragma once
// The world-line grid: latitude and longitude segments on the world sphere,
// each end coloured by whether it is in front of the horizon. All segments
// share one line-list 3D object, so the grid is one batch and one draw call;
// the object's vertices and indices are rebuilt only after segments were
// added, and each frame rewrites the vertices. The grid is not saved.
// GUI thread only.
#include <cstdint>
#include <vector>

#include "scene/VOper.h"
#include "scene/VZ_DirectX3D8.h"

class TqdObj3D;

class TqdWorldLine {
public:
  TqdWorldLine* Prev = nullptr;
  TqdWorldLine* Next = nullptr;
  TVector3 PosA{0.0f, 0.0f, 0.0f};  // world coordinates on the sphere
  TVector3 PosB{0.0f, 0.0f, 0.0f};
  TColorARGB FrontColor = 0xFFFFFFFFu;  // an end in front of the horizon
  TColorARGB BackColor = 0x80FFFFFFu;   // an end behind it
  int32_t VertexA = -1;  // the ends' vertices in the shared object; -1 until numbered
  int32_t VertexB = -1;

  // Marks the shared object for a rebuild.
  TqdWorldLine();
  ~TqdWorldLine() = default;
  TqdWorldLine(const TqdWorldLine&) = delete;
  TqdWorldLine& operator=(const TqdWorldLine&) = delete;

  // Writes the segment's two vertices; nothing until it is numbered.
  void Update();
};

extern TqdWorldLine* WorldLineFirst;
extern TqdWorldLine* WorldLineLast;
extern TqdObj3D* WorldLineObj;  // the shared object, or nullptr
extern bool WorldLinesChanged;  // the shared object must be rebuilt

TqdWorldLine* WorldLineAdd();
// Unlinks and frees the segment (no rebuild is marked).
void WorldLineDelete(TqdWorldLine* line);
// Deletes every segment, then the shared object.
void WorldLineClearAll();
// Rebuilds the shared object when needed, then writes every segment's vertices;
// an empty list deletes the object.
void WorldLineUpdateAll();

// A grid of count divisions on the sphere of WorldRadius, each segment made
// with WorldLineAdd and given the two colours: meridians every 2 pi / count
// from polar 2 pi / count to pi - 2 pi / count in steps of pi / count, and
// parallels every 2 pi / count, both clear of the poles. The caller keeps
// the segments and deletes them with WorldLineDelete. No segment for a count
// below 2; a count above WorldLineMaxCount builds the grid of that many.
std::vector<TqdWorldLine*> WorldLineBuildGrid(int32_t count, TColorARGB front, TColorARGB back);
// The finest grid: a line every degree of azimuth. The segments grow with
// the square of the count, and a step of 2 pi / count too small for the
// angles it is added to would never end the loops.
constexpr int32_t WorldLineMaxCount = 360;
