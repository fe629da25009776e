// Lines: the drawn segment and the selection marker on the windowless software
// device, the hit test, the line list and the "Line" block of the unit file.
#include "unitmodel/QDLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "tests/scene/SoftwareDevice.h"
#include "tests/unitmodel/ModelTestSupport.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

// Fixture directory for this file's tests, built from the SARVENS_TEST_DATA path;
// LinesReadWriteAndReadAgain reads lines.txt from it.
const std::string kData = std::string(SARVENS_TEST_DATA) + "/QDLine";

// Marker colours the tests expect: Red on a tube end that is not the selected one, Yellow on the
// end named by SelectedEnd.
constexpr TColorARGB Red = 0xFFFF0000u;
constexpr TColorARGB Yellow = 0xFFFFFF00u;
// Vertices per ring of the selection tube; the marker holds two rings, the start ring at vertices
// 0..4 and the end ring at 5..9, so its vertex count is 2 * TubeSides.
constexpr int32_t TubeSides = 5;
// Used to recompute the editor projection's 20 degree half angle in the expected pixel positions.
constexpr double Pi = 3.14159265358979323846;
// Colour track texts in the form TKeyQD saves them; the tests load them into DiffuseStart and
// DiffuseEnd and expect the same texts back from SaveToStr and SaveBlock.
constexpr char WhiteKey[] = "1,0,ff ff ff ff";
constexpr char FadeKey[] = "2,500,500,ff 00 00 ff,00 00 ff ff";

// Converts to UTF-8 so gtest can compare with char literals and print readable mismatches.
std::string U8(const WideString& text) { return WideToUtf8(text); }

// Walks the line list from LineFirst, checks that each Prev points at the node before it and that
// LineLast is the final node, and returns the order; EXPECT rather than ASSERT lets a broken link
// be reported while the walk still finishes.
std::vector<TLineQD*> listed() {
  std::vector<TLineQD*> lines;
  const TLineQD* prev = nullptr;
  for (TLineQD* l = LineFirst; l; l = l->Next) {
    EXPECT_EQ(l->Prev, prev);
    prev = l;
    lines.push_back(l);
  }
  EXPECT_EQ(LineLast, prev);
  return lines;
}

// Compares addresses only and never dereferences the argument, so it can tell whether an already
// deleted object is still linked.
bool inObjectList(const TqdObj3D* object) {
  for (const TqdObj3D* o = Obj3DFirst; o; o = o->Next)
    if (o == object) return true;
  return false;
}

// Like inObjectList, it compares addresses only, so it can check whether a deleted colour track is
// still linked into the key list.
bool inKeyList(const TKeyQD* track) {
  for (const TKeyQD* k = KeyFirst; k; k = k->Next)
    if (k == track) return true;
  return false;
}

// Copies every vertex while the buffer is locked and unlocks before returning, so callers can
// inspect the copies freely; VertexCount bounds the loop.
std::vector<TObj3DVertex> verticesOf(TqdObj3D& object) {
  std::vector<TObj3DVertex> vertices;
  object.Lock();
  for (int32_t i = 0; i < object.VertexCount; ++i) vertices.push_back(*object.Vertex(i));
  object.Unlock();
  return vertices;
}

// One ring of the marker tube: its centre, the distance of its first vertex
// from the centre, and whether all its vertices have one colour.
struct Ring {
  double x = 0, y = 0, z = 0, radius = 0;
  TColorARGB color = 0;
  // Starts true and is ANDed with each vertex's comparison against the ring's first vertex, so one
  // differing colour clears it.
  bool oneColor = true;
};

// The centre is the mean of the TubeSides vertices starting at first, and the radius is measured
// from the first vertex only. v must hold at least first + TubeSides vertices, since operator[]
// does no bounds checking. For SelectedEnd 0 the start ring comes out with radius 2 and the end
// ring with radius 1.
Ring ringOf(const std::vector<TObj3DVertex>& v, size_t first) {
  Ring r;
  for (size_t i = first; i < first + TubeSides; ++i) {
    r.x += v[i].x / TubeSides;
    r.y += v[i].y / TubeSides;
    r.z += v[i].z / TubeSides;
    r.oneColor = r.oneColor && v[i].diffuse == v[first].diffuse;
  }
  r.color = v[first].diffuse;
  r.radius = std::hypot(v[first].x - r.x, v[first].y - r.y, v[first].z - r.z);
  return r;
}

