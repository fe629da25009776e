// QDWorld's side panel on the real window: the page the selection chooses,
// what filling it shows (and that filling changes nothing), the handlers of
// its controls, and the world radius.
#include <QComboBox>
#include <QLineEdit>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/worldeditor/WorldEditorTestSupport.h"
#include "worldeditor/Form_Main.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr float Pi = 3.14159265358979f;

std::vector<std::string> Entries(const TComboBox* combo) {
  std::vector<std::string> entries;
  for (int i = 0; i < combo->Items.Count(); ++i) entries.push_back(combo->Items.Strings(i));
  return entries;
}

// The user chooses entry index of a drop-down list.
void Choose(TComboBox* combo, int index) {
  QComboBox* box = combo->Items.Combo();
  box->setCurrentIndex(index);
  emit box->activated(index);
}

class WorldPanelTest : public WorldEditorTest {
protected:
  void SetUp() override {
    WorldEditorTest::SetUp();
    PutBackgroundPicture();
    StartEditor();
    OpenThroughMenu(WorldDataDir + "small.raw");
    ASSERT_TRUE(mMessages.empty()) << mMessages.front();
    mUnit = WorldUnitFirst;
    mZone = ZoneFirst;
    mLink = ZoneLinkFirst;
  }
  static AnsiString Page() { return FormMain->NotebookAction->ActivePage(); }

  TqdWorldUnit* mUnit = nullptr;
  TqdZone* mZone = nullptr;
  TqdZoneLink* mLink = nullptr;
};

// ---- The page and what it shows ----------------------------------------------------------

