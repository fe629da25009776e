#pragma once
// What QDWorld's window tests share: each test runs with a home folder (drive
// c:), a settings folder and a start folder of its own, the program's forms
// made in the program's order and freed after it, and the world and the
// program's globals back at their start values afterwards.
#include <string>

#include <QImage>
#include <QPoint>

#include "tests/support/FormTestSupport.h"
#include "tests/support/TempDir.h"
#include "worldeditor/Form_Main.h"

class WorldEditorTest : public FormTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the forms as the program does (FormCreate loads the device module
  // from the test binary's folder, or from moduleFolder when given) and
  // shows the main window.
  void StartEditor(const std::string& moduleFolder = "");

  // The start folder gets the repository's background picture.
  void PutBackgroundPicture() const;

  // File > "Open..." with the name chosen in its dialog; likewise "Save As...".
  void OpenThroughMenu(const std::string& path);
  void SaveAsThroughMenu(const std::string& path);

  // One tick as the multimedia timer posts it.
  static void Tick();

  // The last frame presented.
  QImage Frame() const;

  // Mouse events on the 3D view at its pixel pos.
  static void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    MouseOn(FormMain->Panel3D->Widget(), type, pos, button, held, modifiers);
  }
  static void Press(QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                    Qt::KeyboardModifiers modifiers = {}) {
    Mouse(QEvent::MouseButtonPress, pos, button, held, modifiers);
  }
  static void Move(QPoint pos, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {}) {
    Mouse(QEvent::MouseMove, pos, Qt::NoButton, held, modifiers);
  }
  static void Release(QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                      Qt::KeyboardModifiers modifiers = {}) {
    Mouse(QEvent::MouseButtonRelease, pos, button, held, modifiers);
  }
  static void Click(QPoint pos, Qt::KeyboardModifiers modifiers = {}) {
    Press(pos, Qt::LeftButton, Qt::LeftButton, modifiers);
    Release(pos, Qt::LeftButton, Qt::NoButton, modifiers);
  }

  void Snapshot(const std::string& name) const { SnapshotOf(FormMain ? FormMain->Widget() : nullptr, name); }

  TempDir mHome;
  TempDir mConfig;
  TempDir mStart;

private:
  std::string mOldFolder;
  std::string mOldHome;
  std::string mOldConfig;
};

// The test data folder of the world editor's tests.
extern const std::string WorldDataDir;
extern const std::string ExamplesDir;