// SetUp gives every test the editor camera and a reset key group. TearDown clears lines before
// points, because lines hold pointers to points, then deletes whatever 3D objects remain from the
// tail and restores the view centre so that no test depends on the previous one.
class LineTest : public testing::Test {
protected:
  void SetUp() override {
    SetEditorCamera();
    KeyGroupReset();
  }
  void TearDown() override {
    LineClearAll();
    PointClearAll();
    while (Obj3DLast) Obj3DDelete(Obj3DLast);
    ViewCenterX = ViewCenterY = 0;
  }

  // A point whose projection is set by hand: (x, y) pixels from the view centre.
  static TPointQD* ViewPoint(float x, float y, float depth = 0.5f) {
    TPointQD* p = PointAdd();
    p->ViewPos = {x, y, depth};
    return p;
  }
  // Only links the two ends; no geometry exists until the test calls Update. Either end may be
  // null.
  static TLineQD* Join(TPointQD* a, TPointQD* b) {
    TLineQD* line = LineAdd();
    line->PointStart = a;
    line->PointEnd = b;
    return line;
  }

  // The windowless 800x600 device; projected position (0, 0) lands on its centre pixel (400, 300)
  // in these tests.
  SoftwareDevice soft{800, 600};
};

// ---- Creation ------------------------------------------------------------------

TEST_F(LineTest, NewLineHasTwoColourTracksAndNothingElse) {
  TLineQD* line = LineAdd();
  ASSERT_NE(nullptr, line->DiffuseStart);
  ASSERT_NE(nullptr, line->DiffuseEnd);
  // Each track stores a 4-byte value, one ARGB colour, interpolated by KeyColorInterpolate, and
  // each is linked into the global key list.
  for (const TKeyQD* track : {line->DiffuseStart, line->DiffuseEnd}) {
    EXPECT_EQ(4, track->ValueSize);
    EXPECT_EQ(&KeyColorInterpolate, track->Interpolate);
    EXPECT_TRUE(inKeyList(track));
  }
  // The two tracks sit next to each other in the key list, the start track first.
  EXPECT_EQ(line->DiffuseStart->Next, line->DiffuseEnd);
  EXPECT_TRUE(line->Type.empty());
  EXPECT_EQ(nullptr, line->PointStart);
  EXPECT_EQ(nullptr, line->PointEnd);
  EXPECT_EQ(nullptr, line->Geometry);
  EXPECT_EQ(nullptr, line->Marker);
  EXPECT_FALSE(line->Selected);
  EXPECT_EQ(0, line->SelectedEnd);

  line->Update();  // no points: nothing is made
  EXPECT_EQ(nullptr, line->Geometry);
  // Nothing at all was added to the 3D object list.
  EXPECT_EQ(nullptr, Obj3DFirst);
}

TEST_F(LineTest, DeleteFreesTracksSegmentAndMarker) {
  TLineQD* line = Join(ViewPoint(0, 0), ViewPoint(100, 0));
  // Selecting the line makes Update build the marker as well, so deletion can be checked for both
  // objects.
  line->Selected = true;
  line->Update();
  const TqdObj3D* geometry = line->Geometry;
  const TqdObj3D* marker = line->Marker;
  ASSERT_TRUE(inObjectList(geometry));
  ASSERT_TRUE(inObjectList(marker));
  LineDelete(line);
  EXPECT_FALSE(inObjectList(geometry));
  EXPECT_FALSE(inObjectList(marker));
  // With the only line gone the key list is empty, so both colour tracks were unlinked too.
  EXPECT_EQ(nullptr, KeyFirst);
  EXPECT_EQ(nullptr, LineFirst);
}

// ---- The segment ---------------------------------------------------------------

