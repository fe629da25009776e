// The fast draw order against the literal one (every sample ray against every
// triangle) on random units seen from many cameras: the same DrawList element
// for element, and the same PickDepth left in every triangle.
#include "uniteditor/draworder/DrawOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/scene/SoftwareDevice.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

using Rng = std::mt19937;

float Uniform(Rng& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

TPointQD* NewPoint(const TVector3& pos) {
  TPointQD* p = PointAdd();
  p->Pos = pos;
  return p;
}

void NewTriangle(TPointQD* a, TPointQD* b, TPointQD* c) {
  TTriangleQD* t = TriangleAdd();
  t->Corner(0).Point = a;
  t->Corner(1).Point = b;
  t->Corner(2).Point = c;
}

TVector3 Around(Rng& rng, float reach) {
  return {Uniform(rng, -reach, reach), Uniform(rng, -reach, reach), Uniform(rng, -reach, reach)};
}

// Loose triangles of every size, some reusing points already made.
void AddSoup(Rng& rng, int count) {
  std::vector<TPointQD*> points;
  for (int i = 0; i < count; ++i) {
    const TVector3 centre = Around(rng, 700);
    const float size = std::pow(10.0f, Uniform(rng, 0.5f, 2.8f));
    TPointQD* corner[3];
    for (TPointQD*& p : corner) {
      if (!points.empty() && rng() % 4 == 0) {
        p = points[rng() % points.size()];
      } else {
        const TVector3 d = Around(rng, size);
        p = NewPoint({centre.x + d.x, centre.y + d.y, centre.z + d.z});
        points.push_back(p);
      }
    }
    NewTriangle(corner[0], corner[1], corner[2]);
  }
}

// A closed grid of quads over a sphere, neighbours sharing their points: most
// sample pixels lie near shared edges.
void AddSphere(Rng& rng, int rings, int sides) {
  const float radius = Uniform(rng, 150, 700);
  const TVector3 centre = Around(rng, 300);
  std::vector<TPointQD*> grid;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s < sides; ++s) {
      const double polar = std::numbers::pi * r / rings;
      const double azimuth = 2 * std::numbers::pi * s / sides;
      grid.push_back(NewPoint({centre.x + static_cast<float>(radius * std::sin(polar) * std::cos(azimuth)),
                               centre.y + static_cast<float>(radius * std::cos(polar)),
                               centre.z + static_cast<float>(radius * std::sin(polar) * std::sin(azimuth))}));
    }
  const auto at = [&](int r, int s) { return grid[static_cast<size_t>(r * sides + (s % sides))]; };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < sides; ++s) {
      NewTriangle(at(r, s), at(r + 1, s), at(r + 1, s + 1));
      NewTriangle(at(r, s), at(r + 1, s + 1), at(r, s + 1));
    }
}

// Triangles in the planes x = 0 and y = 0 and parallel to the view, which the
// start camera sees edge-on or through their own plane, and long 3D slivers.
void AddAxisAligned(Rng& rng, int count) {
  for (int i = 0; i < count; ++i) {
    const float a = Uniform(rng, -600, 600), b = Uniform(rng, -600, 600);
    const float c = Uniform(rng, -600, 600), d = Uniform(rng, -600, 600);
    switch (rng() % 4) {
      case 0: NewTriangle(NewPoint({0, a, b}), NewPoint({0, c, d}), NewPoint({0, a, d})); break;
      case 1: NewTriangle(NewPoint({a, 0, b}), NewPoint({c, 0, d}), NewPoint({c, 0, b})); break;
      case 2: NewTriangle(NewPoint({a, b, c}), NewPoint({d, b, c}), NewPoint({a, d, c})); break;
      default:
        NewTriangle(NewPoint({a, b, c}), NewPoint({d, b + 0.01f, c}), NewPoint({(a + d) / 2, b + 0.5f, c}));
        break;
    }
  }
}

