// Triangles: geometry and edge markers over the software device without a
// window, the point queries of the list, and the "Polygon" block.
#include "unitmodel/QDTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library/JX_Buf.h"
#include "platform/rtl/SysUtils.h"
#include "tests/scene/RecordingDevice.h"
#include "tests/unitmodel/ModelTestSupport.h"
#include "tests/scene/SoftwareDevice.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"
#include "scene/qd_Tex.h"

namespace {

const std::string DataDir = SARVENS_TEST_DATA "/QDTriangle/";
const WideString GreenTexture = Utf8ToWide(DataDir + "green_2x2.png");
const WideString MissingA = Utf8ToWide(DataDir + "missing_a.png");
const WideString MissingB = Utf8ToWide(DataDir + "missing_b.png");

// Colours are ARGB with alpha in the top byte. Black is also what the software device shows where
// nothing was drawn, so a pixel left Black means a triangle did not cover it.
constexpr uint32_t Black = 0xFF000000u;
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t Ochre = 0xFFC08020u;
constexpr TColorARGB Red = 0xFFFF0000u;
constexpr TColorARGB Yellow = 0xFFFFFF00u;
constexpr float Pi = 3.14159265f;

using Indices = std::vector<int>;

// Builds the exact text of the exception a failed texture load raises, so tests can compare whole
// messages instead of matching a fragment.
std::string LoadFailure(const WideString& name) {
  return "TqdTex.LoadFile. Error load file:" + WideToAnsi(name);
}

// Follows the batch chain from FirstBatch through Next and copies each batch's index range, so the
// result keeps batch order and comparisons can check both the number of batches and their winding.
std::vector<Indices> BatchesOf(const TqdObj3D& object) {
  std::vector<Indices> batches;
  for (const TObj3DBatch* b = object.FirstBatch; b; b = b->Next)
    batches.emplace_back(b->Indices, b->Indices + b->IndexCount);
  return batches;
}

// Lock is taken before Vertex(0) is read and released after the copy, so the returned vector stays
// valid after the object is unlocked.
std::vector<TObj3DVertex> VerticesOf(TqdObj3D& object) {
  object.Lock();
  std::vector<TObj3DVertex> vertices(object.Vertex(0), object.Vertex(0) + object.VertexCount);
  object.Unlock();
  return vertices;
}

// Linear scan of the global object list; tests use it to see whether geometry or markers were
// registered or taken out again.
bool InObjectList(const TqdObj3D* object) {
  for (const TqdObj3D* o = Obj3DFirst; o; o = o->Next)
    if (o == object) return true;
  return false;
}

// Each triangle owns one colour track per corner, so adding a triangle should raise this count by
// exactly 3 and deleting it should lower it by 3.
int KeyTrackCount() {
  int count = 0;
  for (const TKeyQD* k = KeyFirst; k; k = k->Next) ++count;
  return count;
}

// Empties the global model so no test sees another's triangles, points, objects or textures.
// Triangles go first because they hold pointers to points. Objects and textures are deleted from
// the tail until their lists are empty.
void ClearModel() {
  TriangleClearAll();
  PointClearAll();
  while (Obj3DLast) Obj3DDelete(Obj3DLast);
  while (TexLast) TexDelete(TexLast);
  TrianglePasteRotation = 0;
  ViewCenterX = ViewCenterY = 0;
  KeyGroupReset();
}

// Points at screen positions (the view centre is 0 unless a test sets it),
// numbered in list order, and triangles over them.
class TriangleTest : public testing::Test {
protected:
  // Clearing in both SetUp and TearDown means each test starts from an empty model and also leaves
  // one behind.
  void SetUp() override { ClearModel(); }
  void TearDown() override { ClearModel(); }

  // Sets the screen-space ViewPos directly, so no camera is needed. Number is the point's index in
  // the list: the first point added gets PointCount() 1 minus 1, which is 0.
  TPointQD* AddPoint(float x, float y, float z = 0.5f) {
    TPointQD* point = PointAdd();
    point->ViewPos = {x, y, z};
    point->Number = PointCount() - 1;
    return point;
  }

  // Corners may be given null points. Each colour track is set and then updated, so its current
  // value already holds the colour before the triangle itself is updated.
  TTriangleQD* AddTriangle(TPointQD* p0, TPointQD* p1, TPointQD* p2, TColorARGB color = White) {
    TTriangleQD* t = TriangleAdd();
    TPointQD* points[3] = {p0, p1, p2};
    for (int k = 0; k < 3; ++k) {
      t->Corner(k).Point = points[k];
      t->Corner(k).Diffuse->SetAll(color);
      t->Corner(k).Diffuse->Update();
    }
    return t;
  }

  // A triangle of 18 x 36 pixels with its corner 0 at (left, 4), clockwise
  // on the screen; (left + 4, 10) lies inside it.
  TTriangleQD* AddScreenTriangle(float left, TColorARGB color) {
    // With left = 4 the corners are (4,4), (22,4) and (4,40). This is why later tests expect
    // vertex 1 at x = 22 and sample pixel (8,10).
    return AddTriangle(AddPoint(left, 4), AddPoint(left + 18, 4), AddPoint(left, 40), color);
  }

