// Points: projection and markers on the windowless software device, the point
// list, picking, and the "Point" block of the unit file.
#include "unitmodel/QDPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "tests/scene/SoftwareDevice.h"
#include "tests/unitmodel/ModelTestSupport.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

// Fixture directory for this file's tests; LoadBlockNumbersPointsByTheirSubBlockNames reads
// numbering.txt from it.
const std::string kData = std::string(SARVENS_TEST_DATA) + "/QDPoint";

// The marker colour of a selected point.
constexpr TColorARGB Red = 0xFFFF0000u;
// The marker colour of a point that is not selected.
constexpr TColorARGB Blue = 0xFF0000FFu;
constexpr int32_t SphereVertices = 4 * 9 + 2;  // 4 rings of 2 * 4 + 1, two poles
// Index of the first vertex after the four rings; the tests find it 4 pixels below the marker
// centre in y, at the same x and z, and use it to locate the sphere.
constexpr int32_t NorthPole = 4 * 9;
// Used to recompute the editor projection's 20 degree half angle.
constexpr double Pi = 3.14159265358979323846;

std::string U8(const WideString& text) { return WideToUtf8(text); }

// Walks the point list from PointFirst, checks each Prev link and that PointLast ends the walk,
// and returns the order; failures are reported without stopping the walk.
std::vector<TPointQD*> listed() {
  std::vector<TPointQD*> points;
  const TPointQD* prev = nullptr;
  for (TPointQD* p = PointFirst; p; p = p->Next) {
    EXPECT_EQ(p->Prev, prev);
    prev = p;
    points.push_back(p);
  }
  EXPECT_EQ(PointLast, prev);
  return points;
}

// Counts every 3D object; in these tests each point contributes exactly its marker.
int32_t objectCount() {
  int32_t n = 0;
  for (const TqdObj3D* o = Obj3DFirst; o; o = o->Next) ++n;
  return n;
}

// Every vertex colour of the marker, read back from its vertex buffer.
std::vector<TColorARGB> markerColors(TqdObj3D& marker) {
  std::vector<TColorARGB> colors;
  marker.Lock();
  for (int32_t i = 0; i < marker.VertexCount; ++i) colors.push_back(marker.Vertex(i)->diffuse);
  marker.Unlock();
  return colors;
}

// Copies the vertex at NorthPole while the buffer is locked.
TObj3DVertex northPole(TqdObj3D& marker) {
  marker.Lock();
  const TObj3DVertex v = *marker.Vertex(NorthPole);
  marker.Unlock();
  return v;
}

// ShowPointChecked is forced on before and after each test, because
// UpdateShowsTheMarkerAsShowPointSays turns it off and markers would otherwise be hidden in later
// tests.
class PointTest : public testing::Test {
protected:
  void SetUp() override {
    SetEditorCamera();
    ShowPointChecked = true;
  }
  void TearDown() override {
    PointClearAll();
    while (Obj3DLast) Obj3DDelete(Obj3DLast);
    ViewCenterX = ViewCenterY = 0;
    ShowPointChecked = true;
  }
  SoftwareDevice soft{800, 600};
};

// Accepts only 36 characters, with dashes at 8, 13, 18 and 23 and uppercase hexadecimal digits
// everywhere else; lowercase digits fail.
bool IsGuidText(const WideString& id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char16_t c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  }
  return true;
}

// ---- Creation and the marker ---------------------------------------------------

TEST_F(PointTest, NewPointHasGuidIdAndBlueMarkerAtViewCentre) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  EXPECT_TRUE(IsGuidText(a->Id)) << U8(a->Id);
  EXPECT_NE(a->Id, b->Id);
  EXPECT_TRUE(a->PortId.empty() && a->PortType.empty() && a->PortLink.empty());
  EXPECT_FALSE(a->Selected);
  EXPECT_FALSE(a->BoundingBox);
  EXPECT_EQ(0, a->Number);

  ASSERT_NE(nullptr, a->Marker);
  // Two points make exactly two objects, their markers.
  EXPECT_EQ(2, objectCount());
  EXPECT_FALSE(a->Marker->DepthTest);
  EXPECT_EQ(SphereVertices, a->Marker->VertexCount);
  EXPECT_EQ((std::vector<TColorARGB>(SphereVertices, Blue)), markerColors(*a->Marker));
  // Radius 4 around the view centre until the point is first projected.
  const TObj3DVertex pole = northPole(*a->Marker);
  EXPECT_FLOAT_EQ(400.0f, pole.x);
  // The pole lies 4 above the centre's y, so with the point at the view centre it comes out at
  // 304.
  EXPECT_FLOAT_EQ(304.0f, pole.y);
  EXPECT_FLOAT_EQ(0.0f, pole.z);
}