TEST_F(LineTest, UpdateWritesTheProjectedEndsAndTheirColours) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  b->Pos = {100, 0, 0};
  // Real projection through the camera, unlike ViewPoint, so ViewPos comes from Pos.
  PointUpdateAll();
  TLineQD* line = Join(a, b);
  // The vertices copy the tracks' current colours unchanged, alpha included (0x80 here).
  line->DiffuseStart->SetCurrent(0x80112233u);
  line->DiffuseEnd->SetCurrent(0xFF445566u);
  line->Update();

  ASSERT_NE(nullptr, line->Geometry);
  EXPECT_EQ(Obj3DLast, line->Geometry);  // appended, drawn depth-tested
  EXPECT_TRUE(line->Geometry->DepthTest);
  EXPECT_TRUE(line->Geometry->Visible);
  EXPECT_EQ(nullptr, line->Marker);
  ASSERT_NE(nullptr, line->Geometry->FirstBatch);
  const TObj3DBatch& batch = *line->Geometry->FirstBatch;
  EXPECT_EQ(nullptr, batch.Next);
  // A single two-index line list: one segment from vertex 0 to vertex 1.
  EXPECT_EQ(D3DPT_LINELIST, batch.PrimType);
  ASSERT_EQ(2, batch.IndexCount);
  EXPECT_EQ(0, batch.Indices[0]);
  EXPECT_EQ(1, batch.Indices[1]);

  const std::vector<TObj3DVertex> v = verticesOf(*line->Geometry);
  ASSERT_EQ(2u, v.size());
  // Pixel offset of a point 100 model units along x: EditorPanelWidth * cot(20 degrees) * 100 /
  // EditorCameraDistance, the same projection that QDPoint_test checks.
  const double x = EditorPanelWidth / std::tan(20 * Pi / 180) * 100 / EditorCameraDistance;
  // The start point sits at the origin, so it lands on the device centre (400, 300).
  EXPECT_FLOAT_EQ(400.0f, v[0].x);
  EXPECT_FLOAT_EQ(300.0f, v[0].y);
  // Vertex z is taken directly from the point's projected depth.
  EXPECT_EQ(a->ViewPos.z, v[0].z);
  EXPECT_NEAR(400 + x, v[1].x, 1e-3);
  EXPECT_FLOAT_EQ(300.0f, v[1].y);
  EXPECT_EQ(b->ViewPos.z, v[1].z);
  EXPECT_EQ(0x80112233u, v[0].diffuse);
  EXPECT_EQ(0xFF445566u, v[1].diffuse);
  // Texture coordinates run from (0, 0) at the start to (1, 1) at the end.
  EXPECT_EQ(0.0f, v[0].tu);
  EXPECT_EQ(0.0f, v[0].tv);
  EXPECT_EQ(1.0f, v[1].tu);
  EXPECT_EQ(1.0f, v[1].tv);

  // A later update refreshes the same segment.
  TqdObj3D* geometry = line->Geometry;
  // SetPos moves b back to the origin and reprojects it; Update then rewrites the vertices of the
  // existing object instead of making a new one, so the end x becomes 400.
  b->SetPos({0, 0, 0});
  line->Update();
  EXPECT_EQ(geometry, line->Geometry);
  EXPECT_FLOAT_EQ(400.0f, verticesOf(*geometry)[1].x);
}

TEST_F(LineTest, LineIsDrawnBetweenItsEnds) {
  TLineQD* line = Join(ViewPoint(-100, 0), ViewPoint(100, 0));
  line->DiffuseStart->SetCurrent(0xFF00FF00u);
  line->DiffuseEnd->SetCurrent(0xFF00FF00u);
  line->Update();
  // Point markers are drawn without depth testing and would cover the segment's middle pixel, so
  // they are hidden to leave only the line under test.
  for (TPointQD* p = PointFirst; p; p = p->Next) p->Marker->Visible = false;
  soft.BeginFrame();
  Obj3DDrawAll();
  soft.EndFrame();
  // (400, 300) is the midpoint of the segment, which runs from x = 300 to x = 500.
  EXPECT_EQ(0xFF00FF00u, soft.Pixel(400, 300));
  // Five pixels off the line the device still shows its cleared background.
  EXPECT_EQ(0xFF000000u, soft.Pixel(400, 305));
}

// ---- The selection marker ------------------------------------------------------

