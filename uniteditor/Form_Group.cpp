#include "uniteditor/Form_Group.h"

#include "library/Global.h"
#include "library/JX_Str.h"
#include "platform/vcl/Dialogs.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/UnitText.h"

TFormGroup* FormGroup = nullptr;

namespace {

constexpr int kClientWidth = 362;
constexpr int kClientHeight = 240;

// The group a grid row stands for; nullptr for a row the list does not have.
TKeyGroup* groupAt(int row) {
  if (row < 0 || row >= KeyGroupCount || row >= static_cast<int>(KeyGroups.size())) return nullptr;
  return KeyGroups[static_cast<size_t>(row)].get();
}

}  // namespace

TFormGroup::TFormGroup(TComponent* owner)
    : TGridDialog(owner, "FormGroup", "Group", kClientWidth, kClientHeight) {}

void TFormGroup::FormShow(TObject*) {
  DGG->SetRowCount(KeyGroupCount);
  DGG->SetRow(KeyGroupCurrent);
  DGG->Repaint();
}

void TFormGroup::DGGDrawCell(TObject*, int, int ARow, TRect Rect, TGridDrawState) {
  const TKeyGroup* group = groupAt(ARow);
  if (!group) return;
  DrawRowText(Rect, group->Name.empty() ? WideString(u"unknown") : group->Name);
}

void TFormGroup::DGGGetEditText(TObject*, int, int ARow, AnsiString& Value) {
  if (const TKeyGroup* group = groupAt(ARow)) Value = WideToAnsiShown(group->Name);
}

// The name is stored trimmed, as the side panel stores its texts. One the unit
// file could not give back unchanged is refused: a message says why, the group
// keeps its name and the editor shows it again.
void TFormGroup::DGGSetEditText(TObject*, int, int ARow, const AnsiString& Value) {
  TKeyGroup* group = groupAt(ARow);
  if (!group) return;
  const WideString name = TrimJX(AnsiToWide(Value));
  if (const AnsiString fault = UnitTextFault(name); !fault.empty()) {
    ShowMessage(UnitTextRefusal(name, fault));
    DGG->InvalidateEditor();
    return;
  }
  group->Name = name;
}

void TFormGroup::DGGSelectCell(TObject*, int, int ARow, bool& CanSelect) {
  CanSelect = true;
  if (groupAt(ARow)) KeyGroupCurrent = ARow;
}

void TFormGroup::Button1Click(TObject*) {
  const int row = DGG->Row();
  if (row <= 0) return;
  KeyGroupExchange(row - 1, row);
  KeyGroupCurrent = row - 1;
  DGG->SetRow(row - 1);
  DGG->Repaint();
}

void TFormGroup::Button2Click(TObject*) {
  const int row = DGG->Row();
  if (row < 0 || row >= KeyGroupCount - 1) return;
  KeyGroupExchange(row + 1, row);
  KeyGroupCurrent = row + 1;
  DGG->SetRow(row + 1);
  DGG->Repaint();
}

void TFormGroup::Button3Click(TObject*) {
  KeyGroupInsert(DGG->Row());
  DGG->SetRowCount(KeyGroupCount);
  DGG->Repaint();
}

void TFormGroup::Button4Click(TObject*) {
  KeyGroupInsert(KeyGroupCount);
  DGG->SetRowCount(KeyGroupCount);
  KeyGroupCurrent = KeyGroupCount - 1;
  DGG->SetRow(KeyGroupCurrent);
  DGG->Repaint();
}

void TFormGroup::Button5Click(TObject*) {
  KeyGroupDelete(DGG->Row());
  DGG->SetRowCount(KeyGroupCount);
  DGG->Repaint();
}
