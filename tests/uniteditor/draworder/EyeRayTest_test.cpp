// The draw order's ray test, ray by ray and four rays at once, against the
// picking's own test (RayTriangle with the corners in both orders, as
// RayHitDistance tries them): the same answer for every ray, and the same
// distance bit for bit.
#include "uniteditor/draworder/EyeRayTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using draworder::Corners;
using draworder::EyeRayTest;
using draworder::LaneCount;
using draworder::LaneMasks;
using draworder::Lanes;

struct Answer {
  bool hit = false;
  float t = 0;
};

// RayHitDistance's test, from the corners' positions.
Answer Picked(const TVector3& eye, const Corners& c, const TVector3& direction) {
  float t = 0, u = 0, v = 0;
  const bool hit = RayTriangle(eye, direction, c.pos[1], c.pos[0], c.pos[2], t, u, v) ||
                   RayTriangle(eye, direction, c.pos[0], c.pos[1], c.pos[2], t, u, v);
  return {hit && t > 0, t};
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using Rng = std::mt19937;
float Uniform(Rng& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

TVector3 UnitDirection(Rng& rng) {
  TVector3 d{Uniform(rng, -1, 1), Uniform(rng, -1, 1), Uniform(rng, -1, 1)};
  TVector3 unit{};
  V3Normalize(d, unit);
  return unit;
}

TVector3 Towards(const TVector3& from, const TVector3& to) {
  TVector3 unit{};
  V3Normalize({to.x - from.x, to.y - from.y, to.z - from.z}, unit);
  return unit;
}

// A triangle seen from an eye, and the rays to try on it.
struct Scene {
  TVector3 eye;
  Corners corners;
  std::vector<TVector3> directions;
};

// Rays every way, rays towards the triangle's corners and its inside, and
// rays with no direction.
void AddDirections(Rng& rng, Scene& scene) {
  const Corners& c = scene.corners;
  for (int k = 0; k < 400; ++k) scene.directions.push_back(UnitDirection(rng));
  for (int k = 0; k < 400; ++k) {
    const float a = Uniform(rng, -0.1f, 1.1f), b = Uniform(rng, -0.1f, 1.1f - a);
    const TVector3 at{c.pos[0].x + a * (c.pos[1].x - c.pos[0].x) + b * (c.pos[2].x - c.pos[0].x),
                      c.pos[0].y + a * (c.pos[1].y - c.pos[0].y) + b * (c.pos[2].y - c.pos[0].y),
                      c.pos[0].z + a * (c.pos[1].z - c.pos[0].z) + b * (c.pos[2].z - c.pos[0].z)};
    scene.directions.push_back(Towards(scene.eye, at));
  }
  for (const TVector3& corner : c.pos) scene.directions.push_back(Towards(scene.eye, corner));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  scene.directions.push_back({nan, nan, nan});
  scene.directions.push_back({0, nan, 1});
  scene.directions.push_back({0, 0, 0});
}

TVector3 Around(Rng& rng, float reach) {
  return {Uniform(rng, -reach, reach), Uniform(rng, -reach, reach), Uniform(rng, -reach, reach)};
}

std::vector<Scene> Scenes() {
  Rng rng(3);
  std::vector<Scene> scenes;
  const auto add = [&](const TVector3& eye, const TVector3& a, const TVector3& b, const TVector3& c) {
    Scene scene{eye, {{a, b, c}}, {}};
    AddDirections(rng, scene);
    scenes.push_back(scene);
  };
  for (int k = 0; k < 40; ++k) {
    const TVector3 eye = Around(rng, 1000);
    // Any triangle; the eye on each of its corners; without area, along a
    // line through the eye and along one beside it; far out.
    const TVector3 a = Around(rng, 800), b = Around(rng, 800), c = Around(rng, 800);
    add(eye, a, b, c);
    add(eye, eye, b, c);
    add(eye, a, eye, c);
    add(eye, a, b, eye);
    const TVector3 d = UnitDirection(rng);
    const auto along = [&](const TVector3& from, float f) {
      return TVector3{from.x + f * d.x, from.y + f * d.y, from.z + f * d.z};
    };
    add(eye, along(eye, 10), along(eye, 300), along(eye, 5000));
    add(eye, along(a, 0), along(a, 1000), along(a, 1000));
    add(eye, Around(rng, 1e13f), Around(rng, 1e13f), Around(rng, 1e13f));
  }
  return scenes;
}

TEST(EyeRayTest, EveryRayGetsThePickingsAnswerRayByRayAndFourAtATime) {
  size_t hits = 0, tried = 0;
  for (const Scene& scene : Scenes()) {
    const EyeRayTest test(scene.eye, scene.corners);
    const std::vector<TVector3>& d = scene.directions;
    for (size_t first = 0; first + LaneCount <= d.size(); first += LaneCount) {
      Lanes dx, dy, dz, t;
      for (int32_t l = 0; l < LaneCount; ++l) {
        dx[l] = d[first + l].x;
        dy[l] = d[first + l].y;
        dz[l] = d[first + l].z;
      }
      LaneMasks hit;
      test.Hits(dx, dy, dz, hit, t);
      for (int32_t l = 0; l < LaneCount; ++l) {
        SCOPED_TRACE("ray " + std::to_string(first + l));
        const Answer picked = Picked(scene.eye, scene.corners, d[first + l]);
        float alone = 0;
        ASSERT_EQ(picked.hit, test.Hit(d[first + l], alone));
        ASSERT_EQ(picked.hit, hit[l] != 0);
        if (!picked.hit) continue;
        EXPECT_TRUE(SameBits(picked.t, alone));
        EXPECT_TRUE(SameBits(picked.t, t[l]));
        ++hits;
      }
      tried += LaneCount;
    }
  }
  EXPECT_GT(hits, tried / 20);  // the rays really meet the triangles
}

}  // namespace
