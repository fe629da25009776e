#pragma once
// The list dialog the key and key-group dialogs share: a one-column editable
// grid DGG with the buttons "Up", "Down", "Insert", "Add" and "Delete" beside
// it and OK below them. The subclass gives the rows their meaning through the
// handlers; a double click on the grid closes the dialog with mrOk. The grid
// has the keyboard focus each time the dialog opens.
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"

class TGridDialog : public TForm {
public:
  TDrawGrid* DGG = nullptr;
  TButton* Button1 = nullptr;  // "Up"
  TButton* Button2 = nullptr;  // "Down"
  TButton* Button3 = nullptr;  // "Insert"
  TButton* Button4 = nullptr;  // "Add"
  TButton* Button5 = nullptr;  // "Delete"
  TBitBtn* BitBtn1 = nullptr;  // OK

  virtual void FormShow(TObject* Sender) = 0;
  virtual void DGGDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State) = 0;
  virtual void DGGGetEditText(TObject* Sender, int ACol, int ARow, AnsiString& Value) = 0;
  virtual void DGGSetEditText(TObject* Sender, int ACol, int ARow, const AnsiString& Value) = 0;
  virtual void DGGSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect) = 0;
  void DGGDblClick(TObject* Sender);
  virtual void Button1Click(TObject* Sender) = 0;
  virtual void Button2Click(TObject* Sender) = 0;
  virtual void Button3Click(TObject* Sender) = 0;
  virtual void Button4Click(TObject* Sender) = 0;
  virtual void Button5Click(TObject* Sender) = 0;

protected:
  // Makes the controls and wires their events to the handlers above; the
  // handlers are only called once the subclass is built.
  TGridDialog(TComponent* owner, const AnsiString& name, const AnsiString& caption, int clientWidth,
              int clientHeight);

  // Draws a row's text in the grid cell Rect the way both dialogs show it.
  void DrawRowText(TRect Rect, const WideString& text);
};
