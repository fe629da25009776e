// World triangles: the geometry made once and shown with its three points,
// a texture that cannot be loaded, the unit file's polygons and the map records.
#include "worldmodel/QDTriangle.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/scene/RecordingDevice.h"
#include "tests/worldmodel/WorldTestSupport.h"
#include "worldmodel/KeyBlockPool.h"

namespace {

using recording::RecordingDevice;

// Texture is a 3×2 PNG without alpha from the test data. Missing names a file in the same folder
// that does not exist.
const WideString Texture = Utf8ToWide(SARVENS_TEST_DATA "/qd_Tex/no_alpha_3x2.png");
const WideString Missing = Utf8ToWide(SARVENS_TEST_DATA "/qd_Tex/missing.png");

// The RecordingDevice is installed as Dev for the tests that load textures, and is unset again
// after the model is cleared. Each test has the camera at azimuth 0, polar 90 and a visible unit
// with one key group list.
class WorldTriangleTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    Dev = &device;
    SetWorldCamera(0, 90);
    unit = WorldUnitAdd();
    unit->Visible = true;
    list = KeyGroupListAdd(unit);
    list->Insert(0);
  }
  void TearDown() override {
    KeyBlockPoolFree();
    ClearWholeModel();
    Dev = nullptr;
  }
  TPointQD* PointAt(float azimuth, float polar) {
    TPointQD* p = PointAdd();
    p->Azimuth = azimuth;
    p->Polar = polar;
    p->Radius = WorldRadius;
    p->PosFromAngles();
    p->Transform();
    PointAddOwner(p, unit);
    return p;
  }
  // Corners get U values of 0, 0.25 and 0.5 and the same still blue track. Texture and BackFace
  // are stored as given, and are read only when Update builds the geometry.
  TTriangleQD* Triangle(TPointQD* a, TPointQD* b, TPointQD* c, const WideString& texture = u"",
                        uint8_t backFace = 0) {
    TTriangleQD* t = TriangleAdd(list);
    t->SetUnit(unit);
    t->Texture = texture;
    t->BackFace = backFace;
    TPointQD* points[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
      t->Corners[i].Point = points[i];
      t->Corners[i].U = 0.25f * i;
      t->Corners[i].Diffuse->Load(u"1,0,00 00 ff ff");
    }
    return t;
  }

  RecordingDevice device;
  TqdWorldUnit* unit = nullptr;
  TKeyGroupList* list = nullptr;
};

