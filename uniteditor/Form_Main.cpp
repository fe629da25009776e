#include "uniteditor/Form_Main.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "library/Global.h"
#include "platform/mmtimer/MMSystem.h"
#include "scene/DeviceFrame.h"
#include "uniteditor/KeptUnit.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"
#include "unitmodel/UnitGlobals.h"

TFormMain* FormMain = nullptr;
UINT TickTimerId = 0;

namespace {

constexpr int32_t TickMilliseconds = 20;  // the multimedia timer's period
constexpr const char* LoadFailedMessage = "Error load file";

// Keeps a control's change handler off for one scope.
class ChangeHandlerOff {
public:
  explicit ChangeHandlerOff(TNotifyEvent& handler) : mHandler(handler), mSaved(std::move(handler)) {
    mHandler = nullptr;
  }
  ~ChangeHandlerOff() { mHandler = std::move(mSaved); }
  ChangeHandlerOff(const ChangeHandlerOff&) = delete;
  ChangeHandlerOff& operator=(const ChangeHandlerOff&) = delete;

private:
  TNotifyEvent& mHandler;
  TNotifyEvent mSaved;
};

TPanel* addPanel(TWinControl* parent, TComponent* owner, const AnsiString& name, TAlign align) {
  auto* panel = new TPanel(owner);
  panel->Name = name;
  panel->SetParent(parent);
  panel->SetAlign(align);
  return panel;
}

}  // namespace

TFormMain::TFormMain(TComponent* owner) : TForm(owner) {
  Name = "FormMain";
  SetCaption("Sarven QDUnit");
  SetConstraints(750, 500, 0, 0);
  SetPosition(poScreenCenter);
  SetBounds(0, 0, 1000, 700);

  // Created in this order so that the Align layout gives: Panel3 top, Panel2
  // bottom, Panel1 right and Panel3D the rest.
  Panel3 = addPanel(this, this, "Panel3", alTop);
  Panel3->SetHeight(25);
  Panel3->SetBevelOuter(bvNone);
  Panel2 = addPanel(this, this, "Panel2", alBottom);
  Panel2->SetHeight(46);
  Panel1 = addPanel(this, this, "Panel1", alRight);
  Panel1->SetWidth(177);
  Panel3D = new TPanel3D(this);
  Panel3D->Name = "Panel3D";
  Panel3D->SetParent(this);
  Panel3D->SetAlign(alClient);
  Panel3D->SetBevelOuter(bvNone);
  Panel3D->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    Panel3DMouseDown(s, b, sh, x, y);
  };
  Panel3D->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Panel3DMouseMove(s, sh, x, y); };
  Panel3D->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    Panel3DMouseUp(s, b, sh, x, y);
  };
  Panel3D->OnFirstPaintJX = [this](TObject*) {
    TakeViewSize();
    FViewSizeFixed = true;
  };

  Timer1 = new TTimer(this);
  Timer1->SetInterval(1000);
  Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };

  OpenDialogTexture = new TOpenDialog(this);
  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Filter = "*.txt|*.txt";
  OpenDialog1->DefaultExt = "*.txt";
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->Filter = "*.txt|*.txt";
  SaveDialog1->DefaultExt = "*.txt";

  MainMenu1 = new TMainMenu(this);
  TMenuItem* file = NewMenuJX(this, MainMenu1, "File");
  Load1 = NewItemJX(this, file, "Load ...", [this](TObject* s) { Load1Click(s); });
  Save1 = NewItemJX(this, file, "Save", [this](TObject* s) { Save1Click(s); });
  SaveAs1 = NewItemJX(this, file, "Save As ...", [this](TObject* s) { SaveAs1Click(s); });
  NewItemJX(this, file, "-");
  MM_File_Clear = NewItemJX(this, file, "Clear", [this](TObject* s) { MM_File_ClearClick(s); });
  NewItemJX(this, file, "-");
  Exit1 = NewItemJX(this, file, "Exit", [this](TObject* s) { Exit1Click(s); });

  TMenuItem* edit = NewMenuJX(this, MainMenu1, "Edit");
  MM_Edir_Group = NewItemJX(this, edit, "Group", [this](TObject* s) { MM_Edir_GroupClick(s); });
  NewItemJX(this, edit, "-");
  MM_Edit_MovePointCircle = NewItemJX(this, edit, "Move point by circle",
                                    [this](TObject* s) { MM_Edit_MovePointCircleClick(s); });
  MM_Edit_RotatePointCircle = NewItemJX(this, edit, "Rotate point by circle",
                                      [this](TObject* s) { MM_Edit_RotatePointCircleClick(s); });

  TMenuItem* view = NewMenuJX(this, MainMenu1, "View");
  MM_View_ShowPoint = NewItemJX(this, view, "Show point       (P)",
                              [this](TObject* s) { MM_View_ShowPointClick(s); });
  MM_View_ShowPoint->SetChecked(true);
  MM_View_ShowGrid = NewItemJX(this, view, "Show grid         (G)",
                             [this](TObject* s) { MM_View_ShowGridClick(s); });
  MM_View_BindingGrid = NewItemJX(this, view, "Binding grid      (B)",
                                [this](TObject* s) { MM_View_BindingGridClick(s); });

  TMenuItem* options = NewMenuJX(this, MainMenu1, "Options");
  MM_Options_Options = NewItemJX(this, options, "Options...",
                               [this](TObject* s) { MM_Options_OptionsClick(s); });
  TMenuItem* help = NewMenuJX(this, MainMenu1, "Help");
  About2 = NewItemJX(this, help, "About ...", [this](TObject* s) { About2Click(s); });

  BuildTimeBar();
  BuildInfoPanel();

  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  OnShow = [this](TObject* s) { FormShow(s); };
  OnResize = [this](TObject* s) { FormResize(s); };
  // The device takes the 3D view's size once, when the window is created, and
  // keeps it: so the window already has its maximised size here, and the
  // picture it shows at start is neither stretched nor off under the mouse.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    SetBounds(area.left(), area.top(), area.width(), area.height());
  }
  SetWindowState(wsMaximized);
}

