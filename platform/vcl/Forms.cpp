/*
 * Implements forms, the application object and message posting on top of Qt. GlueApplication wraps
 * every event dispatch: it offers key presses to TApplication::HookKey, which turns them into TMsg
 * records for OnMessage, and it turns any exception that escapes into a shown message. FormWidget
 * is each form's top-level widget; it places the menu bar above the client widget and passes show,
 * resize, close and the Esc and Enter keys back to its TForm. PostMessageA wraps a message in a
 * custom event posted to a single MessageTarget, which hands it to OnMessage; until Initialize has
 * run, posting fails. ShowModal runs a nested event loop that SetModalResult ends.
 */
#include "platform/vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/QtGlue.h"
#include "platform/vcl/StdCtrls.h"

namespace {

// The lParam of a key message holds a repeat count of 1 in its low bits; bit 30, the previous key
// state, is set for auto-repeated keys.
constexpr LPARAM kKeyRepeatCount = 1;
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;
constexpr const char* kUnknownException = "Unknown exception";

// The receiver of posted messages, read by PostMessageA from any thread.
std::atomic<QObject*> gMessageTarget{nullptr};

// registerEventType hands out a type id unique in the process, so posted messages never collide
// with other custom events.
const QEvent::Type kPostedMessageType = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessageEvent : public QEvent {
public:
  explicit PostedMessageEvent(const TMsg& msg) : QEvent(kPostedMessageType), mMsg(msg) {}
  const TMsg& Msg() const { return mMsg; }

private:
  TMsg mMsg;
};

class MessageTarget : public QObject {
public:
  // Every other event goes to the default handler. Posted messages are delivered on the thread the
  // target was created on, which is the thread that ran Initialize.
  bool event(QEvent* event) override {
    if (event->type() != kPostedMessageType) return QObject::event(event);
    Application.HookPosted(static_cast<PostedMessageEvent*>(event)->Msg());
    return true;
  }
};

// The handle that stands for the application's hidden window.
class ApplicationWindow final : public WindowJX {
public:
  // Reports a client size of 0 by 0 and discards any pixels presented to it.
  void GetClientSize(int32_t& width, int32_t& height) override { width = height = 0; }
  void PresentPixels(const uint32_t*, int32_t, int32_t, int32_t) override {}
};
ApplicationWindow gApplicationWindow;

// Every event passes here: key presses meet the application's hook before any
// widget sees them, and no exception leaves Qt's event loop. An open menu or
// drop-down list keeps its keys to itself, as the system's menu loop does: an
// arrow key that moves through a menu does not also turn a view.
class GlueApplication : public QApplication {
public:
  GlueApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      // The hook runs only for widget receivers and only while no popup is open. When it reports
      // the key as handled, the widget never gets it.
      if (event->type() == QEvent::KeyPress && receiver->isWidgetType() && !activePopupWidget() &&
          Application.HookKey(*static_cast<QKeyEvent*>(event)))
        return true;
      return QApplication::notify(receiver, event);
    } catch (...) {
      vcl_glue::HandleCurrentException(nullptr);
      return false;
    }
  }
};

// The first enabled button of the owner's components (and theirs) that is
// the form's Cancel (or Default) button.
TButton* ButtonIn(const TComponent& owner, bool (TButton::*role)() const) {
  // Depth first: each component's own components are searched right after it, before the next
  // sibling. The member pointer picks the Cancel or the Default test.
  for (int i = 0; i < owner.ComponentCount(); ++i) {
    TComponent* c = owner.Components(i);
    // A disabled button that has the role is skipped, and the search goes on past it.
    if (auto* button = dynamic_cast<TButton*>(c); button && (button->*role)() && button->Enabled()) return button;
    if (TButton* inner = ButtonIn(*c, role)) return inner;
  }
  return nullptr;
}

TButton* CancelButtonOf(const TForm& form) { return ButtonIn(form, &TButton::Cancel); }
TButton* DefaultButtonOf(const TForm& form) { return ButtonIn(form, &TButton::Default); }

// The button of the form that has the keyboard focus, if a button has it.
TButton* FocusedButtonOf(const TForm& form) {
  QWidget* focus = form.Widget()->focusWidget();
  // Gives null when no widget has focus, or when the focused widget's control is not a TButton.
  return focus ? dynamic_cast<TButton*>(TControl::FromWidget(focus)) : nullptr;
}

bool IsEnter(const QKeyEvent& event) {
  // Return counts only with no modifier held; keypad Enter may carry the keypad modifier alone.
  // Shift+Return matches neither case.
  return (event.key() == Qt::Key_Return && event.modifiers() == Qt::NoModifier) ||
         (event.key() == Qt::Key_Enter && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier);
}

int gArgc = 1;
// Qt is given an argument list holding just the program's short name.
char* gArgv[] = {program_invocation_short_name, nullptr};

}  // namespace

