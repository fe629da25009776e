#include "worldeditor/Form_Main.h"

#include <QGuiApplication>
#include <QScreen>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <exception>
#include <optional>

#include "library/Global.h"
#include "library/JX_BlockPar.h"
#include "platform/mmtimer/MMSystem.h"
#include "platform/rtl/SysUtils.h"
#include "scene/DeviceFrame.h"
#include "worldeditor/Form_SaveEnd.h"
#include "worldeditor/KeptWorld.h"
#include "worldeditor/WorldView.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldFile.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"
#include "worldmodel/qd_Obj3D.h"

TFormMain* FormMain = nullptr;
UINT TickTimerId = 0;

namespace {

constexpr int SidePanelWidth = 178;
constexpr int StatusPanelHeight = 26;
constexpr int StatusTextTop = 6;

constexpr char16_t NoSubkey[] = u"";
constexpr char16_t GraphNamesFile[] = u"\\CFG\\CD\\QDWall.txt";
constexpr char16_t GraphNamesBlock[] = u"2";
// The options dialog's smallest grid count; a stored count below 1 gives it.
constexpr int32_t MinGridCount = 8;
constexpr float StartAzimuth = 45.0f;
constexpr float StartPolar = 45.0f;

TPanel* addPanel(TFormMain* form, TWinControl* parent, const AnsiString& name, TAlign align) {
  auto* panel = new TPanel(form);
  panel->Name = name;
  panel->SetParent(parent);
  panel->SetAlign(align);
  return panel;
}

TLabel* addStatusLabel(TFormMain* form, const AnsiString& caption, int left) {
  auto* label = new TLabel(form);
  label->SetParent(form->Panel2);
  label->SetCaption(caption);
  label->SetLeft(left);
  label->SetTop(StatusTextTop);
  return label;
}

// Is there a file of that name (drive letters and letter case resolved as
// the file layer resolves them)?
bool FileExists(const WideString& name) {
  const std::optional<AnsiString> bytes = TryWideToAnsi(name);
  char path[PATH_MAX];
  if (!bytes || !ResolvePathJX(bytes->c_str(), path, sizeof path)) return false;
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The names of the parameters of sub-block "2" of the graph-names file, in
// their order; none when the file does not exist. A file that cannot be read
// or lacks the sub-block raises its message.
std::vector<WideString> ReadGraphNames(const WideString& gamePath) {
  std::vector<WideString> names;
  const WideString file = gamePath + GraphNamesFile;
  if (!FileExists(file)) return names;
  TBlockParJX tree;
  tree.LoadFromFile(WideToAnsi(file), false);
  TBlockParJX* block = tree.Block_Get(GraphNamesBlock);
  for (int32_t i = 0; i < block->Par_Count(); ++i) names.push_back(block->Par_GetName(i));
  return names;
}

WideString CurrentFolder() {
  char path[PATH_MAX];
  if (!getcwd(path, sizeof path)) return WideString();
  return AnsiToWide(path);
}

// Clears a flag when the scope ends, also through an exception.
class FlagScope {
public:
  explicit FlagScope(bool& flag) : mFlag(flag) { mFlag = true; }
  ~FlagScope() { mFlag = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

private:
  bool& mFlag;
};

}  // namespace

TFormMain::TFormMain(TComponent* owner) : TForm(owner) {
  Name = "FormMain";
  SetCaption("Sarvens QDWorld");
  SetPosition(poScreenCenter);
  SetBounds(0, 0, ViewWidth + SidePanelWidth + 16, ViewHeight + StatusPanelHeight + 40);

  // Created in this order so that the Align layout gives: Panel2 along the
  // bottom, Panel1 on the right above it and Panel3 the rest.
  Panel2 = addPanel(this, this, "Panel2", alBottom);
  Panel2->SetHeight(StatusPanelHeight);
  Panel1 = addPanel(this, this, "Panel1", alRight);
  Panel1->SetWidth(SidePanelWidth);
  Panel3 = addPanel(this, this, "Panel3", alClient);
  Panel3->SetColor(clGray);
  Panel3->SetBevelOuter(bvNone);
  Panel3D = new TPanel3D(this);
  Panel3D->Name = "Panel3D";
  Panel3D->SetParent(Panel3);
  Panel3D->SetBevelOuter(bvNone);
  Panel3D->SetColor(clNone);
  Panel3D->SetBounds(0, 0, ViewWidth, ViewHeight);
  Panel3D->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    Panel3DMouseDown(s, b, sh, x, y);
  };
  Panel3D->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Panel3DMouseMove(s, sh, x, y); };
  Panel3D->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    Panel3DMouseUp(s, b, sh, x, y);
  };

  Label1 = addStatusLabel(this, "FPS:", 8);
  LabelFPS = addStatusLabel(this, "", 40);
  Label2 = addStatusLabel(this, "Coord:", 90);
  LabelCoord = addStatusLabel(this, "", 135);

  Timer1 = new TTimer(this);
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Filter = "*.raw|*.raw";
  OpenDialog1->DefaultExt = "*.raw";
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->Filter = "*.raw|*.raw";
  SaveDialog1->DefaultExt = "*.raw";
  OpenDialogUnit = new TOpenDialog(this);
  OpenDialogUnit->Filter = "*.txt|*.txt";
  OpenDialogUnit->DefaultExt = "*.txt";
  SaveDialog2 = new TSaveDialog(this);
  SaveDialog2->Filter = "*.map|*.map";
  SaveDialog2->DefaultExt = "*.map";

  MainMenu1 = new TMainMenu(this);
  TMenuItem* file = NewMenuJX(this, MainMenu1, "File");
  Open1 = NewItemJX(this, file, "Open...", [this](TObject* s) { Open1Click(s); });
  Save1 = NewItemJX(this, file, "Save", [this](TObject* s) { Save1Click(s); });
  SaveAs1 = NewItemJX(this, file, "Save As...", [this](TObject* s) { SaveAs1Click(s); });
  NewItemJX(this, file, "-");
  MM_File_SaveEnd = NewItemJX(this, file, "Save end...", [this](TObject* s) { MM_File_SaveEndClick(s); });
  NewItemJX(this, file, "-");
  MM_File_Clear = NewItemJX(this, file, "Clear", [this](TObject* s) { MM_File_ClearClick(s); });
  NewItemJX(this, file, "-");
  Exit1 = NewItemJX(this, file, "Exit", [this](TObject* s) { Exit1Click(s); });

  Unit1 = NewMenuJX(this, MainMenu1, "Unit");
  MM_Unit_Load = NewItemJX(this, Unit1, "Load...", [this](TObject* s) { MM_Unit_LoadClick(s); });
  NewItemJX(this, Unit1, "-");
  MM_Unit_Path = NewItemJX(this, Unit1, "Path...", [this](TObject* s) { MM_Unit_PathClick(s); });
  NewItemJX(this, Unit1, "-");
  MM_Unit_BBCalcCurrent =
      NewItemJX(this, Unit1, "BB calc current", [this](TObject* s) { MM_Unit_BBCalcCurrentClick(s); });
  MM_Unit_BBCalcAll = NewItemJX(this, Unit1, "BB calc all", [this](TObject* s) { MM_Unit_BBCalcAllClick(s); });
  NewItemJX(this, Unit1, "-");
  MM_Unit_ReloadCur = NewItemJX(this, Unit1, "Reload current", [this](TObject* s) { MM_Unit_ReloadCurClick(s); });
  MM_Unit_ReloadCurType = NewItemJX(this, Unit1, "Reload current type",
                                    [this](TObject* s) { MM_Unit_ReloadCurTypeClick(s); });
  MM_Unit_ReloadAll = NewItemJX(this, Unit1, "Reload all", [this](TObject* s) { MM_Unit_ReloadAllClick(s); });

  TMenuItem* view = NewMenuJX(this, MainMenu1, "View");
  MM_View_WorldLine = NewItemJX(this, view, "WorldLine         (Ctrl-W)",
                                [this](TObject* s) { MM_View_WorldLineClick(s); });
  MM_View_WorldLine->SetChecked(true);
  MM_View_Point = NewItemJX(this, view, "Point                 (Ctrl-P)",
                            [this](TObject* s) { MM_View_PointClick(s); });
  MM_View_Zone = NewItemJX(this, view, "Zone                 (Ctrl-Z)",
                           [this](TObject* s) { MM_View_ZoneClick(s); });
  MM_View_Zone->SetChecked(true);
  MM_View_Background = NewItemJX(this, view, "Background      (Ctrl-B)",
                                 [this](TObject* s) { MM_View_BackgroundClick(s); });
  NewItemJX(this, view, "-");
  const TNotifyEvent stopLineClick = [this](TObject* s) { MM_View_SLDefaultClick(s); };
  MM_View_SLDefault = NewItemJX(this, view, "Default StopLine", stopLineClick);
  MM_View_SLDefault->SetChecked(true);
  MM_View_SLShow = NewItemJX(this, view, "Show StopLine", stopLineClick);
  MM_View_SLHide = NewItemJX(this, view, "Hide StopLine", stopLineClick);

  TMenuItem* options = NewMenuJX(this, MainMenu1, "Options");
  MM_Options_Options =
      NewItemJX(this, options, "Options...", [this](TObject* s) { MM_Options_OptionsClick(s); });
  TMenuItem* help = NewMenuJX(this, MainMenu1, "Help");
  About1 = NewItemJX(this, help, "About", [this](TObject* s) { About1Click(s); });

  BuildInfoPanel();

  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  OnShow = [this](TObject* s) { FormShow(s); };
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    SetBounds(area.left(), area.top(), area.width(), area.height());
  }
  SetWindowState(wsMaximized);
}

