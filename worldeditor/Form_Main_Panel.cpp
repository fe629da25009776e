// The side panel: the notebook page of the current selection (the world, a
// placed unit, a zone or a zone link), how it is filled, and its controls'
// handlers, among them the change of the world radius.
#include <cmath>
#include <numbers>
#include <vector>

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "worldeditor/Form_Main.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
constexpr WORD KeyEnter = VK_RETURN;
constexpr int32_t MinWorldRadius = 500;

// Layout of the pages (pixels): a label on the left, its field on the right.
constexpr int Margin = 6;
constexpr int RowHeight = 26;
constexpr int FieldLeft = 84;
constexpr int FieldWidth = 84;
constexpr int FieldHeight = 21;
constexpr int LabelDrop = 3;  // the label's text sits level with the field's
constexpr int ButtonHeight = 25;
constexpr int CheckBoxWidth = 78;
constexpr int CheckBoxHeight = 19;
constexpr int ZoneTypeRows = 15;

const char* const UnitTypes[] = {"None", "Exit 1", "Exit 2", "Exit 3"};
const char* const ZoneTypes[] = {"Path",        "Entry",       "Exit 1",      "Exit 2",
                                 "Exit 3",      "Wall",        "Wall Exit 1", "Wall Exit 2",
                                 "Wall Exit 3", "Other",       "Exclude"};
const char* const ItemFrequencies[] = {"Fast", "Average", "Slow"};
const char* const LinkTypes[] = {"Normal", "StopLine"};

struct ItemFlag {
  int bit;
  const char* caption;
};
constexpr ItemFlag ItemFlags[] = {{0, "Life"},   {1, "Fast"},    {2, "Slow"},      {3, "Lock"},
                                  {4, "Damage"}, {5, "Reload"},  {6, "Defence"},   {7, "Invisible"},
                                  {31, "No show"}};

// Sets the flag for one fill of the panel and gives it back its old value,
// also when the fill raises.
class UpdatingScope {
public:
  explicit UpdatingScope(bool& flag) : mFlag(flag), mOld(flag) { mFlag = true; }
  ~UpdatingScope() { mFlag = mOld; }
  UpdatingScope(const UpdatingScope&) = delete;
  UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
  bool& mFlag;
  bool mOld;
};

void addLabel(TFormMain* form, TWinControl* page, const AnsiString& caption, int row) {
  auto* label = new TLabel(form);
  label->SetParent(page);
  label->SetCaption(caption);
  label->SetLeft(Margin);
  label->SetTop(Margin + row * RowHeight + LabelDrop);
}

TEdit* addEdit(TFormMain* form, TWinControl* page, const AnsiString& name, const AnsiString& caption,
               int row, TNotifyEvent onChange) {
  addLabel(form, page, caption, row);
  auto* edit = NewControlJX<TEdit>(form, page, name, FieldLeft, Margin + row * RowHeight, FieldWidth,
                                   FieldHeight);
  edit->OnChange = std::move(onChange);
  return edit;
}

template <size_t N>
TComboBox* addCombo(TFormMain* form, TWinControl* page, const AnsiString& name, const AnsiString& caption,
                    int row, const char* const (&entries)[N], TNotifyEvent onChange) {
  addLabel(form, page, caption, row);
  auto* combo = NewControlJX<TComboBox>(form, page, name, FieldLeft, Margin + row * RowHeight, FieldWidth,
                                        FieldHeight);
  combo->SetStyle(csDropDownList);
  for (const char* entry : entries) combo->Items.Add(entry);
  combo->OnChange = std::move(onChange);
  return combo;
}

// The value rounded to the nearest integer (halves to even) as decimal text,
// exact however large: a radius from a file may lie beyond every integer
// type. Adding 0 shows -0 as 0; a NaN or an infinity shows as such.
AnsiString RoundedText(float value) { return FormatFixed(std::nearbyint(static_cast<double>(value)) + 0.0, 0); }

// A point's radius when the world's radius goes from old to radius: its
// height above the surface stays.
float Resized(float pointRadius, float old, float radius) { return pointRadius - old + radius; }

// How far a point's radius may come back from a change of the world's radius
// and back: Singles round a height at the larger radius by half their step
// there, less than this below a radius of 10000, and a height is lost only
// where the step is far larger (8 units at a radius of 1e8).
constexpr float HeightKept = 1e-3f;

