#pragma once
// QDWorld's main window: the fixed 800 x 600 3D view, the side panel, the
// status bar and the main menu. The world lives in the model's lists; the
// window holds only view and interaction state. Its methods keep the names the
// rest of the editor calls; the camera, picking, frame and screen-object work
// is WorldView's, which these methods call.
//
// The implementation is split by concern: Form_Main.cpp (the shell, the tick
// and the File menu), Form_Main_Frame.cpp (frame, camera, caption, grid,
// background and selection rectangle), Form_Main_Edit.cpp (picking, keyboard
// and mouse editing, the View menu), Form_Main_Panel.cpp (the side panel) and
// Form_Main_Unit.cpp (the Unit menu, the options and About boxes).
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "worldeditor/KeptWorld.h"

class TqdObj3D;
class TqdWorldLine;
class TqdWorldUnit;
class TqdZone;
class TqdZoneLink;
class TPointQD;
class TLineQD;
class TTriangleQD;

// Posted by the multimedia timer's thread every 20 ms.
constexpr UINT WM_TICK = WM_USER + 123;  // 1147
// What every message of a failed command begins with.
constexpr char ErrorPrefix[] = "Error : ";

class TFormMain : public TForm {
public:
  explicit TFormMain(TComponent* owner);
  AnsiString ClassName() const override { return "TFormMain"; }

  // ---- Controls ----------------------------------------------------------------
  TPanel* Panel1 = nullptr;  // right, 178 px: the side panel
  TPanel* Panel2 = nullptr;  // bottom, 26 px: frames per second and the mouse position
  TPanel* Panel3 = nullptr;  // the rest, grey: holds the 3D view at its top left
  TPanel3D* Panel3D = nullptr;  // fixed 800 x 600
  TLabel* Label1 = nullptr;  // "FPS:"
  TLabel* LabelFPS = nullptr;
  TLabel* Label2 = nullptr;  // "Coord:"
  TLabel* LabelCoord = nullptr;
  TTimer* Timer1 = nullptr;  // disabled; all timing comes from the multimedia timer
  TOpenDialog* OpenDialog1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TOpenDialog* OpenDialogUnit = nullptr;
  TSaveDialog* SaveDialog2 = nullptr;

  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* Open1 = nullptr;
  TMenuItem* Save1 = nullptr;
  TMenuItem* SaveAs1 = nullptr;
  TMenuItem* MM_File_SaveEnd = nullptr;
  TMenuItem* MM_File_Clear = nullptr;
  TMenuItem* Exit1 = nullptr;
  TMenuItem* Unit1 = nullptr;
  TMenuItem* MM_Unit_Load = nullptr;
  TMenuItem* MM_Unit_Path = nullptr;
  TMenuItem* MM_Unit_BBCalcCurrent = nullptr;
  TMenuItem* MM_Unit_BBCalcAll = nullptr;
  TMenuItem* MM_Unit_ReloadCur = nullptr;
  TMenuItem* MM_Unit_ReloadCurType = nullptr;
  TMenuItem* MM_Unit_ReloadAll = nullptr;
  TMenuItem* MM_View_WorldLine = nullptr;
  TMenuItem* MM_View_Point = nullptr;
  TMenuItem* MM_View_Zone = nullptr;
  TMenuItem* MM_View_Background = nullptr;
  TMenuItem* MM_View_SLDefault = nullptr;
  TMenuItem* MM_View_SLShow = nullptr;
  TMenuItem* MM_View_SLHide = nullptr;
  TMenuItem* MM_Options_Options = nullptr;
  TMenuItem* About1 = nullptr;

