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
    : TGridDialog(owner, "FormGroup", "Group", kClientWidth, kClientHeight) {
  DGG->OnEditDone = [this](TObject* s, int c, int r, const AnsiString& v) { DGGEditDone(s, c, r, v); };
}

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

// The editor opens: an editing of the row begins.
void TFormGroup::DGGGetEditText(TObject*, int, int ARow, AnsiString& Value) {
  const TKeyGroup* group = groupAt(ARow);
  if (!group) return;
  Value = WideToAnsiShown(group->Name);
  mEditedRow = ARow;
  mNameBefore = group->Name;
  mOpeningText = Value;
}

// The name is stored trimmed, as the side panel stores its texts, on every
// change while it is one the unit file can give back unchanged. One it
// cannot is only refused when the editing ends, so that no message cuts into
// the typing.
void TFormGroup::DGGSetEditText(TObject*, int, int ARow, const AnsiString& Value) {
  TKeyGroup* group = groupAt(ARow);
  if (!group) return;
  const WideString name = TrimJX(AnsiToWide(Value));
  if (UnitTextFault(name).empty()) group->Name = name;
}

// The editing ended with Value. A name the unit file cannot hold is refused
// once, with a message, and the group keeps the name it had when the editing
// began; so it does when the editor ends with the text it opened with (the
// grid gives that back for a text the code page cannot hold).
void TFormGroup::DGGEditDone(TObject*, int, int ARow, const AnsiString& Value) {
  const bool edited = ARow == mEditedRow;
  mEditedRow = -1;
  TKeyGroup* group = groupAt(ARow);
  if (!group || !edited) return;
  const WideString name = TrimJX(AnsiToWide(Value));
  const AnsiString fault = UnitTextFault(name);
  if (fault.empty() && Value != mOpeningText) return;  // stored as it was typed
  group->Name = mNameBefore;
  DGG->Repaint();
  if (!fault.empty()) ShowMessageSoonJX(UnitTextRefusal(name, fault));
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
