#include "platform/vcl/Grids.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBasicTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtCanvas.h"
#include "platform/vcl/QtGlue.h"

namespace {

using vcl_glue::SafeCall;

constexpr int kDefaultCols = 5;
constexpr int kDefaultRows = 5;

// What an in-place editor carries for the report of its closing.
constexpr char kEditorCol[] = "sarvensCol";
constexpr char kEditorRow[] = "sarvensRow";
constexpr char kOpeningText[] = "sarvensOpeningText";
constexpr char kClosingReported[] = "sarvensClosingReported";

// An editor's text in the code page, or the message that refuses it when the
// code page cannot hold it.
struct CodePageText {
  AnsiString value;
  AnsiString refusal;  // empty when the code page holds the text
};

CodePageText inCodePage(const QString& text) {
  try {
    return {vcl_glue::FromQString(text), {}};
  } catch (const std::exception& e) {
    return {{}, e.what()};
  }
}

}  // namespace

// Only the grid's shape: cells have no data of their own.
class GridModel : public QAbstractTableModel {
public:
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Rows; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Cols; }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.row() < FixedRows) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (Editing ? Qt::ItemIsEditable : Qt::NoItemFlags);
  }

  void SetRows(int rows) {
    if (rows > Rows) {
      beginInsertRows({}, Rows, rows - 1);
      Rows = rows;
      endInsertRows();
    } else if (rows < Rows) {
      beginRemoveRows({}, rows, Rows - 1);
      Rows = rows;
      endRemoveRows();
    }
  }

  void SetCols(int cols) {
    if (cols > Cols) {
      beginInsertColumns({}, Cols, cols - 1);
      Cols = cols;
      endInsertColumns();
    } else if (cols < Cols) {
      beginRemoveColumns({}, cols, Cols - 1);
      Cols = cols;
      endRemoveColumns();
    }
  }

  int Rows = kDefaultRows;
  int Cols = kDefaultCols;
  int FixedRows = 0;
  bool Editing = false;
};

namespace {

class GridDelegate : public QStyledItemDelegate {
public:
  // The view owns its delegate: setItemDelegate does not take it.
  GridDelegate(TDrawGrid& grid, QObject* view) : QStyledItemDelegate(view), mGrid(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    TGridDrawState state;
    state.Fixed = index.row() < mGrid.FixedRows();
    if (state.Fixed)
      painter->fillRect(option.rect, option.palette.color(QPalette::Button));
    else
      QStyledItemDelegate::paint(painter, option, index);  // background and highlight
    state.Selected = option.state & QStyle::State_Selected;
    state.Focused = state.Selected && (option.state & QStyle::State_HasFocus);
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    {
      TQtCanvas canvas(*painter);
      canvas.Font = mGrid.Font();
      canvas.Font.Color = state.Selected ? clHighlightText : clWindowText;
      canvas.Brush.Color = state.Fixed ? clBtnFace : state.Selected ? clHighlight : clWindow;
      const QRect r = option.rect;
      const TRect rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
      mGrid.SetActiveCanvasJX(&canvas);
      SafeCall(&mGrid, mGrid.OnDrawCell, &mGrid, index.column(), index.row(), rect, state);
      mGrid.SetActiveCanvasJX(nullptr);
    }
    painter->restore();
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    const int col = index.column();
    const int row = index.row();
    editor->setProperty(kEditorCol, col);
    editor->setProperty(kEditorRow, row);
    TDrawGrid* grid = &mGrid;
    // A text the code page cannot hold waits for the editor's closing, so
    // that no message cuts into the typing.
    QObject::connect(editor, &QLineEdit::textEdited, [grid, col, row](const QString& text) {
      const CodePageText typed = inCodePage(text);
      if (typed.refusal.empty()) SafeCall(grid, grid->OnSetEditText, grid, col, row, typed.value);
    });
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    AnsiString value;
    SafeCall(&mGrid, mGrid.OnGetEditText, &mGrid, index.column(), index.row(), value);
    const QString text = vcl_glue::ToQString(value);
    editor->setProperty(kOpeningText, text);
    static_cast<QLineEdit*>(editor)->setText(text);
  }

  // Every change already went through OnSetEditText.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

  // Another window taking the focus (another program's, say) leaves the
  // editor open with the caret where it was, as the system's grids do; a
  // move of the focus inside the grid's own window closes it.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
      return false;
    return QStyledItemDelegate::eventFilter(object, event);
  }

private:
  TDrawGrid& mGrid;
};

