// The main window's view aids, circle tools, grid options, File > Clear and
// About box, driven on the real window (offscreen) with the settings store in
// the test binary's own settings folder.
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "library/Global.h"
#include "tests/support/TempDir.h"
#include "tests/uniteditor/EditorTestSupport.h"
#include "uniteditor/Form_About.h"
#include "uniteditor/Form_Main.h"
#include "uniteditor/Form_Options.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

// Passed as the default to RegReadInt, so getting it back means the key was never stored; it
// differs from every grid size and colour the cases expect to be written.
constexpr int32_t kNoValue = -12345;  // what RegReadInt gives for a value never written

// The settings store's file under the config folder named by XDG_CONFIG_HOME; the fixture deletes
// it before and after each test, so each test starts with no stored grid values and leaves none
// behind.
std::filesystem::path SettingsFile() {
  return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "wum" / "SarvensQDUnit.reg";
}

// A plain position triple for listing start points, kept apart from the points so that each z can
// be compared after a tool has run.
struct TXYZ {
  float x, y, z;
};

// Points are selected by default because the circle tools and texture mapping act on the selected
// points, as the tests below show; pass false for a point that must stay where it is.
TPointQD* AddPoint(const TXYZ& p, bool selected = true) {
  TPointQD* point = PointAdd();
  point->SetPos({p.x, p.y, p.z});
  point->SetSelected(selected);
  return point;
}

// The result keeps the order of positions, so points[i] always belongs to positions[i]; the tests
// compare each point's z with its own start entry by that index.
std::vector<TPointQD*> AddPoints(const std::vector<TXYZ>& positions) {
  std::vector<TPointQD*> points;
  for (const TXYZ& p : positions) points.push_back(AddPoint(p));
  return points;
}

// Only the corner points are set; the corner U and V stay as TriangleAdd leaves them until a test
// sets them.
TTriangleQD* AddTriangle(TPointQD* a, TPointQD* b, TPointQD* c) {
  TTriangleQD* triangle = TriangleAdd();
  triangle->Corners[0].Point = a;
  triangle->Corners[1].Point = b;
  triangle->Corners[2].Point = c;
  return triangle;
}

// The plain mean of the positions, used as the circle's centre: for (0,0), (300,0), (0,100) and
// (50,200) it is (87.5, 75). An empty list would divide by zero, so every caller passes at least
// three points.
TVector3 Mean(const std::vector<TPointQD*>& points) {
  TVector3 c{0, 0, 0};
  for (const TPointQD* p : points) {
    c.x += p->Pos.x;
    c.y += p->Pos.y;
    c.z += p->Pos.z;
  }
  const auto n = static_cast<float>(points.size());
  return {c.x / n, c.y / n, c.z / n};
}

// Distance in the x-y plane only, since both circle tools keep each point's z.
float PlaneDistance(const TVector3& p, const TVector3& c) {
  return std::hypot(p.x - c.x, p.y - c.y);
}

// The angle about c as the circle tool measures it, in degrees [0, 360).
float ScreenAngle(const TVector3& p, const TVector3& c) {
  // y is negated because screen y grows downwards, so angles run counter-clockwise on the screen:
  // a point at c + (0, -10) gives atan2(10, 0) = 90 degrees, and one at c + (0, 10) gives -90,
  // raised to 270 by the next line.
  float a = std::atan2(-(p.y - c.y), p.x - c.x) * 180.0f / std::numbers::pi_v<float>;
  return a < 0 ? a + 360.0f : a;
}

// Walks the global object list from Obj3DFirst through Next, to see whether an overlay has been
// put into it or taken out of it.
bool InObjectList(const TqdObj3D* object) {
  for (const TqdObj3D* o = Obj3DFirst; o; o = o->Next)
    if (o == object) return true;
  return false;
}

// The comparison adds 1 for each batch of the given primitive type and 0 for every other batch.
int CountBatches(const TqdObj3D& object, int32_t primType) {
  int count = 0;
  for (const TObj3DBatch* b = object.FirstBatch; b; b = b->Next) count += b->PrimType == primType;
  return count;
}