TEST_F(PointTest, BuildMarkerReplacesTheMarkerInTheSelectionColour) {
  TPointQD* p = PointAdd();
  p->Selected = true;
  // Pos is set without projecting; BuildMarker places the sphere at Pos offset by the view centre,
  // so (10, 20, 30) puts the pole at (410, 324, 30).
  p->Pos = {10, 20, 30};
  p->BuildMarker();
  EXPECT_EQ(1, objectCount());  // the old marker went
  EXPECT_EQ(Obj3DFirst, p->Marker);
  EXPECT_EQ((std::vector<TColorARGB>(SphereVertices, Red)), markerColors(*p->Marker));
  const TObj3DVertex pole = northPole(*p->Marker);
  EXPECT_FLOAT_EQ(410.0f, pole.x);
  EXPECT_FLOAT_EQ(324.0f, pole.y);
  EXPECT_FLOAT_EQ(30.0f, pole.z);
}

TEST_F(PointTest, MarkerIsDrawnOverTheViewAtThePoint) {
  TPointQD* p = PointAdd();
  p->SetPos({100, 0, 0});
  soft.BeginFrame();
  Obj3DDrawAll();
  soft.EndFrame();
  // The projected x of model point (100, 0, 0), using the same formula as QDLine_test.
  const double x = 400 + EditorPanelWidth / std::tan(20 * Pi / 180) * 100 / EditorCameraDistance;
  EXPECT_EQ(Blue, soft.Pixel(static_cast<int32_t>(x), 300));
  // The view centre is not covered by the marker, so it shows the cleared background.
  EXPECT_EQ(0xFF000000u, soft.Pixel(400, 300));
}

// ---- Projection ----------------------------------------------------------------

TEST_F(PointTest, UpdateProjectsThroughTheCamera) {
  struct Case {
    TVector3 pos;
  };
  const Case cases[] = {{{0, 0, 0}}, {{100, 0, 0}}, {{0, 100, 0}}, {{100, 50, -500}},
                        {{-250, 0, 500}}};
  // Cotangent of the 20 degree half angle; the projection's field of view is 40 degrees.
  const double cot = 1 / std::tan(20 * Pi / 180);
  // The near and far planes lie 500 units either side of the camera distance.
  const double zNear = EditorCameraDistance - 500, zFar = EditorCameraDistance + 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos.x << "," << c.pos.y << "," << c.pos.z);
    TPointQD* p = PointAdd();
    p->Pos = c.pos;
    p->Update();
    // x' = scale cot(fov / 2) x / z, depth 0 at the near and 1 at the far plane.
    const double z = EditorCameraDistance + c.pos.z;
    EXPECT_NEAR(EditorPanelWidth * cot * c.pos.x / z, p->ViewPos.x, 1e-3);
    EXPECT_NEAR(EditorPanelWidth * cot * c.pos.y / z, p->ViewPos.y, 1e-3);
    EXPECT_NEAR((1 - zNear / z) / (1 - zNear / zFar), p->ViewPos.z, 1e-5);
    // The marker centre is the projected position plus the view centre (400, 300).
    EXPECT_EQ(p->ViewPos.x + 400, p->Marker->Position.x);
    EXPECT_EQ(p->ViewPos.y + 300, p->Marker->Position.y);
    EXPECT_EQ(c.pos.z, p->Marker->Position.z);  // the model z, not the depth
    const TObj3DVertex pole = northPole(*p->Marker);
    EXPECT_NEAR(p->ViewPos.x + 400, pole.x, 1e-3);
    EXPECT_NEAR(p->ViewPos.y + 304, pole.y, 1e-3);
    PointDelete(p);
  }
}