// BackFace 2 adds a second batch whose first two indices are swapped, which draws the reverse
// winding. The texture's reference count is 2, one per batch. A second Update leaves the count
// unchanged.
TEST_F(WorldTriangleTest, TheGeometryIsMadeOnceWithItsBackFace) {
  TTriangleQD* t = Triangle(PointAt(0, 85), PointAt(5, 90), PointAt(0, 95), Texture, 2);
  t->Corners[1].Diffuse->SetCurrent(0xFF123456u);
  t->Update();
  ASSERT_NE(t->Geometry, nullptr);
  const TObj3DBatch* front = t->Geometry->FirstBatch;
  ASSERT_NE(front, t->Geometry->LastBatch);
  EXPECT_EQ(std::vector<int32_t>(front->Indices, front->Indices + 3), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(std::vector<int32_t>(front->Next->Indices, front->Next->Indices + 3), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(TexFirst->RefCount, 2);
  EXPECT_TRUE(t->Geometry->Visible);
  const TObj3DVertex& v1 = *t->Geometry->Vertex(1);
  EXPECT_EQ(v1.diffuse, 0xFF123456u);
  EXPECT_EQ(v1.tu, 0.25f);
  EXPECT_EQ(v1.x, ViewCenterX + t->Corners[1].Point->ViewPos.x);
  t->Update();
  EXPECT_EQ(TexFirst->RefCount, 2);  // the batches are not made again
}

// The third point at azimuth 180 is behind the horizon, which hides the whole triangle. Setting x
// to -1 shows that a hidden triangle's vertices are left as they were. A null corner gives no
// geometry at all.
TEST_F(WorldTriangleTest, OnlyATriangleWithAllPointsInFrontIsShownAndFilled) {
  TTriangleQD* t = Triangle(PointAt(0, 85), PointAt(5, 90), PointAt(180, 95));
  t->Update();
  EXPECT_FALSE(t->Geometry->Visible);
  t->Geometry->Vertex(0)->x = -1;
  t->Update();
  EXPECT_EQ(t->Geometry->Vertex(0)->x, -1);  // a hidden triangle's vertices are not written
  TTriangleQD* shown = Triangle(PointAt(0, 85), PointAt(5, 90), PointAt(0, 95));
  shown->Update();
  EXPECT_TRUE(shown->Geometry->Visible);
  unit->Visible = false;  // the unit's centre behind the horizon hides all its triangles
  TriangleUpdateAll();
  EXPECT_FALSE(shown->Geometry->Visible);
  TTriangleQD* pointless = Triangle(PointAt(0, 85), nullptr, PointAt(0, 95));
  unit->Visible = true;
  pointless->Update();
  EXPECT_EQ(pointless->Geometry, nullptr);
}

// A texture that cannot be loaded still leaves a whole geometry (untextured,
// with its back face) and is reported once, after every triangle was updated.
TEST_F(WorldTriangleTest, AMissingTextureIsReportedOnceAfterTheUpdate) {
  // Both triangles are updated before the single load error is raised. The failed triangle still
  // gets its two batches, with no texture. A second TriangleUpdateAll raises nothing, so the
  // failure is reported only once.
  TTriangleQD* first = Triangle(PointAt(0, 85), PointAt(5, 90), PointAt(0, 95), Missing, 1);
  TTriangleQD* second = Triangle(PointAt(0, 85), PointAt(5, 90), PointAt(0, 95));
  const std::string message = MessageOf([] { TriangleUpdateAll(); });
  EXPECT_EQ(message, "TqdTex.LoadFile. Error load file:" + WideToAnsi(Missing));
  ASSERT_NE(first->Geometry, nullptr);
  EXPECT_NE(first->Geometry->FirstBatch, first->Geometry->LastBatch);
  EXPECT_EQ(first->Geometry->FirstBatch->Texture, nullptr);
  EXPECT_NE(second->Geometry, nullptr);
  EXPECT_EQ(MessageOf([] { TriangleUpdateAll(); }), "(nothing raised)");
}

// BackFace 259 is 256 + 3, and only the low 8 bits, 3, are kept. A missing corner block, or a UV
// with one value, fails the read. Diffuse reports a current value of 0 after loading, while
// SaveToStr returns the loaded text.
TEST_F(WorldTriangleTest, LoadBlockReadsAPolygon) {
  TBlockParJX tree;
  LoadBlockText(tree, "Point {\n 4 {\n Id=A\n Pos=0,0,0\n }\n}\n");
  PointLoadBlock(tree, unit);
  const struct {
    std::string text;
    uint8_t backFace;
    std::string message;
  } cases[] = {
      {"Texture=a.png\nBackFace=259\n0 {\nPoint=4\nUV=0.5,1\nDiffuse=1,0,01 02 03 04\n}\n1 {\nPoint=4\nUV=0,0\n"
       "Diffuse=1,0,00 00 00 00\n}\n2 {\nPoint=9\nUV=0,0\nDiffuse=1,0,00 00 00 00\n}\n",
       3, "(nothing raised)"},
      {"BackFace=yes\n", 0, "'yes' is not a valid integer value"},
      {"0 {\nPoint=4\nUV=0,0\nDiffuse=1,0,00 00 00 00\n}\n", 0, "TBlockParJX.Block_Get. name=1"},
      {"0 {\nPoint=4\nUV=0\nDiffuse=1,0,00 00 00 00\n}\n", 0, "GetSmeParJX. Str=0 np=1 raz=,"},
  };
  for (const auto& c : cases) {
    TBlockParJX block;
    LoadBlockText(block, c.text);
    TTriangleQD* t = TriangleAdd(list);
    EXPECT_EQ(MessageOf([&] { t->LoadBlock(block); }), c.message);
    if (c.message != "(nothing raised)") continue;
    EXPECT_EQ(t->Texture, u"a.png");
    EXPECT_EQ(t->BackFace, c.backFace);  // the low 8 bits
    EXPECT_EQ(t->Corners[0].Point, PointFirst);
    EXPECT_EQ(t->Corners[2].Point, nullptr);  // 9 names no point of the file
    EXPECT_EQ(t->Corners[0].V, 1);
    EXPECT_EQ(t->Corners[0].Diffuse->GetCurrent(), 0u);
    EXPECT_EQ(t->Corners[0].Diffuse->SaveToStr(), u"1,0,01 02 03 04");
  }
}

// A unit file's corners join only the file's own points: a number no point
// of the file has gives no point, even where another unit's point has it.
TEST_F(WorldTriangleTest, AUnitFilesCornersJoinOnlyItsOwnPoints) {
  // 4294967295 is -1 as a 32-bit two's-complement value, the same as other's Number. Corner 0
  // still gets no point.
  TPointQD* other = PointAt(0, 90);
  other->Number = -1;  // as every point's Number is between reads
  TBlockParJX tree, block;
  LoadBlockText(tree, "Point {\n 0 {\n Id=A\n Pos=0,0,0\n }\n}\n");
  LoadBlockText(block,
                "0 {\nPoint=4294967295\nUV=0,0\nDiffuse=1,0,00 00 00 00\n}\n1 {\nPoint=0\nUV=0,0\n"
                "Diffuse=1,0,00 00 00 00\n}\n2 {\nPoint=0\nUV=0,0\nDiffuse=1,0,00 00 00 00\n}\n");
  PointLoadBlock(tree, unit);
  TTriangleQD* t = TriangleAdd(list);
  t->LoadBlock(block);
  EXPECT_EQ(t->Corners[0].Point, nullptr);
  EXPECT_EQ(t->Corners[1].Point, PointLast);
}

// Three identical triangles share the points 0, 1 and 2, and only the first one's third corner
// gets an animated track.
TEST_F(WorldTriangleTest, TheMapNumbersTheTrianglesAndNamesTheirBlocks) {
  TPointQD* a = PointAt(0, 85);
  TPointQD* b = PointAt(5, 90);
  TPointQD* c = PointAt(0, 95);
  for (int i = 0; i < 3; ++i) Triangle(a, b, c);
  TriangleFirst->Corners[2].Diffuse->Load(u"2,500,500,00 00 ff ff,00 ff 00 ff");
  unit->Number = 7;
  TBufJX points, map, scratch;
  PointSaveMap(points);
  KeyBlockPoolCreate();
  TriangleSaveMap(map, scratch);
  const std::vector<TTriangleQD*> triangles = ListOf(TriangleFirst);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(triangles[i]->Number, i);
  // The map holds a 4-byte triangle count. Each triangle then has 28 bytes: its unit number, then
  // a point number and a colour block offset for each of its three corners.
  ASSERT_EQ(map.Len, 4 + 3 * (4 + 3 * 8));
  map.Pointer = 0;
  // The reads cover the count, the first triangle's unit number 7 and its three corners. The still
  // tracks share the block at offset 0. The animated track's block starts at 36, right after the
  // still block.
  EXPECT_EQ(map.GetInteger(), 3);
  EXPECT_EQ(map.GetInteger(), 7);
  const int32_t numbers[] = {0, 1, 2};
  const int32_t offsets[] = {0, 0, 36};  // one block for the still tracks, one for the animated one
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(map.GetInteger(), numbers[k]);
    EXPECT_EQ(map.GetInteger(), offsets[k]);
  }
  EXPECT_EQ(KeyBlockPool->Len, 36 + 32 + 4 * 50);
}

}  // namespace
