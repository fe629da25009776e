/*
 * Implements the VCL-style glue over Qt widgets: helpers that turn strings, fonts, keys and
 * modifiers into their Qt forms and back; component ownership; controls that keep their geometry
 * in their widget; and containers that lay out aligned children. A component marks its whole owned
 * tree as going away before it frees any of it, newest first, and each freed component removes
 * itself from its owner's list. A container re-runs its layout when a child joins or leaves, or
 * when a child's bounds, align or visibility change, and on each resize of a watched client
 * widget. The layout sets a flag while it runs so that its own SetBounds calls on the children do
 * not start it again. The global Screen, Mouse and Application objects and the Windows-style key
 * and cursor queries are defined here too.
 */
#include "platform/vcl/Controls.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QToolTip>
#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtCanvas.h"
#include "platform/vcl/QtGlue.h"

namespace {

// The widget property that leads from a widget back to its control.
constexpr const char* kControlProperty = "vclControl";
// Only the high bit set, the way GetAsyncKeyState reports a key that is held; as an int16_t this
// value is negative.
constexpr int16_t kKeyDown = static_cast<int16_t>(0x8000);
// Qt's largest widget size, used where a maximum constraint of 0 or less means no limit.
constexpr int kNoLimit = QWIDGETSIZE_MAX;

// Event filter on a client widget that lays out the control's children again on every resize. It
// returns false so the widget still gets the event.
class ResizeWatcher : public QObject {
public:
  explicit ResizeWatcher(TWinControl& control) : mControl(control) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) mControl.AlignControls();
    return false;
  }

private:
  TWinControl& mControl;
};

struct KeyMapping {
  int qtKey;
  WORD vk;
};
// Keys outside the letter, digit and F-key ranges, searched one by one. Key_Return and Key_Enter
// both give VK_RETURN.
constexpr KeyMapping kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},        {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, VK_SHIFT},    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},       {Qt::Key_Escape, VK_ESCAPE},  {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT},  {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},      {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},      {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
};

}  // namespace

namespace vcl_glue {

// True only for a component whose owner is freeing it; nullptr or a sender that is not a component
// gives false.
bool GoingAway(TObject* sender) {
  const auto* component = dynamic_cast<const TComponent*>(sender);
  return component && component->Destroying();
}

QString ToQString(const AnsiString& text) { return QString::fromStdU16String(AnsiToWide(text)); }
AnsiString FromQString(const QString& text) { return WideToAnsi(text.toStdU16String()); }
AnsiString FromQStringShown(const QString& text) { return WideToAnsiShown(text.toStdU16String()); }

// A negative or positive Height both set the pixel size to its magnitude (for example, -12 gives
// 12 px), and 0 keeps the base font's size. The colour is not set here; SetFont puts it into the
// palette.
QFont ToQFont(const TFont& font, const QFont& base) {
  QFont result = base;
  result.setFamily(ToQString(font.Name));
  if (font.Height < 0) result.setPixelSize(-font.Height);
  else if (font.Height > 0) result.setPixelSize(font.Height);
  result.setBold(font.Bold);
  return result;
}

// Ranges map by offset, so Key_C gives 'A' + 2 = 'C' and Key_F10 gives 0x70 + 9 = 0x79 (VK_F10). A
// key found nowhere gives 0.
WORD VirtualKeyOf(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<WORD>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<WORD>('0' + (qtKey - Qt::Key_0));
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return static_cast<WORD>(VK_F1 + (qtKey - Qt::Key_F1));
  for (const KeyMapping& k : kKeys)
    if (k.qtKey == qtKey) return k.vk;
  return 0;
}

// ssDouble is never set here.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState shift;
  if (modifiers & Qt::ShiftModifier) shift << ssShift;
  if (modifiers & Qt::AltModifier) shift << ssAlt;
  if (modifiers & Qt::ControlModifier) shift << ssCtrl;
  if (buttons & Qt::LeftButton) shift << ssLeft;
  if (buttons & Qt::RightButton) shift << ssRight;
  if (buttons & Qt::MiddleButton) shift << ssMiddle;
  return shift;
}

}  // namespace vcl_glue

// ---- TComponent ---------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : mOwner(owner) {
  if (mOwner) mOwner->mComponents.push_back(this);
}

// Owned components go first. The component then leaves its owner's list, and that removal is what
// lets the owner's delete loop move on.
TComponent::~TComponent() {
  DestroyComponents();
  if (mOwner) std::erase(mOwner->mComponents, this);
}

void TComponent::DestroyComponents() {
  // The whole tree is marked first, so no handler that runs while a sibling is deleted sees a
  // component that is not yet marked. Each delete erases the component from mComponents in its
  // destructor; without that, the loop would never end.
  for (TComponent* component : mComponents) component->markDestroying();
  while (!mComponents.empty()) delete mComponents.back();  // unlinks itself
}

void TComponent::markDestroying() {
  mDestroying = true;
  for (TComponent* component : mComponents) component->markDestroying();
}

// ---- TControl -----------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {}