// Fixture for this file: a fresh settings store and the grid globals at the values the tests treat
// as defaults.
class AidsTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Removed before any test starts the window, so no grid value stored by an earlier test is
    // found.
    std::filesystem::remove(SettingsFile());
    // The values the dialog tests expect when nothing was typed; OptionsDialogShowsTheCurrentGrid
    // reads GridColorH back as "255,143,143,143".
    GridSize = 10;
    GridColorH = 0xFF8F8F8Fu;
    GridColorV = 0xFFFFFFFFu;
  }
  void TearDown() override {
    // The window leaves its overlays in the global object list when it goes;
    // the next test's device must not meet them.
    if (FormMain) {
      // Freed while FormMain still exists, before the base TearDown runs.
      FormMain->FreeGridOverlay();
      FormMain->FreeRubberBand();
    }
    EditorTest::TearDown();
    // Deleted again and the globals reset so nothing written here reaches a later test;
    // ShowPointChecked is restored because the view-switch test flips it.
    std::filesystem::remove(SettingsFile());
    GridSize = 10;
    GridColorH = 0xFF8F8F8Fu;
    GridColorV = 0xFFFFFFFFu;
    ShowPointChecked = true;
  }

  // The editor with its device: the circle tools and overlays need one.
  void StartWithDevice() {
    // The circle tools, overlays and texture mapping need the device the window makes on start.
    StartEditor();
    ASSERT_NE(Dev, nullptr) << "the window made no device";
  }

  // A picture of a dialog while it is shown, beside the window shots.
  static void SnapshotDialog(const TForm& form, const std::string& name) {
    // Saves a grab of the dialog's widget as <name>.png in the editor-shots output folder; callers
    // run it inside the dialog's modal loop, while the dialog is visible.
    form.Widget()->grab().save(QString::fromStdString(TestOutputFolder("editor-shots") + "/" + name + ".png"));
  }
};

// ---- Circle tools ---------------------------------------------------------------------

TEST_F(AidsTest, MovePointByCircleGivesOneCommonDistanceAndKeepsZ) {
  StartWithDevice();
  // Four selected points at uneven distances and angles, each with its own z so the check below
  // can tell whether z was kept.
  const std::vector<TXYZ> start{{0, 0, 1}, {300, 0, 2}, {0, 100, 3}, {50, 200, -4}};
  const std::vector<TPointQD*> points = AddPoints(start);
  // Added last, so it is PointLast below; far from the others and unselected, it must keep all
  // three coordinates.
  AddPoint({-500, -500, 9}, false);  // not selected: never moves

  FormMain->MM_Edit_MovePointCircle->Click();

  // The centre is taken from the moved points, so the test passes only when every selected point
  // ends at one distance from their new mean.
  const TVector3 c = Mean(points);
  const float radius = PlaneDistance(points[0]->Pos, c);
  // Rules out a result where all points were pulled onto their centre, which would also give equal
  // distances.
  EXPECT_GT(radius, 100.0f);
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    // A quarter unit of tolerance for float rounding in the move.
    EXPECT_NEAR(PlaneDistance(points[i]->Pos, c), radius, 0.25f);
    EXPECT_EQ(points[i]->Pos.z, start[i].z);
  }
  const TVector3 fixed = PointLast->Pos;
  EXPECT_EQ(fixed.x, -500.0f);
  EXPECT_EQ(fixed.y, -500.0f);
  EXPECT_EQ(fixed.z, 9.0f);
  Snapshot("aids-move-circle");
}

TEST_F(AidsTest, RotatePointByCircleSpacesTheAnglesEvenly) {
  struct Case {
    const char* name;
    std::vector<TXYZ> start;
    // Opposite points at equal distances keep the centre where it is, so every
    // point keeps exactly its starting distance from it.
    bool centreStays;
  };
  // Each case runs on a cleared document; centreStays marks the case whose mean cannot move, so
  // its distances can be checked against the start.
  const Case cases[] = {
      {"uneven distances, drifting centre",
       {{0, 0, 1}, {300, 0, 2}, {0, 100, 3}, {50, 200, -4}},
       false},
      {"uneven angles, fixed centre",
       {{100, 0, 1}, {30, -40, 2}, {-100, 0, 3}, {-30, 40, 4}},
       true},
      {"three points", {{0, 0, 5}, {10, 0, 6}, {0, 40, 7}}, false},
  };
  StartWithDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormMain->ClearDocument();
    const std::vector<TPointQD*> points = AddPoints(c.start);
    // Taken before the tool runs, for the distance check in the fixed-centre case.
    const TVector3 startCentre = Mean(points);

    FormMain->MM_Edit_RotatePointCircle->Click();

    const TVector3 centre = Mean(points);
    std::vector<float> angles;
    for (size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(points[i]->Pos.z, c.start[i].z);
      angles.push_back(ScreenAngle(points[i]->Pos, centre));
      if (c.centreStays) {
        const TVector3 from{c.start[i].x, c.start[i].y, c.start[i].z};
        EXPECT_NEAR(PlaneDistance(points[i]->Pos, centre), PlaneDistance(from, startCentre), 1e-3f);
      }
    }
    // After sorting, each gap between neighbouring angles must equal 360 divided by the point
    // count, 90 degrees for four points and 120 for three; the gap across 0 degrees is then what
    // remains of 360.
    std::sort(angles.begin(), angles.end());
    const float step = 360.0f / static_cast<float>(points.size());
    for (size_t i = 1; i < angles.size(); ++i) EXPECT_NEAR(angles[i] - angles[i - 1], step, 0.1f);
  }
  Snapshot("aids-rotate-circle");
}