// A grid of quads at z = 0 whose lines and diagonals the start camera puts
// exactly on pixel rows, columns and diagonals, a step apart: samples of the
// small triangles land on their neighbours' edges.
void AddPixelGrid(int half, float step) {
  std::vector<TPointQD*> grid;
  const int side = 2 * half + 1;
  for (int j = -half; j <= half; ++j)
    for (int i = -half; i <= half; ++i) grid.push_back(NewPoint({i * step, j * step, 0}));
  const auto at = [&](int i, int j) { return grid[static_cast<size_t>(j * side + i)]; };
  for (int j = 0; j + 1 < side; ++j)
    for (int i = 0; i + 1 < side; ++i) {
      NewTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      NewTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
}

// Copies of one triangle stacked in depth, listed far to near or near to far,
// with pasted copies at one depth among them: long sample lists whose equal
// distances keep the triangle order.
void AddStack(bool farToNear, int layers, int pasted) {
  const auto add = [](float depth) {
    NewTriangle(NewPoint({-500, -300, depth}), NewPoint({0, 400, depth}), NewPoint({500, -300, depth}));
  };
  for (int k = 0; k < layers; ++k) {
    add(600 - 1200.0f * static_cast<float>(farToNear ? k : layers - 1 - k) / static_cast<float>(layers - 1));
    if (k == layers / 2)
      for (int c = 0; c < pasted; ++c) add(50);
  }
}

TVector3 Along(const TVector3& from, const TVector3& a, float fa, const TVector3& b, float fb) {
  return {from.x + fa * a.x + fb * b.x, from.y + fa * a.y + fb * b.y, from.z + fa * a.z + fb * b.z};
}

// Triangles without area: a corner point used twice or three points on a
// line. Each lies in the plane through the eye and a row of pixels that
// holds a sample pixel of the unit, anywhere along it, so that the test's
// rounding can accept the rays of that row's sample pixels even far from the
// triangle's corners. Their sizes run from those no ray can accept to long ones.
// Needs the camera set and the unit projected.
void AddZeroArea(Rng& rng, int count) {
  std::vector<TSamplePixel> pixels;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
    if (!t->HasAllPoints()) continue;
    TSamplePixel p[DrawOrderSampleCount];
    DrawOrderSamplePixels(*t, p);
    pixels.insert(pixels.end(), p, p + DrawOrderSampleCount);
  }
  for (int i = 0; i < count; ++i) {
    const TSamplePixel& pixel = pixels[rng() % pixels.size()];
    const TPickRay a = PickRay(pixel.x, pixel.y);
    const TPickRay b = PickRay(pixel.x + 1 + static_cast<int32_t>(rng() % 200), pixel.y);
    // A line in the plane of both rays, its corners spread along it.
    const float depth = Uniform(rng, 500, 6000), slope = Uniform(rng, -0.2f, 0.2f);
    const float length = std::pow(10.0f, Uniform(rng, 0, 2.6f)), from = Uniform(rng, -2 * length, length);
    const auto at = [&](float f) {
      const float along = from + f * length;
      return NewPoint(Along(a.Origin, a.Direction, depth + slope * along, b.Direction, along));
    };
    TPointQD* p = at(0);
    TPointQD* q = at(1);
    switch (i % 5) {
      case 0: NewTriangle(p, q, q); break;
      case 1: NewTriangle(p, p, q); break;
      case 2: NewTriangle(p, q, p); break;
      case 3: NewTriangle(p, at(0.5f), q); break;
      default: NewTriangle(at(0.3f), q, p); break;
    }
  }
  // Along the axes, where the rounding leaves no error at all.
  for (int i = 0; i < count / 10; ++i) {
    const float a = Uniform(rng, -600, 600), b = Uniform(rng, -600, 600), c = Uniform(rng, -600, 600);
    NewTriangle(NewPoint({a, b, c}), NewPoint({a + 300, b, c}), NewPoint({a + 100, b, c}));
  }
}

// Long triangles from the unit to a corner on, just before or just behind
// the eye's plane, off the view's centre, so that their samples spread over
// millions of pixel rows (or no pixel at all), and corners on the plane.
void AddNearEyePlane(Rng& rng) {
  const TVector3 forward{ViewMatrix._13, ViewMatrix._23, ViewMatrix._33};
  const TVector3 right{ViewMatrix._11, ViewMatrix._21, ViewMatrix._31};
  for (const float before : {0.001f, 0.0002f, 0.00001f, 0.0f, -0.00001f, -0.001f, 0.05f}) {
    const float side = Uniform(rng, 10, 200);
    TPointQD* corner = NewPoint(Along(Eye, forward, before, right, side));
    NewTriangle(NewPoint(Around(rng, 300)), NewPoint(Around(rng, 300)), corner);
    NewTriangle(corner, NewPoint(Around(rng, 300)), NewPoint(Along(Eye, forward, before, right, -side)));
  }
}

