/*
 * Builds the About dialog in code: a bold title drawn twice, the second copy offset in the shadow
 * colour, a version line beneath it and a centred OK button. Labels size themselves to their
 * caption, so each is centred only after it exists.
 */
#include "uniteditor/Form_About.h"

TFormAbout* FormAbout = nullptr;

namespace {

constexpr int kClientWidth = 300;
constexpr int kClientHeight = 130;
constexpr int kTitleTop = 16;
// Negative, so the height counts the characters without their internal leading.
constexpr int kTitleFontHeight = -16;  // pixels
constexpr int kShadowOffset = 1;
constexpr int kVersionGap = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kMargin = 8;

constexpr char kTitle[] = "QDUnit for game Sarvens";

TLabel* AddLabel(TFormAbout* form, const TFont& font, const AnsiString& caption) {
  auto* label = new TLabel(form);
  label->SetParent(form);
  label->SetFont(font);  // before the caption: the label sizes itself to its text
  label->SetTransparent(true);
  label->SetCaption(caption);
  return label;
}

// A label 120 wide, for example, gets left (300 - 120) / 2 = 90.
int CentredLeft(const TControl& control) { return (kClientWidth - control.Width()) / 2; }

}  // namespace

TFormAbout::TFormAbout(TComponent* owner) : TForm(owner) {
  Name = "FormAbout";
  SetCaption("About QDUnit");
  SetBorderStyle(bsDialog);
  SetPosition(poDesktopCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  TFont titleFont = Font();
  titleFont.Height = kTitleFontHeight;
  titleFont.Bold = true;
  TFont shadowFont = titleFont;
  shadowFont.Color = clBtnShadow;

  // The shadow is made first so that the title, made later, lies above it.
  LabelTitleShadow = AddLabel(this, shadowFont, kTitle);
  LabelTitle = AddLabel(this, titleFont, kTitle);
  const int titleLeft = CentredLeft(*LabelTitle);
  LabelTitle->SetLeft(titleLeft);
  LabelTitle->SetTop(kTitleTop);
  LabelTitleShadow->SetLeft(titleLeft + kShadowOffset);
  LabelTitleShadow->SetTop(kTitleTop + kShadowOffset);

  LabelVersion = AddLabel(this, Font(), "Version 0.1");
  LabelVersion->SetLeft(CentredLeft(*LabelVersion));
  // Placed from the title's measured height, so the version line follows any change to the title
  // font.
  LabelVersion->SetTop(LabelTitle->Top() + LabelTitle->Height() + kVersionGap);

  BitBtn1 = new TBitBtn(this);
  BitBtn1->Name = "BitBtn1";
  BitBtn1->SetParent(this);
  BitBtn1->SetKind(bkOK);
  // Left is (300 - 75) / 2 = 112 and top is 130 - 8 - 25 = 97, leaving an 8-pixel margin below.
  BitBtn1->SetBounds((kClientWidth - kButtonWidth) / 2, kClientHeight - kMargin - kButtonHeight,
                     kButtonWidth, kButtonHeight);
}