TEST_F(AidsTest, RotatePointByCircleKeepsDifferentDistances) {
  StartWithDevice();
  const std::vector<TPointQD*> points =
      AddPoints({{0, 0, 0}, {300, 0, 0}, {0, 100, 0}, {50, 200, 0}});
  FormMain->MM_Edit_RotatePointCircle->Click();
  const TVector3 c = Mean(points);
  std::vector<float> distances;
  for (const TPointQD* p : points) distances.push_back(PlaneDistance(p->Pos, c));
  // The nearest and farthest distances from the mean after the tool; for these starts they must
  // stay more than 20 apart.
  const auto [nearest, farthest] = std::minmax_element(distances.begin(), distances.end());
  // Moving onto one circle would make them equal; spreading keeps them apart.
  EXPECT_GT(*farthest - *nearest, 20.0f);
}

TEST_F(AidsTest, CircleToolsWithFewerThanThreePointsChangeAndUpdateNothing) {
  struct Tool {
    const char* name;
    // A pointer to the menu-item member, so one loop can click either tool on the current
    // FormMain.
    TMenuItem* TFormMain::*item;
  };
  const Tool tools[] = {{"move", &TFormMain::MM_Edit_MovePointCircle},
                        {"rotate", &TFormMain::MM_Edit_RotatePointCircle}};
  StartWithDevice();
  // 0, 1 and 2 selected points, each below the three the tools need.
  for (int selected = 0; selected < 3; ++selected) {
    for (const Tool& tool : tools) {
      SCOPED_TRACE(std::string(tool.name) + " with " + std::to_string(selected) + " selected");
      FormMain->ClearDocument();
      std::vector<TPointQD*> points;
      // Point i sits at (10*i*i, 7*i, 1), so i = 3 is at (90, 21, 1), and only the first
      // `selected` points are selected.
      for (int i = 0; i < 4; ++i)
        points.push_back(
            AddPoint({10.0f * static_cast<float>(i * i), 7.0f * i, 1.0f}, i < selected));
      // A stale projection shows whether the tool refreshed the points.
      for (TPointQD* p : points) p->ViewPos = {-1, -2, -3};

      (FormMain->*tool.item)->Click();

      // Positions and the stale ViewPos must both be exactly as set, so the tool neither moved a
      // point nor recomputed any projection.
      for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i]->Pos.x, 10.0f * static_cast<float>(i * i));
        EXPECT_EQ(points[i]->Pos.y, 7.0f * i);
        EXPECT_EQ(points[i]->Pos.z, 1.0f);
        EXPECT_EQ(points[i]->ViewPos.x, -1.0f);
        EXPECT_EQ(points[i]->ViewPos.z, -3.0f);
      }
    }
  }
}

TEST_F(AidsTest, PointAtTheCentreOfTheCircle) {
  StartWithDevice();
  // Symmetric about the origin, so every pass of "Move point by circle" finds
  // its centre there: the point on it has no direction to move in and stays.
  const std::vector<TXYZ> start{{-100, 0, 0}, {100, 0, 0}, {0, 50, 0}, {0, -50, 0}, {0, 0, 7}};
  // The mean of these five starts is (0, 0), where the fifth point lies.
  std::vector<TPointQD*> points = AddPoints(start);
  FormMain->MM_Edit_MovePointCircle->Click();
  const TPointQD* centre = points[4];
  EXPECT_EQ(centre->Pos.x, 0.0f);
  EXPECT_EQ(centre->Pos.y, 0.0f);
  EXPECT_EQ(centre->Pos.z, 7.0f);
  // Measured from the fifth point, which must still be at the origin.
  const float radius = PlaneDistance(points[0]->Pos, centre->Pos);
  EXPECT_GT(radius, 1.0f);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(PlaneDistance(points[i]->Pos, centre->Pos), radius, 1e-3f);
  }

  // "Rotate point by circle" puts a point at the centre on the centre again:
  // nothing divides by its zero distance.
  FormMain->ClearDocument();
  // The same starts again after the document is cleared, now for the rotate tool.
  points = AddPoints(start);
  FormMain->MM_Edit_RotatePointCircle->Click();
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    const TPointQD* p = points[i];
    // The centre point's zero distance must still give finite coordinates and projection.
    EXPECT_TRUE(std::isfinite(p->Pos.x) && std::isfinite(p->Pos.y)) << p->Pos.x << "," << p->Pos.y;
    EXPECT_TRUE(std::isfinite(p->ViewPos.x) && std::isfinite(p->ViewPos.y));
    EXPECT_EQ(p->Pos.z, start[i].z);
  }
}

