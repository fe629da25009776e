// The visibility table: its cells for every direction, the exclusion by
// Exclude zones, its binary form and size estimate, the 16-bit limits, and
// the user's camera after a build.
#include "worldmodel/QDOpt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "tests/support/TempDir.h"
#include "tests/worldmodel/MapTestSupport.h"

namespace {

// There are 72 azimuths by 37 polars. That is 5-degree steps: azimuths 0 to 355, and polars 0 to
// 180 with both poles included.
constexpr int32_t Cells = 72 * 37;

// UnitPath points at a temporary folder holding a square tile and "bare.txt". The second is a unit
// with two points and one line but no triangles. TearDown clears the table before the model, then
// resets the globals again.
class OptTableTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    UnitPath = Utf8ToWide(units.path());
    SquareTile().Write(units.file("tile.txt"));
    UnitBuilder pointsOnly;
    pointsOnly.Group("1").Point("00000000-0000-4000-8000-0000000000AA", 0, 0, 0);
    pointsOnly.Point("00000000-0000-4000-8000-0000000000AB", 5, 0, 0).Line(0, 1);
    pointsOnly.Write(units.file("bare.txt"));
  }
  void TearDown() override {
    ClearOptTable();
    ClearWholeModel();
    ResetWorldGlobals();
  }

  TqdWorldUnit* Tile(float azimuth, float polar) { return PlaceUnit(u"tile.txt", azimuth, polar); }

  // Builds the table and reads it back as written after the map's sections.
  OptTableView Build(int32_t* estimate = nullptr) {
    // BuildOptTable returns the size estimate. The bytes it wrote are parsed back, so the checks
    // run against the binary form.
    const int32_t e = BuildOptTable();
    if (estimate) *estimate = e;
    return ReadOptTable(WrittenOptTable());
  }

  // The roots' map numbers: roots are numbered in point-list order.
  static std::vector<uint16_t> RootNumbers(const TqdWorldUnit& unit) {
    std::vector<uint16_t> numbers;
    for (const TPointQD* point : unit.Points) {
      // A welded point is named by its root, so the numbers of one unit can repeat.
      const TPointQD* root = point->Master ? point->Master : point;
      uint16_t n = 0;
      for (const TPointQD* p = PointFirst; p != root; p = p->Next)
        if (!p->Master) ++n;
      numbers.push_back(n);
    }
    return numbers;
  }

  TempDir units;
};

TEST_F(OptTableTest, AnEmptyWorldHasEveryCellEmpty) {
  int32_t estimate = 0;
  // The comma operator runs the build before the written bytes are fetched.
  const std::string bytes = (estimate = BuildOptTable(), WrittenOptTable());
  // With no units, the estimate is 8 bytes per cell (2664 × 8 = 21312). The written form is 4
  // bytes per cell plus 12 (2664 × 4 + 12 = 10668).
  EXPECT_EQ(estimate, 21312);
  ASSERT_EQ(bytes.size(), 10668u);
  const OptTableView table = ReadOptTable(bytes);
  EXPECT_EQ(table.azimuths, 72u);
  EXPECT_EQ(table.polars, 37u);
  EXPECT_TRUE(table.units.empty());
  ASSERT_EQ(table.cells.size(), static_cast<size_t>(Cells));
  for (const auto& cell : table.cells) EXPECT_TRUE(cell.points.empty() && cell.units.empty());
  EXPECT_EQ(OptAzCount, 72);
  EXPECT_EQ(OptPolCount, 37);
}

