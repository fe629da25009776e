#include "tests/support/FormTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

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
  QDir().mkpath(QStringLiteral("editor-shots"));
  window->grab().save(QString::fromStdString("editor-shots/" + name + ".png"));
}