// ---- Planar texture mapping (Ctrl+A) ------------------------------------------------------

TEST_F(AidsTest, MapTexFromViewMapsTheSelectionBoxToTheUnitSquare) {
  StartWithDevice();
  // Seen from the start camera, +x runs right and +y down the screen; all
  // three lie in one plane facing it, so the projection is linear.
  TPointQD* topLeft = AddPoint({-100, -100, 0});
  TPointQD* right = AddPoint({100, -50, 0});
  TPointQD* bottom = AddPoint({0, 100, 0});
  TPointQD* unselected = AddPoint({500, 500, 0}, false);
  TTriangleQD* mapped = AddTriangle(topLeft, right, bottom);
  // This triangle has an unselected corner, so its 0.75 coordinates must be kept.
  TTriangleQD* kept = AddTriangle(topLeft, right, unselected);
  for (TTriPoint& corner : kept->Corners) corner.U = corner.V = 0.75f;

  FormMain->MapTexFromView();

  const struct {
    const char* corner;
    float u, v;
  } expected[] = {
      {"leftmost, topmost", 0.0f, 0.0f}, {"rightmost", 1.0f, 0.25f}, {"lowest", 0.5f, 1.0f}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].corner);
    EXPECT_NEAR(mapped->Corners[i].U, expected[i].u, 1e-5f);
    EXPECT_NEAR(mapped->Corners[i].V, expected[i].v, 1e-5f);
    EXPECT_EQ(kept->Corners[i].U, 0.75f);
    EXPECT_EQ(kept->Corners[i].V, 0.75f);
  }
}

TEST_F(AidsTest, MapTexFromViewLeavesAFlatBoxsCoordinatesAlone) {
  struct Case {
    const char* name;
    TXYZ a, b, c;
    bool uMapped, vMapped;
  };
  // In each case one or both box sides have zero length; that axis must keep 0.3 rather than
  // divide by zero, while the other axis still maps from 0 to 1.
  const Case cases[] = {
      {"zero width", {0, -100, 0}, {0, 0, 0}, {0, 100, 0}, false, true},
      {"zero height", {-100, 20, 0}, {0, 20, 0}, {100, 20, 0}, true, false},
      {"one spot", {5, 5, 0}, {5, 5, 0}, {5, 5, 0}, false, false},
  };
  StartWithDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormMain->ClearDocument();
    TTriangleQD* t = AddTriangle(AddPoint(c.a), AddPoint(c.b), AddPoint(c.c));
    for (TTriPoint& corner : t->Corners) corner.U = corner.V = 0.3f;

    FormMain->MapTexFromView();

    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // Every coordinate must be finite whether or not it was mapped.
      EXPECT_TRUE(std::isfinite(t->Corners[i].U) && std::isfinite(t->Corners[i].V));
      if (!c.uMapped) {
        EXPECT_EQ(t->Corners[i].U, 0.3f);
      }
      if (!c.vMapped) {
        EXPECT_EQ(t->Corners[i].V, 0.3f);
      }
    }
    if (c.uMapped) {
      // Corners 0 and 2 are the box's extremes on the mapped axis, so they get 0 and 1.
      EXPECT_NEAR(t->Corners[0].U, 0.0f, 1e-5f);
      EXPECT_NEAR(t->Corners[2].U, 1.0f, 1e-5f);
    }
    if (c.vMapped) {
      EXPECT_NEAR(t->Corners[0].V, 0.0f, 1e-5f);
      EXPECT_NEAR(t->Corners[2].V, 1.0f, 1e-5f);
    }
  }
}

// ---- Overlays ---------------------------------------------------------------------------------

