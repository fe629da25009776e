/*
 * Wraps Qt widgets as VCL-style controls. Each constructor creates its widget, hands it to
 * SetWidget, and connects Qt signals to lambdas that run the VCL event through SafeCall. An unset
 * handler or a control going away is therefore skipped, and an exception stops at the handler.
 * Accessors cast Widget() back to the type the constructor created. Text the user typed is read
 * with FromQString, text the program showed with FromQStringShown, and key presses reach OnKeyDown
 * through KeyDownFilter.
 */
#include "platform/vcl/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtGlue.h"

namespace {

using vcl_glue::FromQString;
using vcl_glue::FromQStringShown;
using vcl_glue::SafeCall;
using vcl_glue::ToQString;

class KeyDownFilter : public QObject {
public:
  // Keeps a pointer to the handler field, not a copy, so a handler assigned after installation is
  // still used.
  KeyDownFilter(QObject* parent, TObject* sender, const TKeyEvent* handler)
      : QObject(parent), mSender(sender), mHandler(handler) {}

  bool eventFilter(QObject*, QEvent* event) override {
    // Returning false lets Qt deliver the event as usual: for other event types, an unset handler,
    // or a key with no virtual key.
    if (event->type() != QEvent::KeyPress || !*mHandler) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    WORD vk = vcl_glue::VirtualKeyOf(key->key());
    if (vk == 0) return false;
    // vk goes in as an lvalue, so a handler taking Key by reference can set it to 0; the filter
    // then returns true and the widget never sees the press.
    SafeCall(mSender, *mHandler, mSender, vk, vcl_glue::ShiftOf(key->modifiers()));
    return vk == 0;
  }

private:
  TObject* mSender;
  const TKeyEvent* mHandler;
};

struct BitBtnKindInfo {
  TBitBtnKind kind;
  const char* caption;
  int modalResult;
};
// bkCustom has no entry, so SetKind(bkCustom) changes nothing.
constexpr BitBtnKindInfo kBitBtnKinds[] = {
    {bkOK, "OK", mrOk},  {bkCancel, "Cancel", mrCancel}, {bkYes, "&Yes", mrYes},
    {bkNo, "&No", mrNo}, {bkClose, "&Close", mrNone},
};

}  // namespace

void vcl_glue::InstallKeyDown(QWidget* widget, TObject* sender, const TKeyEvent* handler) {
  // The filter is parented to the widget, so Qt deletes it together with the widget.
  widget->installEventFilter(new KeyDownFilter(widget, sender, handler));
}

// ---- TLabel -------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner) {
  auto* widget = new QLabel();
  // With plain text, captions containing markup-like characters show as they are.
  widget->setTextFormat(Qt::PlainText);
  SetWidget(widget);
}

QLabel* TLabel::label() const { return static_cast<QLabel*>(Widget()); }
AnsiString TLabel::Caption() const { return FromQStringShown(label()->text()); }

void TLabel::SetCaption(const AnsiString& caption) {
  label()->setText(ToQString(caption));
  // The label follows its text only while AutoSize is on; otherwise it keeps its current size.
  if (mAutoSize) label()->resize(label()->sizeHint());
}

void TLabel::SetAutoSize(bool autoSize) {
  mAutoSize = autoSize;
  if (autoSize) label()->resize(label()->sizeHint());
}

void TLabel::SetAlignment(TAlignment alignment) {
  const Qt::Alignment horizontal = alignment == taCenter         ? Qt::AlignHCenter
                                   : alignment == taRightJustify ? Qt::AlignRight
                                                                 : Qt::AlignLeft;
  // Vertical alignment is always top.
  label()->setAlignment(horizontal | Qt::AlignTop);
}

// Auto-fill paints the palette background; without it the parent shows through.
void TLabel::SetTransparent(bool transparent) { label()->setAutoFillBackground(!transparent); }

// ---- Buttons ------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TButton(owner, new QPushButton()) {}

// Shared by TButton and TSpeedButton; widget must be a QAbstractButton, because every cast below
// relies on it.
TButton::TButton(TComponent* owner, QWidget* widget) : TWinControl(owner) {
  SetWidget(widget);
  // clicked is emitted for user clicks and for Click() alike, so both reach the same handling.
  QObject::connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked,
                   [this] { clicked(); });
}

AnsiString TButton::Caption() const {
  return FromQStringShown(static_cast<QAbstractButton*>(Widget())->text());
}
void TButton::SetCaption(const AnsiString& caption) {
  static_cast<QAbstractButton*>(Widget())->setText(ToQString(caption));
}