TEST_F(WorldPanelTest, ThePageFollowsUnitBeforeZoneBeforeLink) {
  struct Case {
    bool unit, zone, link, point;
    const char* page;
  } const cases[] = {
      {true, true, true, false, "Unit"}, {false, true, true, false, "Zone"}, {false, false, true, false, "ZoneLink"},
      {false, false, false, true, "Main"}, {false, false, false, false, "Main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    mUnit->Selected = c.unit;
    mZone->Selected = c.zone;
    mLink->Selected = c.link;
    PointFirst->SetSelected(c.point);
    FormMain->FillInfoPanel();
    EXPECT_EQ(Page(), c.page);
  }
}

TEST_F(WorldPanelTest, TheUnitPageShowsTypeTimesAndTheUnitsKeyGroups) {
  EXPECT_EQ(Entries(FormMain->ComboBoxUnitType), (std::vector<std::string>{"None", "Exit 1", "Exit 2", "Exit 3"}));
  mUnit->Selected = true;
  FormMain->FillInfoPanel();
  EXPECT_EQ(FormMain->ComboBoxUnitType->Text(), "Exit 1");
  EXPECT_EQ(FormMain->EditUnitTimeOffset->Text(), "250");
  EXPECT_EQ(FormMain->EditUnitTimeLength->Text(), "1500");
  EXPECT_EQ(Entries(FormMain->ComboBoxUnitKeyGroup), (std::vector<std::string>{"day", "night"}));
  EXPECT_EQ(FormMain->ComboBoxUnitKeyGroup->ItemIndex(), 1);
  // The other unit's list replaces the entries.
  mUnit->Selected = false;
  mUnit->Next->Selected = true;
  FormMain->FillInfoPanel();
  EXPECT_EQ(Entries(FormMain->ComboBoxUnitKeyGroup), std::vector<std::string>{"day"});
  EXPECT_EQ(FormMain->EditUnitTimeOffset->Text(), "-40");
}

TEST_F(WorldPanelTest, TheZonePageShowsEveryFieldOfTheZone) {
  EXPECT_EQ(Entries(FormMain->ComboBoxZoneType),
            (std::vector<std::string>{"Path", "Entry", "Exit 1", "Exit 2", "Exit 3", "Wall", "Wall Exit 1",
                                      "Wall Exit 2", "Wall Exit 3", "Other", "Exclude"}));
  EXPECT_EQ(FormMain->ComboBoxZoneType->Items.Combo()->maxVisibleItems(), 15);
  EXPECT_EQ(Entries(FormMain->ComboBoxZoneIFreq), (std::vector<std::string>{"Fast", "Average", "Slow"}));
  mZone->Selected = true;
  FormMain->FillInfoPanel();
  EXPECT_EQ(Page(), "Zone");
  EXPECT_EQ(FormMain->ComboBoxZoneType->Text(), "Path");
  EXPECT_EQ(FormMain->EditZoneRadius->Text(), "52");  // 1000 pi 3 / 180 = 52.36
  EXPECT_EQ(FormMain->ComboBoxZoneGraph->Text(), "path_stone");
  EXPECT_EQ(FormMain->EditZoneHitpoints->Text(), "10");
  EXPECT_EQ(FormMain->EditZoneMass->Text(), "-5");
  EXPECT_EQ(FormMain->EditZoneDamage->Text(), "3");
  std::vector<std::string> checked;
  for (const TCheckBox* box : FormMain->CheckBoxZoneItems)
    if (box->Checked()) checked.push_back(box->Name + ":" + box->Caption());
  EXPECT_EQ(checked, (std::vector<std::string>{"CheckBoxZoneI0:Life", "CheckBoxZoneI31:No show"}));
  EXPECT_EQ(FormMain->ComboBoxZoneIFreq->Text(), "Average");
  mLink->Selected = true;
  mZone->Selected = false;
  FormMain->FillInfoPanel();
  EXPECT_EQ(FormMain->ComboBoxZoneLinkType->Text(), "StopLine");
}

// Filling the page sets texts and check marks whose handlers store what they
// parse: the element shown keeps its own values all the same.
TEST_F(WorldPanelTest, FillingThePageChangesNothingInTheElementShown) {
  mZone->RadiusDeg = 2.0f;  // shown as 35 (34.9 rounded)
  mZone->Hitpoints = -3;
  // Shown trimmed and with '?' for what the code page lacks.
  const WideString graph = WideString(u" wall_") + char16_t(0xD800) + u" ";
  mZone->Graph = graph;
  mZone->CalcPosition();
  mZone->Selected = true;
  FormMain->FillInfoPanel();
  EXPECT_EQ(FormMain->EditZoneRadius->Text(), "35");
  EXPECT_EQ(FormMain->EditZoneHitpoints->Text(), "-3");
  EXPECT_EQ(mZone->RadiusDeg, 2.0f);
  EXPECT_EQ(mZone->Hitpoints, -3);
  EXPECT_EQ(mZone->Items, (1u << 0) | (1u << 31));
  EXPECT_EQ(mZone->Graph, graph);
  mZone->Selected = false;
  mUnit->TimeLength = -20;
  mUnit->Selected = true;
  FormMain->FillInfoPanel();
  EXPECT_EQ(FormMain->EditUnitTimeLength->Text(), "-20");
  EXPECT_EQ(mUnit->TimeLength, -20);
  EXPECT_EQ(mUnit->KeyGroup, 1);
}

// A radius is shown rounded to the nearest integer (halves to even) however
// large it is; what no number is shows as such.
TEST_F(WorldPanelTest, TheRadiusBoxesShowAnyRadiusRounded) {
  const struct {
    float radius;
    const char* shown;
  } cases[] = {
      {2.5f, "2"},
      {3.5f, "4"},
      {-0.4f, "0"},
      {1e19f, "9999999980506447872"},
      {3e38f, "300000000549775575777803994281145270272"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    mZone->Selected = true;
    mZone->ArcRadius = c.radius;
    FormMain->FillInfoPanel();
    EXPECT_EQ(FormMain->EditZoneRadius->Text(), c.shown);
    mZone->Selected = false;
    if (!(c.radius > 0.0f && std::isfinite(c.radius))) continue;  // no world radius a file can give
    WorldRadius = c.radius;
    FormMain->FillInfoPanel();
    EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), c.shown);
  }
}

// ---- The handlers -------------------------------------------------------------------------

