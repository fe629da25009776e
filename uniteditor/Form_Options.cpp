#include "uniteditor/Form_Options.h"

#include <algorithm>

#include "library/Global.h"
#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"
#include "scene/ColorText.h"
#include "unitmodel/UnitGlobals.h"

TFormOptions* FormOptions = nullptr;

namespace {

constexpr int kClientWidth = 250;
constexpr int kClientHeight = 180;
constexpr int kMargin = 8;
constexpr int kPageHeight = 130;
constexpr int kLabelLeft = 10;
constexpr int kEditLeft = 70;
constexpr int kEditWidth = 150;
constexpr int kEditHeight = 21;
constexpr int kRowTop = 10;
constexpr int kRowStep = 26;
constexpr int kLabelDrop = 3;  // the label's text sits level with the edit's
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

constexpr char16_t kNoSubkey[] = u"";
constexpr int32_t kMinGridSize = 1;

// A text of four or more fields becomes the colour and is stored under name;
// any other text leaves both alone.
void ReadColor(const AnsiString& edited, TColorARGB& color, const WideString& name) {
  if (ColorFromText(AnsiToWide(edited), color)) RegWriteInt(kNoSubkey, name, static_cast<int32_t>(color));
}

TLabel* AddLabel(TFormOptions* form, TWinControl* parent, int row, const AnsiString& caption) {
  auto* label = new TLabel(form);
  label->SetParent(parent);
  label->SetCaption(caption);
  label->SetLeft(kLabelLeft);
  label->SetTop(kRowTop + row * kRowStep + kLabelDrop);
  return label;
}

TEdit* AddEdit(TFormOptions* form, TWinControl* parent, int row) {
  auto* edit = new TEdit(form);
  edit->SetParent(parent);
  edit->SetBounds(kEditLeft, kRowTop + row * kRowStep, kEditWidth, kEditHeight);
  return edit;
}

TBitBtn* AddButton(TFormOptions* form, TBitBtnKind kind, int left) {
  auto* button = new TBitBtn(form);
  button->SetParent(form);
  button->SetKind(kind);
  button->SetBounds(left, kClientHeight - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
  return button;
}

}  // namespace

TFormOptions::TFormOptions(TComponent* owner) : TForm(owner) {
  Name = "FormOptions";
  SetCaption("Options");
  SetBorderStyle(bsDialog);
  SetPosition(poDesktopCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  // The sheet is made before its page control so that the page control, freed
  // first, still finds the sheet alive when it lets go of it.
  TabSheetGrid = new TTabSheet(this);
  TabSheetGrid->Name = "TabSheetGrid";
  TabSheetGrid->SetCaption("Grid");
  PageControl1 = new TPageControl(this);
  PageControl1->Name = "PageControl1";
  PageControl1->SetParent(this);
  PageControl1->SetBounds(kMargin, kMargin, kClientWidth - 2 * kMargin, kPageHeight);
  TabSheetGrid->SetPageControl(PageControl1);

  Label1 = AddLabel(this, TabSheetGrid, 0, "Size:");
  Label2 = AddLabel(this, TabSheetGrid, 1, "Color V:");
  Lavel3 = AddLabel(this, TabSheetGrid, 2, "Color H:");
  EditGridSize = AddEdit(this, TabSheetGrid, 0);
  EditGridColorV = AddEdit(this, TabSheetGrid, 1);
  EditGridColorH = AddEdit(this, TabSheetGrid, 2);

  BitBtn1 = AddButton(this, bkOK, kClientWidth - 2 * (kMargin + kButtonWidth));
  BitBtn1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
  BitBtn2 = AddButton(this, bkCancel, kClientWidth - kMargin - kButtonWidth);

  OnShow = [this](TObject* s) { FormShow(s); };
}

void TFormOptions::FormShow(TObject*) {
  EditGridSize->SetText(IntToStr(GridSize));
  EditGridColorV->SetText(ColorToText(GridColorV));
  EditGridColorH->SetText(ColorToText(GridColorH));
}

// Typed values are never rejected: a size without digits gives 1, a colour
// with fewer than four fields stays as it was.
void TFormOptions::BitBtn1Click(TObject*) {
  GridSize = std::max(kMinGridSize, DigitsToIntJX(AnsiToWide(EditGridSize->Text())));
  RegWriteInt(kNoSubkey, u"GridSize", GridSize);
  ReadColor(EditGridColorH->Text(), GridColorH, u"GridColorH");
  ReadColor(EditGridColorV->Text(), GridColorV, u"GridColorV");
}