// The top-level widget of a form: its menu bar over the client widget.
class FormWidget : public QWidget {
public:
  explicit FormWidget(TForm& form) : mForm(form), mClient(new QWidget(this)) {}
  QWidget* Client() const { return mClient; }
  // The menu height comes from the bar's size hint, and is 0 when there is no menu.
  int MenuHeight() const { return mMenuBar ? mMenuBar->sizeHint().height() : 0; }

  void SetMenuBar(QMenuBar* bar) {
    // The old bar is detached from this widget, not deleted. The QPointer reads null if the bar is
    // destroyed elsewhere.
    if (mMenuBar) mMenuBar->setParent(nullptr);
    mMenuBar = bar;
    if (bar) {
      bar->setParent(this);
      bar->show();
    }
    LayoutChildren();
  }

  void LayoutChildren() {
    const int top = MenuHeight();
    if (mMenuBar) mMenuBar->setGeometry(0, 0, width(), top);
    // For a 400-high window with a 22-high menu, the client sits at y = 22 and is 378 high; its
    // height never drops below 0.
    mClient->setGeometry(0, top, width(), std::max(0, height() - top));
  }

protected:
  // Esc that no control took presses the form's enabled Cancel button;
  // Enter presses the focused button, else the enabled Default button.
  void keyPressEvent(QKeyEvent* event) override {
    // Esc counts only with no modifier; with no enabled Cancel button it falls through to the
    // Enter check and then to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      if (TButton* cancel = CancelButtonOf(mForm)) {
        cancel->Click();
        return;
      }
    }
    if (IsEnter(*event)) {
      TButton* button = FocusedButtonOf(mForm);
      // The focused button is used only when it is enabled; otherwise the enabled Default button
      // is clicked.
      if (!button || !button->Enabled()) button = DefaultButtonOf(mForm);
      if (button) {
        button->Click();
        return;
      }
    }
    QWidget::keyPressEvent(event);
  }

  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, so OnShow fires only for shows the
    // program caused.
    if (!event->spontaneous()) mForm.shown();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    LayoutChildren();
    mForm.resized();
  }
  void closeEvent(QCloseEvent* event) override {
    // The close is always refused here; whether the window hides is left to closeRequested.
    event->ignore();
    mForm.closeRequested();
  }

private:
  TForm& mForm;
  QWidget* mClient;
  QPointer<QMenuBar> mMenuBar;
};

namespace vcl_glue {

void HandleCurrentException(TObject* sender) { Application.HandleException(sender); }

}  // namespace vcl_glue

// ---- TForm ------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  auto* widget = new FormWidget(*this);
  SetWidget(widget);
  mClient = widget->Client();
  // The base SetVisible is called directly, which skips TForm's own showing, placement and OnHide
  // logic.
  TControl::SetVisible(false);
  WatchClientWidget();
}

TForm::~TForm() {
  DestroyComponents();
  mMenu = nullptr;
}

static FormWidget& formWidget(const TForm& form) { return *static_cast<FormWidget*>(form.Widget()); }

AnsiString TForm::Caption() const { return vcl_glue::FromQStringShown(Widget()->windowTitle()); }
void TForm::SetCaption(const AnsiString& caption) { Widget()->setWindowTitle(vcl_glue::ToQString(caption)); }

void TForm::SetBorderStyle(TFormBorderStyle style) {
  mBorderStyle = style;
  // Dialogs get a title bar and a close button only, with a fixed-size hint; every other style
  // gets a plain window.
  if (style == bsDialog)
    Widget()->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  else
    Widget()->setWindowFlags(Qt::Window);
}

TWindowState TForm::WindowState() const {
  if (Widget()->isMaximized()) return wsMaximized;
  if (Widget()->isMinimized()) return wsMinimized;
  // While the form is hidden Qt has no state to report, so the stored state is returned.
  return Widget()->isVisible() ? wsNormal : mWindowState;
}

void TForm::SetWindowState(TWindowState state) {
  mWindowState = state;
  // While hidden the state is only stored; SetVisible applies a stored maximized state when the
  // form is shown.
  if (!Widget()->isVisible()) return;
  if (state == wsMaximized) Widget()->showMaximized();
  else if (state == wsMinimized) Widget()->showMinimized();
  else Widget()->showNormal();
}

QWidget* TForm::ClientWidget() const { return mClient.data(); }

void TForm::SetClientWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TForm::SetClientHeight(int height) {
  // The window height is the client height plus the menu: a client height of 300 under a 22-high
  // menu gives 322. Width needs no such change, because the menu only sits above the client.
  SetBounds(Left(), Top(), Width(), height + formWidget(*this).MenuHeight());
}

