/*
 * Implements the shared window-test helpers. CompareWithReferenceImage checks a frame against a
 * reference PNG. SetUp installs hooks that record message texts and hand out queued file-dialog
 * answers, and TearDown removes them again, since they capture this fixture. The rest run the
 * event loop for a while, send mouse events straight to a widget, and save window grabs.
 */
#include "tests/support/FormTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "tests/support/TempDir.h"

std::string CompareWithReferenceImage(const std::string& referencePath, const QImage& image,
                                      const std::string& actualName) {
  // Both images go to RGB32, so stored format and alpha play no part in the comparison.
  const QImage actual = image.convertToFormat(QImage::Format_RGB32);
  const char* update = std::getenv("SARVENS_UPDATE_GOLDEN");
  if (update && std::string(update) == "1")
    return actual.save(QString::fromStdString(referencePath)) ? "" : "cannot write " + referencePath;
  // A missing or unreadable reference loads as a null image, which never equals the frame and
  // gives the "cannot read" text.
  const QImage expected = QImage(QString::fromStdString(referencePath)).convertToFormat(QImage::Format_RGB32);
  if (expected == actual) return "";
  const std::string written = TestOutputFolder("frames") + "/" + actualName + ".png";
  actual.save(QString::fromStdString(written));
  return (expected.isNull() ? "cannot read " : "differs from ") + referencePath + "; actual frame: " + written;
}

void FormTest::SetUp() {
  Application.Initialize();
  Application.SetActiveJX(true);
  // Every message box counts as answered with OK.
  SetMessageHookJX([this](const AnsiString& text, const AnsiString&, UINT) {
    mMessages.push_back(text);
    return IDOK;
  });
  // An empty queue and a queued nullopt both answer as Cancel, and each dialog uses up one queued
  // answer.
  SetFileDialogHookJX([this](TFileDialogKindJX, const TOpenDialog&) -> std::optional<QString> {
    if (mFileAnswers.empty()) return std::nullopt;
    const std::optional<std::string> answer = mFileAnswers.front();
    mFileAnswers.pop_front();
    if (!answer) return std::nullopt;
    return QString::fromStdString(*answer);
  });
}

void FormTest::TearDown() {
  SetMessageHookJX(nullptr);
  SetFileDialogHookJX(nullptr);
  Application.SetActiveJX(std::nullopt);
}

void FormTest::ProcessEvents(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  // The do-while runs events at least once even for 0 ms, and each pass spends at most 10 ms.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (timer.elapsed() < milliseconds);
}

void FormTest::MouseOn(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                       Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
  // The global position comes from the widget's own mapping, and sendEvent delivers the event
  // before returning.
  QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, held, modifiers);
  QCoreApplication::sendEvent(widget, &event);
}

void FormTest::SnapshotOf(QWidget* window, const std::string& name) {
  if (!window) return;
  window->grab().save(QString::fromStdString(TestOutputFolder("editor-shots") + "/" + name + ".png"));
}
