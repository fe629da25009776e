#pragma once
// The options dialog: the grid's spacing and colours, stored in the settings.
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFormOptions : public TForm {
public:
  explicit TFormOptions(TComponent* owner);
  AnsiString ClassName() const override { return "TFormOptions"; }

  TPageControl* PageControl1 = nullptr;
  TTabSheet* TabSheetGrid = nullptr;  // "Grid"
  TLabel* Label1 = nullptr;           // "Size:"
  TLabel* Label2 = nullptr;           // "Color V:"
  TLabel* Lavel3 = nullptr;           // "Color H:"
  TEdit* EditGridSize = nullptr;
  TEdit* EditGridColorV = nullptr;
  TEdit* EditGridColorH = nullptr;
  TBitBtn* BitBtn1 = nullptr;  // OK
  TBitBtn* BitBtn2 = nullptr;  // Cancel

  void FormShow(TObject* Sender);
  void BitBtn1Click(TObject* Sender);
};

extern TFormOptions* FormOptions;
