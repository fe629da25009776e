#pragma once
// Forms and the application object. A form is a top-level window whose
// controls are made in its constructor; the main form is the first one the
// application creates, and closing it ends Run. Dialogs run modally with
// ShowModal. The application hooks every key press and every posted message
// through OnMessage and reports exceptions through HandleException (see
// Dialogs.h for the message hook that tests use). GUI thread only, except
// PostMessageA.
#include <QEventLoop>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/vcl/Controls.h"

class QApplication;
class QMenuBar;
class QKeyEvent;
class TMainMenu;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TWinControl {
public:
  explicit TForm(TComponent* owner = nullptr);
  ~TForm() override;
  AnsiString ClassName() const override { return "TForm"; }

  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
  TFormBorderStyle BorderStyle() const { return mBorderStyle; }
  // bsDialog: a fixed-size dialog window without minimise and maximise.
  void SetBorderStyle(TFormBorderStyle style);
  TPosition Position() const { return mPosition; }
  // poScreenCenter and poDesktopCenter centre the window when it is shown.
  void SetPosition(TPosition position) { mPosition = position; }
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);

  QWidget* ClientWidget() const override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetClientWidth(int width) override;
  void SetClientHeight(int height) override;
  void SetVisible(bool visible) override;

  // The control with the keyboard focus in this form, or nullptr; setting
  // nullptr takes the focus away from every control, also for the window's
  // next activation.
  TControl* ActiveControl() const;
  void SetActiveControl(TControl* control);

  // Shows the form modally and returns its ModalResult once a button or code
  // sets one (mrCancel when the window is closed).
  int ShowModal();
  int ModalResult() const { return mModalResult; }
  void SetModalResult(int result);
  // The main form ends the application; a modal form returns mrCancel; any
  // other form hides.
  void Close();

  // The menu shown above the client area (TMainMenu sets itself).
  void SetMenu(TMainMenu* menu);
  TMainMenu* Menu() const { return mMenu; }

  // Called by Application.CreateForm after the constructor, and by
  // Application.DestroyForms before the form goes; handlers' exceptions are
  // reported and stop there.
  void DoCreate();
  void DoDestroy();

  // OnHide runs when a shown form is hidden (closed, or its modal showing ends).
  TNotifyEvent OnCreate, OnShow, OnHide, OnDestroy, OnResize, OnClose;

private:
  friend class FormWidget;
  void shown();
  void resized();
  void closeRequested();
  void placeOnScreen();

  TFormBorderStyle mBorderStyle = bsSizeable;
  TPosition mPosition = poDesigned;
  TWindowState mWindowState = wsNormal;
  QPointer<QWidget> mClient;
  TMainMenu* mMenu = nullptr;
  int mModalResult = mrNone;
  QEventLoop* mModalLoop = nullptr;
  bool mDestroyed = false;
};

// Called with every key press sent to a widget (WM_KEYDOWN, or WM_SYSKEYDOWN
// when Alt is held or the key is F10; wParam the virtual key) and every message
// posted with PostMessageA. Handled keeps a key from the focused control.
using TMessageEvent = std::function<void(TMsg& Msg, bool& Handled)>;

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;
  AnsiString ClassName() const override { return "TApplication"; }

  // Makes the Qt application (once; before any control is made).
  void Initialize();

  // Makes a form of class T (constructor T(TComponent* owner)), stores it in
  // reference, then runs its OnCreate. The first form made is the main form.
  // An exception from the constructor or OnCreate is shown; a form whose
  // constructor failed stays nullptr.
  template <class T>
  void CreateForm(T*& reference) {
    reference = nullptr;
    try {
      reference = new T(this);
    } catch (...) {
      HandleException(this);
      return;
    }
    AddForm(reference);
    reference->DoCreate();
  }

  // Shows the main form and processes events until it closes or Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return mTerminated; }
  void ProcessMessages();
  // Frees every form made by CreateForm, newest first, after its OnDestroy.
  void DestroyForms();

  TForm* MainForm() const { return mForms.empty() ? nullptr : mForms.front(); }
  // The window handle that PostMessageA takes for the application.
  HWND Handle() const;
  AnsiString Title() const;
  void SetTitle(const AnsiString& title);

  // Is the application active (one of its windows has the activation)?
  bool Active() const;
  // Test seam: forces Active on or off (nullopt: Qt decides again). A change to
  // inactive fires OnDeactivate.
  void SetActiveJX(std::optional<bool> active);

  // Shows the message of the exception being handled with ShowMessage. Call it
  // only inside a catch block.
  void HandleException(TObject* sender);
  void ShowException(const AnsiString& message);
  // The Windows message box: returns IDOK, IDCANCEL, IDYES or IDNO.
  int MessageBox(const AnsiString& text, const AnsiString& caption, UINT flags);

  TMessageEvent OnMessage;
  TNotifyEvent OnActivate, OnDeactivate;

  // For the glue: the hook of a key press (true: handled) and of a posted message.
  bool HookKey(const QKeyEvent& key);
  void HookPosted(TMsg msg);
  void FormClosed(TForm* form);

private:
  void AddForm(TForm* form);
  void activationChanged(bool active);

  std::unique_ptr<QApplication> mQtApp;
  std::unique_ptr<QObject> mMessageTarget;
  std::vector<TForm*> mForms;
  std::optional<bool> mForcedActive;
  bool mWasActive = false;
  bool mTerminated = false;
};

extern TApplication Application;

// Posts a message to the application (hwnd is Application.Handle) from any
// thread; OnMessage gets it on the GUI thread. FALSE before Initialize.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