// ---- Shell: creation, destruction, the tick ---------------------------------------

void TFormMain::FormCreate(TObject*) {
  StartDir = CurrentFolder();
  // Numbers are always formatted with '.' here (FormatFixed ignores the locale).
  UnitPath = RegReadStr(NoSubkey, u"UnitPath", UnitPath);
  SarvensPath = RegReadStr(NoSubkey, u"SarvensPath", SarvensPath);
  WLCount = RegReadInt(NoSubkey, u"WLCount", WLCount);
  // A stored 0 or a value of 2^31 or more (read back negative) is no count
  // the options dialog would keep; it gives the dialog's smallest.
  if (WLCount < 1) WLCount = MinGridCount;
  WLFront = static_cast<TColorARGB>(RegReadInt(NoSubkey, u"WLFront", static_cast<int32_t>(WLFront)));
  WLBack = static_cast<TColorARGB>(RegReadInt(NoSubkey, u"WLBack", static_cast<int32_t>(WLBack)));

  // A graph-names file that cannot be read is shown once and leaves the list
  // empty; the window's creation goes on.
  ComboBoxZoneGraph->Items.Clear();
  FGraphNames.clear();
  try {
    FGraphNames = ReadGraphNames(SarvensPath);
  } catch (...) {
    Application.HandleException(this);
  }
  for (const WideString& name : FGraphNames) ComboBoxZoneGraph->Items.Add(WideToAnsiShown(name));

  FFpsTime = 0;
  FFpsFrames = 0;
  // The clock counts from now, not from the machine's start.
  FLastTick = timeGetTime();

  Panel3D->SetBounds(0, 0, ViewWidth, ViewHeight);
  Panel3D->SetConstraints(ViewWidth, ViewHeight, ViewWidth, ViewHeight);

  StoreViewMarks();
  Application.OnMessage = [this](TMsg& msg, bool& handled) { AppMessage(msg, handled); };
  Application.OnDeactivate = [this](TObject* s) { AppDeactivate(s); };

  ViewAngles = TVector3{StartAzimuth, StartPolar, 0.0f};
  UpdateCamera();

  CreateDevice8(Panel3D->Handle(), DeviceObjects{D3D8Lib, D3D, DisplayMode});

  ViewCenterX = Panel3D->Width() / 2;
  ViewCenterY = Panel3D->Height() / 2;
  BuildGrid();
  // A background picture that cannot be read is reported after the side
  // panel and the caption are set up, not instead of them.
  std::exception_ptr backgroundFailure;
  try {
    CreateBackground();
  } catch (...) {
    backgroundFailure = std::current_exception();
  }
  FillInfoPanel();
  UpdateCaption();
  if (backgroundFailure) {
    try {
      std::rethrow_exception(backgroundFailure);
    } catch (...) {
      ReportBackgroundFailure();
    }
  }
}

