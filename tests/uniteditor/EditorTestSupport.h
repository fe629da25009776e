#pragma once
// What QDUnit's window tests share: the application on Qt's offscreen platform
// (made once for the binary), the program's forms made in the program's order
// for each test and freed after it, with every message box text recorded and
// the file dialogs answered by the test instead of opening.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QEvent>
#include <QImage>
#include <QPoint>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "uniteditor/Form_Main.h"

class EditorTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the forms as the program does (FormCreate loads the device module
  // from the test binary's folder, or from folder when given) and shows the
  // main window at the given client size of its 3D view's window.
  void StartEditor(const std::string& moduleFolder = "");

  // Lets pending events run (the tick, paints, posted messages).
  static void ProcessEvents(int milliseconds = 0);

  // The next file dialog answers with name, UTF-8 as Qt gives it (nullopt: Cancel).
  void AnswerFileDialog(std::optional<std::string> name) { mFileAnswers.push_back(std::move(name)); }

  // The back buffer of the last presented frame, as the 3D view shows it.
  QImage Frame() const;

  // Mouse events on the 3D view's widget at its pixel pos, with the buttons
  // held and the modifiers carried as a hand's would be.
  static void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier);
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
  void Snapshot(const std::string& name) const;

  std::vector<std::string> mMessages;
  std::deque<std::optional<std::string>> mFileAnswers;
};