TEST_F(PointTest, PointAtOriginLandsAtTheViewCentre) {
  TPointQD* p = PointAdd();
  p->Update();
  // Model origin projects to zero offset, which puts its marker on the view centre.
  EXPECT_FLOAT_EQ(0.0f, p->ViewPos.x);
  EXPECT_FLOAT_EQ(0.0f, p->ViewPos.y);
}

TEST_F(PointTest, UpdateShowsTheMarkerAsShowPointSays) {
  TPointQD* p = PointAdd();
  for (bool shown : {false, true, false}) {
    SCOPED_TRACE(shown);
    ShowPointChecked = shown;
    // PointUpdateAll sets every marker's Visible from ShowPointChecked each time, so it can hide
    // the marker as well as show it.
    PointUpdateAll();
    EXPECT_EQ(shown, p->Marker->Visible);
  }
}

TEST_F(PointTest, SetPosProjectsAndMovesOnlyWhenThePositionChanges) {
  TPointQD* p = PointAdd();
  p->SetPos({100, 0, 0});
  const TVector3 projected = p->ViewPos;
  // A loose bound that only shows a real projection happened; the exact value is checked in
  // UpdateProjectsThroughTheCamera.
  EXPECT_GT(projected.x, 60.0f);
  EXPECT_EQ(projected.x + 400, p->Marker->Position.x);

  // The same position: nothing is projected again (a stale ViewPos stays).
  p->ViewPos = {-1, -2, -3};
  p->SetPos({100, 0, 0});
  EXPECT_EQ(-1.0f, p->ViewPos.x);
  EXPECT_EQ(-2.0f, p->ViewPos.y);
  EXPECT_EQ(-3.0f, p->ViewPos.z);
  EXPECT_EQ(projected.x + 400, p->Marker->Position.x);

  // Another position moves the marker but leaves its visibility alone.
  p->Marker->Visible = false;
  p->SetPos({100, 0, -500});
  EXPECT_EQ(100.0f, p->Pos.x);
  EXPECT_EQ(-500.0f, p->Pos.z);
  EXPECT_NEAR(EditorPanelWidth / std::tan(20 * Pi / 180) * 100 / 3000, p->ViewPos.x, 1e-3);
  EXPECT_EQ(p->ViewPos.x + 400, p->Marker->Position.x);
  EXPECT_EQ(-500.0f, p->Marker->Position.z);
  EXPECT_FALSE(p->Marker->Visible);
}

TEST_F(PointTest, OnlyAPointBeforeTheEyesPlaneIsInFront) {
  // An eye 2048 before the origin: w = (z + 2048) sin(20 degrees) comes out
  // exact, 0 on the eye's plane z = -2048.
  MatrixLookAt({0, 0, -2048}, {0, 0, 0}, {0, 1, 0}, ViewMatrix);
  // Near 1548 and far 2548 lie 500 either side of the eye distance 2048. The cases place a point a
  // quarter unit in front of the eye's plane, on it, and beyond it; only w > 0 counts as in front.
  MatrixProjection(ProjMatrix, 1548, 2548, static_cast<float>(40 * Pi / 180), EditorPanelWidth);
  MatrixMultiply(ProjMatrix, ViewMatrix, ViewProj);
  struct Case {
    float z;
    bool inFront;
  };
  const Case cases[] = {{0, true}, {-2047.75f, true}, {-2048, false}, {-2048.25f, false}, {-5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    TPointQD* p = PointAdd();
    p->Pos = {10, 20, c.z};
    p->Update();
    EXPECT_EQ(c.inFront, p->InFront);
    EXPECT_EQ(c.inFront, p->Marker->InFront);
    EXPECT_TRUE(p->Marker->Visible);  // shown as Show point says; drawn only in front
    // Moved to the other side and back, without an Update.
    p->SetPos({10, 20, c.inFront ? -3000.0f : 0.0f});
    EXPECT_EQ(!c.inFront, p->Marker->InFront);
    p->SetPos({10, 20, c.z});
    EXPECT_EQ(c.inFront, p->Marker->InFront);
    PointDelete(p);
  }
}

TEST_F(PointTest, SetSelectedColoursTheMarkerOnlyOnAChange) {
  TPointQD* p = PointAdd();
  struct Step {
    bool selected;
    TColorARGB color;
  };
  const Step steps[] = {{true, Red}, {false, Blue}, {true, Red}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.selected);
    p->SetSelected(s.selected);
    EXPECT_EQ(s.selected, p->Selected);
    EXPECT_EQ((std::vector<TColorARGB>(SphereVertices, s.color)), markerColors(*p->Marker));
  }
  // Selecting a selected point leaves the marker as it is.
  p->Marker->SetColor(0xFF123456u);
  p->SetSelected(true);
  EXPECT_EQ((std::vector<TColorARGB>(SphereVertices, 0xFF123456u)), markerColors(*p->Marker));
}