void TFormMain::FormDestroy(TObject*) {
  FreeRubberBand();
  FreeGrid();
  if (FBackground) Obj3DDelete(FBackground);
  FBackground = nullptr;
  ReleaseDevice8(DeviceObjects{D3D8Lib, D3D, DisplayMode});
}

void TFormMain::FormShow(TObject*) { SetActiveControl(nullptr); }

void TFormMain::Timer1Timer(TObject*) {}

void TFormMain::AppMessage(TMsg& Msg, bool& Handled) {
  Handled = false;
  if (Msg.message == WM_TICK) {
    // A tick that arrives while the previous one processes messages is left
    // unhandled and so dropped: ticks never queue up.
    if (FInTick) return;
    if (Application.Active()) {
      {
        const FlagScope inTick(FInTick);
        Application.ProcessMessages();
      }
      const uint32_t now = timeGetTime();
      SetTime(static_cast<int32_t>(static_cast<uint32_t>(KeyTime) + (now - FLastTick)));
      FLastTick = now;
    }
    Handled = true;
    return;
  }
  AppKeyDown(Msg, Handled);
}

// ---- File menu ----------------------------------------------------------------------

void TFormMain::ClearWorld() {
  WorldClear();
  FKeptTextures.Release();
  FreeGrid();
  WorldLineClearAll();
  FBackground = nullptr;
  // The selection rectangle goes with every other object; a rectangle still
  // being dragged makes a new one at the next mouse move.
  FRubberObj = nullptr;
  Obj3DClearAll();
  // A background picture that cannot be read must not stop the command that
  // clears the world (opening a file, "Clear"); it is reported once a run.
  try {
    CreateBackground();
  } catch (...) {
    ReportBackgroundFailure();
  }
}