// Corners whose projection lies beyond the pixels' range (some as far out
// as a unit file can place them) or, on the eye's plane, is no number.
void AddBeyondPixelRange(Rng& rng) {
  const TVector3 forward{ViewMatrix._13, ViewMatrix._23, ViewMatrix._33};
  const TVector3 right{ViewMatrix._11, ViewMatrix._21, ViewMatrix._31};
  for (const float far : {5e9f, -5e9f, 3e9f, 1e12f}) {
    NewTriangle(NewPoint(Around(rng, 300)), NewPoint({far, Uniform(rng, -300, 300), 0}), NewPoint(Around(rng, 300)));
    NewTriangle(NewPoint({0, far, 100}), NewPoint({far, 0, 100}), NewPoint(Around(rng, 300)));
  }
  NewTriangle(NewPoint(Along(Eye, forward, 0, right, 100)), NewPoint(Around(rng, 300)), NewPoint(Around(rng, 300)));
  NewTriangle(NewPoint(Eye), NewPoint(Along(Eye, forward, 0, right, -50)), NewPoint(Around(rng, 300)));
}

// Triangles with corners some 1e13 units out, whose ray distance overflows
// a Single in the test: turned every way, in front of and behind the eye, and
// behind the start camera's eye where the overflow even gives the distance
// the wrong sign (+inf).
void AddHuge(Rng& rng) {
  for (int i = 0; i < 30; ++i) {
    const float scale = std::pow(10.0f, Uniform(rng, 12, 14));
    NewTriangle(NewPoint(Around(rng, scale)), NewPoint(Around(rng, scale)), NewPoint(Around(rng, scale)));
  }
  const TVector3 behind[][3] = {
      {{-3.70809e12f, -2.2696e12f, -1.81087e13f},
       {-4.10103e12f, 7.53632e12f, -7.77647e12f},
       {-1.54857e12f, 1.2068e12f, -2.0921e12f}},
      {{2.24888e12f, -4.70704e12f, -5.03737e12f},
       {-7.60274e12f, 7.56868e12f, -2.9611e12f},
       {-5.91205e12f, 2.70542e12f, -1.0015e13f}},
      {{5.22644e12f, 2.78554e12f, -1.56638e12f},
       {-1.11031e12f, -6.1001e12f, -1.05586e13f},
       {5.42368e12f, 2.19756e12f, -1.92217e12f}},
      {{6.37232e12f, 6.11145e12f, -1.38026e13f},
       {-5.80573e12f, 1.3463e12f, -6.98586e12f},
       {4.08694e12f, 4.14405e12f, -1.07213e13f}},
  };
  for (const auto& corners : behind) NewTriangle(NewPoint(corners[0]), NewPoint(corners[1]), NewPoint(corners[2]));
}

// A sphere of latitude bands about the z axis, the start camera's line of
// sight, with a single point at each pole, so that the triangles of a pole's
// fan share it; each triangle's corners are turned by `turn` places, so that
// the pole is its corner 0, 1 or 2.
void AddPoleSphere(float radius, int bands, int sides, int turn) {
  const auto point = [&](int ring, int side) {
    const double polar = std::numbers::pi * ring / bands, azimuth = 2 * std::numbers::pi * side / sides;
    return NewPoint({static_cast<float>(radius * std::sin(polar) * std::cos(azimuth)),
                     static_cast<float>(radius * std::sin(polar) * std::sin(azimuth)),
                     static_cast<float>(-radius * std::cos(polar))});
  };
  TPointQD* const south = NewPoint({0, 0, -radius});
  TPointQD* const north = NewPoint({0, 0, radius});
  std::vector<TPointQD*> rings;
  for (int r = 1; r < bands; ++r)
    for (int s = 0; s < sides; ++s) rings.push_back(point(r, s));
  const auto at = [&](int r, int s) { return rings[static_cast<size_t>((r - 1) * sides + s % sides)]; };
  const auto add = [&](TPointQD* pole, TPointQD* b, TPointQD* c) {
    TPointQD* corners[3] = {pole, b, c};
    NewTriangle(corners[turn % 3], corners[(turn + 1) % 3], corners[(turn + 2) % 3]);
  };
  for (int s = 0; s < sides; ++s) {
    add(south, at(1, s + 1), at(1, s));
    for (int r = 1; r + 1 < bands; ++r) {
      add(at(r, s), at(r, s + 1), at(r + 1, s + 1));
      add(at(r, s), at(r + 1, s + 1), at(r + 1, s));
    }
    add(north, at(bands - 1, s), at(bands - 1, s + 1));
  }
}

