#include "worldeditor/Form_Options.h"

#include <algorithm>

#include "library/Global.h"
#include "library/JX_Str.h"
#include "library/aPathBuild.h"
#include "platform/rtl/SysUtils.h"
#include "scene/ColorText.h"
#include "worldmodel/Global.h"

TFormOptions* FormOptions = nullptr;

namespace {

constexpr int kClientWidth = 360;
constexpr int kClientHeight = 180;
constexpr int kMargin = 8;
constexpr int kPageHeight = 130;
constexpr int kLabelLeft = 10;
constexpr int kEditLeft = 100;
constexpr int kEditWidth = 230;
constexpr int kEditHeight = 21;
constexpr int kRowTop = 10;
constexpr int kRowStep = 26;
constexpr int kLabelDrop = 3;  // the label's text sits level with the edit's
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

constexpr char16_t kNoSubkey[] = u"";
constexpr int32_t kMinGridCount = 8;

// A text of four or more fields becomes the colour and is stored under name;
// any other text leaves both alone.
void ReadColor(const AnsiString& edited, TColorARGB& color, const WideString& name) {
  if (ColorFromText(AnsiToWide(edited), color)) RegWriteInt(kNoSubkey, name, static_cast<int32_t>(color));
}

// A folder as it is stored: trimmed, without trailing separators, in lower
// case. A text left as shown is the folder as it was (a name the code page
// cannot show in full keeps its own characters).
WideString ReadFolder(const AnsiString& edited, const WideString& current, const WideString& name) {
  const WideString text = edited == WideToAnsiShown(current) ? current : AnsiToWide(edited);
  const WideString folder = LowerCaseJX(TrimSlashRight(text));
  RegWriteStr(kNoSubkey, name, folder);
  return folder;
}

TEdit* AddRow(TFormOptions* form, TWinControl* sheet, int row, const AnsiString& caption,
              const AnsiString& name) {
  auto* label = new TLabel(form);
  label->SetParent(sheet);
  label->SetCaption(caption);
  label->SetLeft(kLabelLeft);
  label->SetTop(kRowTop + row * kRowStep + kLabelDrop);
  return NewControlJX<TEdit>(form, sheet, name, kEditLeft, kRowTop + row * kRowStep, kEditWidth, kEditHeight);
}

TTabSheet* AddSheet(TFormOptions* form, const AnsiString& name, const AnsiString& caption) {
  auto* sheet = new TTabSheet(form);
  sheet->Name = name;
  sheet->SetCaption(caption);
  return sheet;
}

TBitBtn* AddButton(TFormOptions* form, const AnsiString& name, TBitBtnKind kind, int left) {
  auto* button = NewControlJX<TBitBtn>(form, form, name, left, kClientHeight - kMargin - kButtonHeight,
                                       kButtonWidth, kButtonHeight);
  button->SetKind(kind);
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

  // The sheets are made before their page control so that the page control,
  // freed first, still finds them alive when it lets go of them.
  TabSheetPath = AddSheet(this, "TabSheetPath", "Path");
  TabSheetWorldLine = AddSheet(this, "TabSheetWorldLine", "WorldLine");
  PageControl1 = NewControlJX<TPageControl>(this, this, "PageControl1", kMargin, kMargin,
                                            kClientWidth - 2 * kMargin, kPageHeight);
  TabSheetPath->SetPageControl(PageControl1);
  TabSheetWorldLine->SetPageControl(PageControl1);

  EditUnitPath = AddRow(this, TabSheetPath, 0, "Relative path:", "EditUnitPath");
  EditSarvensPath = AddRow(this, TabSheetPath, 1, "Sarvens path:", "EditSarvensPath");
  EditWLCount = AddRow(this, TabSheetWorldLine, 0, "Count:", "EditWLCount");
  EditWLFront = AddRow(this, TabSheetWorldLine, 1, "Front color:", "EditWLFront");
  EditWLBack = AddRow(this, TabSheetWorldLine, 2, "Back color:", "EditWLBack");

  BitBtn1 = AddButton(this, "BitBtn1", bkOK, kClientWidth - 2 * (kMargin + kButtonWidth));
  BitBtn1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
  BitBtn2 = AddButton(this, "BitBtn2", bkCancel, kClientWidth - kMargin - kButtonWidth);

  OnShow = [this](TObject* s) { FormShow(s); };
}

void TFormOptions::FormShow(TObject*) {
  EditUnitPath->SetText(WideToAnsiShown(UnitPath));
  EditSarvensPath->SetText(WideToAnsiShown(SarvensPath));
  EditWLCount->SetText(IntToStr(WLCount));
  EditWLFront->SetText(ColorToText(WLFront));
  EditWLBack->SetText(ColorToText(WLBack));
}

// Typed values are never rejected: a count without digits gives 8, one beyond
// 2^31 - 1 gives 2^31 - 1, a colour with fewer than four fields stays as it was.
void TFormOptions::BitBtn1Click(TObject*) {
  UnitPath = ReadFolder(EditUnitPath->Text(), UnitPath, u"UnitPath");
  SarvensPath = ReadFolder(EditSarvensPath->Text(), SarvensPath, u"SarvensPath");
  WLCount = std::max(kMinGridCount, DigitsToIntClampJX(AnsiToWide(EditWLCount->Text())));
  RegWriteInt(kNoSubkey, u"WLCount", WLCount);
  ReadColor(EditWLFront->Text(), WLFront, u"WLFront");
  ReadColor(EditWLBack->Text(), WLBack, u"WLBack");
}
