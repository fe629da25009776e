#pragma once
// The About box: the program's title and the world-file version.
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFormAbout : public TForm {
public:
  explicit TFormAbout(TComponent* owner);
  AnsiString ClassName() const override { return "TFormAbout"; }

  TLabel* Label1 = nullptr;  // "QDWorld for game Sarvens" in the shadow colour
  TLabel* Label2 = nullptr;  // "QDWorld for game Sarvens"
  TLabel* Label3 = nullptr;  // "Version:"
  TLabel* Label4 = nullptr;  // "0.3"
  TBitBtn* BitBtn1 = nullptr;  // OK

  void FormShow(TObject* Sender);
};

extern TFormAbout* FormAbout;