struct Camera {
  const char* name;
  float yaw, pitch, distance;
};

void Look(const Camera& camera, int32_t width, int32_t height) {
  ViewCenterX = static_cast<float>(width) / 2;
  ViewCenterY = static_cast<float>(height) / 2;
  const double yaw = camera.yaw * std::numbers::pi / 180;
  const double pitch = camera.pitch * std::numbers::pi / 180;
  Eye = {static_cast<float>(camera.distance * std::cos(pitch) * std::sin(yaw)),
         static_cast<float>(camera.distance * std::sin(pitch)),
         static_cast<float>(-camera.distance * std::cos(pitch) * std::cos(yaw))};
  At = {0, 0, 0};
  Up = {0, 1, 0};
  UpdateCamera(width);
  PointUpdateAll();
}

std::vector<float> PickDepths() {
  std::vector<float> depths;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) depths.push_back(t->PickDepth);
  return depths;
}

void ResetPickDepths() {
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next) t->PickDepth = -1;
}

// Bit for bit, so that NaN and -0 count as the values they are.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class DrawOrderTest : public testing::Test {
protected:
  void SetUp() override { KeyGroupReset(); }
  void TearDown() override {
    TriangleClearAll();
    PointClearAll();
    while (Obj3DLast) Obj3DDelete(Obj3DLast);
    DrawList.clear();
  }

  // Both builds from the same state; returns how many triangles were ordered.
  size_t ExpectSameOrder() {
    ResetPickDepths();
    BuildDrawOrderLiteral();
    const std::vector<TTriangleQD*> literal = DrawList;
    const std::vector<float> literalDepths = PickDepths();
    ResetPickDepths();
    BuildDrawOrder();
    EXPECT_EQ(literal, DrawList);
    EXPECT_TRUE(SameBits(literalDepths, PickDepths()));
    return literal.size();
  }

  SoftwareDevice soft{64, 64};
};

const Camera Cameras[] = {
    {"start", 0, 0, 3500},     {"orbit", 37, 21, 3500},    {"below", -120, -64, 2500},
    {"close", 10, 5, 900},     {"inside", 200, 30, 300},   {"through At", 45, 45, 120},
    {"grazing", 90, 0, 1800},
};

TEST_F(DrawOrderTest, RandomUnitsGiveTheLiteralOrder) {
  size_t ordered = 0;
  for (uint32_t seed = 0; seed < 12; ++seed) {
    Rng rng(seed);
    AddSoup(rng, 60 + static_cast<int>(rng() % 120));
    AddSphere(rng, 4 + static_cast<int>(rng() % 8), 6 + static_cast<int>(rng() % 10));
    AddAxisAligned(rng, 10 + static_cast<int>(rng() % 30));
    for (const Camera& camera : Cameras)
      for (const auto& [width, height] : {std::pair{200, 150}, std::pair{801, 597}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + camera.name + ", " + std::to_string(width));
        Look(camera, width, height);
        ordered += ExpectSameOrder();
      }
    TriangleClearAll();
    PointClearAll();
  }
  EXPECT_GT(ordered, 20000u);  // the scenes really overlap and get ordered
}

TEST_F(DrawOrderTest, DenseMeshFromOutsideAndInside) {
  // Many small triangles sharing edges, seen straight on: samples on and near
  // shared edges, in the plane through the eye, and many layers deep; from
  // inside, every triangle the eye's plane crosses.
  Rng rng(99);
  AddSphere(rng, 30, 40);
  AddSphere(rng, 20, 24);
  AddAxisAligned(rng, 200);
  for (const Camera& camera : {Cameras[0], Cameras[3], Cameras[4], Cameras[5]}) {
    SCOPED_TRACE(camera.name);
    Look(camera, 640, 480);
    EXPECT_GT(ExpectSameOrder(), 2000u);
  }
}

