/*
 * Builds the About dialog in code: a 300 by 130 client area holding the bold title twice (a
 * shadow-coloured copy one pixel down and right, under the real one), a centred "Version:" line
 * and an OK button at the bottom. Labels are placed after creation, since their width follows
 * their text. Each time the form is shown, the version caption is rewritten from FileVersion.
 */
#include "worldeditor/Form_About.h"

#include "platform/rtl/SysUtils.h"
#include "worldmodel/Global.h"

TFormAbout* FormAbout = nullptr;

namespace {

constexpr int kClientWidth = 300;
constexpr int kClientHeight = 130;
constexpr int kTitleTop = 16;
constexpr int kTitleFontHeight = -16;  // pixels
constexpr int kShadowOffset = 1;
constexpr int kVersionTop = 56;
constexpr int kVersionGap = 4;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kMargin = 8;

constexpr char kTitle[] = "QDWorld for game Sarvens";

// A transparent label with font and caption at (left, top) of the form.
TLabel* AddLabel(TFormAbout* form, const TFont& font, const AnsiString& caption, int top) {
  auto* label = new TLabel(form);
  label->SetParent(form);
  label->SetFont(font);  // before the caption: the label sizes itself to its text
  label->SetTransparent(true);
  label->SetCaption(caption);
  label->SetTop(top);
  return label;
}

}  // namespace

TFormAbout::TFormAbout(TComponent* owner) : TForm(owner) {
  Name = "FormAbout";
  SetCaption("About QDWorld");
  SetBorderStyle(bsDialog);
  SetPosition(poDesktopCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  TFont title = Font();
  title.Height = kTitleFontHeight;
  title.Bold = true;
  TFont shadow = title;
  shadow.Color = clBtnShadow;
  // The shadow is made first so that the title, made later, lies above it.
  Label1 = AddLabel(this, shadow, kTitle, kTitleTop + kShadowOffset);
  Label2 = AddLabel(this, title, kTitle, kTitleTop);
  // Centring uses the width the caption just gave the label: a 200-pixel title gets left (300 -
  // 200) / 2 = 50.
  Label2->SetLeft((kClientWidth - Label2->Width()) / 2);
  Label1->SetLeft(Label2->Left() + kShadowOffset);

  Label3 = AddLabel(this, Font(), "Version:", kVersionTop);
  Label4 = AddLabel(this, Font(), "0.3", kVersionTop);
  // The two labels and the gap are centred as one line, then Label4 follows Label3.
  const int versionWidth = Label3->Width() + kVersionGap + Label4->Width();
  Label3->SetLeft((kClientWidth - versionWidth) / 2);
  Label4->SetLeft(Label3->Left() + Label3->Width() + kVersionGap);

  // Centred along the bottom: left (300 - 75) / 2 = 112, top 130 - 8 - 25 = 97.
  BitBtn1 = NewControlJX<TBitBtn>(this, this, "BitBtn1", (kClientWidth - kButtonWidth) / 2,
                                  kClientHeight - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
  BitBtn1->SetKind(bkOK);
  OnShow = [this](TObject* s) { FormShow(s); };
}

void TFormAbout::FormShow(TObject*) { Label4->SetCaption("0." + IntToStr(FileVersion)); }
