#pragma once
// QDUnit's main window: the 3D view, the side panel, the time bar and the main
// menu. The document lives in the model's lists; the window holds only view and
// interaction state. Its methods keep the names the rest of the editor calls;
// the camera, picking, draw order and frame work is UnitView's, which these
// methods call.
//
// The implementation is split by concern: Form_Main.cpp (the shell, the frame
// and the file commands), Form_Main_Edit.cpp (keyboard and mouse editing),
// Form_Main_Panel.cpp (the side panel), Form_Main_Time.cpp (the time bar) and
// Form_Main_Aids.cpp (overlays, point tools, options, About).
#include <cstdint>
#include <exception>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "scene/VOper.h"

class TqdObj3D;
class TKeyQD;
class TKeptUnit;

// Posted by the multimedia timer's thread every 20 ms.
constexpr UINT WM_TICK = WM_USER + 123;  // 1147
// Posted by a camera key behind the keys already queued: the draw order and
// the frame that the key left owed.
constexpr UINT WM_VIEWFRAME = WM_USER + 124;

class TFormMain : public TForm {
public:
  explicit TFormMain(TComponent* owner);
  AnsiString ClassName() const override { return "TFormMain"; }

  // ---- Controls ----------------------------------------------------------------
  TPanel3D* Panel3D = nullptr;
  TPanel* Panel1 = nullptr;  // right, 177 px: the side panel
  TPanel* Panel2 = nullptr;  // bottom, 46 px: the time bar
  TPanel* Panel3 = nullptr;  // top, 25 px, empty
  TTimer* Timer1 = nullptr;
  TOpenDialog* OpenDialogTexture = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;

  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* Load1 = nullptr;
  TMenuItem* Save1 = nullptr;
  TMenuItem* SaveAs1 = nullptr;
  TMenuItem* MM_File_Clear = nullptr;
  TMenuItem* Exit1 = nullptr;
  TMenuItem* MM_Edir_Group = nullptr;
  TMenuItem* MM_Edit_MovePointCircle = nullptr;
  TMenuItem* MM_Edit_RotatePointCircle = nullptr;
  TMenuItem* MM_View_ShowPoint = nullptr;
  TMenuItem* MM_View_ShowGrid = nullptr;
  TMenuItem* MM_View_BindingGrid = nullptr;
  TMenuItem* MM_Options_Options = nullptr;
  TMenuItem* About2 = nullptr;

  // Time bar (Panel2).
  TImage* ITime = nullptr;
  TTrackBar* TBTime = nullptr;
  TCheckBox* CheckBoxPlay = nullptr;
  TEdit* Edit1 = nullptr;  // hidden, unused

  // Side panel (Panel1): the notebook and its pages' controls.
  TNotebook* NInfo = nullptr;
  TEdit* EditPointPos = nullptr;
  TGroupBox* GroupBoxPort = nullptr;
  TEdit* EditPointPortId = nullptr;
  TEdit* EditPointPortType = nullptr;  // hidden
  TLabel* LabelPointPortType = nullptr;  // hidden
  TEdit* EditPointPortLink = nullptr;
  TEdit* EditPointId = nullptr;
  TCheckBox* CheckBoxBoundingBox = nullptr;  // hidden
  TButton* ButtonPointDelete = nullptr;
  TGroupBox* GroupBoxTexture = nullptr;
  TComboBox* EditTriTexture = nullptr;
  TButton* ButtonTriLoad = nullptr;
  TButton* ButtonTriClear = nullptr;
  TCheckBox* EditTriBackFace = nullptr;
  TButton* ButtonTriInvert = nullptr;
  TButton* ButtonTriDelete = nullptr;
  TButton* ButtonTriCopy = nullptr;
  TButton* ButtonTriPaste = nullptr;
  TComboBox* EditTPTex = nullptr;
  TGroupBox* GroupBoxTPColor = nullptr;
  TEdit* EditTPColor = nullptr;
  TSpeedButton* ButtonTPColorKey = nullptr;
  TScrollBar* ScrollBarTPA = nullptr;
  TScrollBar* ScrollBarTPR = nullptr;
  TScrollBar* ScrollBarTPG = nullptr;
  TScrollBar* ScrollBarTPB = nullptr;
  TButton* ButtonTPCopy = nullptr;
  TButton* ButtonTPPaste = nullptr;
  TEdit* EditLineType = nullptr;
  TButton* ButtonLineDelete = nullptr;
  TGroupBox* GroupBoxLPColor = nullptr;
  TEdit* EditLPColor = nullptr;
  TSpeedButton* ButtonLPColorKey = nullptr;
  TScrollBar* ScrollBarLPA = nullptr;
  TScrollBar* ScrollBarLPR = nullptr;
  TScrollBar* ScrollBarLPG = nullptr;
  TScrollBar* ScrollBarLPB = nullptr;
  TButton* ButtonLPCopy = nullptr;
  TButton* ButtonLPPaste = nullptr;