// ---- The list ------------------------------------------------------------------

TEST_F(PointTest, ListAddDeleteAndClear) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  TPointQD* c = PointAdd();
  TPointQD* d = PointAdd();
  EXPECT_EQ((std::vector<TPointQD*>{a, b, c, d}), listed());
  // PointCount follows the list: four after four adds.
  EXPECT_EQ(4, PointCount());
  PointDelete(b);
  EXPECT_EQ((std::vector<TPointQD*>{a, c, d}), listed());
  PointDelete(a);
  PointDelete(d);
  EXPECT_EQ((std::vector<TPointQD*>{c}), listed());
  EXPECT_EQ(1, objectCount());  // each deleted point took its marker along
  // An extra point makes sure that PointClearAll removes more than one point and its marker.
  PointAdd();
  PointClearAll();
  EXPECT_EQ(nullptr, PointFirst);
  EXPECT_EQ(nullptr, PointLast);
  EXPECT_EQ(0, PointCount());
  EXPECT_EQ(0, objectCount());
}

TEST_F(PointTest, NextSelectedWalksTheSelectedPointsInOrder) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  TPointQD* c = PointAdd();
  TPointQD* d = PointAdd();
  b->Selected = d->Selected = true;
  struct Case {
    TPointQD* after;
    TPointQD* expected;
  };
  // A null argument starts the search at the first point; otherwise the search starts strictly
  // after the given point, and the last selected point yields null.
  const Case cases[] = {{nullptr, b}, {a, b}, {b, d}, {c, d}, {d, nullptr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.after ? "after a point" : "from the first");
    EXPECT_EQ(k.expected, PointNextSelected(k.after));
  }
  b->Selected = d->Selected = false;
  EXPECT_EQ(nullptr, PointNextSelected(nullptr));
}

TEST_F(PointTest, FindByNumberTakesTheFirstInListOrder) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  TPointQD* c = PointAdd();
  a->Number = 5;
  b->Number = 2;
  c->Number = 5;
  // Numbers need not be unique; the lookup returns the first match in list order.
  EXPECT_EQ(a, PointFindByNumber(5));
  EXPECT_EQ(b, PointFindByNumber(2));
  EXPECT_EQ(nullptr, PointFindByNumber(3));
}

// ---- Picking -------------------------------------------------------------------