  // Only the listed triangles' geometry is drawn, each between one BeginFrame and EndFrame pair,
  // so every pixel outside them stays Black.
  void DrawFrame(std::initializer_list<TTriangleQD*> triangles) {
    soft.BeginFrame();
    for (TTriangleQD* t : triangles) t->Geometry->Draw();
    soft.EndFrame();
  }

  // A 64 x 48 pixel target. Every pixel coordinate in these tests lies inside it.
  SoftwareDevice soft{64, 48};
};

// A fresh triangle has three empty corners, each with a 4-byte colour track that uses colour
// interpolation. It has no geometry until its first update.
TEST_F(TriangleTest, NewTriangleHasThreeColourTracksAndNothingElse) {
  const int tracksBefore = KeyTrackCount();
  TTriangleQD* t = TriangleAdd();
  EXPECT_EQ(tracksBefore + 3, KeyTrackCount());
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const TTriPoint& c = t->Corner(k);
    EXPECT_EQ(nullptr, c.Point);
    EXPECT_EQ(0.0f, c.U);
    EXPECT_EQ(0.0f, c.V);
    EXPECT_EQ(nullptr, c.Marker);
    ASSERT_NE(nullptr, c.Diffuse);
    EXPECT_EQ(4, c.Diffuse->ValueSize);
    EXPECT_EQ(&KeyColorInterpolate, c.Diffuse->Interpolate);
  }
  EXPECT_EQ(nullptr, t->Geometry);
  EXPECT_TRUE(t->Texture.empty());
  EXPECT_FALSE(t->BackFace);
  EXPECT_FALSE(t->Selected);
  EXPECT_EQ(0, t->CurrentCorner);
  EXPECT_EQ(1, TriangleCount());
  EXPECT_FALSE(t->HasAllPoints());

  // Deleting the only triangle must give back its three tracks and leave both ends of the list
  // null.
  TriangleDelete(t);
  EXPECT_EQ(tracksBefore, KeyTrackCount());
  EXPECT_EQ(0, TriangleCount());
  EXPECT_EQ(nullptr, TriangleFirst);
  EXPECT_EQ(nullptr, TriangleLast);
}

// The points are added before tracksBefore and lastBefore are taken, so only the triangles' own
// tracks and objects are measured.
TEST_F(TriangleTest, ListKeepsOrderAndClearAllFreesEverything) {
  TPointQD* a = AddPoint(1, 1);
  TPointQD* b = AddPoint(9, 1);
  TPointQD* c = AddPoint(1, 9);
  const int tracksBefore = KeyTrackCount();
  TqdObj3D* const lastBefore = Obj3DLast;
  TTriangleQD* t0 = AddTriangle(a, b, c);
  TTriangleQD* t1 = AddTriangle(b, c, a);
  TTriangleQD* t2 = AddTriangle(c, a, b);
  EXPECT_EQ(t0, TriangleFirst);
  EXPECT_EQ(t1, t0->Next);
  EXPECT_EQ(t2, TriangleLast);
  EXPECT_EQ(t1, t2->Prev);
  t1->Selected = true;
  // TriangleUpdateAll creates geometry and markers here, so the later ClearAll has objects to take
  // out of the object list.
  TriangleUpdateAll();
  EXPECT_EQ(3, TriangleCount());
  EXPECT_EQ(t1, TriangleFirstSelected());

  // Deleting the middle triangle relinks its neighbours. Because t1 was the only selected
  // triangle, none is selected afterwards.
  TriangleDelete(t1);
  EXPECT_EQ(t2, t0->Next);
  EXPECT_EQ(t0, t2->Prev);
  EXPECT_EQ(nullptr, TriangleFirstSelected());

  TriangleClearAll();
  EXPECT_EQ(0, TriangleCount());
  EXPECT_EQ(tracksBefore, KeyTrackCount());
  EXPECT_EQ(lastBefore, Obj3DLast);  // geometry and markers left the object list
}

// TriangleCopied is cleared only when the very triangle it points at is freed, whether by
// TriangleDelete or by TriangleClearAll.
TEST_F(TriangleTest, CopiedTriangleIsForgottenWhenFreed) {
  TTriangleQD* kept = TriangleAdd();
  TTriangleQD* other = TriangleAdd();
  TriangleCopied = kept;
  TriangleDelete(other);
  EXPECT_EQ(kept, TriangleCopied);
  TriangleDelete(kept);
  EXPECT_EQ(nullptr, TriangleCopied);

  TriangleCopied = TriangleAdd();
  TriangleClearAll();
  EXPECT_EQ(nullptr, TriangleCopied);
}