void TForm::SetBounds(int left, int top, int width, int height) {
  // Negative sizes clamp to 0. The children are then laid out and aligned to the new size.
  Widget()->setGeometry(left, top, std::max(0, width), std::max(0, height));
  formWidget(*this).LayoutChildren();
  AlignControls();
}

void TForm::placeOnScreen() {
  // Any other position keeps the form's current geometry.
  if (mPosition != poScreenCenter && mPosition != poDesktopCenter) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = Widget()->geometry();
  // Centres on the primary screen's available area, which leaves out parts the desktop reserves.
  frame.moveCenter(screen->availableGeometry().center());
  Widget()->move(frame.topLeft());
}

void TForm::SetVisible(bool visible) {
  // wasShown makes sure OnHide fires only when the form was actually on screen.
  const bool wasShown = Widget()->isVisible();
  TControl::SetVisible(visible);
  if (!visible) {
    Widget()->hide();
    if (wasShown) vcl_glue::SafeCall(this, OnHide, this);
    return;
  }
  // Dialogs are fixed at whatever size they have each time they are shown.
  if (mBorderStyle == bsDialog) Widget()->setFixedSize(Widget()->size());
  placeOnScreen();
  if (mWindowState == wsMaximized) Widget()->showMaximized();
  else Widget()->show();
}

TControl* TForm::ActiveControl() const {
  QWidget* focus = Widget()->focusWidget();
  // Focus held by the form itself or by its client area counts as no active control.
  if (!focus || focus == Widget() || focus == mClient) return nullptr;
  TControl* control = FromWidget(focus);
  return control == this ? nullptr : control;
}

void TForm::SetActiveControl(TControl* control) {
  if (control) {
    control->SetFocus();
    return;
  }
  // Clears the form's own focus widget and also the application's focus widget when that lies in
  // this window.
  if (QWidget* focus = Widget()->focusWidget()) focus->clearFocus();
  if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == Widget())
    focus->clearFocus();
  // The client area itself takes the focus, so that no control gets it back
  // when the window is next activated (a window without a focus widget hands
  // it to its first control).
  mClient->setFocus(Qt::OtherFocusReason);
}

int TForm::ShowModal() {
  mModalResult = mrNone;
  // As on Windows, the window that had the activation gets it back when the
  // dialog closes, so its keys work at once.
  QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  Widget()->setWindowModality(Qt::ApplicationModal);
  SetVisible(true);
  QEventLoop loop;
  mModalLoop = &loop;
  // If a handler run while showing, such as OnShow, has already set a result, the loop is skipped
  // and the dialog closes at once.
  if (mModalResult == mrNone) loop.exec(QEventLoop::DialogExec);
  mModalLoop = nullptr;
  SetVisible(false);
  // Modality is reset so that a later plain Show is not modal.
  Widget()->setWindowModality(Qt::NonModal);
  if (previouslyActive && previouslyActive != Widget() && previouslyActive->isVisible())
    previouslyActive->activateWindow();
  return mModalResult;
}

void TForm::SetModalResult(int result) {
  mModalResult = result;
  // mrNone never ends the loop; outside a modal loop the result is only stored.
  if (mModalLoop && result != mrNone) mModalLoop->quit();
}

void TForm::Close() { closeRequested(); }

// OnClose runs first. Inside ShowModal a close means mrCancel and the form stays up until
// ShowModal hides it; otherwise the form hides, and closing the main form terminates the
// application.
void TForm::closeRequested() {
  vcl_glue::SafeCall(this, OnClose, this);
  if (mModalLoop) {
    SetModalResult(mrCancel);
    return;
  }
  SetVisible(false);
  Application.FormClosed(this);
}

void TForm::SetMenu(TMainMenu* menu) {
  mMenu = menu;
  formWidget(*this).SetMenuBar(menu ? menu->MenuBar() : nullptr);
  // Setting the menu changes the client area's height, so the controls are aligned again.
  AlignControls();
}

void TForm::DoCreate() { vcl_glue::SafeCall(this, OnCreate, this); }

void TForm::DoDestroy() {
  // The flag limits OnDestroy to at most one call per form.
  if (mDestroyed) return;
  mDestroyed = true;
  vcl_glue::SafeCall(this, OnDestroy, this);
}

void TForm::shown() { vcl_glue::SafeCall(this, OnShow, this); }
void TForm::resized() { vcl_glue::SafeCall(this, OnResize, this); }

// ---- TApplication -----------------------------------------------------------

TApplication::TApplication() = default;

// The Qt application is left to the end of the process: Qt's own globals may
// be gone when static objects are destroyed. Forms left over are not freed
// for the same reason (Run and DestroyForms free them).
TApplication::~TApplication() {
  // The pointers are released without deleting. gMessageTarget is cleared, so later PostMessageA
  // calls return FALSE.
  gMessageTarget = nullptr;
  (void)mMessageTarget.release();
  (void)mQtApp.release();
}