TEST_F(PointTest, PickNearestIsStrictlyWithinTheRadiusAndEarlierWinsTies) {
  struct Case {
    const char* name;
    std::vector<TVector3> views;
    float x, y, radius;
    int expected;     // index into views, -1 for none
    int behind = -1;  // index of a point at or behind the eye's plane, -1 for none
  };
  // Only points strictly closer than the radius in view x and y are picked, and depth is ignored.
  // An equal distance goes to the earlier point. With the pick at (120, 100), (100, 100) sits
  // exactly on the radius 20, while (130, 100) is 10 away. Points not in front are skipped.
  const Case cases[] = {
      {"equal distance 10: the earlier", {{10, 0, 0}, {0, 10, 0}}, 0, 0, 20, 0},
      {"equal distance, order swapped", {{0, -10, 0}, {-10, 0, 0}}, 0, 0, 20, 0},
      {"exactly on the radius: none", {{20, 0, 0}, {0, -20, 0}}, 0, 0, 20, -1},
      {"just inside the radius", {{30, 0, 0}, {19.99f, 0, 0}}, 0, 0, 20, 1},
      {"the nearer later point", {{15, 0, 0}, {5, 5, 0}, {-8, 0, 0}}, 0, 0, 20, 1},
      {"relative to the pick position", {{100, 100, 0}, {130, 100, 0}}, 120, 100, 20, 1},
      {"depth does not count", {{3, 0, -50}, {4, 0, 0.5f}}, 0, 0, 20, 0},
      {"no point", {}, 0, 0, 20, -1},
      {"a nearer point behind the eye: the other", {{1, 0, 0}, {10, 0, 0}}, 0, 0, 20, 1, 0},
      {"only a point behind the eye: none", {{1, 0, 0}}, 0, 0, 20, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TPointQD*> points;
    for (const TVector3& v : c.views) {
      points.push_back(PointAdd());
      points.back()->ViewPos = v;
    }
    // InFront is cleared by hand instead of projecting the point behind the eye.
    if (c.behind >= 0) points[static_cast<size_t>(c.behind)]->InFront = false;
    TPointQD* expected = c.expected < 0 ? nullptr : points[static_cast<size_t>(c.expected)];
    EXPECT_EQ(expected, PointPickNearest(c.x, c.y, c.radius));
    PointClearAll();
  }
}

// ---- One point's parameters ----------------------------------------------------

TEST_F(PointTest, SaveBlockWritesTheParametersInOrder) {
  struct Case {
    const char* name;
    TVector3 pos;
    const char* portId;
    const char* portType;
    const char* portLink;
    bool boundingBox;
    const char* expected;  // after the Id line
  };
  // Fields are written in the order Pos, PortId, PortType, PortLink, BoundingBox. Empty port texts
  // and a false BoundingBox are left out. Pos uses four decimals, so 2.71828 becomes 2.7183.
  // Braces are dropped from texts and "//" is written as "/".
  const Case cases[] = {
      {"position only", {0.1f, -2, 1000}, "", "", "", false, "Pos=0.1000,-2.0000,1000.0000\r\n"},
      {"rounded to four decimals", {12.5f, -3, 2.71828f}, "", "", "", false,
       "Pos=12.5000,-3.0000,2.7183\r\n"},
      {"port and bounding box", {1, 2, 3}, "gate", "door", "north", true,
       "Pos=1.0000,2.0000,3.0000\r\nPortId=gate\r\nPortType=door\r\nPortLink=north\r\n"
       "BoundingBox=1\r\n"},
      {"only a link", {0, 0, 0}, "", "", "x", false, "Pos=0.0000,0.0000,0.0000\r\nPortLink=x\r\n"},
      {"texts that would break the file", {0, 0, 0}, "a{b}", "c//d", "", false,
       "Pos=0.0000,0.0000,0.0000\r\nPortId=ab\r\nPortType=c/d\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPointQD* p = PointAdd();
    p->Pos = c.pos;
    p->PortId = Utf8ToWide(c.portId);
    p->PortType = Utf8ToWide(c.portType);
    p->PortLink = Utf8ToWide(c.portLink);
    p->BoundingBox = c.boundingBox;
    TBlockParJX block;
    p->SaveBlock(block);
    EXPECT_EQ("Id=" + U8(p->Id) + "\r\n" + c.expected, TextOf(block));
    PointDelete(p);
  }
}

TEST_F(PointTest, SaveBlockWritesAnEmptyId) {
  TPointQD* p = PointAdd();
  p->Id.clear();
  TBlockParJX block;
  p->SaveBlock(block);
  // An empty Id still gets its line, unlike the port texts.
  EXPECT_EQ("Id=\r\nPos=0.0000,0.0000,0.0000\r\n", TextOf(block));
}

TEST_F(PointTest, LoadBlockReadsTheParameters) {
  struct Case {
    const char* name;
    const char* text;
    TVector3 pos;
    const char* portId;
    const char* portType;
    const char* portLink;
    bool boundingBox;
  };
  // Pos needs three comma-separated fields and ignores a fourth. Any '-' negates all the field's
  // digits, so "1-2" reads as -12. Empty fields read 0. BoundingBox keeps only the low 8 bits, so
  // 256 is false and 257 is true. For a repeated parameter the first one wins.
  const Case cases[] = {
      {"three fields", "Pos=1,2,3", {1, 2, 3}, "", "", "", false},
      {"a fourth field is ignored", "Pos=1,2,3,4", {1, 2, 3}, "", "", "", false},
      {"signs and fractions", "Pos=-0.5,1.5,2", {-0.5f, 1.5f, 2}, "", "", "", false},
      {"any '-' negates the digits", "Pos=1-2,0,0", {-12, 0, 0}, "", "", "", false},
      {"empty fields read 0", "Pos=,,", {0, 0, 0}, "", "", "", false},
      {"ports", "Pos=0,0,0\nPortId=gate\nPortType=door\nPortLink=north", {0, 0, 0}, "gate",
       "door", "north", false},
      {"bounding box 1", "Pos=0,0,0\nBoundingBox=1", {0, 0, 0}, "", "", "", true},
      {"bounding box 0", "Pos=0,0,0\nBoundingBox=0", {0, 0, 0}, "", "", "", false},
      {"low 8 bits of 256", "Pos=0,0,0\nBoundingBox=256", {0, 0, 0}, "", "", "", false},
      {"low 8 bits of 257", "Pos=0,0,0\nBoundingBox=257", {0, 0, 0}, "", "", "", true},
      {"first of two", "Pos=1,1,1\nPos=2,2,2\nPortId=a\nPortId=b", {1, 1, 1}, "a", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPointQD* p = PointAdd();
    // Earlier values are replaced or cleared, never kept.
    p->PortId = p->PortType = p->PortLink = u"old";
    p->BoundingBox = true;
    const WideString id = p->Id;
    TBlockParJX block;
    LoadBlockText(block, c.text);
    p->LoadBlock(block);
    EXPECT_EQ(id, p->Id);  // no "Id": the new GUID stays
    EXPECT_EQ(c.pos.x, p->Pos.x);
    EXPECT_EQ(c.pos.y, p->Pos.y);
    EXPECT_EQ(c.pos.z, p->Pos.z);
    EXPECT_EQ(c.portId, U8(p->PortId));
    EXPECT_EQ(c.portType, U8(p->PortType));
    EXPECT_EQ(c.portLink, U8(p->PortLink));
    EXPECT_EQ(c.boundingBox, p->BoundingBox);
    PointDelete(p);
  }
}

TEST_F(PointTest, LoadBlockTakesTheIdOfTheFile) {
  TPointQD* p = PointAdd();
  TBlockParJX block;
  LoadBlockText(block, "Id=0A1B2C3D-0000-4000-8000-00000000ABCD\nPos=0,0,0");
  p->LoadBlock(block);
  // An Id in the block replaces the GUID the point got when it was created.
  EXPECT_EQ("0A1B2C3D-0000-4000-8000-00000000ABCD", U8(p->Id));
}

TEST_F(PointTest, LoadBlockFailuresLeaveThePointUnchanged) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  // A missing Pos fails through Block_Get. A Pos with fewer than three fields fails while reading
  // field 1. A BoundingBox that is not an integer fails with the conversion message.
  const Case cases[] = {
      {"no Pos", "Id=X\nPortId=p", "TBlockParJX.Block_Get. name=Pos"},
      {"z missing", "Id=X\nPos=1,2", "GetSmeParJX. Str=1,2 np=1 raz=,"},
      {"y and z missing", "Id=X\nPos=7", "GetSmeParJX. Str=7 np=1 raz=,"},
      {"bounding box no integer", "Id=X\nPos=1,2,3\nBoundingBox=x",
       "'x' is not a valid integer value"},
      {"bounding box empty", "Id=X\nPos=1,2,3\nBoundingBox=", "'' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPointQD* p = PointAdd();
    p->Pos = {4, 5, 6};
    p->PortId = u"keep";
    p->BoundingBox = true;
    const WideString id = p->Id;
    TBlockParJX block;
    LoadBlockText(block, c.text);
    EXPECT_EQ(c.message, MessageOf([&] { p->LoadBlock(block); }));
    // In every failing case Id, Pos, PortId and BoundingBox all keep their earlier values.
    EXPECT_EQ(id, p->Id);
    EXPECT_EQ(4.0f, p->Pos.x);
    EXPECT_EQ(5.0f, p->Pos.y);
    EXPECT_EQ(6.0f, p->Pos.z);
    EXPECT_EQ("keep", U8(p->PortId));
    EXPECT_TRUE(p->BoundingBox);
    PointDelete(p);
  }
}

// ---- The "Point" block ---------------------------------------------------------

TEST_F(PointTest, SaveBlockNumbersThePointsInListOrder) {
  TPointQD* a = PointAdd();
  TPointQD* b = PointAdd();
  a->Number = 7;
  b->Number = 7;
  a->Id = u"A";
  b->Id = u"B";
  b->Pos = {1, 2, 3};
  b->BoundingBox = true;
  TBlockParJX root;
  PointSaveBlock(root);
  // Saving rewrites Number to the list position, so the duplicate 7s become 0 and 1. Each point's
  // block is named by that number and indented four spaces per level.
  EXPECT_EQ(0, a->Number);
  EXPECT_EQ(1, b->Number);
  EXPECT_EQ(
      "Point {\r\n"
      "    0 {\r\n"
      "        Id=A\r\n"
      "        Pos=0.0000,0.0000,0.0000\r\n"
      "    }\r\n"
      "    1 {\r\n"
      "        Id=B\r\n"
      "        Pos=1.0000,2.0000,3.0000\r\n"
      "        BoundingBox=1\r\n"
      "    }\r\n"
      "}\r\n",
      TextOf(root));
}

TEST_F(PointTest, SaveBlockWithoutPointsWritesAnEmptyBlock) {
  TBlockParJX root;
  PointSaveBlock(root);
  // With no points, only the empty "Point" block is written.
  EXPECT_EQ("Point {\r\n}\r\n", TextOf(root));
}

// The fixture names its sub-blocks "5", "-3", "a", "2" and holds a parameter
// beside them: numbers come from the digits of the names, other names and the
// parameter are skipped, file order is kept.
TEST_F(PointTest, LoadBlockNumbersPointsByTheirSubBlockNames) {
  TBlockParJX root;
  root.LoadFromFile(kData + "/numbering.txt", false);
  PointLoadBlock(root);
  const std::vector<TPointQD*> points = listed();
  ASSERT_EQ(3u, points.size());
  const int32_t numbers[] = {5, 3, 2};
  const char* ids[] = {"FIVE", "MINUS-THREE", "TWO"};
  const float xs[] = {5, -3, 2};
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    // "-3" yields 3 because only its digits count, and "a" has no digits and is skipped, so three
    // points are read, in file order.
    EXPECT_EQ(numbers[i], points[i]->Number);
    EXPECT_EQ(ids[i], U8(points[i]->Id));
    EXPECT_EQ(xs[i], points[i]->Pos.x);
  }
  EXPECT_EQ(points[1], PointFindByNumber(3));

  // Written again, the points are renumbered 0..n-1 and keep their Ids.
  TBlockParJX saved;
  PointSaveBlock(saved);
  EXPECT_EQ(
      "Point {\r\n"
      "    0 {\r\n"
      "        Id=FIVE\r\n"
      "        Pos=5.0000,0.0000,0.0000\r\n"
      "        PortId=gate\r\n"
      "    }\r\n"
      "    1 {\r\n"
      "        Id=MINUS-THREE\r\n"
      "        Pos=-3.0000,0.0000,0.0000\r\n"
      "        BoundingBox=1\r\n"
      "    }\r\n"
      "    2 {\r\n"
      "        Id=TWO\r\n"
      "        Pos=2.0000,0.0000,0.0000\r\n"
      "    }\r\n"
      "}\r\n",
      TextOf(saved));
  // Saving reset the point's Number from 3 to its list position.
  EXPECT_EQ(1, points[1]->Number);
}

TEST_F(PointTest, LoadBlockRequiresThePointBlock) {
  TBlockParJX root;
  LoadBlockText(root, "Points {\n}\n");
  // Unlike LineLoadBlock, a missing "Point" block is an error, and no point is added.
  EXPECT_EQ("TBlockParJX.Block_Get. name=Point", MessageOf([&] { PointLoadBlock(root); }));
  EXPECT_EQ(nullptr, PointFirst);
}

TEST_F(PointTest, LoadBlockStopsAtAFaultyPoint) {
  TBlockParJX root;
  LoadBlockText(root, "Point {\n0 {\nPos=1,1,1\n}\n1 {\nPos=1\n}\n2 {\nPos=2,2,2\n}\n}\n");
  EXPECT_EQ("GetSmeParJX. Str=1 np=1 raz=,", MessageOf([&] { PointLoadBlock(root); }));
  // The good first point remains, along with the second, which was added before its Pos failed to
  // parse; the third point is never read.
  EXPECT_EQ(2, PointCount());  // the caller clears the half-read document
}

}  // namespace