TEST_F(AidsTest, GridOverlayHasOneLinePerSpacingCentredOnTheView) {
  StartWithDevice();
  // The line counts below depend on the 3D panel's present size.
  const int width = FormMain->Panel3D->Width();
  const int height = FormMain->Panel3D->Height();
  ASSERT_GT(width, 0);
  // Different values for vertical and horizontal lines, so a vertex's colour shows which kind it
  // belongs to.
  GridColorV = 0xFF010203u;
  GridColorH = 0xFF040506u;
  FormMain->MM_View_ShowGrid->Click();
  ASSERT_TRUE(FormMain->MM_View_ShowGrid->Checked());
  // Spacings of 1, 7 and 10 pixels, each rebuilt on the same window.
  for (int32_t size : {1, 7, 10}) {
    SCOPED_TRACE(size);
    GridSize = size;
    FormMain->BuildGridOverlay();
    TqdObj3D* grid = FormMain->FGridObj;
    ASSERT_NE(grid, nullptr);
    // One line per spacing plus one: for a width of 800 and a spacing of 7 that is 800/7 + 1 = 115
    // vertical lines.
    const int nV = width / size + 1;
    const int nH = height / size + 1;
    // Every line is its own line-list batch, and the grid has no triangles.
    EXPECT_EQ(CountBatches(*grid, D3DPT_LINELIST), nV + nH);
    EXPECT_EQ(CountBatches(*grid, D3DPT_TRIANGLELIST), 0);
    // Two vertices per line, the vertical lines' first, then the horizontal ones.
    ASSERT_EQ(grid->VertexCount, 2 * nV + 2 * nH);
    // Vertex() is read only between Lock and Unlock.
    grid->Lock();
    const TObj3DVertex& firstV = *grid->Vertex(0);
    // Vertices 2 and 3 make the second vertical line, so vertex 3 is its end at the panel's
    // bottom.
    const TObj3DVertex& secondV = *grid->Vertex(3);
    const TObj3DVertex& firstH = *grid->Vertex(2 * nV);
    const TObj3DVertex& lastH = *grid->Vertex(2 * nV + 2 * nH - 1);
    // The lines start half the line count of spacings before the centre, with integer division:
    // 115 lines at spacing 7 start 57 * 7 = 399 left of ViewCenterX, so a line passes through the
    // centre.
    EXPECT_FLOAT_EQ(firstV.x, ViewCenterX - static_cast<float>(nV / 2 * size));
    EXPECT_FLOAT_EQ(secondV.x, firstV.x + static_cast<float>(size));
    EXPECT_EQ(firstV.y, 0.0f);
    EXPECT_EQ(secondV.y, static_cast<float>(height));
    EXPECT_EQ(firstV.diffuse, GridColorV);
    EXPECT_FLOAT_EQ(firstH.y, ViewCenterY - static_cast<float>(nH / 2 * size));
    EXPECT_EQ(firstH.x, 0.0f);
    EXPECT_EQ(lastH.x, static_cast<float>(width));
    EXPECT_EQ(lastH.diffuse, GridColorH);
    // Every vertex must lie at z 1 and carry no texture coordinate.
    for (int i = 0; i < grid->VertexCount; ++i) {
      if (grid->Vertex(i)->z != 1.0f || grid->Vertex(i)->tu != 0.0f) {
        ADD_FAILURE() << "vertex " << i << " off the far plane or textured";
        break;
      }
    }
    grid->Unlock();
  }
  // The default grid again for the picture.
  GridSize = 10;
  GridColorV = 0xFFFFFFFFu;
  GridColorH = 0xFF8F8F8Fu;
  FormMain->BuildGridOverlay();
  FormMain->RenderFrame();
  Snapshot("aids-grid");
}

TEST_F(AidsTest, ViewSwitchesToggleTheirMarksAndTheirEffects) {
  StartWithDevice();
  TPointQD* point = AddPoint({0, 0, 0});
  // A point made while the device exists has its marker.
  ASSERT_NE(point->Marker, nullptr);

  // Each click flips the menu check, the ShowPointChecked global and the marker's visibility
  // together.
  FormMain->MM_View_ShowPoint->Click();
  EXPECT_FALSE(FormMain->MM_View_ShowPoint->Checked());
  EXPECT_FALSE(ShowPointChecked);
  EXPECT_FALSE(point->Marker->Visible);
  FormMain->MM_View_ShowPoint->Click();
  EXPECT_TRUE(FormMain->MM_View_ShowPoint->Checked());
  EXPECT_TRUE(ShowPointChecked);
  EXPECT_TRUE(point->Marker->Visible);

  FormMain->MM_View_ShowGrid->Click();
  EXPECT_TRUE(FormMain->MM_View_ShowGrid->Checked());
  TqdObj3D* grid = FormMain->FGridObj;
  ASSERT_NE(grid, nullptr);
  // Showing the grid builds its overlay and puts it into the global object list.
  EXPECT_TRUE(InObjectList(grid));
  FormMain->MM_View_BindingGrid->Click();
  EXPECT_TRUE(FormMain->MM_View_BindingGrid->Checked());
  EXPECT_EQ(FormMain->FGridObj, grid);  // the binding switch touches nothing else
  FormMain->MM_View_BindingGrid->Click();
  EXPECT_FALSE(FormMain->MM_View_BindingGrid->Checked());
  FormMain->MM_View_ShowGrid->Click();
  EXPECT_FALSE(FormMain->MM_View_ShowGrid->Checked());
  // Hiding the grid frees its overlay and takes it out of the list.
  EXPECT_EQ(FormMain->FGridObj, nullptr);
  EXPECT_FALSE(InObjectList(grid));
}

