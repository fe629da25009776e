#include "tests/support/FormTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

namespace {

// Pictures go below the folder the binary started in, whatever folder a test
// moves to.
const std::filesystem::path StartFolder = std::filesystem::current_path();
const std::filesystem::path ShotFolder = StartFolder / "editor-shots";

}  // namespace

std::string CompareWithReferenceImage(const std::string& referencePath, const QImage& image,
                                      const std::string& actualName) {
  const QImage actual = image.convertToFormat(QImage::Format_RGB32);
  const char* update = std::getenv("SARVENS_UPDATE_GOLDEN");
  if (update && std::string(update) == "1")
    return actual.save(QString::fromStdString(referencePath)) ? "" : "cannot write " + referencePath;
  const QImage expected = QImage(QString::fromStdString(referencePath)).convertToFormat(QImage::Format_RGB32);
  if (expected == actual) return "";
  const std::string written = (StartFolder / (actualName + ".png")).string();
  actual.save(QString::fromStdString(written));
  return (expected.isNull() ? "cannot read " : "differs from ") + referencePath + "; actual frame: " + written;
}

void FormTest::SetUp() {
  Application.Initialize();
  Application.SetActiveJX(true);
  SetMessageHookJX([this](const AnsiString& text, const AnsiString&, UINT) {
    mMessages.push_back(text);
    return IDOK;
  });
  SetFileDialogHookJX([this](TFileDialogKindJX, const TOpenDialog&) -> std::optional<AnsiString> {
    if (mFileAnswers.empty()) return std::nullopt;
    auto answer = mFileAnswers.front();
    mFileAnswers.pop_front();
    return answer;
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
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (timer.elapsed() < milliseconds);
}

void FormTest::MouseOn(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                       Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
  QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, held, modifiers);
  QCoreApplication::sendEvent(widget, &event);
}

void FormTest::SnapshotOf(QWidget* window, const std::string& name) {
  if (!window) return;
  QDir().mkpath(QString::fromStdString(ShotFolder.string()));
  window->grab().save(QString::fromStdString((ShotFolder / (name + ".png")).string()));
}
