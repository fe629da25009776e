#include "uniteditor/Form_Key.h"

#include "library/Global.h"
#include "platform/rtl/SysUtils.h"
#include "unitmodel/QDKey.h"

TFormKey* FormKey = nullptr;

namespace {

constexpr int kClientWidth = 361;
constexpr int kClientHeight = 239;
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

TButton* addButton(TFormKey* form, int index, const AnsiString& caption, TNotifyEvent onClick) {
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetCaption(caption);
  button->SetBounds(kButtonLeft, kGridTop + index * kButtonStep, kButtonWidth, kButtonHeight);
  button->OnClick = std::move(onClick);
  return button;
}

bool hasKey(const TKeyQD* track, int key) { return track && key >= 0 && key < track->KeyCount; }

}  // namespace

TFormKey::TFormKey(TComponent* owner) : TForm(owner) {
  Name = "FormKey";
  SetCaption("Key");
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

void TFormKey::FormShow(TObject*) {
  DGG->SetRowCount(FKey ? FKey->KeyCount : 0);
  if (FKey) DGG->SetRow(FKey->CurrentKey);
  DGG->Repaint();
}

void TFormKey::DGGDrawCell(TObject*, int, int ARow, TRect Rect, TGridDrawState) {
  if (!hasKey(FKey, ARow)) return;
  TCanvas& canvas = *DGG->Canvas();
  CanvasSave(canvas);
  canvas.Font.Bold = false;
  DrawFrame(canvas, Rect, bsClear, 0, psClear, 0, 0, 1.0f, -1, 0, false,
            AnsiToWide(IntToStr(FKey->Durations[static_cast<size_t>(ARow)])));
  CanvasRestore(canvas);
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

void TFormKey::DGGDblClick(TObject*) { SetModalResult(mrOk); }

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
  FKey->KeyInsert(FKey->KeyCount);
  DGG->SetRowCount(FKey->KeyCount);
  FKey->CurrentKey = FKey->KeyCount - 1;
  DGG->SetRow(FKey->CurrentKey);
  DGG->Repaint();
}

void TFormKey::Button5Click(TObject*) {
  const int row = DGG->Row();
  if (!hasKey(FKey, row) || FKey->KeyCount < 2) return;
  FKey->KeyDelete(row);
  DGG->SetRowCount(FKey->KeyCount);
  DGG->Repaint();
}