TEST_F(AidsTest, RubberBandIsATranslucentRedRectangleInBothWindings) {
  StartWithDevice();
  // The rubber-band state is set by hand rather than by a drag, then the overlay is built from it.
  FormMain->FRubberBand = true;
  FormMain->FRubberRect = {10, 20, 110, 70};
  FormMain->UpdateRubberBand();
  TqdObj3D* band = FormMain->FRubberObj;
  ASSERT_NE(band, nullptr);
  EXPECT_TRUE(InObjectList(band));
  // One vertex per rectangle corner.
  ASSERT_EQ(band->VertexCount, 4);

  // Two triangles over the four corners in one winding, then the same two in the other winding.
  const int32_t expectedTriangles[][3] = {{0, 1, 3}, {1, 2, 3}, {1, 0, 3}, {2, 1, 3}};
  const TObj3DBatch* batch = band->FirstBatch;
  for (const auto& t : expectedTriangles) {
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->PrimType, D3DPT_TRIANGLELIST);
    ASSERT_EQ(batch->IndexCount, 3);
    EXPECT_EQ(std::vector<int32_t>(batch->Indices, batch->Indices + 3),
              std::vector<int32_t>(t, t + 3));
    EXPECT_EQ(batch->Texture, nullptr);
    batch = batch->Next;
  }
  // Exactly four batches, no more.
  EXPECT_EQ(batch, nullptr);

  // The same object follows the rectangle as it grows.
  FormMain->FRubberRect = {10, 20, 200, 150};
  FormMain->UpdateRubberBand();
  // Updating reuses the same object rather than making a new one.
  ASSERT_EQ(FormMain->FRubberObj, band);
  // The corners run (left, top), (right, top), (right, bottom), (left, bottom) of FRubberRect.
  const float corners[4][2] = {{10, 20}, {200, 20}, {200, 150}, {10, 150}};
  band->Lock();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TObj3DVertex& v = *band->Vertex(i);
    EXPECT_EQ(v.x, corners[i][0]);
    EXPECT_EQ(v.y, corners[i][1]);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.diffuse, 0x80FF0000u);
    EXPECT_EQ(v.tu, 0.0f);
    EXPECT_EQ(v.tv, 0.0f);
  }
  band->Unlock();
  FormMain->RenderFrame();
  Snapshot("aids-rubber-band");

  FormMain->FRubberBand = false;
  FormMain->UpdateRubberBand();
  // Ending the band frees the overlay and takes it out of the list.
  EXPECT_EQ(FormMain->FRubberObj, nullptr);
  EXPECT_FALSE(InObjectList(band));
}

// ---- Options dialog and settings -------------------------------------------------------------

TEST_F(AidsTest, OptionsDialogShowsTheCurrentGrid) {
  // No device is needed; the dialog only reads the globals.
  StartEditor();
  GridSize = 7;
  GridColorV = 0x01020304u;
  // Showing the dialog fills the edits from the globals; a colour is written as its four bytes
  // from the highest, so 0x01020304 becomes "1,2,3,4".
  FormOptions->FormShow(nullptr);
  EXPECT_EQ(FormOptions->EditGridSize->Text(), "7");
  EXPECT_EQ(FormOptions->EditGridColorV->Text(), "1,2,3,4");
  // GridColorH still holds the fixture's value.
  EXPECT_EQ(FormOptions->EditGridColorH->Text(), "255,143,143,143");
}

