#pragma once
// The owner-drawn grid. It paints each visible cell's own background first
// (the current cell in the highlight colour), then calls OnDrawCell with the
// cell's rectangle and Canvas painting in that cell. With editing on, the
// in-place editor starts with OnGetEditText's text and reports every change of
// its text that the code page can hold through OnSetEditText, and the text it
// ends with through OnEditDone (below). OnSelectCell may refuse a new current cell,
// whether the user or code (SetRow, SetCol) moves there. Fixed rows (a header)
// are painted in the button face colour with State.Fixed set and never become
// the current cell; fixed columns are not supported (always 0). GUI thread only.
#include <memory>
#include <vector>

#include "platform/vcl/Controls.h"

class QImage;
class QString;
class QTableView;
class GridModel;

enum TGridDrawStateElement { gdSelected, gdFocused, gdFixed };

struct TGridDrawState {
  bool Selected = false;
  bool Focused = false;
  bool Fixed = false;
  bool Contains(TGridDrawStateElement e) const {
    return e == gdSelected ? Selected : e == gdFocused ? Focused : Fixed;
  }
};

using TDrawCellEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TGetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, AnsiString& Value)>;
using TSetEditEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, const AnsiString& Value)>;
using TEditDoneEvent = TSetEditEvent;
using TSelectCellEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;

class TDrawGrid : public TWinControl {
public:
  explicit TDrawGrid(TComponent* owner);
  ~TDrawGrid() override;
  AnsiString ClassName() const override { return "TDrawGrid"; }

  int ColCount() const;
  int RowCount() const;
  // Fewer rows than Row moves the current row to the last one.
  void SetColCount(int count);
  void SetRowCount(int count);
  int FixedCols() const { return 0; }
  int FixedRows() const;
  // The first count rows become fixed; the current cell moves below them.
  void SetFixedRows(int count);
  int DefaultColWidth() const { return mColWidth; }
  int DefaultRowHeight() const { return mRowHeight; }
  void SetDefaultColWidth(int width);
  // One column's width, which the default width no longer changes.
  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  void SetDefaultRowHeight(int height);
  // 0 draws no grid lines (1 at start).
  void SetGridLineWidth(int width);
  // In-place editing (off at start): typing, F2 or a click on the current
  // cell opens the editor.
  void SetEditing(bool editing);
  // The current cell; -1 when the grid has no cells.
  int Row() const;
  int Col() const;
  // Asks OnSelectCell; out-of-range values change nothing.
  void SetRow(int row);
  void SetCol(int col);

  // The cell's rectangle in the grid's pixels.
  TRect CellRect(int col, int row) const;
  void Repaint();
  // While OnDrawCell runs: the canvas of the cell being drawn. Otherwise a
  // canvas over a scratch image, which shows nowhere.
  TCanvas* Canvas();

  TDrawCellEvent OnDrawCell;
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;
  // Once when the in-place editor closes, however that comes (Enter, Escape,
  // Tab, another cell, the focus moving to another control of the window,
  // the window hidden), with the text it closed with. While it is open, a
  // text the code page cannot hold is not reported and shows no message;
  // closed with one, it shows that refusal once and gives the cell back the
  // text it opened with, through OnSetEditText and then OnEditDone.
  TEditDoneEvent OnEditDone;
  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnDblClick;

  // For the glue: may the current cell move to (col, row)?
  bool CanSelect(int col, int row);
  // For the glue: the editor of (col, row) closed with text; it opened with opening.
  void EditorClosedJX(int col, int row, const QString& text, const QString& opening);
  void SetActiveCanvasJX(TCanvas* canvas) { mActiveCanvas = canvas; }

private:
  QTableView* view() const;
  void moveCurrent(int col, int row);
  void keepCurrentValid(int oldRow, int oldCol);
  void applyColWidths();

  std::unique_ptr<GridModel> mModel;
  std::unique_ptr<QImage> mScratch;
  std::unique_ptr<TCanvas> mScratchCanvas;
  TCanvas* mActiveCanvas = nullptr;
  std::vector<int> mColWidths;  // per column; 0: the default width
  int mColWidth = 64;
  int mRowHeight = 24;
  int mLineWidth = 1;
};
