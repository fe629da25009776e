#pragma once
// The options dialog: the unit folder, the game folder and the world-line
// grid's count and colours, stored in the settings.
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFormOptions : public TForm {
public:
  explicit TFormOptions(TComponent* owner);
  AnsiString ClassName() const override { return "TFormOptions"; }

  TPageControl* PageControl1 = nullptr;
  TTabSheet* TabSheetPath = nullptr;       // "Path"
  TTabSheet* TabSheetWorldLine = nullptr;  // "WorldLine"
  TEdit* EditUnitPath = nullptr;           // "Relative path:"
  TEdit* EditSarvensPath = nullptr;        // "Sarvens path:"
  TEdit* EditWLCount = nullptr;            // "Count:"
  TEdit* EditWLFront = nullptr;            // "Front color:"
  TEdit* EditWLBack = nullptr;             // "Back color:"
  TBitBtn* BitBtn1 = nullptr;              // OK
  TBitBtn* BitBtn2 = nullptr;              // Cancel

  void FormShow(TObject* Sender);
  void BitBtn1Click(TObject* Sender);
};

extern TFormOptions* FormOptions;