TEST_F(WorldPanelTest, TypedNumbersAreReadLeniently) {
  mZone->Selected = true;
  FormMain->FillInfoPanel();
  struct Case {
    TEdit* edit;
    const char* text;
    int32_t TqdZone::*field;
    int32_t expected;
  } const cases[] = {
      {FormMain->EditZoneDamage, "-7", &TqdZone::Damage, -7},
      {FormMain->EditZoneHitpoints, "-7", &TqdZone::Hitpoints, 7},
      {FormMain->EditZoneMass, "5-3", &TqdZone::Mass, 53},
      {FormMain->EditZoneMass, "x", &TqdZone::Mass, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.edit->SetText(c.text);
    EXPECT_EQ(mZone->*c.field, c.expected);
  }
  // The radius box holds an arc length; the zone keeps an angle.
  for (const char* text : {"100", "1x00"}) {
    FormMain->EditZoneRadius->SetText(text);
    EXPECT_NEAR(mZone->RadiusDeg, 100.0f * 180.0f / (Pi * 1000.0f), 1e-4f);  // about 5.7296
    EXPECT_NEAR(mZone->ArcRadius, 100.0f, 1e-3f);
  }
  FormMain->ComboBoxZoneGraph->Items.Combo()->lineEdit()->setText("  wall_rock \t");
  emit FormMain->ComboBoxZoneGraph->Items.Combo()->lineEdit()->textEdited("  wall_rock \t");
  EXPECT_EQ(mZone->Graph, u"wall_rock");
  Choose(FormMain->ComboBoxZoneType, 10);
  EXPECT_EQ(mZone->ZoneType, 10);
  Choose(FormMain->ComboBoxZoneIFreq, 2);
  EXPECT_EQ(mZone->ItemFreq, 2);
  // "No show" is bit 31; the other bits stay.
  FormMain->CheckBoxZoneItems.back()->SetChecked(false);
  EXPECT_EQ(mZone->Items, 1u);
  mZone->Items = 0x5;
  FormMain->CheckBoxZoneItems.back()->SetChecked(true);
  EXPECT_EQ(mZone->Items, 0x80000005u);
  FormMain->CheckBoxZoneItems[0]->SetChecked(false);
  EXPECT_EQ(mZone->Items, 0x80000004u);
}

// A typed number beyond what its field holds is the nearest end of the int
// range (the digits alone: the largest), never wrapped; saved and read back so.
TEST_F(WorldPanelTest, TenAndElevenDigitNumbersAreHeldAtTheEndsOfTheRangeAndSavedSo) {
  constexpr double Largest = 2147483647.0, Lowest = -2147483648.0;
  const struct {
    TEdit* edit;
    double (*stored)();  // the field of the world's first unit or zone
    bool isSigned;
  } boxes[] = {
      {FormMain->EditUnitTimeOffset, [] { return static_cast<double>(WorldUnitFirst->TimeOffset); }, true},
      {FormMain->EditUnitTimeLength, [] { return static_cast<double>(WorldUnitFirst->TimeLength); }, false},
      {FormMain->EditZoneRadius, [] { return static_cast<double>(ZoneFirst->ArcRadius); }, false},
      {FormMain->EditZoneHitpoints, [] { return static_cast<double>(ZoneFirst->Hitpoints); }, false},
      {FormMain->EditZoneMass, [] { return static_cast<double>(ZoneFirst->Mass); }, true},
      {FormMain->EditZoneDamage, [] { return static_cast<double>(ZoneFirst->Damage); }, true},
  };
  TempDir out;
  for (const char* text : {"4000000000", "12345678901", "-4000000000", "-12345678901"}) {
    SCOPED_TRACE(text);
    WorldUnitFirst->Selected = true;
    ZoneFirst->Selected = true;
    FormMain->FillInfoPanel();
    for (const auto& box : boxes) box.edit->SetText(text);
    SaveAsThroughMenu(out.file("typed.raw"));
    for (bool readBack : {false, true}) {
      if (readBack) OpenThroughMenu(out.file("typed.raw"));
      ASSERT_TRUE(mMessages.empty()) << mMessages.front();
      for (const auto& box : boxes) {
        SCOPED_TRACE(box.edit->Name + (readBack ? " read back" : ""));
        const double expected = box.isSigned && text[0] == '-' ? Lowest : Largest;
        EXPECT_NEAR(box.stored(), expected, Largest * 1e-6);
      }
    }
  }
}

TEST_F(WorldPanelTest, TheUnitAndLinkHandlersStoreTheirChoice) {
  mUnit->Selected = true;
  FormMain->FillInfoPanel();
  Choose(FormMain->ComboBoxUnitType, 3);
  EXPECT_EQ(mUnit->UnitType, 3);
  FormMain->EditUnitTimeOffset->SetText("-120");
  EXPECT_EQ(mUnit->TimeOffset, -120);
  FormMain->EditUnitTimeLength->SetText("-120");
  EXPECT_EQ(mUnit->TimeLength, 120);
  Choose(FormMain->ComboBoxUnitKeyGroup, 0);
  EXPECT_EQ(mUnit->KeyGroup, 0);
  mUnit->Selected = false;
  mLink->Selected = true;
  FormMain->FillInfoPanel();
  Choose(FormMain->ComboBoxZoneLinkType, 0);
  EXPECT_EQ(mLink->LinkType, 0);
}

// A page still showing an element that is gone changes nothing.
TEST_F(WorldPanelTest, AHandlerWithoutItsKindOfElementDoesNothing) {
  mZone->Selected = true;
  FormMain->FillInfoPanel();
  ZoneLinkDelete(mLink);
  ZoneDelete(mZone->Next);
  ZoneDelete(mZone);
  ASSERT_EQ(Page(), "Zone");
  FormMain->EditZoneRadius->SetText("80");
  FormMain->EditZoneDamage->SetText("4");
  Choose(FormMain->ComboBoxZoneType, 2);
  FormMain->CheckBoxZoneItems[3]->SetChecked(true);
  EXPECT_EQ(ZoneFirst, nullptr);
  EXPECT_TRUE(mMessages.empty());
}

// ---- World radius ------------------------------------------------------------------------------

TEST_F(WorldPanelTest, EnterInTheWorldRadiusBoxResizesTheWorldKeepingHeights) {
  FormMain->FillInfoPanel();
  TPointQD* inside = PointFirst->Next->Next->Next->Next->Next->Next;  // radius 990: 10 below
  ASSERT_EQ(inside->Radius, 990.0f);
  const float zoneAngle = mZone->RadiusDeg;
  const float polar = inside->Polar;
  struct Case {
    const char* text;
    float radius;
  } const cases[] = {{"300", 500}, {"", 500}, {"0", 500}, {"-1", 500}, {"nan", 500}, {"1500", 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const float old = WorldRadius;
    const float camera = CamDist;
    FormMain->EditMainWorldRadius->SetText(c.text);
    WORD key = VK_RETURN;
    FormMain->EditMainWorldRadiusKeyDown(FormMain->EditMainWorldRadius, key, {});
    EXPECT_EQ(WorldRadius, c.radius);
    EXPECT_EQ(CamDist, camera - old + c.radius);
    EXPECT_EQ(inside->Radius, c.radius - 10.0f);
    EXPECT_NEAR(std::sqrt(V3Dot(inside->Pos, inside->Pos)), c.radius - 10.0f, 0.05f);
    EXPECT_EQ(inside->Polar, polar);
    EXPECT_EQ(mZone->RadiusDeg, zoneAngle);
    EXPECT_NEAR(mZone->ArcRadius, c.radius * Pi * zoneAngle / 180.0f, 0.01f);
    EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), std::to_string(static_cast<int>(c.radius)));
    EXPECT_EQ(FormMain->FGridLines.size(), 32u * 28u + 15u * 32u);
  }
  // Other keys only edit the text.
  FormMain->EditMainWorldRadius->SetText("2000");
  WORD key = 'A';
  FormMain->EditMainWorldRadiusKeyDown(FormMain->EditMainWorldRadius, key, {});
  EXPECT_EQ(WorldRadius, 1500.0f);
}

