#pragma once
// The About box.
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFormAbout : public TForm {
public:
  explicit TFormAbout(TComponent* owner);
  AnsiString ClassName() const override { return "TFormAbout"; }

  TLabel* LabelTitleShadow = nullptr;  // "QDUnit for game Sarvens" in the shadow colour
  TLabel* LabelTitle = nullptr;        // "QDUnit for game Sarvens"
  TLabel* LabelVersion = nullptr;      // "Version 0.1"
  TBitBtn* BitBtn1 = nullptr;          // OK
};

extern TFormAbout* FormAbout;