  // Side panel (Panel1): the notebook and its pages' controls.
  TNotebook* NotebookAction = nullptr;
  TEdit* EditMainWorldRadius = nullptr;
  TButton* Button1 = nullptr;  // "Correct point"
  TComboBox* ComboBoxUnitType = nullptr;
  TEdit* EditUnitTimeOffset = nullptr;
  TEdit* EditUnitTimeLength = nullptr;
  TComboBox* ComboBoxUnitKeyGroup = nullptr;
  TComboBox* ComboBoxZoneType = nullptr;
  TEdit* EditZoneRadius = nullptr;
  TComboBox* ComboBoxZoneGraph = nullptr;
  TEdit* EditZoneHitpoints = nullptr;
  TEdit* EditZoneMass = nullptr;
  TEdit* EditZoneDamage = nullptr;
  TGroupBox* GroupBoxZoneItems = nullptr;
  // CheckBoxZoneI0..I7 and CheckBoxZoneI31 ("No show"), in that order.
  std::vector<TCheckBox*> CheckBoxZoneItems;
  TComboBox* ComboBoxZoneIFreq = nullptr;
  TComboBox* ComboBoxZoneLinkType = nullptr;

  // ---- Shell, tick and File menu (Form_Main.cpp) ------------------------------------
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormShow(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void AppMessage(TMsg& Msg, bool& Handled);
  void Open1Click(TObject* Sender);
  void Save1Click(TObject* Sender);
  void SaveAs1Click(TObject* Sender);
  void MM_File_SaveEndClick(TObject* Sender);
  void MM_File_ClearClick(TObject* Sender);
  void Exit1Click(TObject* Sender);
  void ClearWorld();
  // After a failed open: the world kept before it, or, when that cannot be
  // read back, an empty untitled world (that failure joins failures).
  void RestoreWorld(TKeptWorld& kept, std::vector<AnsiString>& failures);
  // Shows the failure being handled (call only inside a catch block) when no
  // background failure was shown before in this run.
  void ReportBackgroundFailure();

  // ---- Frame, camera and screen objects (Form_Main_Frame.cpp) -----------------------
  void SetTime(int32_t t);
  void RenderFrame();
  void UpdateCamera();
  bool ScreenToWorld(int32_t X, int32_t Y, float& Azimuth, float& Polar);
  void UpdateCaption();
  void FreeGrid();
  void BuildGrid();
  void FreeRubberBand();
  void UpdateRubberBand();
  void CreateBackground();

  // ---- Picking and editing (Form_Main_Edit.cpp) --------------------------------------
  TTriangleQD* PickTriangle(int32_t X, int32_t Y);
  TLineQD* PickLine(int32_t X, int32_t Y);
  TqdWorldUnit* PickUnit(int32_t X, int32_t Y);
  TPointQD* PickPoint(int32_t X, int32_t Y);
  TqdZone* PickZone(int32_t X, int32_t Y);
  TqdZoneLink* PickLink(int32_t X, int32_t Y);
  // The keyboard branch of AppMessage.
  void AppKeyDown(TMsg& Msg, bool& Handled);
  void Panel3DMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Panel3DMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void Panel3DMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void AppDeactivate(TObject* Sender);
  void MM_View_WorldLineClick(TObject* Sender);
  void MM_View_PointClick(TObject* Sender);
  void MM_View_ZoneClick(TObject* Sender);
  void MM_View_BackgroundClick(TObject* Sender);
  void MM_View_SLDefaultClick(TObject* Sender);
  void Button1Click(TObject* Sender);
  // Hands the View menu's check marks to the world model, which reads them.
  void StoreViewMarks();

  // ---- Side panel (Form_Main_Panel.cpp) -----------------------------------------------
  // Creates NotebookAction's pages and their controls on Panel1 and wires their events.
  void BuildInfoPanel();
  void FillInfoPanel();
  void EditMainWorldRadiusKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void ComboBoxUnitTypeChange(TObject* Sender);
  void EditUnitTimeOffsetChange(TObject* Sender);
  void EditUnitTimeLengthChange(TObject* Sender);
  void ComboBoxUnitKeyGroupChange(TObject* Sender);
  void ComboBoxZoneTypeChange(TObject* Sender);
  void EditZoneRadiusChange(TObject* Sender);
  void ComboBoxZoneGraphChange(TObject* Sender);
  void EditZoneHitpointsChange(TObject* Sender);
  void EditZoneMassChange(TObject* Sender);
  void EditZoneDamageChange(TObject* Sender);
  void CheckBoxZoneI0Click(TObject* Sender);
  void ComboBoxZoneIFreqChange(TObject* Sender);
  void ComboBoxZoneLinkTypeChange(TObject* Sender);

  // ---- Unit menu, options and About (Form_Main_Unit.cpp) -----------------------------
  // A new placed unit of the model file name (relative to UnitPath) placed
  // around (Azimuth, Polar) and selected; nullptr when the file cannot be
  // loaded (the world is then unchanged and the reason waits in FUnitErrors).
  TqdWorldUnit* AddUnit(const WideString& FileName, float Azimuth, float Polar);
  // Replaces the unit by a fresh copy of its model that keeps the old points'
  // places and welds; false (the unit stays) when that cannot be done.
  bool ReloadUnit(TqdWorldUnit* Unit);
  // Shows the reasons of the unit files that failed since the last call, each
  // once, as "Error : <reason>" lines of one message; nothing when none failed.
  void ShowUnitErrors();
  void MM_Unit_LoadClick(TObject* Sender);
  void MM_Unit_PathClick(TObject* Sender);
  void MM_Unit_BBCalcCurrentClick(TObject* Sender);
  void MM_Unit_BBCalcAllClick(TObject* Sender);
  void MM_Unit_ReloadCurClick(TObject* Sender);
  void MM_Unit_ReloadCurTypeClick(TObject* Sender);
  void MM_Unit_ReloadAllClick(TObject* Sender);
  void MM_Options_OptionsClick(TObject* Sender);
  void About1Click(TObject* Sender);

  // ---- State ----------------------------------------------------------------------
  bool FInTick = false;
  uint32_t FLastTick = 0;
  // Frame rate.
  uint32_t FFpsTime = 0;
  uint32_t FFpsFrames = 0;
  // Screen objects.
  std::vector<TqdWorldLine*> FGridLines;  // empty while the grid is hidden
  TqdObj3D* FRubberObj = nullptr;
  TqdObj3D* FBackground = nullptr;
  bool FBackgroundReported = false;
  // The failed textures of a world given back after a failed open, held
  // until that world is cleared.
  TKeptTextures FKeptTextures;
  // Interaction.
  bool FDragEdit = false;
  bool FDragView = false;
  int32_t FZoneDrag = 0;
  POINT FMouseLast{0, 0};
  float FDragAzimuth = 0.0f;
  float FDragPolar = 0.0f;
  bool FUnitRotated = false;
  bool FRubberBand = false;
  TRect FRubberRect;
  // The selected points (roots all) a drag of points moves: finding them walks
  // every point of the world, too slow for every mouse move, so they are
  // found again only when the point list or its selection changed since
  // (PointListChange then differs from FDragPointsChange), whatever changed it.
  std::vector<TPointQD*> FDragPoints;
  std::optional<uint64_t> FDragPointsChange;  // none before the first drag of points
  std::vector<AnsiString> FUnitErrors;
  // The graph names the zone page offers, as the game's file names them (the
  // combo box shows them in 8-bit text).
  std::vector<WideString> FGraphNames;
  // Set while FillInfoPanel fills the controls, so that their handlers leave
  // the element shown alone.
  bool FUpdating = false;
};

extern TFormMain* FormMain;
extern UINT TickTimerId;

// The name a unit file chosen in a file dialog is stored under: relative to
// UnitPath, in lower case, as a drive path when it lies inside the unit
// folder's drive.
WideString UnitFileName(const AnsiString& chosenFile);

// The multimedia timer's callback: posts WM_TICK to the application, nothing else.
void TimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
