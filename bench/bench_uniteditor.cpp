// QDUnit's camera step through the real main window on Qt's offscreen
// platform: a held Left arrow's repeat goes in as the window system delivers
// it, and the step ends when the 3D view has presented the new frame and
// painted it. The screen is 1280 x 1024, as under
// `xvfb-run -s '-screen 0 1280x1024x24'`, so the maximised window's view is as
// large as there; the label gives its size and the device's instruction-set cap.
// The window's one-second redraw is switched off.
//
// The units: the generated spheres of BenchUnits.h and the example road.txt,
// each opened with File > Load as a user opens it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench/BenchUnits.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "uniteditor/Form_Main.h"
#include "uniteditor/QDUnit.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"
#include "unitmodel/UnitGlobals.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Counts the paints of the 3D view that show a frame it had not shown yet.
class PaintedFrames : public QObject {
public:
  int count = 0;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const qint64 key = FormMain->Panel3D->Frame().cacheKey();
      if (key != mLastKey) ++count;
      mLastKey = key;
    }
    return false;
  }

private:
  qint64 mLastKey = 0;
};

// The program's windows, made once for the process as the program makes them,
// on an offscreen screen of the session's size.
class Editor {
public:
  static Editor& Get() {
    static Editor editor;
    return editor;
  }

  ~Editor() {
    FormMain->ClearDocument();
    Application.DestroyForms();
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // File > Load of the file; exits when the program reports a failure.
  void Open(const std::string& file) {
    mAnswer = file;
    FormMain->Load1Click(FormMain->Load1);
    Settle();
    if (!mMessage.empty()) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), mMessage.c_str());
      std::exit(1);
    }
  }

  // One repeat of a held Left arrow, until the view has painted its frame.
  void Step() {
    const int painted = mPainted.count;
    qt_handleKeyEvent(FormMain->Widget()->windowHandle(), QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier,
                      QString(), true);
    while (mPainted.count == painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  std::string Label() const {
    const char* simd = std::getenv("SARVENS_D3D8_SIMD");
    return std::to_string(FormMain->Panel3D->Width()) + "x" + std::to_string(FormMain->Panel3D->Height()) +
           " view, simd " + (simd ? simd : "widest");
  }

private:
  Editor() {
    // road.txt names its texture from the top of the repository, as the
    // program finds it when started there.
    std::filesystem::current_path(SARVENS_SOURCE_DIR);
    const std::filesystem::path screen = std::filesystem::temp_directory_path() / "sarvens-bench-screen.json";
    std::ofstream(screen) << R"({"screens":[{"name":"bench","x":0,"y":0,"width":)" << kScreenWidth
                          << R"(,"height":)" << kScreenHeight << R"(,"logicalDpi":96,"dpr":1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.string()).c_str(), 1);

    Application.Initialize();
    Application.SetActiveJX(true);
    SetMessageHookJX([this](const AnsiString& text, const AnsiString&, UINT) {
      mMessage = text;
      return IDOK;
    });
    SetFileDialogHookJX([this](TFileDialogKindJX, const TOpenDialog&) -> std::optional<QString> {
      return QString::fromStdString(mAnswer);
    });
    CreateQDUnitForms();
    if (!FormMain || !Dev) {
      std::fprintf(stderr, "the main window has no device: %s\n", mMessage.c_str());
      std::exit(1);
    }
    // Its once-a-second redraw would land in whichever step it falls on; it
    // is no part of a step.
    FormMain->Timer1->SetEnabled(false);
    FormMain->Show();
    Settle();
    FormMain->Widget()->activateWindow();
    FormMain->Panel3D->Widget()->installEventFilter(&mPainted);
    Settle();
  }

  static void Settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  PaintedFrames mPainted;
  std::string mAnswer;
  std::string mMessage;
};

void RunSteps(benchmark::State& state) {
  Editor& editor = Editor::Get();
  for (auto _ : state) editor.Step();
  state.counters["triangles"] = static_cast<double>(TriangleCount());
  state.SetLabel(editor.Label());
}

// A generated sphere of state.range(0) triangles, saved and opened again.
void BM_WindowCameraStep(benchmark::State& state) {
  Editor& editor = Editor::Get();
  benchunit::MakeSphere(static_cast<int>(state.range(0)));
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("sarvens-bench-uniteditor-" + std::to_string(state.range(0)) + ".txt"))
                               .string();
  UnitSaveToFile(file);
  editor.Open(file);
  std::filesystem::remove(file);
  RunSteps(state);
}

void BM_WindowCameraStepRoad(benchmark::State& state) {
  Editor::Get().Open("examples/road.txt");
  RunSteps(state);
}

}  // namespace

BENCHMARK(BM_WindowCameraStep)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowCameraStepRoad)->Unit(benchmark::kMillisecond);
