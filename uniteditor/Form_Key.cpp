/*
 * Edits the key durations of the track in FKey through a grid. Each row is one key: it is drawn
 * and edited as the key's duration in text, and selecting a row makes it the track's CurrentKey.
 * The five buttons move the current key up or down, insert a key at the current row, add one at
 * the end, or delete the current row, then resize and repaint the grid. The cell and row handlers
 * check the row with hasKey, so a null track or a row outside the keys changes nothing.
 */
#include "uniteditor/Form_Key.h"

#include "library/Global.h"
#include "platform/rtl/SysUtils.h"
#include "unitmodel/QDKey.h"

TFormKey* FormKey = nullptr;

namespace {

constexpr int kClientWidth = 361;
constexpr int kClientHeight = 239;

// True only for a non-null track with 0 <= key < KeyCount; with KeyCount 3, rows 0 to 2 pass and
// row 3 fails.
bool hasKey(const TKeyQD* track, int key) { return track && key >= 0 && key < track->KeyCount; }

}  // namespace

TFormKey::TFormKey(TComponent* owner)
    : TGridDialog(owner, "FormKey", "Key", kClientWidth, kClientHeight) {}

void TFormKey::FormShow(TObject*) {
  DGG->SetRowCount(FKey ? FKey->KeyCount : 0);
  if (FKey) DGG->SetRow(FKey->CurrentKey);
  DGG->Repaint();
}

void TFormKey::DGGDrawCell(TObject*, int, int ARow, TRect Rect, TGridDrawState) {
  if (!hasKey(FKey, ARow)) return;
  DrawRowText(Rect, AnsiToWide(IntToStr(FKey->Durations[static_cast<size_t>(ARow)])));
}

void TFormKey::DGGGetEditText(TObject*, int, int ARow, AnsiString& Value) {
  if (hasKey(FKey, ARow)) Value = IntToStr(FKey->Durations[static_cast<size_t>(ARow)]);
}

void TFormKey::DGGSetEditText(TObject*, int, int ARow, const AnsiString& Value) {
  if (hasKey(FKey, ARow)) FKey->Durations[static_cast<size_t>(ARow)] = KeyDurationFromText(AnsiToWide(Value));
}

void TFormKey::DGGSelectCell(TObject*, int, int ARow, bool& CanSelect) {
  CanSelect = true;
  if (hasKey(FKey, ARow)) FKey->CurrentKey = ARow;
}

void TFormKey::Button1Click(TObject*) {
  const int row = DGG->Row();
  if (!hasKey(FKey, row) || row == 0) return;
  FKey->KeyExchange(row - 1, row);
  FKey->CurrentKey = row - 1;
  DGG->SetRow(row - 1);
  DGG->Repaint();
}

void TFormKey::Button2Click(TObject*) {
  const int row = DGG->Row();
  if (!hasKey(FKey, row) || row == FKey->KeyCount - 1) return;
  FKey->KeyExchange(row + 1, row);
  FKey->CurrentKey = row + 1;
  DGG->SetRow(row + 1);
  DGG->Repaint();
}

void TFormKey::Button3Click(TObject*) {
  const int row = DGG->Row();
  if (!hasKey(FKey, row)) return;
  FKey->KeyInsert(row);
  DGG->SetRowCount(FKey->KeyCount);
  DGG->Repaint();
}

void TFormKey::Button4Click(TObject*) {
  if (!FKey) return;
  // Inserting at KeyCount appends, so the new last key becomes current and is selected in the
  // grid.
  FKey->KeyInsert(FKey->KeyCount);
  DGG->SetRowCount(FKey->KeyCount);
  FKey->CurrentKey = FKey->KeyCount - 1;
  DGG->SetRow(FKey->CurrentKey);
  DGG->Repaint();
}

void TFormKey::Button5Click(TObject*) {
  const int row = DGG->Row();
  // At least two keys must stay: with KeyCount 1, delete does nothing.
  if (!hasKey(FKey, row) || FKey->KeyCount < 2) return;
  FKey->KeyDelete(row);
  DGG->SetRowCount(FKey->KeyCount);
  DGG->Repaint();
}