// The tiles stand at opposite azimuths on the equator, so each one appears only in the cell that
// faces it. Units are numbered in the order they were placed: near is 0 and far is 1.
TEST_F(OptTableTest, ACellListsTheUnitsWhollyInFrontOfTheHorizon) {
  TqdWorldUnit* near = Tile(90, 90);
  TqdWorldUnit* far = Tile(270, 90);
  int32_t estimate = 0;
  const OptTableView table = Build(&estimate);
  ASSERT_EQ(table.units.size(), 2u);

  const OptTableView::Cell& aboveNear = table.At(90, 90);
  EXPECT_EQ(aboveNear.units, (std::vector<uint16_t>{0}));
  EXPECT_EQ(aboveNear.points, RootNumbers(*near));
  EXPECT_EQ(table.At(270, 90).units, (std::vector<uint16_t>{1}));
  EXPECT_EQ(table.At(270, 90).points, RootNumbers(*far));
  // Seen from a pole both lie on the horizon, so neither is wholly in front.
  EXPECT_TRUE(table.At(0, 0).units.empty());

  // Each unit's triangles by their map numbers, and its four box corners.
  EXPECT_EQ(table.units[0].triangles, (std::vector<uint16_t>{0, 1}));
  // Triangle numbers run across the units, so the far tile's two follow the near tile's.
  EXPECT_EQ(table.units[1].triangles, (std::vector<uint16_t>{2, 3}));
  for (int k = 0; k < 4; ++k) {
    // The corners are stored as 12 floats, x, y, z for each of the four corners; only x and z are
    // compared here.
    EXPECT_EQ(table.units[1].corners[3 * k], far->BBCorner[k].Pos.x);
    EXPECT_EQ(table.units[1].corners[3 * k + 2], far->BBCorner[k].Pos.z);
  }

  // Each unit adds 4 bytes per triangle (2 here) and 48 for its four corners of three 4-byte
  // floats. Every cell adds 4 bytes for each point and each unit it lists.
  int64_t expected = 21312 + 2 * (4 * 2 + 48);
  for (const auto& cell : table.cells) expected += 4 * static_cast<int64_t>(cell.points.size() + cell.units.size());
  EXPECT_EQ(estimate, expected);
}

// At 1.15 degrees apart the tiles' edges meet, so welding the east port to the west port joins two
// pairs of points. Each joined pair appears in the cell as a single root number.
TEST_F(OptTableTest, ASharedRootIsListedOnceInOrderOfFirstAppearance) {
  // Two tiles side by side, the second's west edge welded to the first's east edge.
  TqdWorldUnit* west = Tile(0, 90);
  TqdWorldUnit* east = Tile(1.15f, 90);
  WeldPort(*west, u"e", *east, u"w");
  const OptTableView table = Build();
  const OptTableView::Cell& cell = table.At(0, 90);
  ASSERT_EQ(cell.units, (std::vector<uint16_t>{0, 1}));
  std::vector<uint16_t> expected = RootNumbers(*west);
  for (uint16_t n : RootNumbers(*east))
    if (std::find(expected.begin(), expected.end(), n) == expected.end()) expected.push_back(n);
  EXPECT_EQ(cell.points, expected);
  EXPECT_EQ(cell.points.size(), 6u);  // eight points, two welded pairs
  // Converting to a set and comparing sizes shows that no root number appears twice.
  EXPECT_EQ(std::set<uint16_t>(cell.points.begin(), cell.points.end()).size(), cell.points.size());
}

// Near a pole, every azimuth looks from the same direction. The cell at polar 0 or 180 must
// therefore be identical for all 72 azimuths.
TEST_F(OptTableTest, TheCellsOfBothPolesExistForEveryAzimuth) {
  Tile(0, 3);
  Tile(0, 177);
  const OptTableView table = Build();
  for (int32_t azimuth = 0; azimuth < 360; azimuth += OptStep) {
    SCOPED_TRACE(azimuth);
    EXPECT_EQ(table.At(azimuth, 0).units, (std::vector<uint16_t>{0}));
    EXPECT_EQ(table.At(azimuth, 0), table.At(0, 0));
    EXPECT_EQ(table.At(azimuth, 180).units, (std::vector<uint16_t>{1}));
    EXPECT_EQ(table.At(azimuth, 180), table.At(0, 180));
  }
}

