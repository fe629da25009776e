/*
 * Tests for forms and the application object. They cover how aligned panels share a form and
 * follow resizes, how Qt key presses reach Application.OnMessage as key-down messages, and how
 * messages posted from other threads arrive. They also cover how exceptions raised in handlers, in
 * OnCreate or in a form's constructor end up in the fixture's mMessages list, and how modal
 * dialogs end with a result. The rest check window flags, the active control and the focus, the
 * held-key state, activation, the screen cursor, mouse capture and coordinate mapping. Hooks set
 * on Application stay in force until a later test replaces them or the fixture resets them.
 */
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <thread>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl/VclTestSupport.h"

namespace {

// A message number above WM_USER, used only by the cross-thread test.
constexpr UINT kTick = WM_USER + 123;

// Compared with == and printed through PrintTo, so a failure shows bounds such as (0,0 800x25).
struct Bounds {
  int left, top, width, height;
  bool operator==(const Bounds&) const = default;
};

Bounds boundsOf(const TControl& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }

// Found by gtest through argument-dependent lookup, since it is in the same namespace as Bounds.
void PrintTo(const Bounds& b, std::ostream* os) {
  *os << "(" << b.left << "," << b.top << " " << b.width << "x" << b.height << ")";
}

// The main window's layout: side panel, bottom strip, top strip, 3D view.
class LayoutForm : public TForm {
public:
  // Right is made first, yet the expected bounds show the top and bottom strips spanning the full
  // width, the side panel between them, and View taking what is left.
  explicit LayoutForm(TComponent* owner) : TForm(owner) {
    Right = makePanel(alRight, 177, 0);
    Bottom = makePanel(alBottom, 0, 46);
    Top = makePanel(alTop, 0, 25);
    View = new TPanel3D(this);
    View->SetAlign(alClient);
    View->SetParent(this);
  }
  TPanel* Right;
  TPanel* Bottom;
  TPanel* Top;
  TPanel3D* View;

private:
  // A zero size becomes 10, because alignment stretches that side anyway. Only the fixed side
  // counts: a width of 177 for alRight, heights of 46 and 25 for the strips.
  TPanel* makePanel(TAlign align, int width, int height) {
    auto* panel = new TPanel(this);
    panel->SetBounds(0, 0, width ? width : 10, height ? height : 10);
    panel->SetAlign(align);
    panel->SetParent(this);
    return panel;
  }
};

using FormsTest = VclTest;

TEST_F(FormsTest, AlignLaysOutInCreationOrderAndFollowsResizes) {
  LayoutForm form(nullptr);
  form.SetClientWidth(800);
  form.SetClientHeight(600);
  form.Show();
  // At 800x600: Bottom's top is 600 - 46 = 554, Right's left is 800 - 177 = 623, and Right and
  // View get 600 - 25 - 46 = 529 rows.
  EXPECT_EQ(boundsOf(*form.Top), (Bounds{0, 0, 800, 25}));
  EXPECT_EQ(boundsOf(*form.Bottom), (Bounds{0, 554, 800, 46}));
  EXPECT_EQ(boundsOf(*form.Right), (Bounds{623, 25, 177, 529}));
  EXPECT_EQ(boundsOf(*form.View), (Bounds{0, 25, 623, 529}));

  // At 1000x700: Right's left is 1000 - 177 = 823, and its height is 700 - 25 - 46 = 629.
  form.SetClientWidth(1000);
  form.SetClientHeight(700);
  EXPECT_EQ(boundsOf(*form.Right), (Bounds{823, 25, 177, 629}));
  EXPECT_EQ(boundsOf(*form.View), (Bounds{0, 25, 823, 629}));

  // A hidden strip gives back its rows, so Right's height becomes 700 - 25 = 675.
  form.Bottom->Hide();
  EXPECT_EQ(boundsOf(*form.Right), (Bounds{823, 25, 177, 675}));
}

TEST_F(FormsTest, MenuBarTakesRoomAboveTheClientArea) {
  LayoutForm form(nullptr);
  auto* menu = new TMainMenu(&form);
  auto* file = new TMenuItem(&form);
  file->SetCaption("File");
  menu->Add(file);
  form.SetClientWidth(400);
  form.SetClientHeight(300);
  form.Show();
  // The menu bar is added outside the client area. ClientHeight stays 300, the outer height grows,
  // and Bottom's top is 300 - 46 = 254.
  EXPECT_EQ(form.ClientHeight(), 300);
  EXPECT_GT(form.Height(), 300);
  EXPECT_EQ(boundsOf(*form.Top), (Bounds{0, 0, 400, 25}));
  EXPECT_EQ(boundsOf(*form.Bottom), (Bounds{0, 254, 400, 46}));
}

struct KeyCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  UINT message;
  WPARAM vk;
};