// The reverse batch repeats the front batch with its first two indices swapped, which flips the
// winding.
TEST_F(TriangleTest, BackFaceAddsAndRemovesTheReverseBatch) {
  TTriangleQD* t = AddScreenTriangle(4, White);
  t->Update();
  ASSERT_NE(nullptr, t->Geometry);
  EXPECT_FALSE(t->Geometry->Visible);  // the frame draws triangles in its own order
  EXPECT_TRUE(InObjectList(t->Geometry));
  EXPECT_EQ((std::vector<Indices>{{0, 1, 2}}), BatchesOf(*t->Geometry));

  struct Step {
    bool backFace;
    std::vector<Indices> batches;
  };
  // BackFace is set twice in a row to show no third batch is added. It is then cleared and set
  // again to show the reverse batch is removed and then rebuilt.
  const Step steps[] = {
      {true, {{0, 1, 2}, {1, 0, 2}}},
      {true, {{0, 1, 2}, {1, 0, 2}}},
      {false, {{0, 1, 2}}},
      {true, {{0, 1, 2}, {1, 0, 2}}},
  };
  TqdObj3D* const geometry = t->Geometry;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.backFace);
    t->BackFace = s.backFace;
    t->Update();
    // The same geometry object is reused across updates; only its batches change.
    EXPECT_EQ(geometry, t->Geometry);
    EXPECT_EQ(s.batches, BatchesOf(*t->Geometry));
  }

  // When BackFace is set before the first update, the geometry is created with both batches at
  // once.
  TTriangleQD* twoSided = AddScreenTriangle(30, White);
  twoSided->BackFace = true;
  twoSided->Update();
  EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {1, 0, 2}}), BatchesOf(*twoSided->Geometry));
}

// The triangle (4,4), (4,40), (40,4) is wound the other way on the screen. A one-sided triangle is
// culled and pixel (8,10) stays Black; the reverse batch of a two-sided triangle fills it with
// Ochre.
TEST_F(TriangleTest, BothSidesOfATwoSidedTriangleAreDrawn) {
  struct Case {
    const char* name;
    bool backFace;
    uint32_t pixel;
  };
  const Case cases[] = {{"one-sided, seen from behind", false, Black},
                        {"two-sided, seen from behind", true, Ochre}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counter-clockwise on the screen: the back of the triangle.
    TTriangleQD* t = AddTriangle(AddPoint(4, 4), AddPoint(4, 40), AddPoint(40, 4), Ochre);
    t->BackFace = c.backFace;
    t->Update();
    DrawFrame({t});
    EXPECT_EQ(c.pixel, soft.Pixel(8, 10));
    TriangleDelete(t);
  }
}

// The camera sits at z = -3500 looking at the origin, with near and far planes at 3000 and 4000.
// Points at the origin and at (100,0,0) are 3500 away in view space; the point (0,70,500) is 4000
// away.
TEST_F(TriangleTest, VerticesAreTheCornersProjectedByTheCamera) {
  constexpr float PanelWidth = 64;
  ViewCenterX = 32;
  ViewCenterY = 24;
  const float d = 3500;
  MatrixLookAt({0, 0, -d}, {0, 0, 0}, {0, 1, 0}, ViewMatrix);
  MatrixProjection(ProjMatrix, d - 500, d + 500, FieldOfView * Pi / 180, PanelWidth);
  MatrixMultiply(ProjMatrix, ViewMatrix, ViewProj);

  const TVector3 positions[3] = {{0, 0, 0}, {100, 0, 0}, {0, 70, 500}};
  const TColorARGB colors[3] = {0xFF102030u, 0x80405060u, 0x00708090u};
  const float uv[3][2] = {{0, 0}, {1, 0.25f}, {0.5f, 1}};
  TTriangleQD* t = TriangleAdd();
  for (int k = 0; k < 3; ++k) {
    TPointQD* p = PointAdd();
    p->SetPos(positions[k]);
    t->Corner(k).Point = p;
    t->Corner(k).U = uv[k][0];
    t->Corner(k).V = uv[k][1];
    t->Corner(k).Diffuse->SetAll(colors[k]);
    t->Corner(k).Diffuse->Update();
  }
  // The points' screen positions are computed before the triangle copies them into its vertices.
  PointUpdateAll();
  t->Update();

  // x' = width * cot(fov / 2) * x / z in view space, depth 0 at d - 500, 1 at d + 500.
  const float focal = PanelWidth / std::tan(20 * Pi / 180);
  const float expected[3][3] = {{32, 24, 4000.0f * 500 / (3500 * 1000)},
                                {32 + focal * 100 / 3500, 24, 4000.0f * 500 / (3500 * 1000)},
                                {32, 24 + focal * 70 / 4000, 1}};
  const std::vector<TObj3DVertex> vertices = VerticesOf(*t->Geometry);
  ASSERT_EQ(3u, vertices.size());
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(expected[k][0], vertices[k].x, 1e-3);
    EXPECT_NEAR(expected[k][1], vertices[k].y, 1e-3);
    EXPECT_NEAR(expected[k][2], vertices[k].z, 1e-5);
    // Colours, including the alpha values 0x80 and 0x00, and UVs must pass into the vertices
    // unchanged; rhw is always 1.
    EXPECT_EQ(1.0f, vertices[k].rhw);
    EXPECT_EQ(colors[k], vertices[k].diffuse);
    EXPECT_EQ(uv[k][0], vertices[k].tu);
    EXPECT_EQ(uv[k][1], vertices[k].tv);
  }

  // A later update follows the moved point and the new colour.
  t->Corner(1).Point->SetPos({-100, 0, 0});
  t->Corner(1).Diffuse->SetAll(White);
  t->Corner(1).Diffuse->Update();
  t->Update();
  const TObj3DVertex moved = VerticesOf(*t->Geometry)[1];
  EXPECT_NEAR(32 - focal * 100 / 3500, moved.x, 1e-3);
  EXPECT_EQ(White, moved.diffuse);
}