TEST_F(LineTest, MarkerRunsFivePixelsBesideTheLine) {
  struct Case {
    const char* name;
    float sx, sy, ex, ey;
    double m1x, m1y, m2x, m2y;  // the marker's ends relative to the view centre
  };
  // The expected offset is 5 * (-dy, dx) / length. For (30, 40) that gives 5 * (-40, 30) / 50 =
  // (-4, 3). Reversing a line flips its side. Ends that coincide give no offset at all.
  const Case cases[] = {
      {"horizontal", 0, 0, 100, 0, 0, 5, 100, 5},
      {"reversed", 100, 0, 0, 0, 100, -5, 0, -5},
      {"vertical", 0, 0, 0, 100, -5, 0, -5, 100},
      {"diagonal 3-4-5", 0, 0, 30, 40, -4, 3, 26, 43},
      {"ends coincide: on the line", 10, 10, 10, 10, 10, 10, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Different depths at the two ends make it possible to tell the start ring from the end ring
    // by z.
    TLineQD* line = Join(ViewPoint(c.sx, c.sy, 0.25f), ViewPoint(c.ex, c.ey, 0.75f));
    line->Selected = true;
    line->Update();
    ASSERT_NE(nullptr, line->Marker);
    EXPECT_EQ(Obj3DFirst, line->Marker);  // in front of everything
    EXPECT_FALSE(line->Marker->DepthTest);
    const std::vector<TObj3DVertex> v = verticesOf(*line->Marker);
    ASSERT_EQ(static_cast<size_t>(2 * TubeSides), v.size());
    // With coincident ends the direction has zero length, yet every vertex must still come out
    // finite.
    for (const TObj3DVertex& vertex : v)
      EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.z));
    const Ring start = ringOf(v, 0);
    const Ring end = ringOf(v, TubeSides);
    EXPECT_NEAR(400 + c.m1x, start.x, 1e-3);
    EXPECT_NEAR(300 + c.m1y, start.y, 1e-3);
    EXPECT_NEAR(0.25, start.z, 1e-3);
    EXPECT_NEAR(400 + c.m2x, end.x, 1e-3);
    EXPECT_NEAR(300 + c.m2y, end.y, 1e-3);
    EXPECT_NEAR(0.75, end.z, 1e-3);
    // Each case clears its line and points, so the object list does not grow and the next marker
    // is again checked against Obj3DFirst.
    LineClearAll();
    PointClearAll();
  }
}

TEST_F(LineTest, MarkerEndShowsTheSelectedEnd) {
  struct Case {
    int32_t selectedEnd;
    TColorARGB color1, color2;
    double radius1, radius2;
  };
  // SelectedEnd -1 marks neither end, 0 the start and 1 the end; the marked ring is Yellow with
  // radius 2 and any other ring is Red with radius 1.
  const Case cases[] = {
      {-1, Red, Red, 1, 1},
      {0, Yellow, Red, 2, 1},
      {1, Red, Yellow, 1, 2},
  };
  // One line serves all three cases, so each Update has to recolour and resize the rings of the
  // existing marker.
  TLineQD* line = Join(ViewPoint(0, 0), ViewPoint(100, 0));
  line->Selected = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selectedEnd);
    line->SelectedEnd = c.selectedEnd;
    line->Update();
    const std::vector<TObj3DVertex> v = verticesOf(*line->Marker);
    const Ring start = ringOf(v, 0);
    const Ring end = ringOf(v, TubeSides);
    EXPECT_TRUE(start.oneColor && end.oneColor);
    EXPECT_EQ(c.color1, start.color);
    EXPECT_EQ(c.color2, end.color);
    EXPECT_NEAR(c.radius1, start.radius, 1e-4);
    EXPECT_NEAR(c.radius2, end.radius, 1e-4);
  }
}