// Owned components are freed here, before the widget and the parent link are torn down, because
// they may still be using them. Capture is released so that Mouse never keeps a freed control.
// mWidget is a QPointer, so if Qt has already deleted the widget, data() is null and the delete
// does nothing.
TControl::~TControl() {
  DestroyComponents();
  if (Mouse.Capture() == this) Mouse.SetCapture(nullptr);
  if (mParent) mParent->RemoveControl(this);
  // The signals' handlers belong to the parts of this control already gone.
  if (mWidget) QObject::disconnect(mWidget.data(), nullptr, nullptr, nullptr);
  delete mWidget.data();
}

// The property is what FromWidget follows back to this control. Font().Name starts as the widget's
// own family.
void TControl::SetWidget(QWidget* widget) {
  mWidget = widget;
  widget->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  mFont.Name = vcl_glue::FromQStringShown(widget->font().family());
}

// Walks up the parents, so an inner widget of a composite control resolves to the nearest
// enclosing control.
TControl* TControl::FromWidget(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    const QVariant v = widget->property(kControlProperty);
    if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
  }
  return nullptr;
}

// Leaving the old parent makes that parent lay out again. Qt's setParent hides the widget, so the
// geometry is saved and set again, and visibility is restored from mVisible only when there is a
// new parent.
void TControl::SetParent(TWinControl* parent) {
  if (parent == mParent) return;
  if (mParent) mParent->RemoveControl(this);
  mParent = parent;
  const QRect geometry = mWidget->geometry();
  mWidget->setParent(parent ? parent->ClientWidget() : nullptr);
  mWidget->setGeometry(geometry);
  if (parent) {
    mWidget->setVisible(mVisible);
    parent->InsertControl(this);
  }
}

int TControl::Left() const { return mWidget->x(); }
int TControl::Top() const { return mWidget->y(); }
int TControl::Width() const { return mWidget->width(); }
int TControl::Height() const { return mWidget->height(); }

// Negative sizes become 0.
void TControl::SetBounds(int left, int top, int width, int height) {
  mWidget->setGeometry(left, top, std::max(0, width), std::max(0, height));
  RequestParentAlign();
}

void TControl::SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  mWidget->setMinimumSize(minWidth, minHeight);
  // The minimum sizes pass straight through; a maximum of 0 or less means no limit.
  mWidget->setMaximumSize(maxWidth > 0 ? maxWidth : kNoLimit, maxHeight > 0 ? maxHeight : kNoLimit);
}

void TControl::SetAlign(TAlign align) {
  mAlign = align;
  RequestParentAlign();
}

// The guard matters because AlignControls calls SetBounds on each child, which would otherwise
// start the parent's layout again while it is running.
void TControl::RequestParentAlign() {
  if (mParent && !mParent->mAligning) mParent->AlignControls();
}

// The widget's visibility changes only while the control has a parent; otherwise mVisible is only
// remembered until SetParent applies it.
void TControl::SetVisible(bool visible) {
  mVisible = visible;
  if (mParent) mWidget->setVisible(visible);
  RequestParentAlign();
}

void TControl::SetEnabled(bool enabled) {
  mEnabled = enabled;
  mWidget->setEnabled(enabled);
}

void TControl::SetFont(const TFont& font) {
  mFont = font;
  mWidget->setFont(vcl_glue::ToQFont(font, mWidget->font()));
  // The colour goes to the text roles used by labels, edits and buttons.
  QPalette palette = mWidget->palette();
  const QColor color = TQtCanvas::ToQColor(font.Color);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(role, color);
  mWidget->setPalette(palette);
}

void TControl::SetHint(const AnsiString& hint) { mWidget->setToolTip(vcl_glue::ToQString(hint)); }

bool TControl::Focused() const { return mWidget->hasFocus(); }
void TControl::SetFocus() { mWidget->setFocus(Qt::OtherFocusReason); }
// Visibility is not checked.
bool TControl::CanFocus() const { return mWidget->isEnabled() && mWidget->focusPolicy() != Qt::NoFocus; }

POINT TControl::ScreenToClient(POINT screen) const {
  const QPoint p = mWidget->mapFromGlobal(QPoint(screen.x, screen.y));
  return POINT{p.x(), p.y()};
}

POINT TControl::ClientToScreen(POINT client) const {
  const QPoint p = mWidget->mapToGlobal(QPoint(client.x, client.y));
  return POINT{p.x(), p.y()};
}

// ---- TWinControl --------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Owned children go first, each removing itself through RemoveControl. The watcher goes before
// ~TControl deletes the widget, so no resize during teardown lays out again. Children owned
// elsewhere lose their parent pointer so that they never call RemoveControl on this freed control.
TWinControl::~TWinControl() {
  DestroyComponents();
  mResizeWatcher.reset();
  for (TControl* control : mControls) control->mParent = nullptr;
  mControls.clear();
}

// Replaces any earlier watcher. The client widget must already exist.
void TWinControl::WatchClientWidget() {
  mResizeWatcher = std::make_unique<ResizeWatcher>(*this);
  ClientWidget()->installEventFilter(mResizeWatcher.get());
}