TEST_F(AidsTest, OptionsDialogStoresWhatWasTyped) {
  struct Case {
    const char* size;
    const char* colorH;
    const char* colorV;
    int32_t gridSize;
    TColorARGB colorHAfter, colorVAfter;
    bool hStored, vStored;
  };
  // The size is read from its digits alone and raised to at least 1: "abc" and "0" give 1, "1 2"
  // gives 12, "-5" gives 5. A colour with four or more fields takes each from its digits modulo
  // 256 and ignores the rest: "300,256,511,1,9" gives 44, 0, 255, 1, that is 0x2C00FF01. With
  // fewer fields the colour keeps its value and nothing is stored.
  const Case cases[] = {
      {"25", "128,255,0,0", "1,2,3,4", 25, 0x80FF0000u, 0x01020304u, true, true},
      {"abc", "1,2,3", "", 1, 0xFF8F8F8Fu, 0xFFFFFFFFu, false, false},
      {"0", "300,256,511,1,9", "x12,y,0,255", 1, 0x2C00FF01u, 0x0C0000FFu, true, true},
      {"1 2", "", "255,0,0", 12, 0xFF8F8F8Fu, 0xFFFFFFFFu, false, false},
      {"-5", "0,0,0,0", "7,,,", 5, 0x00000000u, 0x07000000u, true, true},
  };
  StartEditor();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("size '") + c.size + "', H '" + c.colorH + "', V '" + c.colorV + "'");
    // Each case starts from an empty store and the default globals.
    std::filesystem::remove(SettingsFile());
    GridSize = 10;
    GridColorH = 0xFF8F8F8Fu;
    GridColorV = 0xFFFFFFFFu;
    FormOptions->FormShow(nullptr);
    // Each edit is cleared and the text typed as key clicks, so it goes through the edit's own
    // input handling; the ASSERT checks that every character arrived.
    for (auto [edit, text] : {std::pair{FormOptions->EditGridSize, c.size},
                              std::pair{FormOptions->EditGridColorH, c.colorH},
                              std::pair{FormOptions->EditGridColorV, c.colorV}}) {
      edit->SetText("");
      QTest::keyClicks(edit->Widget(), QString::fromUtf8(text));
      ASSERT_EQ(edit->Text(), text);
    }

    // The OK handler is called directly, with no modal loop.
    FormOptions->BitBtn1Click(nullptr);

    EXPECT_EQ(GridSize, c.gridSize);
    EXPECT_EQ(GridColorH, c.colorHAfter);
    EXPECT_EQ(GridColorV, c.colorVAfter);
    // The size is stored even when the typed text held no number.
    EXPECT_EQ(RegReadInt(u"", u"GridSize", kNoValue), c.gridSize);
    EXPECT_EQ(RegReadInt(u"", u"GridColorH", kNoValue),
              c.hStored ? static_cast<int32_t>(c.colorHAfter) : kNoValue);
    EXPECT_EQ(RegReadInt(u"", u"GridColorV", kNoValue),
              c.vStored ? static_cast<int32_t>(c.colorVAfter) : kNoValue);
  }
}

TEST_F(AidsTest, OptionsOkRebuildsTheGridAndCancelChangesNothing) {
  StartWithDevice();
  FormMain->MM_View_ShowGrid->Click();
  TqdObj3D* before = FormMain->FGridObj;
  ASSERT_NE(before, nullptr);
  const int32_t countBefore = before->VertexCount;

  // Cancel: the typed size is dropped, the grid and the settings stay.
  QTimer::singleShot(0, [] {
    FormOptions->EditGridSize->SetText("3");
    FormOptions->BitBtn2->Click();
  });
  FormMain->MM_Options_Options->Click();
  EXPECT_EQ(GridSize, 10);
  EXPECT_EQ(FormMain->FGridObj, before);
  // Cancel writes nothing to the store.
  EXPECT_EQ(RegReadInt(u"", u"GridSize", kNoValue), kNoValue);

  QTimer::singleShot(0, [] {
    EXPECT_EQ(FormOptions->EditGridSize->Text(), "10");  // filled when shown
    FormOptions->EditGridSize->SetText("5");
    FormOptions->EditGridColorV->SetText("255,0,255,0");
    SnapshotDialog(*FormOptions, "aids-options");
    FormOptions->BitBtn1->Click();
  });
  FormMain->MM_Options_Options->Click();
  EXPECT_EQ(GridSize, 5);
  EXPECT_EQ(GridColorV, 0xFF00FF00u);
  EXPECT_EQ(RegReadInt(u"", u"GridSize", kNoValue), 5);
  ASSERT_NE(FormMain->FGridObj, nullptr);
  // A smaller spacing gives more lines, so more vertices show that the overlay was rebuilt.
  EXPECT_GT(FormMain->FGridObj->VertexCount, countBefore);
  FormMain->FGridObj->Lock();
  // Vertex 0 belongs to the first vertical line, so it carries the new GridColorV.
  EXPECT_EQ(FormMain->FGridObj->Vertex(0)->diffuse, 0xFF00FF00u);
  FormMain->FGridObj->Unlock();
}

TEST_F(AidsTest, OptionsDialogLayout) {
  StartEditor();
  EXPECT_EQ(FormOptions->Caption(), "Options");
  EXPECT_EQ(FormOptions->BorderStyle(), bsDialog);
  EXPECT_EQ(FormOptions->Position(), poDesktopCenter);
  ASSERT_EQ(FormOptions->PageControl1->PageCount(), 1);
  EXPECT_EQ(FormOptions->PageControl1->Pages(0), FormOptions->TabSheetGrid);
  EXPECT_EQ(FormOptions->TabSheetGrid->Caption(), "Grid");
  EXPECT_EQ(FormOptions->Label1->Caption(), "Size:");
  EXPECT_EQ(FormOptions->Label2->Caption(), "Color V:");
  EXPECT_EQ(FormOptions->Lavel3->Caption(), "Color H:");
  // All six grid controls sit on the single tab page.
  for (TControl* control : std::vector<TControl*>{
           FormOptions->Label1, FormOptions->Label2, FormOptions->Lavel3, FormOptions->EditGridSize,
           FormOptions->EditGridColorV, FormOptions->EditGridColorH})
    EXPECT_EQ(control->Parent(), FormOptions->TabSheetGrid);
  EXPECT_EQ(FormOptions->BitBtn1->Caption(), "OK");
  // The buttons close the dialog with these results, which the OK and Cancel test relies on.
  EXPECT_EQ(FormOptions->BitBtn1->ModalResult(), mrOk);
  EXPECT_EQ(FormOptions->BitBtn2->Caption(), "Cancel");
  EXPECT_EQ(FormOptions->BitBtn2->ModalResult(), mrCancel);
}

