#pragma once
// The "Unit Path" dialog: one grid row per distinct model file name of the
// placed units, each editable (or chosen with "Find"); OK gives the units of
// every changed row the new name. The models are not reloaded.
#include <memory>

#include "library/JX_Str.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"

class TFormUnitPath : public TForm {
public:
  explicit TFormUnitPath(TComponent* owner);
  AnsiString ClassName() const override { return "TFormUnitPath"; }

  TDrawGrid* DGL = nullptr;
  TButton* Button1 = nullptr;   // "Find"
  TBitBtn* BitBtn1 = nullptr;   // "OK"
  TBitBtn* BitBtn2 = nullptr;   // Cancel
  TOpenDialog* OpenDialog1 = nullptr;

  void FormShow(TObject* Sender);
  void FormHide(TObject* Sender);
  void DGLDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State);
  void DGLGetEditText(TObject* Sender, int ACol, int ARow, AnsiString& Value);
  void DGLSetEditText(TObject* Sender, int ACol, int ARow, const AnsiString& Value);
  void Button1Click(TObject* Sender);
  void BitBtn1Click(TObject* Sender);

  // The names as the units held them when the dialog was shown, and the names
  // given to them; both exist only while the dialog is shown.
  std::unique_ptr<TStringsJX> FOldNames;
  std::unique_ptr<TStringsJX> FNewNames;
  int32_t FCount = 0;
};

extern TFormUnitPath* FormUnitPath;