TEST_F(LineTest, MarkerFollowsTheLineAndGoesWithTheSelection) {
  TPointQD* a = ViewPoint(0, 0);
  TPointQD* b = ViewPoint(100, 0);
  TLineQD* line = Join(a, b);
  line->Selected = true;
  line->Update();
  TqdObj3D* marker = line->Marker;

  // The end now lies straight below the start, direction (0, 100), so the offset is 5 * (-100, 0)
  // / 100 = (-5, 0) and the end ring is centred on (395, 400).
  b->ViewPos = {0, 100, 0.5f};
  line->Update();
  EXPECT_EQ(marker, line->Marker);  // the same tube, its rings moved
  const std::vector<TObj3DVertex> v = verticesOf(*marker);
  EXPECT_NEAR(395.0, ringOf(v, TubeSides).x, 1e-3);
  EXPECT_NEAR(400.0, ringOf(v, TubeSides).y, 1e-3);

  // Deselecting and updating removes the marker from the object list but keeps the segment.
  line->Selected = false;
  line->Update();
  EXPECT_EQ(nullptr, line->Marker);
  EXPECT_FALSE(inObjectList(marker));
  EXPECT_TRUE(inObjectList(line->Geometry));
}

TEST_F(LineTest, FreeGeometryDropsSegmentAndMarker) {
  TLineQD* line = Join(ViewPoint(0, 0), ViewPoint(100, 0));
  line->Selected = true;
  line->Update();
  line->FreeGeometry();
  EXPECT_EQ(nullptr, line->Geometry);
  EXPECT_EQ(nullptr, line->Marker);
  // Only the two points' sphere markers remain, with 38 vertices each (four rings of nine plus two
  // poles).
  for (const TqdObj3D* o = Obj3DFirst; o; o = o->Next) EXPECT_EQ(38, o->VertexCount);  // markers of points
  // Selected is still set, so Update rebuilds both the segment and the marker.
  line->Update();
  EXPECT_NE(nullptr, line->Geometry);
  EXPECT_NE(nullptr, line->Marker);
}

// ---- Hit test ------------------------------------------------------------------

TEST_F(LineTest, HitTestWithinThreePixelsOfTheSegment) {
  struct Case {
    float sx, sy, ex, ey;
    int32_t x, y;
    bool hit;
  };
  // A hit needs a distance strictly below 3 pixels and a projection parameter t in [0, 1]. On the
  // diagonal from (400, 300) to (430, 340), the point (415, 320) is the midpoint; for (418, 316)
  // the distance is |18*40 - 16*30| / 50 = 4.8. A segment whose ends coincide is never hit, not
  // even at its own point.
  const Case cases[] = {
      {0, 0, 100, 0, 450, 302, true},
      {0, 0, 100, 0, 450, 303, false},  // distance 3 is not below 3
      {0, 0, 100, 0, 450, 298, true},
      {0, 0, 100, 0, 450, 297, false},
      {0, 0, 100, 0, 400, 300, true},   // t = 0
      {0, 0, 100, 0, 399, 300, false},  // t < 0
      {0, 0, 100, 0, 500, 300, true},   // t = 1
      {0, 0, 100, 0, 501, 300, false},  // t > 1
      {0, 0, 0, 100, 402, 350, true},
      {0, 0, 0, 100, 397, 350, false},
      {0, 0, 30, 40, 415, 320, true},
      {0, 0, 30, 40, 418, 316, false},  // 4.8 pixels from the line
      {10, 10, 10, 10, 410, 310, false},  // ends coincide on the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.sx << "," << c.sy << ")-(" << c.ex << ","
                                    << c.ey << ") at " << c.x << "," << c.y);
    // No Update is needed, because HitTest works from the points' ViewPos as ViewPoint set it.
    TLineQD* line = Join(ViewPoint(c.sx, c.sy), ViewPoint(c.ex, c.ey));
    EXPECT_EQ(c.hit, line->HitTest(c.x, c.y));
    LineClearAll();
    PointClearAll();
  }
}

TEST_F(LineTest, HitTestNeedsBothPoints) {
  TPointQD* a = ViewPoint(0, 0);
  TLineQD* line = Join(a, nullptr);
  // With either end null, HitTest returns false rather than measuring anything.
  EXPECT_FALSE(line->HitTest(400, 300));
  line->PointStart = nullptr;
  line->PointEnd = a;
  EXPECT_FALSE(line->HitTest(400, 300));
}

// ---- The list ------------------------------------------------------------------