// Each point keeps its height above the surface: a radius that would take a
// point down to the sphere's centre or beyond leaves the world as it was, and
// the box shows the radius kept.
TEST_F(WorldPanelTest, TheWorldRadiusBoxRefusesARadiusThatSinksAPointThroughTheCentre) {
  FormMain->FillInfoPanel();
  TPointQD* deep = PointFirst;
  deep->Radius = 400;  // 600 below the surface
  deep->PosFromAngles();
  const TVector3 pos = deep->Pos;
  const float camera = CamDist;
  const auto enter = [](const char* text) {
    FormMain->EditMainWorldRadius->SetText(text);
    WORD key = VK_RETURN;
    FormMain->EditMainWorldRadiusKeyDown(FormMain->EditMainWorldRadius, key, {});
  };
  for (const char* text : {"500", "600"}) {  // the point at -100, at 0
    SCOPED_TRACE(text);
    enter(text);
    EXPECT_EQ(WorldRadius, 1000.0f);
    EXPECT_EQ(CamDist, camera);
    EXPECT_EQ(deep->Radius, 400.0f);
    EXPECT_EQ(deep->Pos.x, pos.x);
    EXPECT_EQ(PointFirst->Next->Radius, 1000.0f);
    EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "1000");
    EXPECT_EQ(mMessages, std::vector<std::string>{"Error : TFormMain.EditMainWorldRadiusKeyDown. radius=" +
                                                  std::string(text) + " Id=" + WideToAnsi(deep->Id)});
    mMessages.clear();
  }
  enter("601");
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(WorldRadius, 601.0f);
  EXPECT_EQ(deep->Radius, 1.0f);
  EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "601");
}

