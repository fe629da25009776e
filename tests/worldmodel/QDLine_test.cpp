// World lines: the unit file's "Type" tokens, which lines are drawn (the
// unit's visibility, the horizon, the stop-line mode) and the map records.
#include "worldmodel/QDLine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/worldmodel/WorldTestSupport.h"
#include "worldmodel/KeyBlockPool.h"

namespace {

// Each test starts from reset globals, with the camera at azimuth 0, polar 90 and one visible unit
// owning one key group list. Its four points lie on the world sphere: two a few degrees either
// side of the camera's direction, and two about 180 degrees away.
class WorldLineTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    SetWorldCamera(0, 90);
    unit = WorldUnitAdd();
    unit->Visible = true;
    list = KeyGroupListAdd(unit);
    list->Insert(0);
    front1 = PointAt(-5, 90);
    front2 = PointAt(5, 90);
    back1 = PointAt(175, 90);
    back2 = PointAt(185, 90);
  }
  void TearDown() override {
    // The pool is freed after every test, including tests that never create it, and this happens
    // before the model is cleared.
    KeyBlockPoolFree();
    ClearWholeModel();
  }
  // Pos comes from the angles, and Transform then fills ViewPos, which Update and the horizon test
  // read. The unit becomes the point's owner.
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
  // The block always names point 0 for both ends and loads the same two fixed colour tracks. A
  // Type line is added only when type is not empty. The ends are overwritten after LoadBlock, so
  // the line joins the points passed in.
  TLineQD* Line(TPointQD* a, TPointQD* b, const char* type = "") {
    TBlockParJX block;
    LoadBlockText(block, std::string("PointStart=0\nPointEnd=0\nDiffuseStart=1,0,00 00 ff ff\n"
                                     "DiffuseEnd=1,0,00 ff 00 ff\n") +
                             (*type ? std::string("Type=") + type + "\n" : ""));
    TLineQD* line = LineAdd(list);
    line->SetUnit(unit);
    line->LoadBlock(block);
    line->PointStart = a;
    line->PointEnd = b;
    return line;
  }

  TqdWorldUnit* unit = nullptr;
  TKeyGroupList* list = nullptr;
  TPointQD *front1 = nullptr, *front2 = nullptr, *back1 = nullptr, *back2 = nullptr;
};

// Tokens are split at commas, trimmed and matched without regard to case. " Stop , HIDE " sets
// Stop and clears Show. Unknown tokens such as "wall", "door" or "stophide" leave the defaults of
// Show 1 and Stop 0.
TEST_F(WorldLineTest, TypeTokensMakeTheShowAndStopFlags) {
  const struct {
    const char* type;
    uint8_t show, stop;
  } cases[] = {
      {"", 1, 0}, {" Stop , HIDE ", 0, 1}, {"stop", 1, 1}, {"hide", 0, 0}, {"wall,door", 1, 0}, {"stophide", 1, 0},
  };
  for (const auto& c : cases) {
    const TLineQD* line = Line(front1, front2, c.type);
    EXPECT_EQ(line->Show, c.show) << c.type;
    EXPECT_EQ(line->Stop, c.stop) << c.type;
  }
}

// The mode is applied on each LineUpdateAll. Default draws a stop line unless it has Hide, Show
// draws every stop line, and Hide draws none. Ordinary lines ignore the mode: halfBehind has one
// end behind the horizon, and hiddenOrdinary has Hide.
TEST_F(WorldLineTest, StopLinesFollowTheStopLineMode) {
  TLineQD* shownStop = Line(back1, back2, "stop");  // behind the horizon: not culled by it
  TLineQD* hiddenStop = Line(front1, front2, "stop,hide");
  TLineQD* ordinary = Line(front1, front2);
  TLineQD* halfBehind = Line(front1, back1);
  TLineQD* hiddenOrdinary = Line(front1, front2, "hide");
  const struct {
    TStopLineMode mode;
    bool shownStop, hiddenStop;
  } modes[] = {{StopLineDefault, true, false}, {StopLineShow, true, true}, {StopLineHide, false, false}};
  for (const auto& m : modes) {
    StopLineMode = m.mode;
    LineUpdateAll();
    EXPECT_EQ(shownStop->Geometry->Visible, m.shownStop) << m.mode;
    EXPECT_EQ(hiddenStop->Geometry->Visible, m.hiddenStop) << m.mode;
    EXPECT_TRUE(ordinary->Geometry->Visible);
    EXPECT_FALSE(halfBehind->Geometry->Visible);
    EXPECT_FALSE(hiddenOrdinary->Geometry->Visible);
  }
}