TEST_F(LineTest, ListOperations) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  TPointQD* c = PointAdd();
  TPointQD* d = PointAdd();
  TLineQD* ab = Join(a, b);
  TLineQD* bc = Join(b, c);
  TLineQD* ca = Join(c, a);
  // ab2 joins the same two points as ab, which checks which of two duplicates the lookups return.
  TLineQD* ab2 = Join(a, b);
  EXPECT_EQ((std::vector<TLineQD*>{ab, bc, ca, ab2}), listed());

  EXPECT_EQ(ab, LineFindByPoints(a, b));
  EXPECT_EQ(ab, LineFindByPoints(b, a));  // either order, the first line
  EXPECT_EQ(ca, LineFindByPoints(a, c));
  EXPECT_EQ(nullptr, LineFindByPoints(a, d));

  // Returns an owned list of every line touching the point, in list order, or null when no line
  // touches it.
  std::unique_ptr<TLineList> byA = LineListByPoint(a);
  ASSERT_NE(nullptr, byA);
  EXPECT_EQ((TLineList{ab, ca, ab2}), *byA);
  std::unique_ptr<TLineList> byC = LineListByPoint(c);
  ASSERT_NE(nullptr, byC);
  EXPECT_EQ((TLineList{bc, ca}), *byC);
  EXPECT_EQ(nullptr, LineListByPoint(d));

  // LineFirstSelected returns the earliest selected line in list order.
  EXPECT_EQ(nullptr, LineFirstSelected());
  ca->Selected = ab2->Selected = true;
  EXPECT_EQ(ca, LineFirstSelected());

  // Deleting a middle line relinks its neighbours; listed() checks both directions of the links.
  LineDelete(bc);
  EXPECT_EQ((std::vector<TLineQD*>{ab, ca, ab2}), listed());
  LineDelete(ab);
  LineDelete(ab2);
  EXPECT_EQ((std::vector<TLineQD*>{ca}), listed());
  LineClearAll();
  EXPECT_EQ(nullptr, LineFirst);
  EXPECT_EQ(nullptr, LineLast);
  // LineClearAll also removed every line's colour tracks from the key list.
  EXPECT_EQ(nullptr, KeyFirst);
}

// ---- One line's parameters -----------------------------------------------------

TEST_F(LineTest, SaveBlockWritesTheParametersInOrder) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  // The written end numbers come from each point's Number, not from its position in the list.
  a->Number = 4;
  b->Number = 9;
  struct Case {
    const char* name;
    const char* type;
    TPointQD* start;
    TPointQD* end;
    const char* expected;
  };
  // An empty Type writes no Type line at all. Braces are dropped from Type and "//" is written as
  // "/". A null end is written as the current point count, which is 2 here.
  const Case cases[] = {
      {"with a type", "wall", a, b,
       "Type=wall\r\nPointStart=4\r\nPointEnd=9\r\nDiffuseStart=1,0,ff ff ff ff\r\n"
       "DiffuseEnd=2,500,500,ff 00 00 ff,00 00 ff ff\r\n"},
      {"no type", "", b, a,
       "PointStart=9\r\nPointEnd=4\r\nDiffuseStart=1,0,ff ff ff ff\r\n"
       "DiffuseEnd=2,500,500,ff 00 00 ff,00 00 ff ff\r\n"},
      {"a type that would break the file", "a{b}//c", a, b,
       "Type=ab/c\r\nPointStart=4\r\nPointEnd=9\r\nDiffuseStart=1,0,ff ff ff ff\r\n"
       "DiffuseEnd=2,500,500,ff 00 00 ff,00 00 ff ff\r\n"},
      {"ends without a point: the point count", "", nullptr, nullptr,
       "PointStart=2\r\nPointEnd=2\r\nDiffuseStart=1,0,ff ff ff ff\r\n"
       "DiffuseEnd=2,500,500,ff 00 00 ff,00 00 ff ff\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLineQD* line = Join(c.start, c.end);
    line->Type = Utf8ToWide(c.type);
    line->DiffuseStart->Load(Utf8ToWide(WhiteKey));
    line->DiffuseEnd->Load(Utf8ToWide(FadeKey));
    TBlockParJX block;
    line->SaveBlock(block);
    EXPECT_EQ(c.expected, TextOf(block));
    // Deleting the line after each case keeps its tracks from piling up in the key list.
    LineDelete(line);
  }
}

