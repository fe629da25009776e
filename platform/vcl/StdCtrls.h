#pragma once
// The standard controls: labels, buttons, edit and combo boxes, check boxes,
// group boxes and scroll bars, with VCL's event semantics:
// - TEdit.OnChange fires on every change of the text, also when code sets it;
// - TComboBox.OnSelect fires only when the user chooses an entry;
// - TCheckBox.OnClick fires on a click and when code changes Checked;
// - TScrollBar.OnChange fires whenever Position changes, also by code;
// - a button's ModalResult becomes its form's ModalResult before its OnClick;
// - OnKeyDown gets the virtual key (a handler that sets Key to 0 keeps the key
//   from the control).
// GUI thread only.
#include <vector>

#include "platform/vcl/Controls.h"

class QLabel;
class QPushButton;
class QToolButton;
class QLineEdit;
class QComboBox;
class QCheckBox;
class QGroupBox;
class QScrollBar;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
public:
  explicit TLabel(TComponent* owner);
  AnsiString ClassName() const override { return "TLabel"; }
  AnsiString Caption() const;
  // With AutoSize (the default) the label takes the size of its text.
  void SetCaption(const AnsiString& caption);
  void SetAutoSize(bool autoSize);
  void SetAlignment(TAlignment alignment);
  // A transparent label shows its parent through (the default: true).
  void SetTransparent(bool transparent);

private:
  QLabel* label() const;
  bool mAutoSize = true;
};

class TButton : public TWinControl {
public:
  explicit TButton(TComponent* owner);
  AnsiString ClassName() const override { return "TButton"; }
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
  int ModalResult() const { return mModalResult; }
  void SetModalResult(int result) { mModalResult = result; }
  // Enter (Default) or Esc (Cancel) in the form presses the button.
  void SetDefault(bool isDefault);
  void SetCancel(bool isCancel) { mCancel = isCancel; }
  bool Cancel() const { return mCancel; }
  // As a click of the user (nothing when the button is disabled).
  void Click();
  TNotifyEvent OnClick;

protected:
  TButton(TComponent* owner, QWidget* widget);
  void clicked();

private:
  int mModalResult = 0;
  bool mCancel = false;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkYes, bkNo, bkClose };

class TBitBtn : public TButton {
public:
  explicit TBitBtn(TComponent* owner);
  AnsiString ClassName() const override { return "TBitBtn"; }
  // bkOK: caption "OK", modal result mrOk, the default button; bkCancel:
  // "Cancel", mrCancel, pressed by Esc; ...
  void SetKind(TBitBtnKind kind);
};

// A flat button that never takes the keyboard focus.
class TSpeedButton : public TButton {
public:
  explicit TSpeedButton(TComponent* owner);
  AnsiString ClassName() const override { return "TSpeedButton"; }
};

class TEdit : public TWinControl {
public:
  explicit TEdit(TComponent* owner);
  AnsiString ClassName() const override { return "TEdit"; }
  AnsiString Text() const;
  void SetText(const AnsiString& text);
  void SetReadOnly(bool readOnly);
  void SetMaxLength(int length);
  // The text's length and the caret's position, in characters.
  int GetTextLen() const;
  int SelStart() const;
  void SetSelStart(int position);
  TNotifyEvent OnChange;
  TKeyEvent OnKeyDown;

private:
  QLineEdit* edit() const;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

// The entries of a combo box, each with an object of the caller's (not owned).
class TComboItems {
public:
  explicit TComboItems(QComboBox* combo) : mCombo(combo) {}
  int Add(const AnsiString& text) { return AddObject(text, nullptr); }
  int AddObject(const AnsiString& text, TObject* object);
  void Clear();
  void Delete(int index);
  int Count() const;
  AnsiString Strings(int index) const;
  // nullptr for an index out of range.
  TObject* Objects(int index) const;
  // -1 when no entry has exactly that text.
  int IndexOf(const AnsiString& text) const;
  QComboBox* Combo() const { return mCombo; }

private:
  QComboBox* mCombo;
};

class TComboBox : public TWinControl {
public:
  explicit TComboBox(TComponent* owner);
  AnsiString ClassName() const override { return "TComboBox"; }
  TComboBoxStyle Style() const { return mStyle; }
  // csDropDown: an editable text with a list; csDropDownList: the list only.
  void SetStyle(TComboBoxStyle style);
  int ItemIndex() const;
  // -1 chooses nothing; never fires OnSelect or OnChange.
  void SetItemIndex(int index);
  AnsiString Text() const;
  // csDropDownList chooses the entry of that text (or none).
  void SetText(const AnsiString& text);
  void SetDropDownCount(int rows);

  TComboItems Items;
  TNotifyEvent OnSelect;  // the user chose an entry
  TNotifyEvent OnChange;  // the user chose an entry or edited the text
  TKeyEvent OnKeyDown;

private:
  QComboBox* combo() const;
  void connectEditor();
  const QObject* mConnectedEditor = nullptr;
  TComboBoxStyle mStyle = csDropDown;
};

class TCheckBox : public TWinControl {
public:
  explicit TCheckBox(TComponent* owner);
  AnsiString ClassName() const override { return "TCheckBox"; }
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
  bool Checked() const;
  void SetChecked(bool checked);
  TNotifyEvent OnClick;

private:
  QCheckBox* box() const;
};

// A frame with a caption; its children are placed relative to its top left.
class TGroupBox : public TWinControl {
public:
  explicit TGroupBox(TComponent* owner);
  AnsiString ClassName() const override { return "TGroupBox"; }
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
};

enum TScrollBarKind { sbHorizontal, sbVertical };

class TScrollBar : public TWinControl {
public:
  explicit TScrollBar(TComponent* owner);
  AnsiString ClassName() const override { return "TScrollBar"; }
  void SetKind(TScrollBarKind kind);
  int Min() const;
  int Max() const;
  int Position() const;
  void SetMin(int min);
  void SetMax(int max);
  // Clamped to Min..Max.
  void SetPosition(int position);
  void SetParams(int position, int min, int max);
  void SetSmallChange(int step);
  void SetLargeChange(int step);
  TNotifyEvent OnChange;

private:
  QScrollBar* bar() const;
};