void TWinControl::InsertControl(TControl* control) {
  // Children keep the order in which they joined, which is the order the layout walks them in.
  mControls.push_back(control);
  AlignControls();
}

void TWinControl::RemoveControl(TControl* control) {
  std::erase(mControls, control);
  AlignControls();
}

int TWinControl::ClientWidth() const { return ClientWidget()->contentsRect().width(); }
int TWinControl::ClientHeight() const { return ClientWidget()->contentsRect().height(); }
// Adds the frame's share. With Width 200 and ClientWidth 180, SetClientWidth(300) sets the width
// to 320.
void TWinControl::SetClientWidth(int width) { SetWidth(width + Width() - ClientWidth()); }
void TWinControl::SetClientHeight(int height) { SetHeight(height + Height() - ClientHeight()); }

void TWinControl::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  AlignControls();  // hidden widgets get no resize event until shown
}

// Each kind takes its place from what is left of the contents rect. For example, in a rect 100
// high, an alTop child 30 high goes at the top and the remainder starts at 30. Then an alBottom
// child 20 high goes at 99 + 1 - 20 = 80, and the remainder ends at 79. Every alClient child gets
// the full remainder.
void TWinControl::AlignControls() {
  if (mAligning || !ClientWidget()) return;
  mAligning = true;
  QRect rest = ClientWidget()->contentsRect();
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : mControls) {
      if (c->Align() != kind || !c->Visible()) continue;
      // The shrink is clamped to what is left, so a child 150 high in 100 rows takes only 100 and
      // the remainder never turns negative. The child itself keeps its full height.
      const int w = std::min(c->Width(), std::max(0, rest.width()));
      const int h = std::min(c->Height(), std::max(0, rest.height()));
      switch (kind) {
        case alTop:
          c->SetBounds(rest.left(), rest.top(), rest.width(), c->Height());
          rest.setTop(rest.top() + h);
          break;
        case alBottom:
          c->SetBounds(rest.left(), rest.bottom() + 1 - c->Height(), rest.width(), c->Height());
          rest.setBottom(rest.bottom() - h);
          break;
        case alLeft:
          c->SetBounds(rest.left(), rest.top(), c->Width(), rest.height());
          rest.setLeft(rest.left() + w);
          break;
        case alRight:
          c->SetBounds(rest.right() + 1 - c->Width(), rest.top(), c->Width(), rest.height());
          rest.setRight(rest.right() - w);
          break;
        default:
          c->SetBounds(rest.left(), rest.top(), rest.width(), rest.height());
          break;
      }
    }
  }
  mAligning = false;
}

// Returns the topmost parent only if it is a TForm; otherwise, or for a null control, it returns
// nullptr.
TForm* GetParentForm(const TControl* control) {
  while (control && control->Parent()) control = control->Parent();
  return dynamic_cast<TForm*>(const_cast<TControl*>(control));
}

// ---- Screen, mouse, keyboard ------------------------------------------------

// Defined together so that they go in this order: the application (and its
// forms) before the mouse and the screen they use.
TScreen Screen;
TMouse Mouse;
TApplication Application;

// Keeps at most one override on Qt's cursor stack: the previous override is restored before a new
// one is set, and crDefault only restores. Setting the same cursor again does nothing.
void TScreen::SetCursor(TCursor cursor) {
  if (cursor == mCursor) return;
  if (mCursor != crDefault) QGuiApplication::restoreOverrideCursor();
  mCursor = cursor;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (cursor) {
    case crDefault: return;
    case crSizeAll: shape = Qt::SizeAllCursor; break;
    case crHourGlass: shape = Qt::WaitCursor; break;
    case crCross: shape = Qt::CrossCursor; break;
    case crArrow: shape = Qt::ArrowCursor; break;
  }
  QGuiApplication::setOverrideCursor(QCursor(shape));
}

int TScreen::Width() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Gives 0 when there is no primary screen.
  return screen ? screen->geometry().width() : 0;
}

int TScreen::Height() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

// The previous grab is released first. The QPointer skips that release if its widget has already
// been deleted.
void TMouse::SetCapture(TControl* control) {
  if (mCaptureWidget) mCaptureWidget->releaseMouse();
  mCapture = control;
  mCaptureWidget = control ? control->Widget() : nullptr;
  if (mCaptureWidget) mCaptureWidget->grabMouse();
}

// Reads the modifiers at this moment, not from the last event. Any key other than the three
// modifier keys gives 0.
int16_t GetAsyncKeyState(int vk) {
  const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
  Qt::KeyboardModifier wanted;
  switch (vk) {
    case VK_SHIFT: wanted = Qt::ShiftModifier; break;
    case VK_CONTROL: wanted = Qt::ControlModifier; break;
    case VK_MENU: wanted = Qt::AltModifier; break;
    default: return 0;
  }
  return (held & wanted) ? kKeyDown : 0;
}

// point must not be null. The function always returns TRUE.
BOOL GetCursorPos(POINT* point) {
  const QPoint p = QCursor::pos();
  *point = POINT{p.x(), p.y()};
  return TRUE;
}