TEST_F(FormsTest, KeyPressesReachOnMessageAsKeyDownMessages) {
  const KeyCase cases[] = {
      {"letter", Qt::Key_P, Qt::NoModifier, WM_KEYDOWN, 'P'},
      {"ctrl letter", Qt::Key_T, Qt::ControlModifier, WM_KEYDOWN, 'T'},
      {"arrow", Qt::Key_Left, Qt::NoModifier, WM_KEYDOWN, VK_LEFT},
      {"page up", Qt::Key_PageUp, Qt::ShiftModifier, WM_KEYDOWN, VK_PRIOR},
      {"page down", Qt::Key_PageDown, Qt::NoModifier, WM_KEYDOWN, VK_NEXT},
      {"home", Qt::Key_Home, Qt::NoModifier, WM_KEYDOWN, VK_HOME},
      {"enter", Qt::Key_Return, Qt::NoModifier, WM_KEYDOWN, VK_RETURN},
      {"alt letter", Qt::Key_F, Qt::AltModifier, WM_SYSKEYDOWN, 'F'},
      {"F10", Qt::Key_F10, Qt::NoModifier, WM_SYSKEYDOWN, VK_F10},
  };
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  form.Show();
  std::vector<TMsg> seen;
  // The hook records every message and leaves handled untouched, so keys go on to the edit.
  Application.OnMessage = [&](TMsg& msg, bool&) { seen.push_back(msg); };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    QTest::keyClick(edit->Widget(), c.key, c.modifiers);
    // A held modifier is a key press of its own before the key.
    ASSERT_EQ(seen.size(), c.modifiers == Qt::NoModifier ? 1u : 2u);
    // The last message is the key itself. Alt combinations and F10 give WM_SYSKEYDOWN, and Page Up
    // and Page Down map to VK_PRIOR and VK_NEXT.
    EXPECT_EQ(seen.back().message, c.message);
    EXPECT_EQ(seen.back().wParam, c.vk);
  }
}

// While a menu is open its keys are its own: the hook sees none of them, and
// sees keys again once the menu is closed.
TEST_F(FormsTest, AnOpenMenuKeepsItsKeysFromOnMessage) {
  TForm form(nullptr);
  form.Show();
  std::vector<WPARAM> keys;
  Application.OnMessage = [&](TMsg& msg, bool&) { keys.push_back(msg.wParam); };
  QMenu menu(form.Widget());
  QAction* first = menu.addAction("Open...");
  menu.addAction("Save");
  menu.popup(form.Widget()->mapToGlobal(QPoint(0, 0)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  // The menu must be the active popup before the key, or the key could reach the form.
  ASSERT_EQ(QApplication::activePopupWidget(), &menu);
  QTest::keyClick(&menu, Qt::Key_Down);
  EXPECT_TRUE(keys.empty());
  // The Down key still moved the menu's own selection.
  EXPECT_EQ(menu.activeAction(), first);
  menu.hide();
  // With the menu hidden, the hook gets exactly one VK_DOWN.
  QTest::keyClick(form.Widget(), Qt::Key_Down);
  EXPECT_EQ(keys, (std::vector<WPARAM>{VK_DOWN}));
}

TEST_F(FormsTest, HandledKeysNeverReachTheFocusedControl) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  std::vector<WORD> editKeys;
  edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { editKeys.push_back(key); };
  form.Show();
  // Only B is marked handled. Its wParam is the upper-case virtual key even though b is typed, and
  // it is dropped before the edit, so the text is "ac" and OnKeyDown sees A and C.
  Application.OnMessage = [](TMsg& msg, bool& handled) { handled = msg.wParam == 'B'; };
  QTest::keyClicks(edit->Widget(), "abc");
  EXPECT_EQ(edit->Text(), "ac");
  EXPECT_EQ(editKeys, (std::vector<WORD>{'A', 'C'}));
}

TEST_F(FormsTest, MessagesPostedFromAnotherThreadArriveInOrder) {
  std::vector<std::pair<WPARAM, LPARAM>> seen;
  Application.OnMessage = [&](TMsg& msg, bool& handled) {
    // Other messages are left unhandled for normal dispatch.
    if (msg.message != kTick) return;
    EXPECT_EQ(msg.hwnd, Application.Handle());
    seen.emplace_back(msg.wParam, msg.lParam);
    handled = true;
  };
  // Each post returns TRUE. A negative lParam checks that the sign survives the queue.
  std::thread poster([] {
    for (WPARAM i = 0; i < 5; ++i)
      EXPECT_EQ(PostMessageA(Application.Handle(), kTick, i, -static_cast<LPARAM>(i)), TRUE);
  });
  poster.join();
  EXPECT_TRUE(seen.empty());  // nothing is delivered before the GUI thread looks
  // ProcessMessages runs the queue on this thread, in posting order.
  Application.ProcessMessages();
  ASSERT_EQ(seen.size(), 5u);
  for (WPARAM i = 0; i < 5; ++i) EXPECT_EQ(seen[i], std::make_pair(i, -static_cast<LPARAM>(i)));
}

TEST_F(FormsTest, ExceptionInAHandlerIsReportedAndStopsThere) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  int after = 0;
  button->OnClick = [&](TObject*) {
    // The raise ends the handler, so after stays 0, and the message is reported through mMessages.
    RaiseException("Paste triangle");
    ++after;
  };
  form.Show();
  button->Click();
  EXPECT_EQ(mMessages, (std::vector<std::string>{"Paste triangle"}));
  EXPECT_EQ(after, 0);

  // A standard exception thrown from the hook is reported by its text too.
  Application.OnMessage = [](TMsg&, bool&) { throw std::runtime_error("in the hook"); };
  QTest::keyClick(button->Widget(), Qt::Key_A);
  EXPECT_EQ(mMessages.back(), "in the hook");
}