void TFormMain::ReportBackgroundFailure() {
  if (FBackgroundReported) return;
  FBackgroundReported = true;
  Application.HandleException(this);
}

// A file that cannot be read costs nothing: the world open before comes
// back with its name, its selection and its camera distance, and is on the
// screen again before the message says what went wrong.
void TFormMain::Open1Click(TObject*) {
  if (!OpenDialog1->Execute()) return;
  TKeptWorld kept;
  ClearWorld();
  std::vector<AnsiString> failures;
  try {
    WorldLoadFromFile(OpenDialog1->FileName);
    CurrentFileName = AnsiToWide(OpenDialog1->FileName);
  } catch (const std::exception& e) {
    failures.push_back(e.what());
    RestoreWorld(kept, failures);
  }
  if (MM_View_WorldLine->Checked()) BuildGrid();
  UpdateCaption();
  FillInfoPanel();
  for (const AnsiString& failure : failures) ShowMessage(ErrorPrefix + failure);
}

// A kept world that cannot be read back leaves an empty world without a
// name, so that "Save" cannot write the empty world over the old file.
void TFormMain::RestoreWorld(TKeptWorld& kept, std::vector<AnsiString>& failures) {
  ClearWorld();
  try {
    kept.Restore();
    FKeptTextures = kept.TakeFailedTextures();
  } catch (const std::exception& e) {
    failures.push_back(e.what());
    CurrentFileName.clear();
    ClearWorld();
  }
}

void TFormMain::Save1Click(TObject*) { SaveAs1Click(nullptr); }

void TFormMain::SaveAs1Click(TObject* Sender) {
  WideString fileName = CurrentFileName;
  if (Sender || fileName.empty()) {
    SaveDialog1->FileName = WideToAnsiShown(fileName);
    if (!SaveDialog1->Execute()) return;
    fileName = AnsiToWide(SaveDialog1->FileName);
  }
  // A failure goes to the default handler with the file's own message; the
  // world keeps the name it had, which the caption shows.
  WorldSaveToFile(WideToAnsi(fileName));
  CurrentFileName = fileName;
  UpdateCaption();
}

void TFormMain::MM_File_SaveEndClick(TObject*) { FormSaveEnd->ShowModal(); }

void TFormMain::MM_File_ClearClick(TObject*) {
  CurrentFileName.clear();
  ClearWorld();
  if (MM_View_WorldLine->Checked()) BuildGrid();
  UpdateCaption();
  FillInfoPanel();  // the element shown is gone
}

void TFormMain::Exit1Click(TObject*) { Close(); }

void TimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  PostMessageA(Application.Handle(), WM_TICK, 0, 0);
}