// A corner without a point stops the update altogether. The triangle gets no geometry and no
// markers even though it is selected.
TEST_F(TriangleTest, TriangleWithoutAPointIsLeftAsItWas) {
  TTriangleQD* t = AddScreenTriangle(4, White);
  TTriangleQD* pointless = AddTriangle(AddPoint(1, 1), nullptr, AddPoint(5, 5));
  pointless->Selected = true;
  TriangleUpdateAll();
  EXPECT_EQ(nullptr, pointless->Geometry);
  for (const TTriPoint& c : pointless->Corners) EXPECT_EQ(nullptr, c.Marker);

  // After corner 2 loses its point, moving corner 0 must not reach the vertices: they keep the
  // values of the last complete update.
  const float before = VerticesOf(*t->Geometry)[0].x;
  t->Corner(0).Point->ViewPos.x = 9;
  t->Corner(2).Point = nullptr;
  t->Update();
  EXPECT_EQ(before, VerticesOf(*t->Geometry)[0].x);
}

// Marker i joins corner i to corner i+1, with a ring of 5 vertices around each end. A ring has
// radius 1 and is red, or radius 2 and yellow when its corner is the current corner.
TEST_F(TriangleTest, SelectedTriangleShowsItsEdgesAndCurrentCorner) {
  struct End {
    TColorARGB color;
    float radius;
  };
  struct Case {
    const char* name;
    int32_t currentCorner;
    bool moveExisting;  // the markers exist already and only their rings move
    End ends[3][2];     // per marker i: the end at corner i, the end at corner i + 1
  };
  const End red{Red, 1}, yellow{Yellow, 2};
  // With corner 1 current, marker 0 ends at corner 1 and marker 1 starts there, so exactly those
  // two ends are yellow. With -1 every end is red.
  const Case cases[] = {
      {"corner 1, new markers", 1, false, {{red, yellow}, {yellow, red}, {red, red}}},
      {"corner 1, moved markers", 1, true, {{red, yellow}, {yellow, red}, {red, red}}},
      {"no corner, new markers", -1, false, {{red, red}, {red, red}, {red, red}}},
      {"no corner, moved markers", -1, true, {{red, red}, {red, red}, {red, red}}},
      {"corner 0, new markers", 0, false, {{yellow, red}, {red, red}, {red, yellow}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTriangleQD* t = AddTriangle(AddPoint(10, 10), AddPoint(50, 10), AddPoint(10, 40));
    t->Selected = true;
    // This first update creates the markers with corner 2 current. Moving point 0 afterwards
    // checks that the next update moves and recolours the existing rings.
    if (c.moveExisting) {
      t->CurrentCorner = 2;
      t->Update();
      t->Corner(0).Point->ViewPos = {12, 14, 0.25f};
    }
    t->CurrentCorner = c.currentCorner;
    t->Update();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      TqdObj3D* marker = t->Corner(i).Marker;
      ASSERT_NE(nullptr, marker);
      EXPECT_TRUE(InObjectList(marker));
      EXPECT_TRUE(marker->Visible);
      EXPECT_FALSE(marker->DepthTest);
      const std::vector<TObj3DVertex> v = VerticesOf(*marker);
      ASSERT_EQ(10u, v.size());  // two rings of 5
      const TPointQD* ends[2] = {t->Corner(i).Point, t->Corner((i + 1) % 3).Point};
      for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        for (int m = 0; m < 5; ++m) {
          const TObj3DVertex& vertex = v[e * 5 + m];
          EXPECT_EQ(c.ends[i][e].color, vertex.diffuse);
          const float dx = vertex.x - ends[e]->ViewPos.x;
          const float dy = vertex.y - ends[e]->ViewPos.y;
          const float dz = vertex.z - ends[e]->ViewPos.z;
          // Radius is measured in all three coordinates, including depth, from the end point's
          // ViewPos.
          EXPECT_NEAR(c.ends[i][e].radius, std::sqrt(dx * dx + dy * dy + dz * dz), 1e-4);
        }
      }
    }
    TqdObj3D* markers[3] = {t->Corner(0).Marker, t->Corner(1).Marker, t->Corner(2).Marker};
    // Deselecting destroys the markers and removes them from the object list, not only hides them.
    t->Selected = false;
    t->Update();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(nullptr, t->Corner(i).Marker);
      EXPECT_FALSE(InObjectList(markers[i]));
    }
    TriangleDelete(t);
  }
}