// The bare unit has no triangle points, so its BBState stays -1 and it gets no entry in
// table.units. The single entry belongs to the tile that follows it. None of the bare unit's roots
// appear in any cell, and the cell facing it stays empty.
TEST_F(OptTableTest, AUnitWithoutTrianglePointsIsInNoCell) {
  TqdWorldUnit* bare = PlaceUnit(u"bare.txt", 90, 90);
  ASSERT_NE(bare, nullptr);
  Tile(270, 90);
  const OptTableView table = Build();
  EXPECT_EQ(bare->BBState, -1);
  ASSERT_EQ(table.units.size(), 1u);
  EXPECT_EQ(OptUnits.front().Unit, bare->Next);
  const std::vector<uint16_t> bareRoots = RootNumbers(*bare);
  for (const auto& cell : table.cells)
    for (uint16_t n : bareRoots)
      EXPECT_EQ(std::count(cell.points.begin(), cell.points.end(), n), 0);
  EXPECT_TRUE(table.At(90, 90).units.empty());
}

// ---- Exclude zones ----------------------------------------------------------------

class ExcludeZoneTest : public OptTableTest {
protected:
  static TqdZone* Zone(float azimuth, float polar, float radiusDeg) {
    return PlaceZone(azimuth, polar, radiusDeg, ZoneTypeExclude);
  }
  static float Distance(float a1, float p1, float a2, float p2) {
    float bearing, distance;
    SphereDistance(bearing, distance, a1, p1, 0.0f, a2, p2, WorldRadius);
    return distance;
  }
};

// Exclusion needs a distance strictly below ArcRadius. std::nextafter raises the radius by one
// float step, so the direction 5 degrees away falls just inside.
TEST_F(ExcludeZoneTest, ADirectionIsExcludedStrictlyInsideTheRadius) {
  TqdZone* zone = Zone(90, 90, 0);
  EXPECT_FALSE(IsDirectionExcluded(90, 90)) << "radius 0 excludes nothing, not even the centre";
  const float away = Distance(90, 90, 95, 90);
  zone->ArcRadius = away;
  EXPECT_FALSE(IsDirectionExcluded(95, 90)) << "a direction exactly ArcRadius away stays in";
  zone->ArcRadius = std::nextafter(away, 1e9f);
  EXPECT_TRUE(IsDirectionExcluded(95, 90));
  EXPECT_TRUE(IsDirectionExcluded(90, 90));

  // Only Exclude zones count, and any one of them is enough.
  zone->ZoneType = 9;
  EXPECT_FALSE(IsDirectionExcluded(90, 90));
  // A 1-degree zone at the pole excludes polar 0 for any azimuth, because all of those directions
  // are the pole itself.
  Zone(0, 0, 1);
  EXPECT_TRUE(IsDirectionExcluded(200, 0));
  EXPECT_FALSE(IsDirectionExcluded(90, 90));
}

// A 2-degree zone covers only the cell at its centre. The neighbouring cells are 5 degrees away,
// so they still list the tile.
TEST_F(ExcludeZoneTest, AnExcludedCellStaysEmpty) {
  Tile(90, 90);
  Zone(90, 90, 2);
  const OptTableView table = Build();
  EXPECT_TRUE(table.At(90, 90).units.empty());
  EXPECT_TRUE(table.At(90, 90).points.empty());
  EXPECT_EQ(table.At(95, 90).units, (std::vector<uint16_t>{0}));
  EXPECT_EQ(table.At(90, 85).units, (std::vector<uint16_t>{0}));
}

// ---- Limits and the camera ----------------------------------------------------------