// The first point that the change from the radius old to radius would lose:
// one above the centre that would end at or beyond it, mirrored, or one whose
// radius typing old again would not give back (at a radius so large that the
// Singles' step swallows its height). nullptr when none would be lost.
const TPointQD* PointLostByTheRadius(float old, float radius) {
  for (const TPointQD* p = PointFirst; p; p = p->Next) {
    const float changed = Resized(p->Radius, old, radius);
    if (p->Radius > 0.0f && !(changed > 0.0f)) return p;
    if (std::fabs(Resized(changed, radius, old) - p->Radius) > HeightKept) return p;
  }
  return nullptr;
}

void SetBit(uint32_t& bits, int bit, bool on) {
  const uint32_t mask = 1u << bit;
  bits = on ? bits | mask : bits & ~mask;
}

}  // namespace

void TFormMain::BuildInfoPanel() {
  NotebookAction = new TNotebook(this);
  NotebookAction->Name = "NotebookAction";
  NotebookAction->SetParent(Panel1);
  NotebookAction->SetAlign(alClient);

  TPage* page = NotebookAction->AddPage("Main");
  EditMainWorldRadius = addEdit(this, page, "EditMainWorldRadius", "World radius:", 0, nullptr);
  EditMainWorldRadius->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) {
    EditMainWorldRadiusKeyDown(s, k, sh);
  };
  Button1 = NewControlJX<TButton>(this, page, "Button1", Margin, Margin + 2 * RowHeight,
                                  FieldLeft + FieldWidth - Margin, ButtonHeight);
  Button1->SetCaption("Correct point");
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };

  page = NotebookAction->AddPage("Unit");
  ComboBoxUnitType = addCombo(this, page, "ComboBoxUnitType", "Type:", 0, UnitTypes,
                              [this](TObject* s) { ComboBoxUnitTypeChange(s); });
  EditUnitTimeOffset = addEdit(this, page, "EditUnitTimeOffset", "Time offset:", 1,
                               [this](TObject* s) { EditUnitTimeOffsetChange(s); });
  EditUnitTimeLength = addEdit(this, page, "EditUnitTimeLength", "Time lengh:", 2,
                               [this](TObject* s) { EditUnitTimeLengthChange(s); });
  const char* const noEntries[] = {""};
  ComboBoxUnitKeyGroup = addCombo(this, page, "ComboBoxUnitKeyGroup", "Key group:", 3, noEntries,
                                  [this](TObject* s) { ComboBoxUnitKeyGroupChange(s); });
  ComboBoxUnitKeyGroup->Items.Clear();

  page = NotebookAction->AddPage("Zone");
  ComboBoxZoneType = addCombo(this, page, "ComboBoxZoneType", "Type :", 0, ZoneTypes,
                              [this](TObject* s) { ComboBoxZoneTypeChange(s); });
  ComboBoxZoneType->SetDropDownCount(ZoneTypeRows);
  EditZoneRadius = addEdit(this, page, "EditZoneRadius", "Radius :", 1,
                           [this](TObject* s) { EditZoneRadiusChange(s); });
  ComboBoxZoneGraph = addCombo(this, page, "ComboBoxZoneGraph", "Graph :", 2, noEntries,
                               [this](TObject* s) { ComboBoxZoneGraphChange(s); });
  ComboBoxZoneGraph->SetStyle(csDropDown);
  ComboBoxZoneGraph->Items.Clear();
  EditZoneHitpoints = addEdit(this, page, "EditZoneHitpoints", "Hitpoints :", 3,
                              [this](TObject* s) { EditZoneHitpointsChange(s); });
  EditZoneMass = addEdit(this, page, "EditZoneMass", "Mass :", 4, [this](TObject* s) { EditZoneMassChange(s); });
  EditZoneDamage = addEdit(this, page, "EditZoneDamage", "Damage :", 5,
                           [this](TObject* s) { EditZoneDamageChange(s); });

  constexpr int groupTop = Margin + 6 * RowHeight;
  constexpr int groupRows = (std::size(ItemFlags) + 1) / 2;
  constexpr int groupHeight = 18 + groupRows * CheckBoxHeight + RowHeight + Margin;
  GroupBoxZoneItems = NewControlJX<TGroupBox>(this, page, "GroupBoxZoneItems", Margin / 2, groupTop,
                                              FieldLeft + FieldWidth, groupHeight);
  GroupBoxZoneItems->SetCaption("Items");
  int index = 0;
  for (const ItemFlag& flag : ItemFlags) {
    auto* box = NewControlJX<TCheckBox>(this, GroupBoxZoneItems, "CheckBoxZoneI" + IntToStr(flag.bit),
                                        Margin + (index % 2) * CheckBoxWidth, 18 + (index / 2) * CheckBoxHeight,
                                        CheckBoxWidth, CheckBoxHeight);
    box->SetCaption(flag.caption);
    box->OnClick = [this](TObject* s) { CheckBoxZoneI0Click(s); };
    CheckBoxZoneItems.push_back(box);
    ++index;
  }
  ComboBoxZoneIFreq = NewControlJX<TComboBox>(this, GroupBoxZoneItems, "ComboBoxZoneIFreq", Margin,
                                              18 + groupRows * CheckBoxHeight + 2, FieldWidth, FieldHeight);
  ComboBoxZoneIFreq->SetStyle(csDropDownList);
  for (const char* entry : ItemFrequencies) ComboBoxZoneIFreq->Items.Add(entry);
  ComboBoxZoneIFreq->OnChange = [this](TObject* s) { ComboBoxZoneIFreqChange(s); };

  page = NotebookAction->AddPage("ZoneLink");
  ComboBoxZoneLinkType = addCombo(this, page, "ComboBoxZoneLinkType", "Type :", 0, LinkTypes,
                                  [this](TObject* s) { ComboBoxZoneLinkTypeChange(s); });
}