class FailingCreateForm : public TForm {
public:
  explicit FailingCreateForm(TComponent* owner) : TForm(owner) {
    SetCaption("Sarven QDUnit");
    // Created is set before the raise, so the test can see that OnCreate ran.
    OnCreate = [this](TObject*) {
      Created = true;
      RaiseException("LoadLibrary");
    };
    OnDestroy = [](TObject*) { ++Destroyed; };
  }
  bool Created = false;
  // Static, so the count outlives the form that Run frees.
  static inline int Destroyed = 0;
};

class FailingConstructorForm : public TForm {
public:
  explicit FailingConstructorForm(TComponent* owner) : TForm(owner) { RaiseException("no form"); }
};

TEST_F(FormsTest, ExceptionDuringFormCreationIsShownAndTheWindowStillOpens) {
  FailingCreateForm* main = nullptr;
  // The OnCreate failure is reported, but the form is kept and assigned, and it becomes the main
  // form.
  Application.CreateForm(main);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->Created);
  EXPECT_EQ(Application.MainForm(), main);
  EXPECT_EQ(mMessages, (std::vector<std::string>{"LoadLibrary"}));

  FailingConstructorForm* other = nullptr;
  // When the constructor raises, the pointer stays null and only the message remains.
  Application.CreateForm(other);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(mMessages.back(), "no form");

  // Queued before Run, so it fires inside Run's loop with the main form already shown. Closing the
  // main form ends Run.
  QTimer::singleShot(0, [main] {
    EXPECT_TRUE(main->Widget()->isVisible());
    EXPECT_EQ(main->Caption(), "Sarven QDUnit");
    main->Close();  // closing the main form ends Run
  });
  // Reset just before Run, so only the freeing done by Run is counted.
  FailingCreateForm::Destroyed = 0;
  Application.Run();
  EXPECT_EQ(FailingCreateForm::Destroyed, 1);  // Run frees the forms
  EXPECT_EQ(Application.MainForm(), nullptr);
}