TEST_F(OptTableTest, MoreThanSixteenBitsCanNameIsRefused) {
  // Each case reaches 65536, one more than 16 bits can number. In the units case the triangles are
  // also at 65536, yet the message names units, so units are checked first.
  struct Case {
    const char* message;
    int32_t roots, units, triangles;
  } cases[] = {
      {"BuildOptTable. points=65536", 65536, 1, 1},
      {"BuildOptTable. units=65536", 3, 65536, 65536},
      {"BuildOptTable. triangles=65536", 3, 2, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ClearWholeModel();
    std::vector<TPointQD*> points;
    for (int32_t i = 0; i < c.roots; ++i) {
      TPointQD* point = PointAdd();
      // Azimuths cycle over 90, 91 and 92, and polars over 90 and 91.
      point->Azimuth = 90.0f + static_cast<float>(i % 3);
      point->Polar = 90.0f + static_cast<float>(i % 2);
      point->Radius = WorldRadius;
      point->PosFromAngles();
      points.push_back(point);
    }
    // Every unit owns the first three points and has one triangle on them;
    // the last unit takes the remaining triangles. The owners are set
    // directly: PointAddOwner's repeat check would make 65536 owners slow.
    TKeyGroupList* list = nullptr;
    std::vector<TqdWorldUnit*> units;
    for (int32_t u = 0; u < c.units; ++u) {
      TqdWorldUnit* unit = WorldUnitAdd();
      if (!list) list = KeyGroupListAdd(unit), list->Insert(0);
      for (int32_t k = 0; k < 3; ++k) {
        points[k]->Units.push_back(unit);
        unit->Points.push_back(points[k]);
      }
      units.push_back(unit);
    }
    for (int32_t t = 0; t < c.triangles; ++t) {
      TTriangleQD* triangle = TriangleAdd(list);
      // Triangle t goes to unit t while there are units left; the remaining triangles all go to
      // the last unit.
      triangle->SetUnit(units[std::min<size_t>(static_cast<size_t>(t), units.size() - 1)]);
      for (int32_t k = 0; k < 3; ++k) triangle->Corners[k].Point = points[k];
    }
    // Nonzero angles are set first so the test can see that a refused build restores them. The
    // refused build must also leave all three tables empty.
    ViewAngles = {12, 34, 5};
    EXPECT_EQ(MessageOf([] { BuildOptTable(); }), c.message);
    EXPECT_TRUE(OptCells.empty());
    EXPECT_TRUE(OptUnits.empty());
    EXPECT_TRUE(OptRoots.empty());
    EXPECT_EQ(ViewAngles.x, 12);
    EXPECT_EQ(ViewAngles.z, 5);
  }
}

// The view state is compared byte for byte with memcmp, so any change in a bit after the build
// counts as a difference.
TEST_F(OptTableTest, TheUsersCameraComesBackAfterTheBuild) {
  Tile(90, 90);
  CamDist = 1800;
  SetWorldCamera(123, 45, 7);
  const TVector3 angles = ViewAngles;
  const TMatrix4 view = ViewMatrix, proj = ProjMatrix, viewProj = ViewProj;
  const float horizon = HorizonZ;
  BuildOptTable();
  EXPECT_EQ(std::memcmp(&ViewAngles, &angles, sizeof angles), 0);
  EXPECT_EQ(CamDist, 1800);
  EXPECT_EQ(std::memcmp(&ViewMatrix, &view, sizeof view), 0);
  EXPECT_EQ(std::memcmp(&ProjMatrix, &proj, sizeof proj), 0);
  EXPECT_EQ(std::memcmp(&ViewProj, &viewProj, sizeof viewProj), 0);
  EXPECT_EQ(HorizonZ, horizon);
  // The table itself used the camera height of a view reset, not the user's.
  EXPECT_EQ(OptCells.size(), static_cast<size_t>(Cells));
  // The index is 18 × 37 + 18: azimuth step 18 (90 degrees) times 37 polars, plus polar step 18
  // (90 degrees). This is the cell above the tile.
  EXPECT_EQ(OptCells[18 * 37 + 18].Units.size(), 1u);
}

// ClearOptTable empties the cells, the units and the roots together.
TEST_F(OptTableTest, ClearEmptiesTheTable) {
  Tile(90, 90);
  BuildOptTable();
  ASSERT_FALSE(OptUnits.empty());
  ClearOptTable();
  EXPECT_TRUE(OptCells.empty());
  EXPECT_TRUE(OptUnits.empty());
  EXPECT_TRUE(OptRoots.empty());
}

}  // namespace