// ---- Choosing and filling the page ---------------------------------------------

void TFormMain::FillInfoPanel() {
  // Filling sets texts and check marks whose handlers would store them back
  // into the element shown (a zone's radius rounded, a negative value made
  // positive): the handlers leave the element alone while this runs.
  const UpdatingScope updating(FUpdating);
  const TqdWorldUnit* u = WorldUnitSelected();
  const TqdZone* z = ZoneSelected();
  const TqdZoneLink* l = ZoneLinkSelected();
  if (u) {
    NotebookAction->SetActivePage("Unit");
    ComboBoxUnitType->SetItemIndex(u->UnitType);
    EditUnitTimeOffset->SetText(IntToStr(u->TimeOffset));
    EditUnitTimeLength->SetText(IntToStr(u->TimeLength));
    ComboBoxUnitKeyGroup->Items.Clear();
    if (const TKeyGroupList* list = KeyGroupListFindByUnit(u))
      for (int32_t i = 0; i < list->Count(); ++i) ComboBoxUnitKeyGroup->Items.Add(WideToAnsiShown(list->Groups[i]->Name));
    ComboBoxUnitKeyGroup->SetItemIndex(u->KeyGroup);
  } else if (z) {
    NotebookAction->SetActivePage("Zone");
    ComboBoxZoneType->SetItemIndex(z->ZoneType);
    EditZoneRadius->SetText(RoundedText(z->ArcRadius));
    ComboBoxZoneGraph->SetText(WideToAnsiShown(z->Graph));
    EditZoneHitpoints->SetText(IntToStr(z->Hitpoints));
    EditZoneMass->SetText(IntToStr(z->Mass));
    EditZoneDamage->SetText(IntToStr(z->Damage));
    for (size_t i = 0; i < CheckBoxZoneItems.size(); ++i)
      CheckBoxZoneItems[i]->SetChecked((static_cast<uint32_t>(z->Items) >> ItemFlags[i].bit) & 1u);
    ComboBoxZoneIFreq->SetItemIndex(z->ItemFreq);
  } else if (l) {
    NotebookAction->SetActivePage("ZoneLink");
    ComboBoxZoneLinkType->SetItemIndex(l->LinkType);
  } else {
    NotebookAction->SetActivePage("Main");
    EditMainWorldRadius->SetText(RoundedText(WorldRadius));
  }
}

// ---- Handlers --------------------------------------------------------------------

void TFormMain::ComboBoxUnitTypeChange(TObject*) {
  if (FUpdating) return;
  if (TqdWorldUnit* u = WorldUnitSelected()) u->UnitType = ComboBoxUnitType->ItemIndex();
}

void TFormMain::EditUnitTimeOffsetChange(TObject*) {
  if (FUpdating) return;
  if (TqdWorldUnit* u = WorldUnitSelected()) u->TimeOffset = StrToIntClampJX(AnsiToWide(EditUnitTimeOffset->Text()));
}

void TFormMain::EditUnitTimeLengthChange(TObject*) {
  if (FUpdating) return;
  if (TqdWorldUnit* u = WorldUnitSelected()) u->TimeLength = DigitsToIntClampJX(AnsiToWide(EditUnitTimeLength->Text()));
}

void TFormMain::ComboBoxUnitKeyGroupChange(TObject*) {
  if (FUpdating) return;
  if (TqdWorldUnit* u = WorldUnitSelected()) u->SetKeyGroup(ComboBoxUnitKeyGroup->ItemIndex());
}