// Typed huge and back, the radius gives every point its radius back, or is
// refused: where a Single's step at the huge radius swallows a point's height
// (10 units) as a radius that sinks a point is refused; where it swallows
// none (every point on the surface) it is taken, held at 2^31 - 1, saved,
// read back and typed back.
TEST_F(WorldPanelTest, ARadiusTypedHugeAndBackGivesEveryPointItsRadiusBackOrIsRefused) {
  FormMain->FillInfoPanel();
  TPointQD* inside = PointFirst->Next->Next->Next->Next->Next->Next;  // radius 990: 10 below
  ASSERT_EQ(inside->Radius, 990.0f);
  const auto enter = [](const char* text) {
    FormMain->EditMainWorldRadius->SetText(text);
    WORD key = VK_RETURN;
    FormMain->EditMainWorldRadiusKeyDown(FormMain->EditMainWorldRadius, key, {});
  };
  for (const char* huge : {"2000000000", "100000000"}) {
    SCOPED_TRACE(huge);
    enter(huge);
    EXPECT_EQ(mMessages, std::vector<std::string>{"Error : TFormMain.EditMainWorldRadiusKeyDown. radius=" +
                                                  std::string(huge) + " Id=P3"});
    mMessages.clear();
    enter("1000");
    EXPECT_EQ(WorldRadius, 1000.0f);
    EXPECT_EQ(inside->Radius, 990.0f);
  }
  enter("10000");  // Singles round no height of it
  enter("1000");
  EXPECT_TRUE(mMessages.empty());
  EXPECT_EQ(inside->Radius, 990.0f);

  inside->Radius = 1000.0f;
  TempDir out;
  for (const char* text : {"4000000000", "12345678901"}) {
    SCOPED_TRACE(text);
    enter(text);
    EXPECT_EQ(WorldRadius, 2147483647.0f);
    EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "2147483648");  // the Single nearest 2^31 - 1
    SaveAsThroughMenu(out.file("huge.raw"));
    OpenThroughMenu(out.file("huge.raw"));
    ASSERT_TRUE(mMessages.empty()) << mMessages.front();
    EXPECT_EQ(WorldRadius, 2147483647.0f);
    enter("1000");
    EXPECT_TRUE(mMessages.empty());
    for (const TPointQD* p = PointFirst; p; p = p->Next) EXPECT_EQ(p->Radius, 1000.0f);
  }
}

// An open that fails on the file's radius leaves the radius the box shows.
TEST_F(WorldPanelTest, AnOpenRefusedForItsRadiusLeavesTheRadiusShown) {
  TempDir folder;
  std::string file = "SQDW";
  for (uint32_t word : {3u, 0x7FC00000u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})  // version, a NaN radius, empty sections
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(word >> (8 * i)));
  WorldRadius = 1500;
  CamDist = 2800;
  OpenThroughMenu(folder.write("nan.raw", file));
  EXPECT_EQ(mMessages, std::vector<std::string>{"Error : WorldLoadFromBuf. radius=nan"});
  EXPECT_EQ(WorldRadius, 1500.0f);
  EXPECT_EQ(CamDist, 2800.0f);
  EXPECT_EQ(Page(), "Main");
  EXPECT_EQ(FormMain->EditMainWorldRadius->Text(), "1500");
}

}  // namespace
