#pragma once
// The key dialog: one grid row per key of FKey, showing its duration; the
// grid's current row and FKey's CurrentKey move together. Changes go straight
// into the track; there is only an OK button.
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"

class TKeyQD;

class TFormKey : public TForm {
public:
  explicit TFormKey(TComponent* owner);
  AnsiString ClassName() const override { return "TFormKey"; }

  TDrawGrid* DGG = nullptr;
  TButton* Button1 = nullptr;  // "Up"
  TButton* Button2 = nullptr;  // "Down"
  TButton* Button3 = nullptr;  // "Insert"
  TButton* Button4 = nullptr;  // "Add"
  TButton* Button5 = nullptr;  // "Delete"
  TBitBtn* BitBtn1 = nullptr;  // OK

  TKeyQD* FKey = nullptr;  // the track edited; set by the caller before ShowModal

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

extern TFormKey* FormKey;
