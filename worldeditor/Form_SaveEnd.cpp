/*
 * Builds the Save End dialog in code: a three-column draw grid of which only the header row is
 * painted, a caption pair for the table's size estimate, and the Save test and OK buttons. Each
 * showing resets the estimate to "0" and the grid to a header over one body row. Hiding calls
 * ClearOptTable, so the first export of the next showing builds its table afresh. Save test runs
 * SaveEnd on the two test names joined to SarvensPath, and MapExport reports its estimate back
 * into Label1.
 */
#include "worldeditor/Form_SaveEnd.h"

#include "library/Global.h"
#include "platform/rtl/SysUtils.h"
#include "worldmodel/Global.h"
#include "worldmodel/MapExport.h"
#include "worldmodel/QDOpt.h"

TFormSaveEnd* FormSaveEnd = nullptr;

namespace {

constexpr int kClientWidth = 284;
constexpr int kClientHeight = 168;
constexpr int kMargin = 8;
constexpr int kGridHeight = 96;
// These sum to 260 pixels, leaving 8 of the grid's 268-pixel width (284 less two margins) for its
// lines and border.
constexpr int kColumnWidths[] = {156, 48, 56};
constexpr int kColumns = 3;
constexpr int kRowHeight = 24;
// The labels sit 10 pixels under the grid: 8 + 96 + 10 = 114.
constexpr int kLabelTop = kMargin + kGridHeight + 10;
constexpr int kValueLeft = 64;
constexpr int kButtonHeight = 25;
// Both buttons share one row along the bottom margin: 168 - 8 - 25 = 135.
constexpr int kButtonTop = kClientHeight - kMargin - kButtonHeight;
constexpr int kSaveTestWidth = 90;
constexpr int kOkWidth = 75;

constexpr const char16_t* kHeaders[kColumns] = {u"Name", u"Portal", u"Priority"};
// Each name begins with a backslash because it is appended straight to SarvensPath, which the
// options dialog stores without a trailing separator.
constexpr char16_t kTestMapName[] = u"\\DATA\\edit.map";
constexpr char16_t kTestTableName[] = u"\\DATA\\edit.opt";

// The cursor as it was, back however the block ends.
class HourGlass {
public:
  // The destructor sets crDefault rather than any earlier cursor.
  HourGlass() { Screen.SetCursor(crHourGlass); }
  ~HourGlass() { Screen.SetCursor(crDefault); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;
};

TLabel* AddLabel(TFormSaveEnd* form, const AnsiString& name, const AnsiString& caption, int left) {
  auto* label = new TLabel(form);
  label->Name = name;
  label->SetParent(form);
  label->SetCaption(caption);
  label->SetLeft(left);
  label->SetTop(kLabelTop);
  return label;
}

}  // namespace

TFormSaveEnd::TFormSaveEnd(TComponent* owner) : TForm(owner) {
  Name = "FormSaveEnd";
  SetCaption("Save End");
  SetBorderStyle(bsDialog);
  SetPosition(poDesktopCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  DGL = NewControlJX<TDrawGrid>(this, this, "DGL", kMargin, kMargin, kClientWidth - 2 * kMargin, kGridHeight);
  DGL->SetColCount(kColumns);
  for (int col = 0; col < kColumns; ++col) DGL->SetColWidth(col, kColumnWidths[col]);
  DGL->SetDefaultRowHeight(kRowHeight);
  // A fixed row needs at least one ordinary row under it, hence two rows with one fixed.
  DGL->SetRowCount(2);
  DGL->SetFixedRows(1);
  DGL->OnDrawCell = [this](TObject* s, int c, int r, TRect rect, TGridDrawState st) { DGLDrawCell(s, c, r, rect, st); };
  DGL->OnSelectCell = [this](TObject* s, int c, int r, bool& can) { DGLSelectCell(s, c, r, can); };

  Label2 = AddLabel(this, "Label2", "Opt size:", kMargin);
  Label1 = AddLabel(this, "Label1", "0", kValueLeft);

  BitBtnSaveTest = NewControlJX<TBitBtn>(this, this, "BitBtnSaveTest", kMargin, kButtonTop, kSaveTestWidth,
                                         kButtonHeight);
  BitBtnSaveTest->SetCaption("Save test");
  BitBtnSaveTest->OnClick = [this](TObject* s) { BitBtnSaveTestClick(s); };
  BitBtn1 = NewControlJX<TBitBtn>(this, this, "BitBtn1", kClientWidth - kMargin - kOkWidth, kButtonTop, kOkWidth,
                                  kButtonHeight);
  BitBtn1->SetKind(bkOK);

  OnShow = [this](TObject* s) { FormShow(s); };
  OnHide = [this](TObject* s) { FormHide(s); };
}

void TFormSaveEnd::FormShow(TObject*) {
  Label1->SetCaption("0");
  DGL->SetRowCount(2);
  DGL->SetFixedRows(1);
}

void TFormSaveEnd::FormHide(TObject*) { ClearOptTable(); }

void TFormSaveEnd::BitBtnSaveTestClick(TObject*) {
  HourGlass busy;
  SaveEnd(SarvensPath + kTestMapName, SarvensPath + kTestTableName);
}

void TFormSaveEnd::SaveEnd(const WideString& mapFileName, const WideString& tableFileName) {
  MapExport(mapFileName, tableFileName, [this](int32_t estimate) { Label1->SetCaption(IntToStr(estimate)); });
}

void TFormSaveEnd::DGLDrawCell(TObject*, int ACol, int ARow, TRect Rect, TGridDrawState) {
  // Only header cells get text; the range check also keeps the kHeaders index within its three
  // entries.
  if (ARow != 0 || ACol < 0 || ACol >= kColumns) return;
  DrawRowTextJX(*DGL->Canvas(), Rect, kHeaders[ACol], true);
}

void TFormSaveEnd::DGLSelectCell(TObject*, int, int, bool& CanSelect) { CanSelect = false; }