// ---- Shell: creation, destruction, the tick ---------------------------------------
void TFormMain::FormCreate(TObject*) {
  // Numbers are always formatted with '.' here (FormatFixed ignores the locale).
  GridSize = RegReadInt(u"", u"GridSize", GridSize);
  // A stored 0 means 1; a value of 2^31 or more reads back negative and is no
  // spacing either (the options dialog never writes one).
  if (GridSize < 1) GridSize = 1;
  GridColorH = static_cast<TColorARGB>(RegReadInt(u"", u"GridColorH", static_cast<int32_t>(GridColorH)));
  GridColorV = static_cast<TColorARGB>(RegReadInt(u"", u"GridColorV", static_cast<int32_t>(GridColorV)));

  Application.OnMessage = [this](TMsg& msg, bool& handled) { AppMessage(msg, handled); };
  Application.OnDeactivate = [this](TObject* s) { AppDeactivate(s); };

  KeyGroupReset();
  DrawList.clear();
  ShowPointChecked = MM_View_ShowPoint->Checked();

  Eye = TVector3{0.0f, 0.0f, -3500.0f};
  At = TVector3{0.0f, 0.0f, 0.0f};
  Up = TVector3{0.0f, 1.0f, 0.0f};
  UpdateCamera();

  const D3DPRESENT_PARAMETERS params = CreateDevice8(Panel3D->Handle(), DeviceObjects{D3D8Lib, D3D, DisplayMode});
  FBackBufferWidth = static_cast<int>(params.BackBufferWidth);
  FBackBufferHeight = static_cast<int>(params.BackBufferHeight);

  ViewCenterX = static_cast<float>(Panel3D->Width()) / 2.0f;
  ViewCenterY = static_cast<float>(Panel3D->Height()) / 2.0f;
  SetTime(0);
  ITime->Picture()->Bitmap()->SetSize(ITime->Width(), ITime->Height());
  UpdateCaption();
  DrawTimeLine();
}

void TFormMain::FormDestroy(TObject*) {
  // A message still posted (a tick, a view frame) must not reach the window
  // once it is gone.
  Application.OnMessage = nullptr;
  Application.OnDeactivate = nullptr;
  // The window's own overlays go with it; the document's objects belong to the model.
  FreeGridOverlay();
  FreeRubberBand();
  ReleaseDevice8(DeviceObjects{D3D8Lib, D3D, DisplayMode});
  DrawList.clear();
}

void TFormMain::FormShow(TObject*) {
  if (!FViewSizeFixed) TakeViewSize();
  RenderFrame();
  UpdateInfo();
}

void TFormMain::TakeViewSize() {
  const int width = Panel3D->Width();
  const int height = Panel3D->Height();
  if (!Dev || (width == FBackBufferWidth && height == FBackBufferHeight)) return;
  D3DPRESENT_PARAMETERS params = DevicePresentParameters(DisplayMode.Format);
  if (FAILED(Dev->Reset(&params))) RaiseError("Reset");
  FBackBufferWidth = static_cast<int>(params.BackBufferWidth);
  FBackBufferHeight = static_cast<int>(params.BackBufferHeight);
  ViewCenterX = static_cast<float>(width) / 2.0f;
  ViewCenterY = static_cast<float>(height) / 2.0f;
  UpdateCamera();
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
  BuildGridOverlay();
  BuildDrawOrder();
  RenderFrame();
}

// The device keeps the back buffer and the screen centre of its creation.
void TFormMain::FormResize(TObject*) {}

void TFormMain::Timer1Timer(TObject*) { RenderFrame(); }

