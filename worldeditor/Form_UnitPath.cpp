/*
 * Lists each distinct unit file name in the world in an editable one-column grid, where a row can
 * be retyped or set through Find. OK then relinks every unit whose name matched that row's old
 * name. FormShow fills two lists, FOldNames and FNewNames, with the same names and sorts both, so
 * row i of each refers to the same file. Edits touch only FNewNames, and FormHide frees both
 * lists, so every grid handler checks FNewNames and FCount first. BitBtn2 has no click handler, so
 * closing with it writes nothing to the units.
 */
#include "worldeditor/Form_UnitPath.h"

#include <vector>

#include "library/Global.h"
#include "worldeditor/Form_Main.h"
#include "worldmodel/WorldUnit.h"

TFormUnitPath* FormUnitPath = nullptr;

namespace {

constexpr int kMargin = 8;
constexpr int kGridWidth = 530;
constexpr int kGridHeight = 260;
constexpr int kColumnWidth = 505;
constexpr int kRowHeight = 18;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kClientWidth = kGridWidth + 2 * kMargin;
constexpr int kClientHeight = kGridHeight + 3 * kMargin + kButtonHeight;

}  // namespace

TFormUnitPath::TFormUnitPath(TComponent* owner) : TForm(owner) {
  Name = "FormUnitPath";
  SetCaption("Unit Path");
  SetBorderStyle(bsDialog);
  SetPosition(poDesktopCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  DGL = NewControlJX<TDrawGrid>(this, this, "DGL", kMargin, kMargin, kGridWidth, kGridHeight);
  DGL->SetColCount(1);
  DGL->SetRowCount(1);
  DGL->SetDefaultColWidth(kColumnWidth);
  DGL->SetDefaultRowHeight(kRowHeight);
  DGL->SetEditing(true);
  DGL->OnDrawCell = [this](TObject* s, int c, int r, TRect rect, TGridDrawState st) {
    DGLDrawCell(s, c, r, rect, st);
  };
  DGL->OnGetEditText = [this](TObject* s, int c, int r, AnsiString& v) { DGLGetEditText(s, c, r, v); };
  DGL->OnSetEditText = [this](TObject* s, int c, int r, const AnsiString& v) { DGLSetEditText(s, c, r, v); };

  const int buttonTop = kClientHeight - kMargin - kButtonHeight;
  Button1 = NewControlJX<TButton>(this, this, "Button1", kMargin, buttonTop, kButtonWidth, kButtonHeight);
  Button1->SetCaption("Find");
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  BitBtn1 = NewControlJX<TBitBtn>(this, this, "BitBtn1", kClientWidth - 2 * (kMargin + kButtonWidth), buttonTop,
                                  kButtonWidth, kButtonHeight);
  BitBtn1->SetKind(bkOK);
  BitBtn1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
  BitBtn2 = NewControlJX<TBitBtn>(this, this, "BitBtn2", kClientWidth - kMargin - kButtonWidth, buttonTop,
                                  kButtonWidth, kButtonHeight);
  BitBtn2->SetKind(bkCancel);

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Filter = "*.txt";
  OpenDialog1->DefaultExt = "*.txt";

  OnShow = [this](TObject* s) { FormShow(s); };
  OnHide = [this](TObject* s) { FormHide(s); };
}

void TFormUnitPath::FormShow(TObject*) {
  FOldNames = std::make_unique<TStringsJX>();
  FNewNames = std::make_unique<TStringsJX>();
  for (const TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) {
    // A name already listed is skipped, so several units loaded from one file share one row.
    if (FOldNames->Find(unit->FileName) >= 0) continue;
    FOldNames->Add(unit->FileName);
    FNewNames->Add(unit->FileName);
  }
  // Both lists hold the same names and are sorted the same way, so their rows stay aligned.
  FOldNames->Sort();
  FNewNames->Sort();
  FCount = FOldNames->Count();
  // The grid keeps at least one row even with no units; rows at or past FCount draw and edit
  // nothing.
  DGL->SetRowCount(std::max(1, FCount));
  DGL->Repaint();
}

void TFormUnitPath::FormHide(TObject*) {
  FOldNames.reset();
  FNewNames.reset();
}

void TFormUnitPath::DGLDrawCell(TObject*, int, int ARow, TRect Rect, TGridDrawState) {
  if (!FNewNames || ARow < 0 || ARow >= FCount) return;
  DrawRowTextJX(*DGL->Canvas(), Rect, FNewNames->Get(ARow));
}

void TFormUnitPath::DGLGetEditText(TObject*, int, int ARow, AnsiString& Value) {
  if (FNewNames && ARow >= 0 && ARow < FCount) Value = WideToAnsiShown(FNewNames->Get(ARow));
}

void TFormUnitPath::DGLSetEditText(TObject*, int, int ARow, const AnsiString& Value) {
  if (!FNewNames || ARow < 0 || ARow >= FCount) return;
  // The name as shown is no edit: a name the code page cannot show in full
  // keeps its own characters until the user types another.
  if (Value != WideToAnsiShown(FNewNames->Get(ARow))) FNewNames->Set(ARow, AnsiToWide(Value));
}

void TFormUnitPath::Button1Click(TObject*) {
  // With no rows there is nothing to rename, so the open dialog is not shown.
  if (FCount <= 0 || !OpenDialog1->Execute()) return;
  const int row = DGL->Row();
  if (row < 0 || row >= FCount) return;
  // The chosen file is named as AddUnit names loaded units: relative to the unit folder, in lower
  // case, without trailing separators.
  FNewNames->Set(row, UnitFileName(OpenDialog1->FileName));
  DGL->Repaint();
}

// Every unit is relinked from the name it had when the dialog was shown, so
// that one row's change never carries on into another row's.
void TFormUnitPath::BitBtn1Click(TObject*) {
  // The names are captured before any unit is renamed. With rows a to b and b to c, a unit loaded
  // as a ends as b, because its captured name a never matches row b.
  std::vector<TqdWorldUnit*> units;
  std::vector<WideString> shownNames;
  for (TqdWorldUnit* unit = WorldUnitFirst; unit; unit = unit->Next) {
    units.push_back(unit);
    shownNames.push_back(unit->FileName);
  }
  for (int32_t i = 0; i < FCount; ++i) {
    const WideString oldName = FOldNames->Get(i);
    const WideString newName = FNewNames->Get(i);
    // Rows left unchanged are skipped; each changed row scans every unit, so the work grows as
    // rows times units.
    if (oldName == newName) continue;
    for (size_t k = 0; k < units.size(); ++k)
      if (shownNames[k] == oldName) units[k]->FileName = newName;
  }
}
