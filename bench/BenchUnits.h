#pragma once
// The generated large units of QDUnit's benchmarks: a closed, lit-up sphere
// of quads split in two triangles, each corner with its own colour track, 800
// units in radius, so that from the start camera it fills the middle of the
// view (what a large unit looks like to the draw order, with the shapes
// that are hard for it); and a unit whose size lies in its key groups or
// in one colour track (what a large unit file looks like to the readers).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"

namespace benchunit {

constexpr float kSphereRadius = 800;

// How the quads of the sphere are split into triangles.
enum class SphereFaces {
  Quads,     // two triangles each
  ZeroArea,  // two triangles without area each, as imported meshes have them:
             // one with a corner point used twice, one with three points on a line
};

// Replaces the document by a sphere of about `triangles` triangles: rings x
// sides quads, rings = sides / 1.25.
inline void MakeSphere(int triangles, SphereFaces faces = SphereFaces::Quads) {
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
      if (faces == SphereFaces::ZeroArea) {
        TPointQD* middle = PointAdd();
        const TVector3& a = at(r, s)->Pos;
        const TVector3& c = at(r + 1, s + 1)->Pos;
        middle->Pos = {(a.x + c.x) / 2, (a.y + c.y) / 2, (a.z + c.z) / 2};
        quad[0][2] = quad[0][1];
        quad[1][1] = middle;
      }
      for (auto& corners : quad) {
        TTriangleQD* t = TriangleAdd();
        for (int c = 0; c < 3; ++c) {
          t->Corner(c).Point = corners[c];
          t->Corner(c).Diffuse->SetAll(0xFF000000u | static_cast<uint32_t>(r * 2654435761u + c) >> 8);
        }
      }
    }
}

// Replaces the document by a sphere of latitude bands and pole fans, 2 sides
// (bands - 1) triangles, its poles single points at (0, 0, -800) and
// (0, 0, 800), each the last corner of its fan's triangles: the start camera
// looks along the axis through them, so a camera moved in along it sees a
// pole's fan end-on, and an eye on a pole lies on a corner of its fan.
inline void MakePoleSphere(int bands, int sides) {
  UnitClearDocument();
  const auto point = [](double polar, double azimuth) {
    TPointQD* p = PointAdd();
    p->Pos = {static_cast<float>(kSphereRadius * std::sin(polar) * std::cos(azimuth)),
              static_cast<float>(kSphereRadius * std::sin(polar) * std::sin(azimuth)),
              static_cast<float>(-kSphereRadius * std::cos(polar))};
    return p;
  };
  TPointQD* const south = point(0, 0);
  std::vector<TPointQD*> rings;
  for (int r = 1; r < bands; ++r)
    for (int s = 0; s < sides; ++s)
      rings.push_back(point(std::numbers::pi * r / bands, 2 * std::numbers::pi * s / sides));
  TPointQD* const north = point(std::numbers::pi, 0);
  north->Pos = {0, 0, kSphereRadius};
  const auto at = [&](int r, int s) { return rings[static_cast<size_t>((r - 1) * sides + s % sides)]; };
  const auto add = [](TPointQD* a, TPointQD* b, TPointQD* c, int band) {
    TTriangleQD* t = TriangleAdd();
    TPointQD* corners[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      t->Corner(k).Point = corners[k];
      t->Corner(k).Diffuse->SetAll(0xFF000000u | static_cast<uint32_t>(band * 2654435761u + k) >> 8);
    }
  };
  for (int s = 0; s < sides; ++s) {
    add(at(1, s + 1), at(1, s), south, 0);
    for (int r = 1; r + 1 < bands; ++r) {
      add(at(r, s), at(r, s + 1), at(r + 1, s + 1), r);
      add(at(r, s), at(r + 1, s + 1), at(r + 1, s), r);
    }
    add(at(bands - 1, s), at(bands - 1, s + 1), north, bands - 1);
  }
}

// One line between two points: the document's only tracks.
inline TLineQD* MakeLine() {
  TLineQD* line = LineAdd();
  line->PointStart = PointAdd();
  line->PointEnd = PointAdd();
  line->PointEnd->Pos = {100, 0, 0};
  return line;
}

// Replaces the document by one line in a unit of `groups` named key groups:
// each of its two one-key tracks holds a value for every group.
inline void MakeManyGroups(int groups) {
  UnitClearDocument();
  for (int g = 1; g < groups; ++g) KeyGroupInsert(KeyGroupCount);
  for (int g = 0; g < groups; ++g) KeyGroups[static_cast<size_t>(g)]->Name = u"state" + IntToStrW(g);
  TLineQD* line = MakeLine();
  line->DiffuseStart->SetAll(0xFFFFFFFFu);
  line->DiffuseEnd->SetAll(0xFF0000FFu);
}

// Replaces the document by one line whose start colour is a track of `keys`
// keys of 40 ms, each a colour of its own.
inline void MakeLongTrack(int keys) {
  UnitClearDocument();
  TKeyQD* track = MakeLine()->DiffuseStart;
  for (int k = 1; k < keys; ++k) track->KeyInsert(track->KeyCount);
  for (int k = 0; k < keys; ++k) {
    track->Durations[static_cast<size_t>(k)] = 40;
    track->CurrentKey = k;
    track->SetValue(0xFF000000u | static_cast<uint32_t>(k) * 2654435761u >> 8);
  }
  track->CurrentKey = 0;
}

// Replaces the document by `count` copies of one large triangle facing the
// start camera, stacked in depth 800 units deep (layered shells, pasted
// copies), listed from the farthest to the nearest or the other way round.
inline void MakeStack(int count, bool farToNear) {
  UnitClearDocument();
  for (int k = 0; k < count; ++k) {
    const float depth = -400 + 800.0f * static_cast<float>(farToNear ? count - 1 - k : k) /
                                   static_cast<float>(std::max(count - 1, 1));
    const TVector3 corners[3] = {{-600, -400, depth}, {0, 500, depth}, {600, -400, depth}};
    TTriangleQD* t = TriangleAdd();
    for (int c = 0; c < 3; ++c) {
      TPointQD* p = PointAdd();
      p->Pos = corners[c];
      t->Corner(c).Point = p;
    }
  }
}

// Adds a long triangle from the front of the sphere towards the start
// camera's eye, beside it. Moving its last corner (the point returned) to
// just before the eye's plane z = -3500 makes it a corner the camera has
// come close to: it then projects some hundred million pixels away.
inline TPointQD* AddNearEyeTriangle() {
  const TVector3 corners[3] = {{0, 0, -kSphereRadius}, {120, 40, -kSphereRadius}, {50, 30, -kSphereRadius - 200}};
  TTriangleQD* t = TriangleAdd();
  TPointQD* p = nullptr;
  for (int c = 0; c < 3; ++c) {
    p = PointAdd();
    p->Pos = corners[c];
    t->Corner(c).Point = p;
  }
  return p;
}

}  // namespace benchunit
