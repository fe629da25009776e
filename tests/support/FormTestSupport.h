#pragma once
// What the two programs' window tests share: the application on Qt's
// offscreen platform (made once for the binary) and active, every message box
// text recorded instead of shown, the file dialogs answered by the test
// instead of opening, pending events run, mouse events sent to a widget as a
// hand's would be, and pictures of a window for people to look at.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QEvent>
#include <QPoint>

class QImage;
class QWidget;

// Empty when image equals the PNG at referencePath; with
// SARVENS_UPDATE_GOLDEN=1 the reference is written instead. On a mismatch the
// actual image is written to <build folder>/frames/<actualName>.png and the
// text says where.
std::string CompareWithReferenceImage(const std::string& referencePath, const QImage& image,
                                      const std::string& actualName);

class FormTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Lets pending events run (the tick, paints, posted messages).
  static void ProcessEvents(int milliseconds = 0);

  // The next file dialog answers with name, UTF-8 as Qt gives it (nullopt: Cancel).
  void AnswerFileDialog(std::optional<std::string> name) { mFileAnswers.push_back(std::move(name)); }

  // A mouse event on widget at its pixel pos, with the buttons held and the
  // modifiers carried.
  static void MouseOn(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons held, Qt::KeyboardModifiers modifiers);

  // Writes a picture of window to <build folder>/editor-shots/<name>.png (not
  // compared: for people to look at).
  static void SnapshotOf(QWidget* window, const std::string& name);

  std::vector<std::string> mMessages;
  std::deque<std::optional<std::string>> mFileAnswers;
};
