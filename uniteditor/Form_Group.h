#pragma once
// The key-group dialog: one grid row per key group; the grid's current row and
// KeyGroupCurrent move together. Changes go straight into the model; there is
// only an OK button.
#include "uniteditor/GridDialog.h"

class TFormGroup : public TGridDialog {
public:
  explicit TFormGroup(TComponent* owner);
  AnsiString ClassName() const override { return "TFormGroup"; }

  void FormShow(TObject* Sender) override;
  void DGGDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State) override;
  void DGGGetEditText(TObject* Sender, int ACol, int ARow, AnsiString& Value) override;
  void DGGSetEditText(TObject* Sender, int ACol, int ARow, const AnsiString& Value) override;
  void DGGEditDone(TObject* Sender, int ACol, int ARow, const AnsiString& Value);
  void DGGSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect) override;
  void Button1Click(TObject* Sender) override;
  void Button2Click(TObject* Sender) override;
  void Button3Click(TObject* Sender) override;
  void Button4Click(TObject* Sender) override;
  void Button5Click(TObject* Sender) override;

private:
  // The editing under way: its row (-1 for none), the group's name when it
  // began and the text the editor opened with.
  int mEditedRow = -1;
  WideString mNameBefore;
  AnsiString mOpeningText;
};

extern TFormGroup* FormGroup;