TEST_F(DrawOrderTest, SamplesOnNeighboursEdges) {
  // One pixel at the start camera is this far at z = 0 on a 640 pixel wide view.
  const float pixel = static_cast<float>(3500 * std::tan(20 * std::numbers::pi / 180) / 640);
  for (const float pixels : {1.0f, 2.0f, 3.0f, 0.5f}) {
    SCOPED_TRACE(pixels);
    AddPixelGrid(12, pixels * pixel);
    Rng rng(static_cast<uint32_t>(pixels * 10));
    AddAxisAligned(rng, 40);
    // Large triangles in the planes through the eye, whose ray test in Singles
    // is only rounding for the rays along the centre column and row.
    for (int k = 0; k < 8; ++k) {
      const float a = Uniform(rng, 50, 3000), b = Uniform(rng, 50, 3000), z = Uniform(rng, -3000, 2000);
      NewTriangle(NewPoint({0, -a, z}), NewPoint({0, b, z + a}), NewPoint({0, b / 3, z - b}));
      NewTriangle(NewPoint({-a, 0, z}), NewPoint({b, 0, z + b}), NewPoint({a / 2, 0, z - a}));
    }
    Look(Cameras[0], 640, 480);
    ExpectSameOrder();
    TriangleClearAll();
    PointClearAll();
  }
}

// Units that are hard for the fast build, seen from several cameras.
TEST_F(DrawOrderTest, HardShapesGiveTheLiteralOrder) {
  struct Shape {
    const char* name;
    void (*make)(Rng&);
  };
  const Shape shapes[] = {
      {"stacked far to near", [](Rng&) { AddStack(true, 40, 30); }},
      {"stacked near to far", [](Rng&) { AddStack(false, 40, 30); }},
      {"zero area", [](Rng& rng) { AddZeroArea(rng, 300); }},
      {"corner near the eye's plane", AddNearEyePlane},
      {"corner beyond the pixels' range", AddBeyondPixelRange},
      {"corners near 1e13", AddHuge},
  };
  for (const Shape& shape : shapes)
    for (const Camera& camera : {Cameras[0], Cameras[1], Cameras[3], Cameras[4]}) {
      SCOPED_TRACE(std::string(shape.name) + ", " + camera.name);
      Rng rng(7);
      AddSphere(rng, 12, 16);
      Look(camera, 320, 240);
      shape.make(rng);
      PointUpdateAll();
      ExpectSameOrder();
      TriangleClearAll();
      PointClearAll();
    }
}

// A sphere of radius 800 seen from inside along the axis through its poles,
// and from its pole's point: rays through the point a fan's triangles share,
// a far fan seen end-on, triangles the eye's plane crosses or meets at a
// ring of corners, and each camera's twin a little off the axis.
TEST_F(DrawOrderTest, CamerasOnAPoleAndOnItsAxisGiveTheLiteralOrder) {
  const Camera cameras[] = {
      {"eye on the pole's point", 0, 0, 800},   {"one degree beside it", 1, 0, 800},
      {"on the axis, inside", 0, 0, 600},       {"turned off the axis", 2, 0, 600},
      {"near plane on the eye", 0, 0, 500},     {"turned, near plane on the eye", 2, 0, 500},
      {"eye's plane through a ring", 0, 0, 400}, {"turned off that ring", 2, 0, 400},
  };
  for (int turn = 0; turn < 3; ++turn) {
    AddPoleSphere(800, 18, 24, turn);
    for (const Camera& camera : cameras) {
      SCOPED_TRACE(std::string(camera.name) + ", the pole at corner " + std::to_string(turn));
      Look(camera, 640, 480);
      ExpectSameOrder();
    }
    TriangleClearAll();
    PointClearAll();
  }
}

TEST_F(DrawOrderTest, MissedSliversAndUnplacedTrianglesAgree) {
  // Slivers no sample sees, placed by depth among the listed triangles, and
  // triangles with a corner without point or with points on the eye.
  Rng rng(5);
  AddSphere(rng, 6, 8);
  for (int i = 0; i < 50; ++i) {
    const float y = Uniform(rng, -300, 300), z = Uniform(rng, -600, 600), x = Uniform(rng, -500, 500);
    NewTriangle(NewPoint({x, y, z}), NewPoint({x + 400, y, z}), NewPoint({x + 200, y + 0.05f, z}));
  }
  TTriangleQD* noPoint = TriangleAdd();
  noPoint->Corner(0).Point = NewPoint({0, 0, 0});
  NewTriangle(NewPoint({0, 0, -3500}), NewPoint({100, 0, 0}), NewPoint({0, 100, 0}));
  Look(Cameras[0], 320, 240);
  ExpectSameOrder();
  bool sliverListed = false;
  for (TTriangleQD* t : DrawList) sliverListed = sliverListed || std::fabs(t->Corner(2).Point->Pos.y - t->Corner(0).Point->Pos.y) < 0.1f;
  EXPECT_TRUE(sliverListed);
}

}  // namespace