void TFormMain::AppMessage(TMsg& Msg, bool& Handled) {
  Handled = false;
  if (Msg.message == WM_VIEWFRAME) {
    FViewFramePosted = false;
    if (FViewStale) RenderFrame();
    Handled = true;
    return;
  }
  if (Msg.message == WM_TICK) {
    // A tick that arrives while the previous one processes messages is left
    // unhandled and so dropped: ticks never queue up.
    if (FInTick) return;
    if (Application.Active()) {
      FInTick = true;
      Application.ProcessMessages();
      FInTick = false;
      // Near the end of a key of 2^31 - 1 ms the sum passes what a time can
      // hold; held there, it is past the end and starts again at 0.
      if (CheckBoxPlay->Checked())
        SetTime(static_cast<int32_t>(std::min<int64_t>(int64_t{KeyTime} + TickMilliseconds, INT32_MAX)));
    }
    Handled = true;
    return;
  }
  AppKeyDown(Msg, Handled);
}

// ---- Frame and document refresh ---------------------------------------------------
void TFormMain::UpdateCamera() { ::UpdateCamera(Panel3D->Width()); }
void TFormMain::BuildDrawOrder() {
  FViewStale = false;
  ::BuildDrawOrder();
}

void TFormMain::RenderFrame() {
  if (FViewStale) BuildDrawOrder();
  ::RenderFrame(Application.Active());
}

void TFormMain::OweViewFrame() {
  FViewStale = true;
  if (FViewFramePosted) return;
  // Without the application's message queue (never in the program) the frame comes now.
  FViewFramePosted = PostMessageA(Application.Handle(), WM_VIEWFRAME, 0, 0) != FALSE;
  if (!FViewFramePosted) RenderFrame();
}
void TFormMain::ClearDocument() { ::ClearDocument(); }
void TFormMain::UpdateCaption() { SetCaption(CaptionText()); }

// ---- File commands ------------------------------------------------------------------
void TFormMain::Load1Click(TObject*) {
  if (!OpenDialog1->Execute()) return;
  std::optional<TKeptUnit> kept(std::in_place);
  ClearDocument();
  BuildDrawOrder();
  try {
    UnitLoadFromFile(OpenDialog1->FileName);
    CurrentFileName = AnsiToWide(OpenDialog1->FileName);
  } catch (...) {
    RestoreUnit(*kept);
    return;
  }
  // The new unit reads every texture it names, those that failed before too.
  kept.reset();
  RefreshAfterLoad();
}

// Whatever went wrong, the user gets the unit back and one fixed message,
// shown over the unit once it is on screen again. Its textures that could not
// be read are known failed still, so that their failure, shown when the unit
// was first drawn, is not shown again; a texture that fails only now is shown
// after the message. A kept unit that cannot be read back leaves an empty
// unit without a name, so that "Save" cannot write the empty unit over the
// old file.
void TFormMain::RestoreUnit(TKeptUnit& kept) {
  try {
    kept.Restore();
  } catch (...) {
    CurrentFileName.clear();
    ClearDocument();
    KeyTime = 0;
  }
  const std::exception_ptr textureFailure = RefreshDocument(KeyTime);
  ShowMessage(LoadFailedMessage);
  ShowTextureFailure(textureFailure);
}

// A texture that cannot be read must not stop the rest of the refresh: the
// view is brought up to date and only then is the failure shown, once.
void TFormMain::RefreshAfterLoad() { ShowTextureFailure(RefreshDocument(0)); }

void TFormMain::ShowTextureFailure(const std::exception_ptr& failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    Application.HandleException(this);
  }
}

std::exception_ptr TFormMain::RefreshDocument(int32_t time) {
  UpdateCaption();
  {
    // Moving the bar would run its change handler, which updates and draws
    // the elements by itself and so would show a texture failure in the middle
    // of this refresh, and would move the edited track to the key nearest the
    // time; the steps below do the rest of its work, in order.
    const ChangeHandlerOff barQuiet(TBTime->OnChange);
    SetTime(time);
  }
  PointUpdateAll();
  // The triangles are all updated, whichever texture fails.
  std::exception_ptr textureFailure;
  try {
    TriangleUpdateAll();
  } catch (...) {
    textureFailure = std::current_exception();
  }
  LineUpdateAll();
  BuildDrawOrder();
  RenderFrame();
  DrawTimeLine();
  UpdateInfo();
  return textureFailure;
}

void TFormMain::Save1Click(TObject*) { SaveAs1Click(nullptr); }

void TFormMain::SaveAs1Click(TObject* Sender) {
  WideString fileName = CurrentFileName;
  if (Sender == SaveAs1 || fileName.empty()) {
    SaveDialog1->FileName = WideToAnsiShown(fileName);
    if (!SaveDialog1->Execute()) return;
    fileName = AnsiToWide(SaveDialog1->FileName);
  }
  // A failure goes to the default handler with the file's own message; the
  // unit keeps the name it had, which the caption shows, so that "Save" does
  // not write the file that failed, nor another one of that name later.
  UnitSaveToFile(WideToAnsi(fileName));
  CurrentFileName = fileName;
  UpdateCaption();
}
void TFormMain::Exit1Click(TObject*) { Close(); }

void TimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  PostMessageA(Application.Handle(), WM_TICK, 0, 0);
}