void TButton::SetDefault(bool isDefault) {
  // Only a push button has a default state; a QToolButton ignores this.
  if (auto* push = qobject_cast<QPushButton*>(Widget())) push->setDefault(isDefault);
}

void TButton::Click() { static_cast<QAbstractButton*>(Widget())->click(); }

void TButton::clicked() {
  // The modal result reaches the form before OnClick runs, so the handler can still change it.
  // Without a parent form it is dropped.
  if (mModalResult != mrNone)
    if (TForm* form = GetParentForm(this)) form->SetModalResult(mModalResult);
  SafeCall(this, OnClick, this);
}

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {}

void TBitBtn::SetKind(TBitBtnKind kind) {
  for (const BitBtnKindInfo& info : kBitBtnKinds) {
    if (info.kind != kind) continue;
    // All four settings come from the entry, so a later SetKind also clears the previous kind's
    // default and cancel flags.
    SetCaption(info.caption);
    SetModalResult(info.modalResult);
    SetDefault(kind == bkOK || kind == bkYes);
    SetCancel(kind == bkCancel);
  }
}

TSpeedButton::TSpeedButton(TComponent* owner) : TButton(owner, new QToolButton()) {
  // NoFocus keeps a click from pulling focus away from the control being edited; autoRaise draws
  // the button flat.
  Widget()->setFocusPolicy(Qt::NoFocus);
  static_cast<QToolButton*>(Widget())->setAutoRaise(true);
}

// ---- TEdit --------------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  auto* widget = new QLineEdit();
  SetWidget(widget);
  // textChanged also fires for program changes, so SetText raises OnChange too.
  QObject::connect(widget, &QLineEdit::textChanged, [this] { SafeCall(this, OnChange, this); });
  vcl_glue::InstallKeyDown(widget, this, &OnKeyDown);
}

QLineEdit* TEdit::edit() const { return static_cast<QLineEdit*>(Widget()); }
AnsiString TEdit::Text() const { return FromQString(edit()->text()); }
// Text set by the program shows from its start, as a Windows edit does;
// Qt's line edit would leave the cursor at the end and show the tail of a
// value longer than the box.
void TEdit::SetText(const AnsiString& text) {
  edit()->setText(ToQString(text));
  edit()->setCursorPosition(0);
}
// Counts the QString's UTF-16 units.
int TEdit::GetTextLen() const { return static_cast<int>(edit()->text().size()); }
int TEdit::SelStart() const { return edit()->cursorPosition(); }
void TEdit::SetSelStart(int position) { edit()->setCursorPosition(position); }
void TEdit::SetReadOnly(bool readOnly) { edit()->setReadOnly(readOnly); }
// A length of zero or less falls back to 32767.
void TEdit::SetMaxLength(int length) { edit()->setMaxLength(length > 0 ? length : 32767); }

// ---- TComboBox ----------------------------------------------------------------

int TComboItems::AddObject(const AnsiString& text, TObject* object) {
  // The object pointer is stored untyped in the item's data and is not owned. The returned index
  // is that of the appended last item.
  mCombo->addItem(ToQString(text), QVariant::fromValue(static_cast<void*>(object)));
  return mCombo->count() - 1;
}

void TComboItems::Clear() { mCombo->clear(); }
void TComboItems::Delete(int index) { mCombo->removeItem(index); }
int TComboItems::Count() const { return mCombo->count(); }
AnsiString TComboItems::Strings(int index) const { return FromQStringShown(mCombo->itemText(index)); }

TObject* TComboItems::Objects(int index) const {
  if (index < 0 || index >= mCombo->count()) return nullptr;
  return static_cast<TObject*>(mCombo->itemData(index).value<void*>());
}

