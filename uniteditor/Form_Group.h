#pragma once
// The key-group dialog: one grid row per key group; the grid's current row and
// KeyGroupCurrent move together. Changes go straight into the model; there is
// only an OK button.
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"

class TFormGroup : public TForm {
public:
  explicit TFormGroup(TComponent* owner);
  AnsiString ClassName() const override { return "TFormGroup"; }

  TDrawGrid* DGG = nullptr;
  TButton* Button1 = nullptr;  // "Up"
  TButton* Button2 = nullptr;  // "Down"
  TButton* Button3 = nullptr;  // "Insert"
  TButton* Button4 = nullptr;  // "Add"
  TButton* Button5 = nullptr;  // "Delete"
  TBitBtn* BitBtn1 = nullptr;  // OK

  void FormShow(TObject* Sender);
  void DGGDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State);
  void DGGGetEditText(TObject* Sender, int ACol, int ARow, AnsiString& Value);
  void DGGSetEditText(TObject* Sender, int ACol, int ARow, const AnsiString& Value);
  void DGGSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect);
  void DGGDblClick(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void Button5Click(TObject* Sender);
};

extern TFormGroup* FormGroup;