  // ---- Shell, frame and file commands (Form_Main.cpp) ---------------------------
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormShow(TObject* Sender);
  // The back buffer, the screen centre and the camera at the 3D view's size,
  // when it differs from the back buffer's; then a frame. Run when the window
  // is shown and when the view is first painted on the screen (a window
  // manager sizes the window after it was shown); the picture keeps that
  // size from then on.
  void TakeViewSize();
  void FormResize(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void AppMessage(TMsg& Msg, bool& Handled);
  void UpdateCamera();
  void BuildDrawOrder();
  // Builds the draw order first when the camera moved since it was built.
  void RenderFrame();
  // After a camera key: the draw order and the frame are owed, and come when
  // WM_VIEWFRAME arrives (posted once for any number of keys), so that
  // repeats queued behind a slow frame all apply and cost one frame.
  void OweViewFrame();
  void ClearDocument();
  void UpdateCaption();
  void Load1Click(TObject* Sender);
  void Save1Click(TObject* Sender);
  void SaveAs1Click(TObject* Sender);
  void Exit1Click(TObject* Sender);
  // After a load: caption, time 0, every element re-evaluated, draw order,
  // frame, time line and side panel; then a texture failure is shown.
  void RefreshAfterLoad();
  // After a load that failed: the unit that was open, as it was, with its
  // time; the same refresh, then "Error load file".
  void RestoreUnit(TKeptUnit& kept);
  // The refresh at time; returns the first texture failure, not shown.
  std::exception_ptr RefreshDocument(int32_t time);
  // Shows a failure RefreshDocument returned, as the default handler does.
  void ShowTextureFailure(const std::exception_ptr& failure);

  // ---- Keyboard and mouse editing (Form_Main_Edit.cpp) ----------------------------
  // The keyboard branch of AppMessage: WM_KEYDOWN while the form is active and
  // no edit or combo box has the focus.
  void AppKeyDown(TMsg& Msg, bool& Handled);
  void Panel3DMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Panel3DMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void Panel3DMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void AppDeactivate(TObject* Sender);

  // ---- Side panel (Form_Main_Panel.cpp) -----------------------------------------
  // Creates NInfo's pages and their controls on Panel1 and wires their events.
  void BuildInfoPanel();
  void UpdateInfo();
  void FillInfoPanel();
  void EditPointPosKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void EditPointPortIdChange(TObject* Sender);
  void EditPointIdChange(TObject* Sender);
  void CheckBoxBoundingBoxClick(TObject* Sender);
  void ButtonPointDeleteClick(TObject* Sender);
  void EditTriTextureSelect(TObject* Sender);
  void ButtonTriLoadClick(TObject* Sender);
  void ButtonTriClearClick(TObject* Sender);
  void EditTriBackFaceClick(TObject* Sender);
  void ButtonTriInvertClick(TObject* Sender);
  void ButtonTriDeleteClick(TObject* Sender);
  void ButtonTriCopyClick(TObject* Sender);
  void ButtonTriPasteClick(TObject* Sender);
  void EditTPTexSelect(TObject* Sender);
  void EditTPTexKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void EditTPColorKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void ScrollBarTPAChange(TObject* Sender);
  void ButtonTPColorKeyClick(TObject* Sender);
  void ButtonTPCopyClick(TObject* Sender);
  void ButtonTPPasteClick(TObject* Sender);
  void EditLineTypeChange(TObject* Sender);
  void ButtonLineDeleteClick(TObject* Sender);
  void EditLPColorKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void ScrollBarLPAChange(TObject* Sender);
  void ButtonLPColorKeyClick(TObject* Sender);
  void ButtonLPCopyClick(TObject* Sender);
  void ButtonLPPasteClick(TObject* Sender);
  // What the "K" and colour Paste buttons of both pages do to their page's track.
  void EditTrackKeys(TKeyQD* track);
  void PasteCopiedTrack(TKeyQD* track);

  // ---- Time bar (Form_Main_Time.cpp) ----------------------------------------------
  // Creates ITime, TBTime, CheckBoxPlay and Edit1 on Panel2 and wires their events.
  void BuildTimeBar();
  void SetTime(int32_t t);
  void TBTimeChange(TObject* Sender);
  void DrawTimeLine();
  void MM_Edir_GroupClick(TObject* Sender);

  // ---- View aids, point tools, options, About (Form_Main_Aids.cpp) ----------------
  void FreeRubberBand();
  void UpdateRubberBand();
  void FreeGridOverlay();
  void BuildGridOverlay();
  void MM_View_ShowPointClick(TObject* Sender);
  void MM_View_ShowGridClick(TObject* Sender);
  void MM_View_BindingGridClick(TObject* Sender);
  void MM_Options_OptionsClick(TObject* Sender);
  void MM_File_ClearClick(TObject* Sender);
  void MapTexFromView();
  void MM_Edit_MovePointCircleClick(TObject* Sender);
  void MM_Edit_RotatePointCircleClick(TObject* Sender);
  void About2Click(TObject* Sender);

  // ---- Interaction state ------------------------------------------------------------
  bool FInTick = false;
  bool FDragEdit = false;
  bool FDragView = false;
  POINT FMouseLast{0, 0};
  bool FRubberBand = false;
  TRect FRubberRect;
  TqdObj3D* FRubberObj = nullptr;
  TqdObj3D* FGridObj = nullptr;
  bool FUpdating = false;
  bool FViewStale = false;        // the camera moved since the draw order was built
  bool FViewFramePosted = false;  // WM_VIEWFRAME is on its way
  bool FViewSizeFixed = false;  // the view was painted on the screen: its size is taken
  int FBackBufferWidth = 0;
  int FBackBufferHeight = 0;
};

extern TFormMain* FormMain;
extern UINT TickTimerId;

// The multimedia timer's callback: posts WM_TICK to the application, nothing else.
void TimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

// Radians to degrees in [0, 360).
float AngleDeg(float x);