int TComboItems::IndexOf(const AnsiString& text) const {
  return mCombo->findText(ToQString(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Items creates the QComboBox in the member initialiser, before the body hands it to SetWidget.
TComboBox::TComboBox(TComponent* owner) : TWinControl(owner), Items(new QComboBox()) {
  QComboBox* widget = Items.Combo();
  SetWidget(widget);
  // NoInsert keeps Enter in the editable text from adding that text to the list.
  widget->setInsertPolicy(QComboBox::NoInsert);
  // csDropDown makes the combo editable and connects its line edit.
  SetStyle(csDropDown);
  // activated comes only from the user's choice, not from setCurrentIndex, so SetItemIndex raises
  // neither event. OnSelect runs before OnChange.
  QObject::connect(widget, &QComboBox::activated, [this] {
    SafeCall(this, OnSelect, this);
    SafeCall(this, OnChange, this);
  });
  vcl_glue::InstallKeyDown(widget, this, &OnKeyDown);
}

QComboBox* TComboBox::combo() const { return Items.Combo(); }

void TComboBox::SetStyle(TComboBoxStyle style) {
  mStyle = style;
  combo()->setEditable(style != csDropDownList);
  connectEditor();
}

void TComboBox::connectEditor() {
  QLineEdit* editor = combo()->lineEdit();
  // setEditable may give the combo a new line edit. Remembering the one already connected stops a
  // repeated SetStyle from connecting it twice, and csDropDownList has no editor, so nothing is
  // connected.
  if (!editor || editor == mConnectedEditor) return;
  mConnectedEditor = editor;
  // textEdited fires only for the user's typing, not for SetText.
  QObject::connect(editor, &QLineEdit::textEdited, [this] { SafeCall(this, OnChange, this); });
}

int TComboBox::ItemIndex() const { return combo()->currentIndex(); }
void TComboBox::SetItemIndex(int index) { combo()->setCurrentIndex(index); }
AnsiString TComboBox::Text() const { return FromQString(combo()->currentText()); }

void TComboBox::SetText(const AnsiString& text) {
  // An editable combo takes any text. A list-only combo can only choose the matching entry, and an
  // unknown text gets -1 from IndexOf, which chooses none.
  if (combo()->isEditable()) {
    combo()->setEditText(ToQString(text));
    if (QLineEdit* line = combo()->lineEdit()) line->setCursorPosition(0);  // shows the start, as TEdit
  }
  else combo()->setCurrentIndex(Items.IndexOf(text));
}

void TComboBox::SetDropDownCount(int rows) { combo()->setMaxVisibleItems(rows); }

// ---- TCheckBox ----------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
  auto* widget = new QCheckBox();
  SetWidget(widget);
  // toggled fires when the state changes, by a click or by SetChecked; setting the same state
  // again raises nothing.
  QObject::connect(widget, &QCheckBox::toggled, [this] { SafeCall(this, OnClick, this); });
}

QCheckBox* TCheckBox::box() const { return static_cast<QCheckBox*>(Widget()); }
AnsiString TCheckBox::Caption() const { return FromQStringShown(box()->text()); }
void TCheckBox::SetCaption(const AnsiString& caption) { box()->setText(ToQString(caption)); }
bool TCheckBox::Checked() const { return box()->isChecked(); }
void TCheckBox::SetChecked(bool checked) { box()->setChecked(checked); }

// ---- TGroupBox ----------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
  SetWidget(new QGroupBox());
  WatchClientWidget();
}

AnsiString TGroupBox::Caption() const { return FromQStringShown(static_cast<QGroupBox*>(Widget())->title()); }
void TGroupBox::SetCaption(const AnsiString& caption) {
  static_cast<QGroupBox*>(Widget())->setTitle(ToQString(caption));
}

// ---- TScrollBar ---------------------------------------------------------------

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner) {
  auto* widget = new QScrollBar(Qt::Horizontal);
  // The range starts at 0..100.
  widget->setRange(0, 100);
  SetWidget(widget);
  QObject::connect(widget, &QScrollBar::valueChanged, [this] { SafeCall(this, OnChange, this); });
}

QScrollBar* TScrollBar::bar() const { return static_cast<QScrollBar*>(Widget()); }
void TScrollBar::SetKind(TScrollBarKind kind) {
  bar()->setOrientation(kind == sbVertical ? Qt::Vertical : Qt::Horizontal);
}
int TScrollBar::Min() const { return bar()->minimum(); }
int TScrollBar::Max() const { return bar()->maximum(); }
int TScrollBar::Position() const { return bar()->value(); }
void TScrollBar::SetMin(int min) { bar()->setMinimum(min); }
void TScrollBar::SetMax(int max) { bar()->setMaximum(max); }
void TScrollBar::SetPosition(int position) { bar()->setValue(position); }
void TScrollBar::SetParams(int position, int min, int max) {
  // The range is set before the value so the position is clamped to the new range. With Max 100,
  // SetParams(150, 0, 200) lands on 150; the other order would clamp it to 100 first. Changing the
  // range can itself move the position and fire OnChange.
  bar()->setRange(min, max);
  bar()->setValue(position);
}
void TScrollBar::SetSmallChange(int step) { bar()->setSingleStep(step); }
void TScrollBar::SetLargeChange(int step) { bar()->setPageStep(step); }
