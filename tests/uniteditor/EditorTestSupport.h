#pragma once
// What QDUnit's window tests share: the program's forms made in the program's
// order for each test and freed after it, on the shared window-test base
// (messages recorded, file dialogs answered by the test).
#include <string>

#include <QEvent>
#include <QImage>
#include <QPoint>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "tests/support/FormTestSupport.h"
#include "uniteditor/Form_Main.h"

class EditorTest : public FormTest {
protected:
  void TearDown() override;

  // Makes the forms as the program does (FormCreate loads the device module
  // from the test binary's folder, or from folder when given) and shows the
  // main window at the given client size of its 3D view's window.
  void StartEditor(const std::string& moduleFolder = "");

  // The back buffer of the last presented frame, as the 3D view shows it.
  QImage Frame() const;

  // Mouse events on the 3D view's widget at its pixel pos, with the buttons
  // held and the modifiers carried as a hand's would be.
  static void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    MouseOn(FormMain->Panel3D->Widget(), type, pos, button, held, modifiers);
  }
  static void Press(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    Mouse(QEvent::MouseButtonPress, pos, button, button, modifiers);
  }
  static void Move(QPoint pos, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {}) {
    Mouse(QEvent::MouseMove, pos, Qt::NoButton, held, modifiers);
  }
  static void Release(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    Mouse(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, modifiers);
  }
  static void Click(QPoint pos, Qt::KeyboardModifiers modifiers = {}) {
    Press(pos, Qt::LeftButton, modifiers);
    Release(pos, Qt::LeftButton, modifiers);
  }

  // Writes a picture of the whole main window to <build folder>/editor-shots/<name>.png
  // (not compared: for people to look at).
  void Snapshot(const std::string& name) const { SnapshotOf(FormMain ? FormMain->Widget() : nullptr, name); }
};