void TFormMain::ComboBoxZoneTypeChange(TObject*) {
  if (FUpdating) return;
  if (TqdZone* z = ZoneSelected()) z->ZoneType = ComboBoxZoneType->ItemIndex();
}

void TFormMain::EditZoneRadiusChange(TObject*) {
  if (FUpdating) return;
  TqdZone* z = ZoneSelected();
  if (!z) return;
  const auto arc = static_cast<float>(DigitsToIntClampJX(AnsiToWide(EditZoneRadius->Text())));
  z->RadiusDeg = arc * 180.0f / (Pi * WorldRadius);
  z->CalcPosition();
  RenderFrame();
}

void TFormMain::ComboBoxZoneGraphChange(TObject*) {
  if (FUpdating) return;
  TqdZone* z = ZoneSelected();
  if (!z) return;
  // A name chosen from the list is stored as the game's file gives it, also
  // where the box can show it only in part.
  const AnsiString text = ComboBoxZoneGraph->Text();
  const int index = ComboBoxZoneGraph->ItemIndex();
  const bool chosen = index >= 0 && static_cast<size_t>(index) < FGraphNames.size() &&
                      text == ComboBoxZoneGraph->Items.Strings(index);
  z->Graph = TrimJX(chosen ? FGraphNames[static_cast<size_t>(index)] : AnsiToWide(text));
}

void TFormMain::EditZoneHitpointsChange(TObject*) {
  if (FUpdating) return;
  if (TqdZone* z = ZoneSelected()) z->Hitpoints = DigitsToIntClampJX(AnsiToWide(EditZoneHitpoints->Text()));
}

void TFormMain::EditZoneMassChange(TObject*) {
  if (FUpdating) return;
  if (TqdZone* z = ZoneSelected()) z->Mass = StrToIntClampJX(AnsiToWide(EditZoneMass->Text()));
}

void TFormMain::EditZoneDamageChange(TObject*) {
  if (FUpdating) return;
  if (TqdZone* z = ZoneSelected()) z->Damage = StrToIntClampJX(AnsiToWide(EditZoneDamage->Text()));
}

// The box's name ends in the number of its bit.
void TFormMain::CheckBoxZoneI0Click(TObject* Sender) {
  if (FUpdating) return;
  TqdZone* z = ZoneSelected();
  const auto* box = dynamic_cast<TCheckBox*>(Sender);
  if (!z || !box) return;
  const int32_t bit = DigitsToIntJX(AnsiToWide(box->Name));
  if (bit < 0 || bit > 31) return;
  auto items = static_cast<uint32_t>(z->Items);
  SetBit(items, bit, box->Checked());
  z->Items = items;
}

void TFormMain::ComboBoxZoneIFreqChange(TObject*) {
  if (FUpdating) return;
  if (TqdZone* z = ZoneSelected()) z->ItemFreq = ComboBoxZoneIFreq->ItemIndex();
}

void TFormMain::ComboBoxZoneLinkTypeChange(TObject*) {
  if (FUpdating) return;
  if (TqdZoneLink* l = ZoneLinkSelected()) l->LinkType = ComboBoxZoneLinkType->ItemIndex();
}

// ---- World radius ------------------------------------------------------------------

void TFormMain::EditMainWorldRadiusKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key != KeyEnter) return;
  const int32_t r = std::max(MinWorldRadius, DigitsToIntClampJX(AnsiToWide(EditMainWorldRadius->Text())));
  const auto radius = static_cast<float>(r);
  const float old = WorldRadius;
  if (const TPointQD* lost = PointLostByTheRadius(old, radius)) {
    FillInfoPanel();  // the box shows the radius the world keeps
    ShowMessage(AnsiString(ErrorPrefix) + "TFormMain.EditMainWorldRadiusKeyDown. radius=" + IntToStr(r) +
                " Id=" + WideToAnsiShown(lost->Id));
    return;
  }
  CamDist = Resized(CamDist, old, radius);  // the camera keeps its height above the surface
  WorldRadius = radius;
  for (TPointQD* p = PointFirst; p; p = p->Next) {
    p->Radius = Resized(p->Radius, old, radius);
    p->PosFromAngles();
  }
  for (TqdZone* z = ZoneFirst; z; z = z->Next) z->CalcPosition();
  FreeGrid();
  if (MM_View_WorldLine->Checked()) BuildGrid();
  WorldUnitCalcCenterAll();
  FillInfoPanel();
}