TEST_F(FormsTest, ShowModalReturnsTheModalResultOfTheButton) {
  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  dialog.SetPosition(poScreenCenter);
  dialog.SetClientWidth(362);
  dialog.SetClientHeight(240);
  auto* ok = new TBitBtn(&dialog);
  // bkOK gives the button the caption OK and the modal result mrOk.
  ok->SetKind(bkOK);
  ok->SetParent(&dialog);
  int shows = 0;
  int hides = 0;
  int clicks = 0;
  dialog.OnShow = [&](TObject*) { ++shows; };
  dialog.OnHide = [&](TObject*) {
    // OnHide runs when the widget is already hidden.
    EXPECT_FALSE(dialog.Widget()->isVisible());
    ++hides;
  };
  ok->OnClick = [&](TObject*) {
    EXPECT_EQ(dialog.ModalResult(), mrOk);  // set before the handler runs
    ++clicks;
  };
  // A zero-delay timer fires once ShowModal's loop is running and the dialog is visible.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(dialog.Widget()->isVisible());
    ok->Click();
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(hides, 1);
  EXPECT_FALSE(dialog.Widget()->isVisible());
  EXPECT_EQ(ok->Caption(), "OK");

  // Closing without a button ends the modal loop with mrCancel, and OnShow and OnHide run a second
  // time.
  QTimer::singleShot(0, [&] { dialog.Close(); });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(shows, 2);
  EXPECT_EQ(hides, 2);
  dialog.Hide();  // already hidden: no second OnHide
  EXPECT_EQ(hides, 2);
}

TEST_F(FormsTest, AFixedDialogHasOnlyItsCloseButton) {
  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  dialog.SetClientWidth(362);
  dialog.SetClientHeight(240);
  TForm window(nullptr);
  for (TForm* form : {&dialog, &window}) {
    // Each form is shown modally once and closed by a zero-delay timer before its flags are read.
    QTimer::singleShot(0, [&] { form->Close(); });
    form->ShowModal();
  }
  const Qt::WindowFlags flags = dialog.Widget()->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "only the buttons asked for";
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(dialog.Widget()->minimumSize(), dialog.Widget()->maximumSize()) << "a fixed size";
  // A sizeable window keeps the buttons of an ordinary window.
  EXPECT_FALSE(window.Widget()->windowFlags().testFlag(Qt::CustomizeWindowHint));
}

TEST_F(FormsTest, ActiveControlCanBeClearedAndTheKeysStillCount) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  form.Show();
  form.Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  edit->SetFocus();
  EXPECT_EQ(form.ActiveControl(), edit);
  EXPECT_EQ(form.ActiveControl()->ClassName(), "TEdit");
  // Clearing the active control also takes the focus off the edit.
  form.SetActiveControl(nullptr);
  EXPECT_EQ(form.ActiveControl(), nullptr);
  EXPECT_FALSE(edit->Focused());

  std::vector<WPARAM> keys;
  Application.OnMessage = [&](TMsg& msg, bool&) { keys.push_back(msg.wParam); };
  // No widget has the focus, so the key goes to the window handle, and it still reaches the hook
  // as VK_HOME.
  QTest::keyClick(form.Widget()->windowHandle(), Qt::Key_Home);
  EXPECT_EQ(keys, (std::vector<WPARAM>{VK_HOME}));
}

TEST_F(FormsTest, EscPressesTheCancelButtonOfAModalForm) {
  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  auto* edit = new TEdit(&dialog);
  edit->SetParent(&dialog);
  auto* cancel = new TBitBtn(&dialog);
  // bkCancel makes the button the Cancel button, as checked at the end, so Esc clicks it even
  // while the edit has the focus.
  cancel->SetKind(bkCancel);
  cancel->SetParent(&dialog);
  int clicks = 0;
  cancel->OnClick = [&](TObject*) { ++clicks; };
  QTimer::singleShot(0, [&] {
    dialog.Widget()->activateWindow();
    edit->SetFocus();
    QTest::keyClick(dialog.Widget()->windowHandle(), Qt::Key_Escape);
  });
  // Should Esc do nothing, the dialog still ends, with another result.
  QTimer::singleShot(3000, [&] { dialog.SetModalResult(mrOk); });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(cancel->Cancel());
}

