/*
 * Builds the list dialog shared by its subclasses and routes every grid and button event through
 * lambdas to the virtual handlers, so each event reaches the subclass's override. The subclass
 * passes the name, caption and client size. The grid and the five command buttons sit at fixed
 * positions whatever that size is; only the OK button is placed from clientHeight. Double-click
 * handling and the row drawing helper are the only behaviours defined here rather than by the
 * subclass.
 */
#include "uniteditor/GridDialog.h"

#include "library/Global.h"

namespace {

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

TButton* addButton(TForm* form, int index, const AnsiString& caption, TNotifyEvent onClick) {
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetCaption(caption);
  // The buttons stack 32 pixels apart from the grid's top, so index 4 ("Delete") sits at top 8 + 4
  // * 32 = 136 and ends at 161.
  button->SetBounds(kButtonLeft, kGridTop + index * kButtonStep, kButtonWidth, kButtonHeight);
  // The handler arrives by value and is moved into the button, so each lambda capturing this is
  // stored once.
  button->OnClick = std::move(onClick);
  return button;
}

}  // namespace

TGridDialog::TGridDialog(TComponent* owner, const AnsiString& name, const AnsiString& caption,
                         int clientWidth, int clientHeight)
    : TForm(owner) {
  Name = name;
  SetCaption(caption);
  SetBorderStyle(bsDialog);
  SetPosition(poDesktopCenter);
  SetClientWidth(clientWidth);
  SetClientHeight(clientHeight);

  DGG = new TDrawGrid(this);
  DGG->Name = "DGG";
  DGG->SetParent(this);
  DGG->SetBounds(kGridLeft, kGridTop, kGridWidth, kGridHeight);
  DGG->SetColCount(1);
  DGG->SetDefaultColWidth(kColumnWidth);
  DGG->SetDefaultRowHeight(kRowHeight);
  DGG->SetGridLineWidth(1);
  DGG->SetEditing(true);
  // The lambdas capture this and call virtual members, so the subclass's overrides are the ones
  // that run when the grid raises these events.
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
  // OK keeps its distance from the bottom edge whatever the client height: a height of 240 puts
  // its top at 240 - 8 - 25 = 207.
  BitBtn1->SetBounds(kButtonLeft, clientHeight - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);

  // The keyboard goes to the grid whenever the dialog opens: a duration or
  // name typed at once opens the grid's editor. Left to itself the dialog
  // would give the focus back to the control that had it when it last closed,
  // often the OK button, which takes the typed digits and does nothing.
  OnShow = [this](TObject* s) {
    FormShow(s);
    // The focus is set after the subclass's FormShow has run, so it lands on the grid as that
    // handler left it.
    DGG->SetFocus();
  };
}

// Setting the modal result closes a modally shown form, so a double click works like pressing OK.
void TGridDialog::DGGDblClick(TObject*) { SetModalResult(mrOk); }

// Draws on the grid's own canvas, so every subclass's DGGDrawCell shares the same text layout.
void TGridDialog::DrawRowText(TRect Rect, const WideString& text) { DrawRowTextJX(*DGG->Canvas(), Rect, text); }