// ---- File > Clear ------------------------------------------------------------------------------

TEST_F(AidsTest, FileClearGivesAnEmptyUntitledUnit) {
  StartWithDevice();
  // A small unit with something of every kind: two key groups, three points,
  // one triangle and one line. File > Clear must leave none of it.
  const std::string file = std::string(SARVENS_TEST_DATA) + "/Form_Main_Aids/clear.txt";
  UnitLoadFromFile(file);
  // The caption is taken from CurrentFileName, so it is set to the loaded file here; the caption
  // then shows its base name, "clear".
  CurrentFileName = AnsiToWide(file);
  // Fills DrawList, so its emptiness after Clear shows that Clear emptied it.
  FormMain->BuildDrawOrder();
  FormMain->UpdateCaption();
  ASSERT_EQ(FormMain->Caption(), "QD Unit [clear]");
  ASSERT_EQ(PointCount(), 3);
  ASSERT_EQ(TriangleCount(), 1);
  ASSERT_NE(LineFirst, nullptr);
  ASSERT_EQ(KeyGroupCount, 2);

  FormMain->MM_File_Clear->Click();

  EXPECT_EQ(PointFirst, nullptr);
  EXPECT_EQ(TriangleFirst, nullptr);
  EXPECT_EQ(LineFirst, nullptr);
  EXPECT_TRUE(DrawList.empty());
  // Clear leaves exactly one key group, with an empty name.
  ASSERT_EQ(KeyGroupCount, 1);
  EXPECT_EQ(KeyGroups.at(0)->Name, u"");
  EXPECT_EQ(CurrentFileName, u"");
  EXPECT_EQ(FormMain->Caption(), "QD Unit");
  // Clear raises no message.
  EXPECT_TRUE(mMessages.empty());
  Snapshot("aids-clear");
}

// ---- About ------------------------------------------------------------------------------

TEST_F(AidsTest, AboutBoxShowsTheTitleWithAShadowAndTheVersion) {
  StartEditor();
  ASSERT_NE(FormAbout, nullptr);
  EXPECT_EQ(FormAbout->Caption(), "About QDUnit");
  EXPECT_EQ(FormAbout->BorderStyle(), bsDialog);
  EXPECT_EQ(FormAbout->Position(), poDesktopCenter);
  // Title and shadow share text, bold face and font height.
  for (TLabel* title : {FormAbout->LabelTitle, FormAbout->LabelTitleShadow}) {
    EXPECT_EQ(title->Caption(), "QDUnit for game Sarvens");
    EXPECT_TRUE(title->Font().Bold);
    EXPECT_EQ(title->Font().Height, -16);
  }
  EXPECT_EQ(FormAbout->LabelTitleShadow->Font().Color, clBtnShadow);
  EXPECT_NE(FormAbout->LabelTitle->Font().Color, clBtnShadow);
  // The shadow sits one pixel right of and one below the title.
  EXPECT_EQ(FormAbout->LabelTitleShadow->Left(), FormAbout->LabelTitle->Left() + 1);
  EXPECT_EQ(FormAbout->LabelTitleShadow->Top(), FormAbout->LabelTitle->Top() + 1);
  EXPECT_EQ(FormAbout->LabelVersion->Caption(), "Version 0.1");
  // The version line starts below the title's bottom edge.
  EXPECT_GE(FormAbout->LabelVersion->Top(),
            FormAbout->LabelTitle->Top() + FormAbout->LabelTitle->Height());
  EXPECT_EQ(FormAbout->BitBtn1->Caption(), "OK");

  bool shown = false;
  // Captured by reference and set while the modal box is showing, then checked after Click
  // returns.
  QTimer::singleShot(0, [&shown] {
    shown = FormAbout->Widget()->isVisible();
    SnapshotDialog(*FormAbout, "aids-about");
    FormAbout->BitBtn1->Click();
  });
  FormMain->About2->Click();
  EXPECT_TRUE(shown);
  // The OK button closed the box with mrOk.
  EXPECT_EQ(FormAbout->ModalResult(), mrOk);
}

}  // namespace
