// The world-line grid: its segments, one shared line-list object rebuilt
// only when segments were added, and each end's colour by the horizon.
#include "worldmodel/WorldLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/worldmodel/WorldTestSupport.h"

namespace {

constexpr TColorARGB Front = 0xC0FFFFFFu;
constexpr TColorARGB Back = 0x00FFFFFFu;

class GridTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    SetWorldCamera(0, 90);
  }
  void TearDown() override { ClearWholeModel(); }
  static TqdWorldLine* Segment(const TVector3& a, const TVector3& b) {
    TqdWorldLine* line = WorldLineAdd();
    line->PosA = a;
    line->PosB = b;
    return line;
  }
};

// With 8 divisions: 8 meridians of 4 segments (polar 45 to 135 degrees) and 3
// parallels (45, 90, 135) of 8; with 32: 32 meridians of 28 and 15 parallels of 32.
// A count from the settings beyond the finest grid builds the finest grid.
TEST_F(GridTest, BuildGridMakesMeridiansAndParallelsClearOfThePoles) {
  const struct {
    int32_t count;
    size_t segments;
  } cases[] = {{8, 8 * 4 + 3 * 8},
               {32, 32 * 28 + 15 * 32},
               {1, 0},
               {0, 0},
               {-3, 0},
               {360, 360 * 356 + 179 * 360},
               {std::numeric_limits<int32_t>::max(), 360 * 356 + 179 * 360}};
  for (const auto& c : cases) {
    const std::vector<TqdWorldLine*> grid = WorldLineBuildGrid(c.count, Front, Back);
    const int32_t divisions = std::min(c.count, WorldLineMaxCount);
    EXPECT_EQ(grid.size(), c.segments) << c.count;
    EXPECT_EQ(ListOf(WorldLineFirst), grid);
    for (const TqdWorldLine* line : grid) {
      EXPECT_EQ(line->FrontColor, Front);
      EXPECT_EQ(line->BackColor, Back);
      // Nothing nearer a pole than 2 pi / count.
      const double clear = 1000 * std::cos(2 * 3.14159265358979 / divisions) + 0.01;
      EXPECT_LT(std::fabs(line->PosA.y), clear);
      EXPECT_LT(std::fabs(line->PosB.y), clear);
    }
    WorldLineClearAll();
  }
  const std::vector<TqdWorldLine*> grid = WorldLineBuildGrid(8, Front, Back);
  EXPECT_NEAR(grid[0]->PosA.y, -707.1f, 0.1);   // the first meridian segment starts at polar 45
  EXPECT_NEAR(grid[3]->PosB.y, 707.1f, 0.1);    // and its fourth ends at polar 135
  EXPECT_NEAR(grid[32]->PosA.y, -707.1f, 0.1);  // the first parallel lies at polar 45
}

TEST_F(GridTest, AllSegmentsShareOneBatchRebuiltWhenSegmentsAreAdded) {
  WorldLineUpdateAll();
  EXPECT_EQ(WorldLineObj, nullptr);
  Segment({0, 0, -1000}, {0, 100, -995});
  TqdWorldLine* second = Segment({0, 0, -1000}, {0, 0, 1000});  // the second end lies behind the horizon
  Segment({100, 0, -995}, {0, 0, -1000});
  WorldLineUpdateAll();
  ASSERT_NE(WorldLineObj, nullptr);
  ASSERT_EQ(WorldLineObj->FirstBatch, WorldLineObj->LastBatch);
  const TObj3DBatch* batch = WorldLineObj->FirstBatch;
  EXPECT_EQ(WorldLineObj->VertexCount, 6);
  EXPECT_EQ(batch->IndexCount, 6);
  EXPECT_EQ(batch->PrimCount, 3);
  EXPECT_EQ(batch->PrimType, D3DPT_LINELIST);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(batch->Indices[i], i);
  EXPECT_EQ(second->VertexA, 2);
  EXPECT_EQ(second->VertexB, 3);
  EXPECT_EQ(WorldLineObj->Vertex(2)->diffuse, 0xFFFFFFFFu);  // the creation colours
  EXPECT_EQ(WorldLineObj->Vertex(3)->diffuse, 0x80FFFFFFu);
  EXPECT_EQ(WorldLineObj->Vertex(3)->tu, 1);

  TqdObj3D* object = WorldLineObj;
  TqdWorldLine* late = Segment({0, 0, -1000}, {0, 1, -1000});
  EXPECT_EQ(late->VertexA, -1);  // numbered at the next update, with all others
  WorldLineUpdateAll();
  EXPECT_EQ(late->VertexB, 7);
  EXPECT_EQ(WorldLineObj, object);
  EXPECT_EQ(WorldLineObj->FirstBatch->PrimCount, 4);
  WorldLineDelete(late);
  WorldLineUpdateAll();  // a deletion alone does not rebuild
  EXPECT_EQ(WorldLineObj->FirstBatch->PrimCount, 4);
  WorldLineClearAll();
  EXPECT_EQ(WorldLineObj, nullptr);
  EXPECT_EQ(Obj3DFirst, nullptr);
}

}  // namespace
