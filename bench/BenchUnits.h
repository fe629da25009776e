#pragma once
// The generated large unit of QDUnit's benchmarks: a closed, lit-up sphere of
// quads split in two triangles, each corner with its own colour track, 800
// units in radius, so that from the start camera it fills the middle of the
// view. What a large unit looks like to the draw order.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "unitmodel/QDKey.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"

namespace benchunit {

constexpr float kSphereRadius = 800;

// Replaces the document by a sphere of about `triangles` triangles: rings x
// sides quads, rings = sides / 1.25.
inline void MakeSphere(int triangles) {
  UnitClearDocument();
  const int sides = static_cast<int>(std::lround(std::sqrt(triangles * 1.25 / 2)));
  const int rings = triangles / (2 * sides);
  std::vector<TPointQD*> grid;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s < sides; ++s) {
      const double polar = std::numbers::pi * (r + 0.5) / (rings + 1);
      const double azimuth = 2 * std::numbers::pi * s / sides;
      TPointQD* p = PointAdd();
      p->Pos = {static_cast<float>(kSphereRadius * std::sin(polar) * std::cos(azimuth)),
                static_cast<float>(kSphereRadius * std::cos(polar)),
                static_cast<float>(kSphereRadius * std::sin(polar) * std::sin(azimuth))};
      grid.push_back(p);
    }
  const auto at = [&](int r, int s) { return grid[static_cast<size_t>(r * sides + s % sides)]; };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < sides; ++s) {
      TPointQD* quad[2][3] = {{at(r, s), at(r + 1, s), at(r + 1, s + 1)},
                              {at(r, s), at(r + 1, s + 1), at(r, s + 1)}};
      for (auto& corners : quad) {
        TTriangleQD* t = TriangleAdd();
        for (int c = 0; c < 3; ++c) {
          t->Corner(c).Point = corners[c];
          t->Corner(c).Diffuse->SetAll(0xFF000000u | static_cast<uint32_t>(r * 2654435761u + c) >> 8);
        }
      }
    }
}

}  // namespace benchunit
