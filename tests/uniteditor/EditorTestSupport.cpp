#include "tests/uniteditor/EditorTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>

#include "platform/win32/Win32.h"
#include "tests/support/TempDir.h"
#include "uniteditor/QDUnit.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/UnitGlobals.h"

void EditorTest::SetUp() {
  Application.Initialize();
  Application.SetActiveJX(true);
  SetMessageHookJX([this](const AnsiString& text, const AnsiString&, UINT) {
    mMessages.push_back(text);
    return IDOK;
  });
  SetFileDialogHookJX([this](TFileDialogKindJX, const TOpenDialog&) -> std::optional<QString> {
    if (mFileAnswers.empty()) return std::nullopt;
    const std::optional<std::string> answer = mFileAnswers.front();
    mFileAnswers.pop_front();
    if (!answer) return std::nullopt;
    return QString::fromStdString(*answer);
  });
}

void EditorTest::TearDown() {
  if (FormMain) FormMain->ClearDocument();
  Application.DestroyForms();
  FormMain = nullptr;
  // The open file's name is a program global: the next test starts untitled.
  CurrentFileName.clear();
  SetModuleFolderJX(nullptr);
  SetMessageHookJX(nullptr);
  SetFileDialogHookJX(nullptr);
  Application.SetActiveJX(std::nullopt);
}

void EditorTest::StartEditor(const std::string& moduleFolder) {
  SetModuleFolderJX(moduleFolder.empty() ? nullptr : moduleFolder.c_str());
  CreateQDUnitForms();
  ASSERT_NE(FormMain, nullptr);
  FormMain->Show();
  ProcessEvents();
}

void EditorTest::ProcessEvents(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (timer.elapsed() < milliseconds);
}

QImage EditorTest::Frame() const { return FormMain ? FormMain->Panel3D->Frame() : QImage(); }

void EditorTest::Snapshot(const std::string& name) const {
  if (!FormMain || !FormMain->Widget()) return;
  FormMain->Widget()->grab().save(QString::fromStdString(TestOutputFolder("editor-shots") + "/" + name + ".png"));
}

void EditorTest::Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button,
                       Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
  QWidget* panel = FormMain->Panel3D->Widget();
  QMouseEvent event(type, QPointF(pos), panel->mapToGlobal(QPointF(pos)), button, held, modifiers);
  QCoreApplication::sendEvent(panel, &event);
}