// Asks the grid before the user moves the current cell. A click on the
// current cell opens its editor once the double-click time has passed (a
// double click is the grid's own command); a key typed before then opens it
// at once and counts, as every key typed after it does.
class GridView : public QTableView {
public:
  explicit GridView(TDrawGrid& grid) : mGrid(grid) {}

protected:
  void mousePressEvent(QMouseEvent* event) override {
    mDelayedEdit.stop();
    const QModelIndex target = indexAt(event->position().toPoint());
    mClickedCurrent = event->button() == Qt::LeftButton && target.isValid() && target == currentIndex();
    if (target.isValid() && target != currentIndex() && !mGrid.CanSelect(target.column(), target.row())) {
      event->accept();
      return;
    }
    QTableView::mousePressEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QTableView::mouseReleaseEvent(event);
    const QModelIndex target = indexAt(event->position().toPoint());
    if (mClickedCurrent && target == currentIndex() && isEditable(target) && state() != EditingState)
      mDelayedEdit.start(QApplication::doubleClickInterval(), this);
    mClickedCurrent = false;
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override {
    mDelayedEdit.stop();
    mClickedCurrent = false;  // the release that follows opens no editor
    QTableView::mouseDoubleClickEvent(event);
    SafeCall(&mGrid, mGrid.OnDblClick, &mGrid);
  }

  void keyPressEvent(QKeyEvent* event) override {
    mDelayedEdit.stop();
    QTableView::keyPressEvent(event);
  }

  // Every way an editor closes comes here, once or more: it is reported once,
  // before the view goes on (to the next cell's editor, for Tab).
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (lineEdit && !lineEdit->property(kClosingReported).toBool()) {
      lineEdit->setProperty(kClosingReported, true);
      mGrid.EditorClosedJX(lineEdit->property(kEditorCol).toInt(), lineEdit->property(kEditorRow).toInt(),
                           lineEdit->text(), lineEdit->property(kOpeningText).toString());
    }
    QTableView::closeEditor(editor, hint);
  }

  // A grid hidden with its window (a dialog closed) ends its editing, so that
  // the next showing starts without an editor.
  void hideEvent(QHideEvent* event) override {
    mDelayedEdit.stop();
    if (QWidget* editor = indexWidget(currentIndex()); editor && state() == EditingState)
      closeEditor(editor, QAbstractItemDelegate::NoHint);
    QTableView::hideEvent(event);
  }

  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != mDelayedEdit.timerId()) {
      QTableView::timerEvent(event);
      return;
    }
    mDelayedEdit.stop();
    if (state() != EditingState && isEditable(currentIndex())) edit(currentIndex());
  }

  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    const QModelIndex next = QTableView::moveCursor(action, modifiers);
    if (next.isValid() && next != currentIndex() && !mGrid.CanSelect(next.column(), next.row()))
      return currentIndex();
    return next;
  }

private:
  bool isEditable(const QModelIndex& index) const {
    return index.isValid() && (model()->flags(index) & Qt::ItemIsEditable);
  }

  TDrawGrid& mGrid;
  QBasicTimer mDelayedEdit;
  bool mClickedCurrent = false;  // the left button went down on the current cell
};

}  // namespace

TDrawGrid::TDrawGrid(TComponent* owner) : TWinControl(owner), mModel(std::make_unique<GridModel>()) {
  auto* widget = new GridView(*this);
  SetWidget(widget);
  widget->setModel(mModel.get());
  widget->setItemDelegate(new GridDelegate(*this, widget));
  widget->setSelectionMode(QAbstractItemView::SingleSelection);
  widget->setSelectionBehavior(QAbstractItemView::SelectItems);
  widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  widget->horizontalHeader()->hide();
  widget->verticalHeader()->hide();
  for (QHeaderView* header : {widget->horizontalHeader(), widget->verticalHeader()}) {
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Fixed);
  }
  // The current cell stays highlighted when the grid has no focus, as in VCL.
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  widget->setPalette(palette);
  SetDefaultColWidth(mColWidth);
  SetDefaultRowHeight(mRowHeight);
  moveCurrent(0, 0);
}

TDrawGrid::~TDrawGrid() {
  // The view goes before its model.
  delete Widget();
}

QTableView* TDrawGrid::view() const { return static_cast<QTableView*>(Widget()); }

int TDrawGrid::ColCount() const { return mModel->Cols; }
int TDrawGrid::RowCount() const { return mModel->Rows; }

void TDrawGrid::SetColCount(int count) {
  const int row = Row();
  const int col = Col();
  mModel->SetCols(std::max(0, count));
  applyColWidths();
  keepCurrentValid(row, col);
}

void TDrawGrid::SetRowCount(int count) {
  const int row = Row();
  const int col = Col();
  mModel->SetRows(std::max(0, count));
  keepCurrentValid(row, col);
}

