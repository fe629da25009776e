#pragma once
// The key dialog: one grid row per key of FKey, showing its duration; the
// grid's current row and FKey's CurrentKey move together. Changes go straight
// into the track; there is only an OK button.
#include "uniteditor/GridDialog.h"

class TKeyQD;

class TFormKey : public TGridDialog {
public:
  explicit TFormKey(TComponent* owner);
  AnsiString ClassName() const override { return "TFormKey"; }

  TKeyQD* FKey = nullptr;  // the track edited; set by the caller before ShowModal

  void FormShow(TObject* Sender) override;
  void DGGDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State) override;
  void DGGGetEditText(TObject* Sender, int ACol, int ARow, AnsiString& Value) override;
  void DGGSetEditText(TObject* Sender, int ACol, int ARow, const AnsiString& Value) override;
  void DGGSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect) override;
  void Button1Click(TObject* Sender) override;
  void Button2Click(TObject* Sender) override;
  void Button3Click(TObject* Sender) override;
  void Button4Click(TObject* Sender) override;
  void Button5Click(TObject* Sender) override;
};

extern TFormKey* FormKey;