// A missing texture makes Update throw, but only after the triangle is fully built: its batches,
// untextured geometry and markers all exist, and the texture name is kept.
TEST_F(TriangleTest, MissingTextureStillGivesAnUntexturedTriangle) {
  struct Case {
    const char* name;
    bool backFace;
    size_t batches;
  };
  const Case cases[] = {{"one-sided", false, 1}, {"two-sided", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTriangleQD* t = AddScreenTriangle(4, Ochre);
    t->Texture = MissingA;
    t->BackFace = c.backFace;
    t->Selected = true;
    EXPECT_EQ(LoadFailure(MissingA), MessageOf([&] { t->Update(); }));

    ASSERT_NE(nullptr, t->Geometry);
    EXPECT_FALSE(t->Geometry->Visible);
    EXPECT_EQ(c.batches, BatchesOf(*t->Geometry).size());
    EXPECT_EQ(nullptr, t->Geometry->FirstBatch->Texture);
    // The index data is either still waiting to be uploaded or already in a buffer; either way the
    // batches are usable.
    EXPECT_TRUE(t->Geometry->IndicesDirty || t->Geometry->IndexBuffer);
    const std::vector<TObj3DVertex> v = VerticesOf(*t->Geometry);
    EXPECT_EQ(22.0f, v[1].x);
    EXPECT_EQ(Ochre, v[1].diffuse);
    for (const TTriPoint& corner : t->Corners) EXPECT_NE(nullptr, corner.Marker);
    EXPECT_EQ(MissingA, t->Texture);

    DrawFrame({t});
    // With no texture the vertex colour shows at (8,10). Pixel (30,30) lies outside the triangle
    // and stays Black.
    EXPECT_EQ(Ochre, soft.Pixel(8, 10));
    EXPECT_EQ(Black, soft.Pixel(30, 30));

    // The failure was reported once; later updates draw the triangle as it is.
    EXPECT_NO_THROW(t->Update());
    DrawFrame({t});
    EXPECT_EQ(Ochre, soft.Pixel(8, 10));
    // Both triangles and texture entries are dropped, so the next case starts without them and its
    // load of the same file fails again with the same message.
    TriangleClearAll();
    while (TexLast) TexDelete(TexLast);
  }
}

// The first update with a real texture draws Green. Switching to a missing file must still apply
// the other pending changes made at the same time.
TEST_F(TriangleTest, ChangingToAMissingTextureStillRefreshesTheTriangle) {
  TTriangleQD* t = AddScreenTriangle(4, Ochre);
  t->Texture = GreenTexture;
  t->Update();
  DrawFrame({t});
  EXPECT_EQ(Green, soft.Pixel(8, 10));

  t->Texture = MissingB;
  t->BackFace = true;
  t->Corner(1).Point->ViewPos.x = 30;
  EXPECT_EQ(LoadFailure(MissingB), MessageOf([&] { t->Update(); }));
  EXPECT_EQ(MissingB, t->Texture);
  EXPECT_EQ(2u, BatchesOf(*t->Geometry).size());
  EXPECT_EQ(30.0f, VerticesOf(*t->Geometry)[1].x);
  DrawFrame({t});
  EXPECT_EQ(Ochre, soft.Pixel(8, 10));
}

// Every triangle is updated even after one fails. Only the first failure's message is raised, and
// with one missing file used twice only one message results.
TEST_F(TriangleTest, UpdateAllUpdatesEveryTriangleAndRaisesTheFirstFailureOnce) {
  struct Case {
    const char* name;
    WideString first;
    WideString last;
  };
  const Case cases[] = {{"two missing files", MissingA, MissingB},
                        {"one missing file twice", MissingA, MissingA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTriangleQD* bad1 = AddScreenTriangle(0, Ochre);
    TTriangleQD* good = AddScreenTriangle(22, Ochre);
    TTriangleQD* bad2 = AddScreenTriangle(44, Ochre);
    bad1->Texture = c.first;
    good->Texture = GreenTexture;
    bad2->Texture = c.last;

    // The triangles start at x = 0, 22 and 44, so the samples at x = 4, 26 and 48 each fall inside
    // one of them.
    EXPECT_EQ(LoadFailure(c.first), MessageOf(TriangleUpdateAll));
    for (TTriangleQD* t : {bad1, good, bad2}) ASSERT_NE(nullptr, t->Geometry);
    DrawFrame({bad1, good, bad2});
    EXPECT_EQ(Ochre, soft.Pixel(4, 10));
    EXPECT_EQ(Green, soft.Pixel(26, 10));
    EXPECT_EQ(Ochre, soft.Pixel(48, 10));

    EXPECT_NO_THROW(TriangleUpdateAll());
    TriangleClearAll();
    while (TexLast) TexDelete(TexLast);
  }
}

// A triangle matches when the point of each of its three corners is one of a, b and c. The first
// match in list order is returned, and a corner without a point never matches, even against a null
// argument.
TEST_F(TriangleTest, FindByPointsCountsCornersOneByOne) {
  TPointQD* p0 = AddPoint(0, 0);
  TPointQD* p1 = AddPoint(9, 0);
  TPointQD* p2 = AddPoint(0, 9);
  TPointQD* p3 = AddPoint(9, 9);
  TTriangleQD* t012 = AddTriangle(p0, p1, p2);
  TTriangleQD* t001 = AddTriangle(p0, p0, p1);
  TTriangleQD* t3x = AddTriangle(p3, nullptr, p2);
  struct Case {
    const char* name;
    TPointQD *a, *b, *c;
    TTriangleQD* found;
  };
  const Case cases[] = {
      {"any order", p2, p0, p1, t012},
      {"a repeated point", p0, p1, p3, t001},
      {"a corner without a point matches nothing", p3, p2, nullptr, nullptr},
      {"no triangle", p1, p2, p3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.found, TriangleFindByPoints(c.a, c.b, c.c));
  }
  // CornerOfPoint gives the first corner holding the point, so t001 answers 0 for p0 although
  // corner 1 holds p0 as well; it returns -1 when no corner holds the point.
  EXPECT_EQ(0, t012->CornerOfPoint(p0));
  EXPECT_EQ(2, t012->CornerOfPoint(p2));
  EXPECT_EQ(-1, t012->CornerOfPoint(p3));
  EXPECT_EQ(0, t001->CornerOfPoint(p0));
  EXPECT_EQ(&t3x->Corners[2], &t3x->Corner(2));
}

// With one point the list holds every triangle that has it as a corner; with two points, those
// that have both. The result is in list order, and a null pointer stands for no match instead of
// an empty list.
TEST_F(TriangleTest, ListByPointsIgnoresCornersWithoutAPoint) {
  TPointQD* p0 = AddPoint(0, 0);
  TPointQD* p1 = AddPoint(9, 0);
  TPointQD* p2 = AddPoint(0, 9);
  TPointQD* p3 = AddPoint(9, 9);
  TPointQD* p4 = AddPoint(5, 5);
  TPointQD* unused = AddPoint(7, 7);
  TTriangleQD* t012 = AddTriangle(p0, p1, p2);
  TTriangleQD* t123 = AddTriangle(p1, p2, p3);
  TTriangleQD* t0x4 = AddTriangle(p0, nullptr, p4);
  struct Case {
    const char* name;
    TPointQD *a, *b;
    TTriangleList found;  // empty: no list
  };
  const Case cases[] = {
      {"one point", p0, nullptr, {t012, t0x4}},
      {"one point of two", p1, nullptr, {t012, t123}},
      {"an edge", p1, p2, {t012, t123}},
      {"an edge of one", p0, p1, {t012}},
      {"only one corner on the two", p4, p3, {}},
      {"a point no triangle uses", unused, nullptr, {}},
      {"no point", nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TTriangleList> list = TriangleListByPoints(c.a, c.b);
    if (c.found.empty()) {
      EXPECT_EQ(nullptr, list);
    } else {
      ASSERT_NE(nullptr, list);
      EXPECT_EQ(c.found, *list);
    }
  }

  // Deleting a point as the point page does leaves the other triangles alone.
  std::unique_ptr<TTriangleList> users = TriangleListByPoints(p4, nullptr);
  ASSERT_NE(nullptr, users);
  for (TTriangleQD* t : *users) {
    EXPECT_LE(0, t->CornerOfPoint(p4));
    TriangleDelete(t);
  }
  PointDelete(p4);
  EXPECT_EQ(2, TriangleCount());
  EXPECT_EQ(t012, TriangleFirst);
  EXPECT_EQ(t123, TriangleLast);
}

// A triangle over the points 0, 1 and 2 with everything set.
void FillTriangle(TTriangleQD& t, TPointQD* p0, TPointQD* p1, TPointQD* p2) {
  TPointQD* points[3] = {p0, p1, p2};
  const float uv[3][2] = {{0, 0}, {1, 0.5f}, {0.123456f, 1}};
  for (int k = 0; k < 3; ++k) {
    t.Corner(k).Point = points[k];
    t.Corner(k).U = uv[k][0];
    t.Corner(k).V = uv[k][1];
    t.Corner(k).Diffuse->SetAll(0xFF000000u | static_cast<uint32_t>(k + 1) << 8);
  }
  t.Corner(2).Diffuse->KeyInsert(1);
  t.Corner(2).Diffuse->Durations = {250, 750};
}

// The first triangle is filled over p2, p0, p1, so its corners are written with points 2, 0 and 1.
// Texture and BackFace are written only for the triangle where they are set.
TEST_F(TriangleTest, PolygonBlockIsWrittenExactly) {
  TPointQD* p0 = AddPoint(0, 0);
  TPointQD* p1 = AddPoint(9, 0);
  TPointQD* p2 = AddPoint(0, 9);
  FillTriangle(*TriangleAdd(), p2, p0, p1);
  TTriangleQD* full = TriangleAdd();
  FillTriangle(*full, p0, nullptr, p2);
  // As the expected text shows, the written value drops the braces and turns the doubled slash
  // into one.
  full->Texture = u" tex{1}\\a//b.png";
  full->BackFace = true;

  TBlockParJX root;
  TriangleSaveBlock(root);
  EXPECT_EQ(
      "Polygon {\r\n"
      "    0 {\r\n"
      "        0 {\r\n"
      "            Point=2\r\n"
      "            UV=0.0000,0.0000\r\n"
      "            Diffuse=1,0,00 01 00 ff\r\n"
      "        }\r\n"
      "        1 {\r\n"
      "            Point=0\r\n"
      "            UV=1.0000,0.5000\r\n"
      "            Diffuse=1,0,00 02 00 ff\r\n"
      "        }\r\n"
      "        2 {\r\n"
      "            Point=1\r\n"
      "            UV=0.1235,1.0000\r\n"
      "            Diffuse=2,250,750,00 03 00 ff,00 03 00 ff\r\n"
      "        }\r\n"
      "    }\r\n"
      "    1 {\r\n"
      "        Texture= tex1\\a/b.png\r\n"  // the leading blank is part of the value
      "        BackFace=1\r\n"
      "        0 {\r\n"
      "            Point=0\r\n"
      "            UV=0.0000,0.0000\r\n"
      "            Diffuse=1,0,00 01 00 ff\r\n"
      "        }\r\n"
      "        1 {\r\n"
      "            Point=3\r\n"  // no point: the number no point has
      "            UV=1.0000,0.5000\r\n"
      "            Diffuse=1,0,00 02 00 ff\r\n"
      "        }\r\n"
      "        2 {\r\n"
      "            Point=2\r\n"
      "            UV=0.1235,1.0000\r\n"
      "            Diffuse=2,250,750,00 03 00 ff,00 03 00 ff\r\n"
      "        }\r\n"
      "    }\r\n"
      "}\r\n",
      TextOf(root));

  // An empty triangle list still writes an empty Polygon block.
  TriangleClearAll();
  TBlockParJX empty;
  TriangleSaveBlock(empty);
  EXPECT_EQ("Polygon {\r\n}\r\n", TextOf(empty));
}

// Point numbers in the file resolve against the points added here, numbered 0 to 2 in list order.
TEST_F(TriangleTest, PolygonBlockIsReadFromAUnitFile) {
  TPointQD* p0 = AddPoint(0, 0);
  TPointQD* p1 = AddPoint(9, 0);
  TPointQD* p2 = AddPoint(0, 9);
  TBlockParJX root;
  root.LoadFromFile(WideToAnsi(Utf8ToWide(DataDir + "polygon.txt")), false);
  TriangleLoadBlock(root);

  ASSERT_EQ(2, TriangleCount());
  const TTriangleQD* first = TriangleFirst;
  EXPECT_EQ(u"stone.png", first->Texture);
  EXPECT_TRUE(first->BackFace);
  EXPECT_EQ(p0, first->Corners[0].Point);
  EXPECT_EQ(p1, first->Corners[1].Point);
  EXPECT_EQ(p2, first->Corners[2].Point);  // "-2": the digits only
  EXPECT_EQ(0.5f, first->Corners[0].U);    // "0.5,0.25,9": the third field is ignored
  EXPECT_EQ(0.25f, first->Corners[0].V);
  EXPECT_EQ(1.0f, first->Corners[1].U);
  EXPECT_EQ(1.0f, first->Corners[2].V);
  EXPECT_EQ(u"1,0,ff 00 00 ff", first->Corners[0].Diffuse->SaveToStr());
  EXPECT_EQ(u"2,500,500,00 ff 00 ff,00 00 ff ff", first->Corners[1].Diffuse->SaveToStr());
  EXPECT_EQ(nullptr, first->Geometry);  // the texture is taken at the first update

  const TTriangleQD* second = TriangleLast;
  EXPECT_TRUE(second->Texture.empty());
  EXPECT_FALSE(second->BackFace);  // 256: the low 8 bits are 0
  EXPECT_EQ(p2, second->Corners[0].Point);
  EXPECT_EQ(nullptr, second->Corners[1].Point);  // no point numbered 7
  EXPECT_EQ(p0, second->Corners[2].Point);
  EXPECT_EQ(0.125f, second->Corners[0].U);
  EXPECT_EQ(0.75f, second->Corners[0].V);
  EXPECT_EQ(u"1,0,80 40 20 10", second->Corners[0].Diffuse->SaveToStr());
}

// Neither a missing nor an empty Polygon block is an error; both leave the list empty.
TEST_F(TriangleTest, MissingOrEmptyPolygonBlockReadsNoTriangle) {
  struct Case {
    const char* name;
    const char16_t* block;
  };
  const Case cases[] = {{"no Polygon block", u"Line"}, {"an empty Polygon block", u"Polygon"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBlockParJX root;
    root.Block_Add(c.block);
    EXPECT_NO_THROW(TriangleLoadBlock(root));
    EXPECT_EQ(0, TriangleCount());
  }
}

// The number written for a corner without a point resolves to no point when read back, while that
// corner's UV and colour are still read.
TEST_F(TriangleTest, CornerWithoutAPointReadsBackWithoutAPoint) {
  TPointQD* p0 = AddPoint(0, 0);
  TPointQD* p1 = AddPoint(9, 0);
  TTriangleQD* t = TriangleAdd();
  FillTriangle(*t, p1, nullptr, p0);
  TBlockParJX root;
  TriangleSaveBlock(root);
  TriangleClearAll();

  TriangleLoadBlock(root);
  ASSERT_EQ(1, TriangleCount());
  const TTriangleQD* read = TriangleFirst;
  EXPECT_EQ(p1, read->Corners[0].Point);
  EXPECT_EQ(nullptr, read->Corners[1].Point);
  EXPECT_EQ(p0, read->Corners[2].Point);
  EXPECT_EQ(1.0f, read->Corners[1].U);
  EXPECT_EQ(0.5f, read->Corners[1].V);
  EXPECT_EQ(u"1,0,00 02 00 ff", read->Corners[1].Diffuse->SaveToStr());
  EXPECT_FALSE(read->HasAllPoints());
}

// Each case spoils one part of a valid triangle block. The load must fail with the parser's exact
// message and leave every field of the target triangle as it was.
TEST_F(TriangleTest, ReadingFailsWithTheMessageAndLeavesTheTriangle) {
  struct Case {
    const char* name;
    std::function<void(TBlockParJX&)> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"UV with one field", [](TBlockParJX& b) { b.Block_Get(u"1")->Par_Set(u"UV", u"0.5"); },
       "GetSmeParJX. Str=0.5 np=1 raz=,"},
      {"no corner 2", [](TBlockParJX& b) { b.Block_Delete(2); }, "TBlockParJX.Block_Get. name=2"},
      {"no Point", [](TBlockParJX& b) { b.Block_Get(u"0")->Par_Delete(u"Point"); },
       "TBlockParJX.Block_Get. name=Point"},
      {"no UV", [](TBlockParJX& b) { b.Block_Get(u"2")->Par_Delete(u"UV"); },
       "TBlockParJX.Block_Get. name=UV"},
      {"no Diffuse", [](TBlockParJX& b) { b.Block_Get(u"1")->Par_Delete(u"Diffuse"); },
       "TBlockParJX.Block_Get. name=Diffuse"},
      {"BackFace no integer", [](TBlockParJX& b) { b.Par_Add(u"BackFace", u"yes"); },
       "'yes' is not a valid integer value"},
  };
  TPointQD* p0 = AddPoint(0, 0);
  TPointQD* p1 = AddPoint(9, 0);
  TPointQD* p2 = AddPoint(0, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Triangles built on the stack are not in the global list, so saving and loading here touch
    // only the one triangle.
    TTriangleQD source;
    FillTriangle(source, p0, p1, p2);
    source.Texture = u"new.png";
    TBlockParJX block;
    source.SaveBlock(block);
    c.spoil(block);

    TTriangleQD t;
    t.Texture = u"old.png";
    t.Corner(0).Point = p2;
    t.Corner(1).U = 7;
    t.Corner(2).V = 8;
    EXPECT_EQ(c.message, MessageOf([&] { t.LoadBlock(block); }));
    EXPECT_EQ(u"old.png", t.Texture);
    EXPECT_FALSE(t.BackFace);
    EXPECT_EQ(p2, t.Corner(0).Point);
    EXPECT_EQ(nullptr, t.Corner(1).Point);
    EXPECT_EQ(7.0f, t.Corner(1).U);
    EXPECT_EQ(8.0f, t.Corner(2).V);
  }
}

// Over a device that refuses buffers on demand.
class TriangleDeviceFailureTest : public testing::Test {
protected:
  // Dev points at the recording device before the model is cleared, and TearDown clears the model
  // while Dev still points there.
  void SetUp() override {
    Dev = &device;
    ClearModel();
  }
  void TearDown() override {
    ClearModel();
    Dev = nullptr;
  }
  recording::RecordingDevice device;
};

TEST_F(TriangleDeviceFailureTest, RefusedVertexBufferIsAskedForAgain) {
  TTriangleQD* t = TriangleAdd();
  // The points come straight from PointAdd, so the triangle has all its points without any
  // positions being set.
  for (TTriPoint& c : t->Corners) c.Point = PointAdd();
  t->Selected = true;

  // The device refuses every CreateVertexBuffer call, so the first update fails after the geometry
  // object exists but before it has a vertex buffer.
  device.fail = {"CreateVertexBuffer"};
  EXPECT_EQ("TqdObj3D.CreateVertexBuffer", MessageOf([&] { t->Update(); }));
  ASSERT_NE(nullptr, t->Geometry);  // drawing it draws nothing
  EXPECT_FALSE(t->Geometry->Visible);
  EXPECT_EQ(nullptr, t->Geometry->VertexBuffer);

  device.fail.clear();
  // Once the device accepts again, the next update asks for the missing buffer and finishes the
  // work, including the three 10-vertex markers.
  t->Update();
  ASSERT_NE(nullptr, t->Geometry);
  EXPECT_NE(nullptr, t->Geometry->VertexBuffer);
  EXPECT_FALSE(t->Geometry->Visible);
  EXPECT_EQ((std::vector<Indices>{{0, 1, 2}}), BatchesOf(*t->Geometry));
  for (const TTriPoint& c : t->Corners) {
    ASSERT_NE(nullptr, c.Marker);
    EXPECT_EQ(10, c.Marker->VertexCount);
  }

  // Changing the current corner only recolours and resizes existing rings, so refusing new vertex
  // buffers no longer matters.
  device.fail = {"CreateVertexBuffer"};
  t->CurrentCorner = 1;
  EXPECT_NO_THROW(t->Update());  // everything has its buffer already
}

}  // namespace