void TDrawGrid::keepCurrentValid(int oldRow, int oldCol) {
  const int row = std::min(std::max(oldRow, FixedRows()), RowCount() - 1);
  const int col = std::min(std::max(oldCol, 0), ColCount() - 1);
  if (row < FixedRows() || col < 0) {
    view()->selectionModel()->clearCurrentIndex();  // no cell may be current
    return;
  }
  moveCurrent(col, row);
}

int TDrawGrid::FixedRows() const { return mModel->FixedRows; }

void TDrawGrid::SetFixedRows(int count) {
  const int row = Row();
  const int col = Col();
  mModel->FixedRows = std::max(0, count);
  keepCurrentValid(row, col);
  Repaint();
}

void TDrawGrid::SetDefaultColWidth(int width) {
  mColWidth = width;
  view()->horizontalHeader()->setDefaultSectionSize(width + mLineWidth);
  applyColWidths();
}

int TDrawGrid::ColWidth(int col) const {
  const size_t c = static_cast<size_t>(col);
  return col >= 0 && c < mColWidths.size() && mColWidths[c] > 0 ? mColWidths[c] : mColWidth;
}

void TDrawGrid::SetColWidth(int col, int width) {
  if (col < 0) return;
  if (mColWidths.size() <= static_cast<size_t>(col)) mColWidths.resize(static_cast<size_t>(col) + 1, 0);
  mColWidths[static_cast<size_t>(col)] = std::max(width, 1);
  applyColWidths();
}

void TDrawGrid::applyColWidths() {
  for (size_t c = 0; c < mColWidths.size(); ++c)
    if (mColWidths[c] > 0)
      view()->horizontalHeader()->resizeSection(static_cast<int>(c), mColWidths[c] + mLineWidth);
}

void TDrawGrid::SetDefaultRowHeight(int height) {
  mRowHeight = height;
  view()->verticalHeader()->setDefaultSectionSize(height + mLineWidth);
}

void TDrawGrid::SetGridLineWidth(int width) {
  mLineWidth = width > 0 ? 1 : 0;
  view()->setShowGrid(mLineWidth > 0);
  SetDefaultColWidth(mColWidth);
  SetDefaultRowHeight(mRowHeight);
}

void TDrawGrid::SetEditing(bool editing) {
  mModel->Editing = editing;
  // A click on the current cell is the view's own trigger (GridView).
  view()->setEditTriggers(editing ? QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
}

void TDrawGrid::EditorClosedJX(int col, int row, const QString& text, const QString& opening) {
  CodePageText closing = inCodePage(text);
  if (!closing.refusal.empty()) {
    // Shown once the event that closed the editor is done: a box shown
    // during a click would take the click's release.
    ShowMessageSoonJX(closing.refusal);
    closing.value = vcl_glue::FromQStringShown(opening);
    SafeCall(this, OnSetEditText, this, col, row, closing.value);
  }
  SafeCall(this, OnEditDone, this, col, row, closing.value);
}

int TDrawGrid::Row() const {
  const QModelIndex current = view()->currentIndex();
  return current.isValid() ? current.row() : -1;
}

int TDrawGrid::Col() const {
  const QModelIndex current = view()->currentIndex();
  return current.isValid() ? current.column() : -1;
}

void TDrawGrid::SetRow(int row) {
  if (row < 0 || row >= RowCount() || row == Row()) return;
  const int col = std::max(Col(), 0);
  if (CanSelect(col, row)) moveCurrent(col, row);
}

void TDrawGrid::SetCol(int col) {
  if (col < 0 || col >= ColCount() || col == Col()) return;
  const int row = std::max(Row(), 0);
  if (CanSelect(col, row)) moveCurrent(col, row);
}

void TDrawGrid::moveCurrent(int col, int row) {
  const QModelIndex target = mModel->index(row, col);
  if (!target.isValid()) return;
  view()->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
}

bool TDrawGrid::CanSelect(int col, int row) {
  if (row < FixedRows()) return false;
  bool canSelect = true;
  SafeCall(this, OnSelectCell, this, col, row, canSelect);
  return canSelect;
}

TRect TDrawGrid::CellRect(int col, int row) const {
  const QRect r = view()->visualRect(mModel->index(row, col));
  return TRect{r.left(), r.top(), r.left() + r.width() - mLineWidth, r.top() + r.height() - mLineWidth};
}

void TDrawGrid::Repaint() { view()->viewport()->update(); }

TCanvas* TDrawGrid::Canvas() {
  if (mActiveCanvas) return mActiveCanvas;
  if (!mScratchCanvas) {
    mScratch = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    mScratchCanvas = std::make_unique<TQtCanvas>(*mScratch);
  }
  return mScratchCanvas.get();
}