void TApplication::Initialize() {
  // A second call does nothing. An existing QApplication is reused, and in that case mQtApp stays
  // empty.
  if (mMessageTarget) return;
  if (!QApplication::instance()) mQtApp = std::make_unique<GlueApplication>(gArgc, gArgv);
  // Closing the last window does not quit; only Terminate ends the event loop.
  QApplication::setQuitOnLastWindowClosed(false);
  mMessageTarget = std::make_unique<MessageTarget>();
  gMessageTarget = mMessageTarget.get();
  // The starting state is recorded so the first change is compared against the right value.
  mWasActive = Active();
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, mMessageTarget.get(),
                   [this](Qt::ApplicationState state) {
                     // While an activation state is forced, the real changes are ignored.
                     if (!mForcedActive) activationChanged(state == Qt::ApplicationActive);
                   });
}

void TApplication::AddForm(TForm* form) { mForms.push_back(form); }

void TApplication::Run() {
  TForm* main = MainForm();
  if (main && !mTerminated) {
    // A form's show handler may call Terminate, so the flag is checked again before the loop
    // starts.
    if (!main->Visible()) main->Show();
    if (!mTerminated) QApplication::exec();
  }
  DestroyForms();
}

void TApplication::Terminate() {
  mTerminated = true;
  // quit() ends a running exec, and mTerminated keeps Run from entering exec when Terminate came
  // first.
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::DestroyForms() {
  // Forms are destroyed in the reverse order of AddForm, each taken off the list before it is
  // deleted. mTerminated is then reset.
  while (!mForms.empty()) {
    TForm* form = mForms.back();
    form->DoDestroy();
    mForms.pop_back();
    delete form;
  }
  mTerminated = false;
}

void TApplication::FormClosed(TForm* form) {
  if (form == MainForm()) Terminate();
}

HWND TApplication::Handle() const { return &gApplicationWindow; }

AnsiString TApplication::Title() const {
  return vcl_glue::FromQStringShown(QCoreApplication::applicationName());
}
void TApplication::SetTitle(const AnsiString& title) {
  QCoreApplication::setApplicationName(vcl_glue::ToQString(title));
}

bool TApplication::Active() const {
  // A forced value overrides Qt's application state.
  if (mForcedActive) return *mForcedActive;
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void TApplication::SetActiveJX(std::optional<bool> active) {
  mForcedActive = active;
  // Passing no value returns to the real state, and the events fire if that state differs from the
  // last one seen.
  activationChanged(Active());
}

void TApplication::activationChanged(bool active) {
  const bool was = mWasActive;
  mWasActive = active;
  // Only transitions raise events, so reporting the same state twice stays silent.
  if (was && !active) vcl_glue::SafeCall(this, OnDeactivate, this);
  if (!was && active) vcl_glue::SafeCall(this, OnActivate, this);
}

void TApplication::HandleException(TObject*) {
  const std::exception_ptr current = std::current_exception();
  // Called with no active exception, it does nothing.
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException(kUnknownException);
  }
}

void TApplication::ShowException(const AnsiString& message) {
  // A failure while showing the message is swallowed, since there is nowhere left to report it.
  try {
    ShowMessage(message);
  } catch (...) {
    // Nothing more can be reported.
  }
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, UINT flags) {
  return MessageBoxJX(text, caption, flags);
}

bool TApplication::HookKey(const QKeyEvent& key) {
  // With no OnMessage handler, or a key that has no virtual-key code (0), the key passes on to the
  // widgets.
  if (!OnMessage) return false;
  const WORD vk = vcl_glue::VirtualKeyOf(key.key());
  if (vk == 0) return false;
  TMsg msg;
  msg.hwnd = Handle();
  // Alt held, or F10 alone, makes a WM_SYSKEYDOWN; every other key makes a WM_KEYDOWN.
  msg.message = (key.modifiers() & Qt::AltModifier) || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN;
  msg.wParam = vk;
  msg.lParam = kKeyRepeatCount | (key.isAutoRepeat() ? kKeyWasDown : 0);
  msg.time = static_cast<DWORD>(key.timestamp());
  bool handled = false;
  vcl_glue::SafeCall(this, OnMessage, msg, handled);
  // A true result tells notify to consume the key.
  return handled;
}

// Posted messages are seen only by OnMessage; the handled flag is not used afterwards.
void TApplication::HookPosted(TMsg msg) {
  bool handled = false;
  vcl_glue::SafeCall(this, OnMessage, msg, handled);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Returns FALSE before Initialize and after the application is destroyed. Otherwise Qt takes the
  // event and delivers it on the target's thread.
  QObject* target = gMessageTarget.load();
  if (!target) return FALSE;
  TMsg msg;
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  QCoreApplication::postEvent(target, new PostedMessageEvent(msg));
  return TRUE;
}
