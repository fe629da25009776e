#pragma once
// The "Save End" dialog of File > "Save end...": a grid with a bold header
// row ("Name", "Portal", "Priority") over one empty row, the table's size
// estimate under "Opt size:", "Save test", which exports the world into the
// game folder's DATA\edit.map and DATA\edit.opt (worldmodel/MapExport.h),
// and OK. The table built by the first export of a showing serves every
// export until the dialog hides.
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"

class TFormSaveEnd : public TForm {
public:
  explicit TFormSaveEnd(TComponent* owner);
  AnsiString ClassName() const override { return "TFormSaveEnd"; }

  TDrawGrid* DGL = nullptr;            // columns of 156, 48 and 56 pixels, one header row
  TLabel* Label2 = nullptr;            // "Opt size:"
  TLabel* Label1 = nullptr;            // the estimate, "0" until the first export of a showing
  TBitBtn* BitBtnSaveTest = nullptr;   // "Save test"
  TBitBtn* BitBtn1 = nullptr;          // OK

  void FormShow(TObject* Sender);
  void FormHide(TObject* Sender);
  // The hourglass while it runs; the cursor comes back however the export ends.
  void BitBtnSaveTestClick(TObject* Sender);
  // The export to the two files; Label1 shows the estimate when the table is built.
  void SaveEnd(const WideString& mapFileName, const WideString& tableFileName);
  void DGLDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State);
  // No cell below the header can be selected.
  void DGLSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect);
};

extern TFormSaveEnd* FormSaveEnd;