// SetCurrent overrides the colours loaded from the block, and Update writes them into the two
// vertices. Vertex x is offset by ViewCenterX, while z is the view z unchanged. The end vertex
// carries tu 1.
TEST_F(WorldLineTest, UpdateWritesBothEndsAndHidesTheLinesOfAUnitBehind) {
  TLineQD* line = Line(front1, front2);
  line->DiffuseStart->SetCurrent(0xFF00FF00u);
  line->DiffuseEnd->SetCurrent(0xFFFF0000u);
  line->Update();
  ASSERT_NE(line->Geometry, nullptr);
  ASSERT_EQ(line->Geometry->VertexCount, 2);
  EXPECT_EQ(line->Geometry->FirstBatch->PrimType, D3DPT_LINELIST);
  const TObj3DVertex& start = *line->Geometry->Vertex(0);
  EXPECT_EQ(start.diffuse, 0xFF00FF00u);
  EXPECT_EQ(start.x, ViewCenterX + front1->ViewPos.x);
  EXPECT_EQ(start.z, front1->ViewPos.z);
  EXPECT_EQ(line->Geometry->Vertex(1)->tu, 1);
  EXPECT_EQ(line->Geometry->Vertex(1)->diffuse, 0xFFFF0000u);
  // The line takes its visibility from its unit on the next Update.
  unit->Visible = false;
  line->Update();
  EXPECT_FALSE(line->Geometry->Visible);
}

// Update makes no geometry for a line with a missing end. LineSaveMap raises an error naming the
// owning unit's file.
TEST_F(WorldLineTest, ALineWithoutAnEndIsNeverDrawnNorExported) {
  TLineQD* line = Line(front1, nullptr);
  line->Update();
  EXPECT_EQ(line->Geometry, nullptr);
  unit->FileName = u"tree\\pine.txt";
  TBufJX map, scratch;
  EXPECT_EQ(MessageOf([&] { LineSaveMap(map, scratch); }), "TLineQD.SaveMap. point=none FileName=tree\\pine.txt");
}

// A stop line without "Show" is exported with its flags and no colours; the
// colours of the shown line name pool blocks, one block for identical tracks.
TEST_F(WorldLineTest, TheMapRecordCarriesColoursOnlyForShownLines) {
  Line(front1, front2, "Stop, Hide");
  TLineQD* shown = Line(front2, front1);
  shown->DiffuseEnd->Load(u"1,0,00 00 ff ff");
  TBufJX points;
  PointSaveMap(points);  // numbers the roots 0..3
  TBufJX map, scratch;
  KeyBlockPoolCreate();
  LineSaveMap(map, scratch);
  // A 4-byte line count comes first. The stop line follows: two 4-byte point numbers and two flag
  // bytes. The shown line has the same fields plus two 4-byte colour block offsets.
  ASSERT_EQ(map.Len, 4 + (4 + 4 + 2) + (4 + 4 + 2 + 4 + 4));
  map.Pointer = 0;
  // The reads give count 2, then the stop line (points 0 and 1, Show 0, Stop 1), then the shown
  // line with its ends reversed (points 1 and 0, Show 1, Stop 0). Both of its colours are at
  // offset 0, because DiffuseEnd was reloaded with DiffuseStart's text.
  EXPECT_EQ(map.GetInteger(), 2);
  EXPECT_EQ(map.GetInteger(), 0);
  EXPECT_EQ(map.GetInteger(), 1);
  EXPECT_EQ(map.GetByte(), 0);
  EXPECT_EQ(map.GetByte(), 1);
  EXPECT_EQ(map.GetInteger(), 1);
  EXPECT_EQ(map.GetInteger(), 0);
  EXPECT_EQ(map.GetByte(), 1);
  EXPECT_EQ(map.GetByte(), 0);
  EXPECT_EQ(map.GetInteger(), 0);
  EXPECT_EQ(map.GetInteger(), 0);  // the same block as the start's
  EXPECT_EQ(KeyBlockPool->Len, 32 + 4);
}

}  // namespace
