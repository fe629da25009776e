#pragma once
// The base of the form glue: objects, components and controls with the names
// and event semantics of VCL, each control owning one Qt widget that is a child
// of its parent's widget. Also the keyboard, mouse and cursor services of the
// Windows API that the forms call. GUI thread only unless a function says
// otherwise. Event handlers the glue calls are wrapped: an exception they raise
// goes to Application.HandleException and never into Qt's event loop.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/vcl/Canvas.h"
#include "platform/win32/Win32.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using DWORD_PTR = uintptr_t;

// ---- Messages and virtual keys ------------------------------------------------
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_USER = 0x0400;

struct TMsg {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt{0, 0};
};
using MSG = TMsg;

constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_TAB = 0x09;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_SHIFT = 0x10;
constexpr WORD VK_CONTROL = 0x11;
constexpr WORD VK_MENU = 0x12;
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;
constexpr WORD VK_NEXT = 0x22;
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_INSERT = 0x2D;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_F1 = 0x70;
constexpr WORD VK_F10 = 0x79;
constexpr WORD VK_F12 = 0x7B;
// Letters are their upper-case character codes ('A' = 0x41), digits '0'..'9'.

// ---- Shift state and mouse buttons --------------------------------------------
enum TShiftStateElement { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

// A set of TShiftStateElement, as VCL's TShiftState.
class TShiftState {
public:
  TShiftState() = default;
  TShiftState(std::initializer_list<TShiftStateElement> elements) {
    for (TShiftStateElement e : elements) *this << e;
  }
  bool Contains(TShiftStateElement e) const { return (mBits & bit(e)) != 0; }
  TShiftState& operator<<(TShiftStateElement e) {
    mBits |= bit(e);
    return *this;
  }
  TShiftState& operator>>(TShiftStateElement e) {
    mBits &= ~bit(e);
    return *this;
  }
  bool Empty() const { return mBits == 0; }
  bool operator==(const TShiftState&) const = default;

private:
  static uint8_t bit(TShiftStateElement e) { return static_cast<uint8_t>(1u << e); }
  uint8_t mBits = 0;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// ---- Objects and components -------------------------------------------------
class TObject {
public:
  virtual ~TObject() = default;
  // The VCL class name ("TEdit", "TComboBox", ...); forms compare it.
  virtual AnsiString ClassName() const { return "TObject"; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// Owns the components created with it as owner and frees them, newest first,
// when it goes (or on DestroyComponents).
class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  AnsiString ClassName() const override { return "TComponent"; }

  TComponent* Owner() const { return mOwner; }
  int ComponentCount() const { return static_cast<int>(mComponents.size()); }
  TComponent* Components(int index) const { return mComponents.at(static_cast<size_t>(index)); }
  // Frees the owned components. Every one of them (and what they own) counts
  // as going away before the first is freed, so none fires an event while its
  // neighbours go.
  void DestroyComponents();
  // Whether the component's owner is freeing it: the glue then calls none of
  // its event handlers.
  bool Destroying() const { return mDestroying; }

  AnsiString Name;
  int Tag = 0;

private:
  void markDestroying();

  TComponent* mOwner;
  std::vector<TComponent*> mComponents;
  bool mDestroying = false;
};

// ---- Controls -----------------------------------------------------------------
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TWinControl;
class TForm;

// A control and its widget. Geometry is read from and written to the widget;
// a control starts visible and enabled (it shows once its window shows).
class TControl : public TComponent {
public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  AnsiString ClassName() const override { return "TControl"; }

  TWinControl* Parent() const { return mParent; }
  // Makes the widget a child of the parent's client widget (nullptr: none).
  void SetParent(TWinControl* parent);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
  void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
  void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
  void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
  virtual void SetBounds(int left, int top, int width, int height);
  // Minimum and maximum sizes; 0 means no limit.
  void SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight);

  TAlign Align() const { return mAlign; }
  void SetAlign(TAlign align);

  bool Visible() const { return mVisible; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return mEnabled; }
  virtual void SetEnabled(bool enabled);

  const TFont& Font() const { return mFont; }
  void SetFont(const TFont& font);
  // The hint shown over the control (a tooltip).
  void SetHint(const AnsiString& hint);

  bool Focused() const;
  void SetFocus();
  bool CanFocus() const;

  // Screen pixels to the control's pixels and back.
  POINT ScreenToClient(POINT screen) const;
  POINT ClientToScreen(POINT client) const;

  // The Qt widget; owned by the control.
  QWidget* Widget() const { return mWidget.data(); }
  // The control whose widget is widget or holds it (nullptr: none).
  static TControl* FromWidget(const QWidget* widget);

protected:
  // Takes ownership of the control's widget; called once by each constructor.
  void SetWidget(QWidget* widget);
  void RequestParentAlign();

private:
  friend class TWinControl;
  QPointer<QWidget> mWidget;
  TWinControl* mParent = nullptr;
  TAlign mAlign = alNone;
  bool mVisible = true;
  bool mEnabled = true;
  TFont mFont;
};

// A control that holds other controls and lays out those with an Align: in
// creation order, first all alTop from the top, then alBottom, alLeft, alRight,
// and alClient in what is left, whenever its client area changes size.
class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  AnsiString ClassName() const override { return "TWinControl"; }

  int ControlCount() const { return static_cast<int>(mControls.size()); }
  TControl* Controls(int index) const { return mControls.at(static_cast<size_t>(index)); }

  // The widget the children live in (the widget itself unless a kind says).
  virtual QWidget* ClientWidget() const { return Widget(); }
  int ClientWidth() const;
  int ClientHeight() const;
  virtual void SetClientWidth(int width);
  virtual void SetClientHeight(int height);

  void SetBounds(int left, int top, int width, int height) override;
  void AlignControls();

protected:
  // Watches the client widget's size; kinds with their own client widget call
  // it once that widget exists.
  void WatchClientWidget();

private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> mControls;
  std::unique_ptr<QObject> mResizeWatcher;
  bool mAligning = false;
};

// The form that holds control (nullptr: none).
TForm* GetParentForm(const TControl* control);

// A new control of kind T (constructor T(TComponent* owner)) owned by owner,
// named name, on parent at the given bounds: what a form's resource does for
// each control it lists.
template <class T>
T* NewControlJX(TComponent* owner, TWinControl* parent, const AnsiString& name, int left, int top,
                int width, int height) {
  auto* control = new T(owner);
  control->Name = name;
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

// ---- Screen, mouse and keyboard -----------------------------------------------
enum TCursor { crDefault = 0, crArrow = -2, crCross = -3, crSizeAll = -22, crHourGlass = -11 };

class TScreen {
public:
  TCursor Cursor() const { return mCursor; }
  // Any cursor but crDefault overrides the cursor of every widget.
  void SetCursor(TCursor cursor);
  int Width() const;
  int Height() const;

private:
  TCursor mCursor = crDefault;
};
extern TScreen Screen;

class TMouse {
public:
  TControl* Capture() const { return mCapture; }
  // Sends every mouse event to control until released (nullptr).
  void SetCapture(TControl* control);

private:
  QPointer<QWidget> mCaptureWidget;
  TControl* mCapture = nullptr;
};
extern TMouse Mouse;

// High bit set while VK_SHIFT, VK_CONTROL or VK_MENU is held (Qt's keyboard
// modifiers of this moment); 0 for every other key.
int16_t GetAsyncKeyState(int vk);
BOOL GetCursorPos(POINT* point);
inline BOOL GetCursorPos(POINT& point) { return GetCursorPos(&point); }