TEST_F(LineTest, LoadBlockReadsTypeEndsAndTracks) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  // Ends are resolved by point Number; a is 0 and b is 1.
  a->Number = 0;
  b->Number = 1;
  struct Case {
    const char* name;
    const char* text;
    const char* type;
    TPointQD* start;
    TPointQD* end;
  };
  // Only digits count, so "-1" reads as 1 and "x0" as 0. A number that no point has leaves that
  // end null without failing.
  const Case cases[] = {
      {"type and ends", "Type=wall\nPointStart=0\nPointEnd=1", "wall", a, b},
      {"no type: empty", "PointStart=1\nPointEnd=0", "", b, a},
      {"digits only, '-' ignored", "PointStart=-1\nPointEnd=x0", "", b, a},
      {"a number no point has", "PointStart=0\nPointEnd=7", "", a, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLineQD* line = LineAdd();
    TBlockParJX block;
    // Both colour tracks are appended to every case, since their parameters are required.
    LoadBlockText(block, std::string(c.text) + "\nDiffuseStart=" + WhiteKey + "\nDiffuseEnd=" +
                        FadeKey + "\n");
    line->LoadBlock(block);
    EXPECT_EQ(c.type, U8(line->Type));
    EXPECT_EQ(c.start, line->PointStart);
    EXPECT_EQ(c.end, line->PointEnd);
    EXPECT_EQ(WhiteKey, U8(line->DiffuseStart->SaveToStr()));
    EXPECT_EQ(FadeKey, U8(line->DiffuseEnd->SaveToStr()));
    LineDelete(line);
  }
}

TEST_F(LineTest, LoadBlockFailuresKeepTypeAndEnds) {
  TPointQD* a = PointAdd();
  a->Number = 0;
  const std::string start = "PointStart=0\n";
  const std::string end = "PointEnd=0\n";
  const std::string diffuseStart = std::string("DiffuseStart=") + WhiteKey + "\n";
  const std::string diffuseEnd = std::string("DiffuseEnd=") + WhiteKey + "\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // A missing parameter fails with a Block_Get message that names it. A track value with no key,
  // or one that is too short, fails inside TKeyQD with the messages shown.
  const Case cases[] = {
      {"no PointStart", "Type=t\n" + end + diffuseStart + diffuseEnd,
       "TBlockParJX.Block_Get. name=PointStart"},
      {"no PointEnd", "Type=t\n" + start + diffuseStart + diffuseEnd,
       "TBlockParJX.Block_Get. name=PointEnd"},
      {"no DiffuseStart", "Type=t\n" + start + end + diffuseEnd,
       "TBlockParJX.Block_Get. name=DiffuseStart"},
      {"no DiffuseEnd", "Type=t\n" + start + end + diffuseStart,
       "TBlockParJX.Block_Get. name=DiffuseEnd"},
      {"no key", "Type=t\n" + start + end + "DiffuseStart=0\n" + diffuseEnd, "TKeyQD.KeyDelete"},
      {"short value", "Type=t\n" + start + end + diffuseStart + "DiffuseEnd=1,0,ff\n",
       "TKeyQD.Load"},
  };
  TPointQD* b = PointAdd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line starts with end b, no second end and Type "old", so it can be seen that a failing
    // load changes none of these.
    TLineQD* line = Join(b, nullptr);
    line->Type = u"old";
    TBlockParJX block;
    LoadBlockText(block, c.text);
    // MessageOf runs the load and returns the message of the failure it raises.
    EXPECT_EQ(c.message, MessageOf([&] { line->LoadBlock(block); }));
    EXPECT_EQ("old", U8(line->Type));
    EXPECT_EQ(b, line->PointStart);
    EXPECT_EQ(nullptr, line->PointEnd);
    // DiffuseEnd keeps the text of a fresh track in every case, including the one whose DiffuseEnd
    // value is too short.
    EXPECT_EQ("1,0,00 00 00 00", U8(line->DiffuseEnd->SaveToStr()));
    LineDelete(line);
  }
}

