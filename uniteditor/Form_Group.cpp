#include "uniteditor/Form_Group.h"

#include "library/Global.h"
#include "unitmodel/QDKey.h"

TFormGroup* FormGroup = nullptr;

namespace {

constexpr int kClientWidth = 362;
constexpr int kClientHeight = 240;
constexpr int kGridLeft = 8;
constexpr int kGridTop = 8;
constexpr int kGridWidth = 265;
constexpr int kGridHeight = 225;
constexpr int kColumnWidth = 240;
constexpr int kRowHeight = 18;
constexpr int kButtonLeft = 280;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonStep = 32;
constexpr int kMargin = 8;

TButton* addButton(TFormGroup* form, int index, const AnsiString& caption, TNotifyEvent onClick) {
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetCaption(caption);
  button->SetBounds(kButtonLeft, kGridTop + index * kButtonStep, kButtonWidth, kButtonHeight);
  button->OnClick = std::move(onClick);
  return button;
}

// The group a grid row stands for; nullptr for a row the list does not have.
TKeyGroup* groupAt(int row) {
  if (row < 0 || row >= KeyGroupCount || row >= static_cast<int>(KeyGroups.size())) return nullptr;
  return KeyGroups[static_cast<size_t>(row)].get();
}

}  // namespace

TFormGroup::TFormGroup(TComponent* owner) : TForm(owner) {
  Name = "FormGroup";
  SetCaption("Group");
  SetBorderStyle(bsDialog);
  SetPosition(poDesktopCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  DGG = new TDrawGrid(this);
  DGG->Name = "DGG";
  DGG->SetParent(this);
  DGG->SetBounds(kGridLeft, kGridTop, kGridWidth, kGridHeight);
  DGG->SetColCount(1);
  DGG->SetDefaultColWidth(kColumnWidth);
  DGG->SetDefaultRowHeight(kRowHeight);
  DGG->SetGridLineWidth(1);
  DGG->SetEditing(true);
  DGG->OnDrawCell = [this](TObject* s, int c, int r, TRect rect, TGridDrawState st) {
    DGGDrawCell(s, c, r, rect, st);
  };
  DGG->OnGetEditText = [this](TObject* s, int c, int r, AnsiString& v) { DGGGetEditText(s, c, r, v); };
  DGG->OnSetEditText = [this](TObject* s, int c, int r, const AnsiString& v) {
    DGGSetEditText(s, c, r, v);
  };
  DGG->OnSelectCell = [this](TObject* s, int c, int r, bool& can) { DGGSelectCell(s, c, r, can); };
  DGG->OnDblClick = [this](TObject* s) { DGGDblClick(s); };

  Button1 = addButton(this, 0, "Up", [this](TObject* s) { Button1Click(s); });
  Button2 = addButton(this, 1, "Down", [this](TObject* s) { Button2Click(s); });
  Button3 = addButton(this, 2, "Insert", [this](TObject* s) { Button3Click(s); });
  Button4 = addButton(this, 3, "Add", [this](TObject* s) { Button4Click(s); });
  Button5 = addButton(this, 4, "Delete", [this](TObject* s) { Button5Click(s); });
  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetParent(this);
  BitBtn1->SetKind(bkOK);
  BitBtn1->SetBounds(kButtonLeft, kClientHeight - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);

  OnShow = [this](TObject* s) { FormShow(s); };
}

void TFormGroup::FormShow(TObject*) {
  DGG->SetRowCount(KeyGroupCount);
  DGG->SetRow(KeyGroupCurrent);
  DGG->Repaint();
}

void TFormGroup::DGGDrawCell(TObject*, int, int ARow, TRect Rect, TGridDrawState) {
  const TKeyGroup* group = groupAt(ARow);
  if (!group) return;
  const WideString caption = group->Name.empty() ? WideString(u"unknown") : group->Name;
  TCanvas& canvas = *DGG->Canvas();
  CanvasSave(canvas);
  canvas.Font.Bold = false;
  DrawFrame(canvas, Rect, bsClear, 0, psClear, 0, 0, 1.0f, -1, 0, false, caption);
  CanvasRestore(canvas);
}

void TFormGroup::DGGGetEditText(TObject*, int, int ARow, AnsiString& Value) {
  if (const TKeyGroup* group = groupAt(ARow)) Value = WideToAnsi(group->Name);
}

void TFormGroup::DGGSetEditText(TObject*, int, int ARow, const AnsiString& Value) {
  if (TKeyGroup* group = groupAt(ARow)) group->Name = AnsiToWide(Value);
}

void TFormGroup::DGGSelectCell(TObject*, int, int ARow, bool& CanSelect) {
  CanSelect = true;
  if (groupAt(ARow)) KeyGroupCurrent = ARow;
}

void TFormGroup::DGGDblClick(TObject*) { SetModalResult(mrOk); }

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