// Enter in a dialog presses its Default button (an OK BitBtn is one), or the
// button that has the focus; a disabled Default button is not pressed.
TEST_F(FormsTest, EnterPressesTheDefaultOrTheFocusedButton) {
  // Three cases: Enter in the edit presses OK; Enter on the other button presses that button, and
  // its click sets no result; Enter in the edit with OK disabled presses nothing.
  enum class Focus { Edit, OtherButton, EditWithOKDisabled };
  struct Case {
    Focus focus;
    int ok, other;  // clicks expected
    int result;
  } const cases[] = {
      {Focus::Edit, 1, 0, mrOk},
      {Focus::OtherButton, 0, 1, mrCancel},
      {Focus::EditWithOKDisabled, 0, 0, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.focus));
    TForm dialog(nullptr);
    dialog.SetBorderStyle(bsDialog);
    auto* edit = new TEdit(&dialog);
    edit->SetParent(&dialog);
    auto* ok = new TBitBtn(&dialog);
    ok->SetKind(bkOK);
    ok->SetParent(&dialog);
    auto* other = new TButton(&dialog);
    other->SetParent(&dialog);
    int okClicks = 0, otherClicks = 0;
    ok->OnClick = [&](TObject*) { ++okClicks; };
    other->OnClick = [&](TObject*) { ++otherClicks; };
    if (c.focus == Focus::EditWithOKDisabled) ok->SetEnabled(false);
    QTimer::singleShot(0, [&] {
      dialog.Widget()->activateWindow();
      if (c.focus == Focus::OtherButton) other->SetFocus();
      else edit->SetFocus();
      QTest::keyClick(dialog.Widget()->windowHandle(), Qt::Key_Return);
      // If no button ended the dialog, mrCancel is set so ShowModal still returns. This covers the
      // other button and the disabled OK.
      if (dialog.ModalResult() == mrNone) dialog.SetModalResult(mrCancel);
    });
    EXPECT_EQ(dialog.ShowModal(), c.result);
    EXPECT_EQ(okClicks, c.ok);
    EXPECT_EQ(otherClicks, c.other);
  }
}

// A window shown without a focused control would hand the focus to its first
// control when it is activated.
TEST_F(FormsTest, ActiveControlClearedOnShowStaysClearedOnceActivated) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  // Clearing the active control in OnShow runs before the window is activated.
  form.OnShow = [&](TObject*) { form.SetActiveControl(nullptr); };
  form.Show();
  form.Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  // Lets the queued activation and focus events run before the checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(form.ActiveControl(), nullptr);
  EXPECT_FALSE(edit->Focused());
}

TEST_F(FormsTest, GetAsyncKeyStateFollowsTheHeldModifiers) {
  TForm form(nullptr);
  form.Show();
  QWindow* window = form.Widget()->windowHandle();
  ASSERT_NE(window, nullptr);
  // Each press passes the modifier state as it is once that key is down.
  QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
  // The high bit, 0x8000, is set while the key is held.
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
  QTest::keyPress(window, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
  QTest::keyRelease(window, Qt::Key_Control, Qt::ShiftModifier);
  QTest::keyRelease(window, Qt::Key_Shift, Qt::NoModifier);
  // After both releases the state is 0, and a key never pressed ('A') reads 0 as well.
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
}

TEST_F(FormsTest, ForcedActivationAndDeactivation) {
  int deactivations = 0;
  Application.OnDeactivate = [&](TObject* sender) {
    EXPECT_EQ(sender, &Application);
    ++deactivations;
  };
  Application.SetActiveJX(true);
  EXPECT_TRUE(Application.Active());
  Application.SetActiveJX(false);
  EXPECT_FALSE(Application.Active());
  // Setting false a second time fires no further OnDeactivate, so the count stays 1.
  Application.SetActiveJX(false);
  EXPECT_EQ(deactivations, 1);
}

TEST_F(FormsTest, ScreenCursorAndMouseCapture) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  form.Show();
  // SetCursor sets the application's override cursor. crDefault removes it entirely, leaving no
  // override behind.
  Screen.SetCursor(crSizeAll);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
  Screen.SetCursor(crHourGlass);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen.SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Capture grabs the mouse for the panel's widget, and nullptr releases the grab.
  Mouse.SetCapture(panel);
  EXPECT_EQ(Mouse.Capture(), panel);
  EXPECT_EQ(QWidget::mouseGrabber(), panel->Widget());
  Mouse.SetCapture(nullptr);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(FormsTest, ScreenToClientMapsThroughTheControl) {
  TForm form(nullptr);
  form.SetBounds(100, 50, 300, 200);
  auto* panel = new TPanel(&form);
  panel->SetBounds(20, 30, 50, 50);
  panel->SetParent(&form);
  form.Show();
  const POINT screen = panel->ClientToScreen(POINT{5, 6});
  // Mapping to screen and back returns (5, 6).
  const POINT back = panel->ScreenToClient(screen);
  EXPECT_EQ(back.x, 5);
  EXPECT_EQ(back.y, 6);
  // The panel sits at (20, 30) in the form, so the same screen point is (25, 36) in the form's
  // client area.
  const POINT formPoint = form.ScreenToClient(screen);
  EXPECT_EQ(formPoint.x, 25);
  EXPECT_EQ(formPoint.y, 36);
}

}  // namespace