// ---- The "Line" block ----------------------------------------------------------

TEST_F(LineTest, SaveBlockWithoutLinesWritesAnEmptyBlock) {
  TBlockParJX root;
  LineSaveBlock(root);
  // Even with no lines, the block header and footer are written, with CRLF line ends.
  EXPECT_EQ("Line {\r\n}\r\n", TextOf(root));
}

TEST_F(LineTest, LoadBlockWithoutLineBlockReadsNothing) {
  TBlockParJX root;
  // Only a block named exactly "Line" is read, so "Lines" is ignored; unlike PointLoadBlock, a
  // missing block is not an error here.
  LoadBlockText(root, "Point {\n}\nLines {\n0 {\nPointStart=0\n}\n}\n");
  LineLoadBlock(root);
  EXPECT_EQ(nullptr, LineFirst);
}

// The fixture holds a line with a type, a sub-block "x" that is skipped, and a
// line without a type whose end names a point that does not exist. Written
// back, that end gets the point count, reads back again without a point, and
// the text stays the same: nothing is lost and nothing fails.
TEST_F(LineTest, LinesReadWriteAndReadAgain) {
  TBlockParJX root;
  root.LoadFromFile(kData + "/lines.txt", false);
  // Points are loaded first, so the lines' end numbers can be resolved against them.
  PointLoadBlock(root);
  LineLoadBlock(root);
  TPointQD* p0 = PointFirst;
  TPointQD* p1 = PointLast;
  const std::vector<TLineQD*> lines = listed();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("wall", U8(lines[0]->Type));
  EXPECT_EQ(p0, lines[0]->PointStart);
  EXPECT_EQ(p1, lines[0]->PointEnd);
  EXPECT_EQ(FadeKey, U8(lines[0]->DiffuseEnd->SaveToStr()));
  EXPECT_TRUE(lines[1]->Type.empty());
  EXPECT_EQ(p1, lines[1]->PointStart);
  EXPECT_EQ(nullptr, lines[1]->PointEnd);
  LineUpdateAll();  // the line without an end point is not drawn
  EXPECT_NE(nullptr, lines[0]->Geometry);
  EXPECT_EQ(nullptr, lines[1]->Geometry);

  // The second line's missing end is written as 2, the point count, and its colour tracks are
  // written exactly as the fixture gave them.
  const std::string expected =
      "Point {\r\n"
      "    0 {\r\n"
      "        Id=P0\r\n"
      "        Pos=0.0000,0.0000,0.0000\r\n"
      "    }\r\n"
      "    1 {\r\n"
      "        Id=P1\r\n"
      "        Pos=100.0000,0.0000,-20.5000\r\n"
      "    }\r\n"
      "}\r\n"
      "Line {\r\n"
      "    0 {\r\n"
      "        Type=wall\r\n"
      "        PointStart=0\r\n"
      "        PointEnd=1\r\n"
      "        DiffuseStart=1,0,ff ff ff ff\r\n"
      "        DiffuseEnd=2,500,500,ff 00 00 ff,00 00 ff ff\r\n"
      "    }\r\n"
      "    1 {\r\n"
      "        PointStart=1\r\n"
      "        PointEnd=2\r\n"
      "        DiffuseStart=1,0,00 00 00 ff\r\n"
      "        DiffuseEnd=1,0,00 00 00 ff\r\n"
      "    }\r\n"
      "}\r\n";
  TBlockParJX saved;
  PointSaveBlock(saved);
  LineSaveBlock(saved);
  EXPECT_EQ(expected, TextOf(saved));

  // Reloading from the saved text: end number 2 matches no point, so the end is null again, and a
  // second save reproduces the same text.
  LineClearAll();
  PointClearAll();
  PointLoadBlock(saved);
  LineLoadBlock(saved);
  ASSERT_NE(nullptr, LineLast);
  EXPECT_EQ(PointLast, LineLast->PointStart);
  EXPECT_EQ(nullptr, LineLast->PointEnd);
  TBlockParJX again;
  PointSaveBlock(again);
  LineSaveBlock(again);
  EXPECT_EQ(expected, TextOf(again));
}

}  // namespace
