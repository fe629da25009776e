// Direct manipulation in the 3D view: the picks, the view's keyboard commands
// (through the application's message hook), the three mouse handlers, the end
// of a drag when the application loses the activation, the View menu and the
// "Correct point" button.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

#include "library/aMyFunction.h"
#include "platform/rtl/SysUtils.h"
#include "worldeditor/Form_Main.h"
#include "worldeditor/WorldView.h"
#include "worldmodel/Global.h"
#include "worldmodel/QDLine.h"
#include "worldmodel/QDPoint.h"
#include "worldmodel/QDTriangle.h"
#include "worldmodel/WorldUnit.h"
#include "worldmodel/WorldZone.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
constexpr float ArrowStep = 1.0f;       // degrees per arrow key
constexpr float ArrowFastStep = 5.0f;   // with Shift or Ctrl
constexpr float ZoomStep = 100.0f;      // Page Up, Page Down
// The lowest camera: the near plane (CamDist - WorldRadius - 100) stays at
// least one unit in front of the eye, so the camera never reaches the surface.
constexpr float MinCameraHeight = 101.0f;
// Right-drag orbit rate: a 10-pixel move turns the view by 2 degrees.
constexpr float OrbitDegreesPerPixel = 0.2f;
// Unit turn rate while the left button is held during a right drag: moving 10 pixels to the left
// turns it by 5 degrees, since the delta is last minus current.
constexpr float TurnDegreesPerPixel = 0.5f;
// A drag of 2 by 0 pixels gives 4 and shows no rectangle; 2 by 1 gives 5 and shows one.
constexpr int32_t RubberThresholdSquared = 4;  // squared pixels a rectangle must exceed
// A new zone's radius as an arc on the surface.
constexpr float NewZoneArcRadius = 50.0f;
// FZoneDrag holds 0 when no zone drag runs, or one of these two modes.
constexpr int32_t ZoneDragMove = 1;
constexpr int32_t ZoneDragResize = 2;
// Compared against the focused control's ClassName() so that typing in these boxes is not taken as
// a view command.
constexpr const char* EditClassName = "TEdit";
constexpr const char* ComboBoxClassName = "TComboBox";

float Radians(float degrees) { return degrees * Pi / 180.0f; }

// Collects the selected points by following PointNextSelected from nullptr until it returns null.
std::vector<TPointQD*> SelectedPoints() {
  std::vector<TPointQD*> points;
  for (TPointQD* p = PointNextSelected(nullptr); p; p = PointNextSelected(p)) points.push_back(p);
  return points;
}

void DeselectAllPoints() {
  for (TPointQD* p = PointNextSelected(nullptr); p; p = PointNextSelected(p)) p->SetSelected(false);
}

// Units and zones get Update() after their flag changes; links only have the flag cleared.
void DeselectUnit(TqdWorldUnit* unit) {
  if (!unit) return;
  unit->Selected = false;
  unit->Update();
}

void DeselectZone(TqdZone* zone) {
  if (!zone) return;
  zone->Selected = false;
  zone->Update();
}

void DeselectLink(TqdZoneLink* link) {
  if (link) link->Selected = false;
}

// Picks the branch from the alternative the variant holds, and selects only that element.
void Select(const TWorldPickItem& item) {
  if (auto* const* zone = std::get_if<TqdZone*>(&item)) {
    (*zone)->Selected = true;
    (*zone)->Update();
  } else if (auto* const* link = std::get_if<TqdZoneLink*>(&item)) {
    (*link)->Selected = true;
  } else if (auto* const* unit = std::get_if<TqdWorldUnit*>(&item)) {
    (*unit)->Selected = true;
    (*unit)->Update();
  } else if (auto* const* point = std::get_if<TPointQD*>(&item)) {
    (*point)->SetSelected(true);
  }
}

// The element after current under the pixel, wrapping; the first when current
// is none or not there.
size_t NextPicked(const std::vector<TWorldPickItem>& picked, const TWorldPickItem* current) {
  if (!current) return 0;
  for (size_t i = 0; i < picked.size(); ++i)
    if (picked[i] == *current) return i + 1 < picked.size() ? i + 1 : 0;
  return 0;
}

}  // namespace

// ---- Picks ---------------------------------------------------------------------------

TTriangleQD* TFormMain::PickTriangle(int32_t X, int32_t Y) { return ::PickTriangle(X, Y); }
// Each pick forwards to the global function of the same name with the same pixel.
TLineQD* TFormMain::PickLine(int32_t X, int32_t Y) { return ::PickLine(X, Y); }
TqdWorldUnit* TFormMain::PickUnit(int32_t X, int32_t Y) { return ::PickUnit(X, Y); }
TPointQD* TFormMain::PickPoint(int32_t X, int32_t Y) { return ::PickPoint(X, Y); }
TqdZone* TFormMain::PickZone(int32_t X, int32_t Y) { return ::PickZone(X, Y); }
TqdZoneLink* TFormMain::PickLink(int32_t X, int32_t Y) { return ::PickLink(X, Y); }

// ---- Keyboard --------------------------------------------------------------------------

namespace {

// The sphere position under the mouse cursor, or false when it misses.
bool CursorOnSphere(TFormMain& form, float& azimuth, float& polar) {
  // The cursor comes in screen coordinates and is turned into Panel3D client coordinates before
  // the sphere test.
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  const POINT p = form.Panel3D->ScreenToClient(cursor);
  return form.ScreenToWorld(p.x, p.y, azimuth, polar);
}

void NewZoneAtCursor(TFormMain& form) {
  // The Zone view mark is checked and stored before the cursor test, so zones become visible even
  // when no zone is created.
  form.MM_View_Zone->SetChecked(true);
  form.StoreViewMarks();
  float azimuth = 0, polar = 0;
  if (!CursorOnSphere(form, azimuth, polar)) return;
  // Everything else is deselected, so that only the new zone ends up selected.
  DeselectLink(ZoneLinkSelected());
  DeselectZone(ZoneSelected());
  DeselectAllPoints();
  DeselectUnit(WorldUnitSelected());
  TqdZone* zone = ZoneAdd();
  zone->Azimuth = azimuth;
  zone->Polar = polar;
  // Turns the surface arc into degrees of the sphere: with WorldRadius 1000, 50 * 180 / (pi *
  // 1000) is about 2.86 degrees.
  zone->RadiusDeg = NewZoneArcRadius * 180.0f / (Pi * WorldRadius);
  zone->Selected = true;
  // Called only after the angles and radius are set, so the position is worked out from the final
  // values.
  zone->CalcPosition();
}

// The copy takes the copied unit's orientation relative to the sphere: the
// bearing from its centre to the point nearest that centre is carried over
// to the copy.
void CopyUnitAtCursor(TFormMain& form, TqdWorldUnit* original) {
  float azimuth = 0, polar = 0;
  if (!CursorOnSphere(form, azimuth, polar)) return;
  TqdWorldUnit* copy = form.AddUnit(original->FileName, azimuth, polar);
  // When AddUnit gives null, nothing is copied.
  if (!copy) return;
  copy->UnitType = original->UnitType;
  copy->TimeOffset = original->TimeOffset;
  copy->TimeLength = original->TimeLength;
  copy->SetKeyGroup(original->KeyGroup);

  const TVector3 centreU = original->CalcCenter();
  float azU = 0, polU = 0;
  VecToSphere(centreU, azU, polU);
  const TPointQD* nearest = original->NearestPoint(centreU);
  if (!nearest) return;
  // beta1 is the bearing at the original's centre toward its nearest point.
  const float beta1 = CourseBetween(azU, polU, nearest->Azimuth, nearest->Polar).Bearing;

  const TVector3 centreV = copy->CalcCenter();
  float azV = 0, polV = 0;
  VecToSphere(centreV, azV, polV);
  // The copy's matching point is found by the same Id. Without it the copy keeps the orientation
  // AddUnit gave it.
  const TPointQD* partner = copy->FindPointById(nearest->Id);
  if (!partner) return;

  const TCourse toCentre = CourseBetween(azimuth, polar, azV, polV);
  TVector3 carried{};
  // Starts from the cursor position with beta1 as z and moves by the bearing and distance to the
  // copy's centre. carried.z is then the bearing that is compared below.
  SphereMoveVecTurn(TVector3{azimuth, polar, beta1}, carried, toCentre.Bearing, toCentre.Distance);
  const float beta3 = CourseBetween(azV, polV, partner->Azimuth, partner->Polar).Bearing;
  // The angle needed to turn the copy's own bearing beta3 onto the carried bearing. The rotation's
  // axis runs through the copy's centre direction.
  const float angle = static_cast<float>(AngleDiff(carried.z, beta3));
  TVector3 axis{};
  V3Normalize(centreV, axis);
  TMatrix4 rotation{};
  MatrixRotationAxis(axis, rotation, Radians(angle));
  for (TPointQD* p : PointListOfUnit(copy)) {
    // Pos is copied first because the transform writes into the same field. SetAngles then keeps
    // the angles in line with the rotated position.
    const TVector3 pos = p->Pos;
    V3TransformCoord(rotation, pos, p->Pos);
    float a = 0, q = 0;
    VecToSphere(p->Pos, a, q);
    p->SetAngles(a, q);
  }
}

void DeleteSelected() {
  // Only one element is deleted, tried in the order unit, zone, link. Selected points are not
  // deleted here.
  if (TqdWorldUnit* unit = WorldUnitSelected()) {
    WorldUnitDelete(unit);
  } else if (TqdZone* zone = ZoneSelected()) {
    ZoneDelete(zone);
  } else if (TqdZoneLink* link = ZoneLinkSelected()) {
    ZoneLinkDelete(link);
  }
}

}  // namespace

void TFormMain::AppKeyDown(TMsg& Msg, bool&) {
  // Only key-down messages are used, and the handled flag is left unchanged, so the message still
  // goes on to the form.
  if (Msg.message != WM_KEYDOWN) return;
  // Keys are ignored while the main window is not the active one.
  if (!Widget() || !Widget()->isActiveWindow()) return;
  // Typing in the side panel's boxes never reaches the view's commands.
  if (const TControl* focused = ActiveControl()) {
    const AnsiString kind = focused->ClassName();
    if (kind == EditClassName || kind == ComboBoxClassName) return;
  }
  // GetAsyncKeyState is negative while the key is down at this moment.
  const bool ctrl = GetAsyncKeyState(VK_CONTROL) < 0;
  const bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
  const auto key = static_cast<WORD>(Msg.wParam);
  const float step = shift || ctrl ? ArrowFastStep : ArrowStep;
  TqdWorldUnit* unit = WorldUnitSelected();

  // The order of the tests matters: Ctrl+Z toggles the zone view before plain Z creates a zone,
  // and C copies whenever a unit is selected, Ctrl or not.
  if (key == VK_DELETE) {
    DeleteSelected();
  } else if (key == VK_SPACE && unit) {
    unit->SnapPorts();
  } else if (key == 'P' && ctrl) {
    MM_View_PointClick(MM_View_Point);
  } else if (key == 'W' && ctrl) {
    MM_View_WorldLineClick(MM_View_WorldLine);
  } else if (key == 'B' && ctrl) {
    MM_View_BackgroundClick(MM_View_Background);
  } else if (key == 'Z' && ctrl) {
    MM_View_ZoneClick(MM_View_Zone);
  } else if (key == 'C' && unit) {
    CopyUnitAtCursor(*this, unit);
    ShowUnitErrors();
  } else if (key == VK_LEFT || key == VK_RIGHT) {
    ViewAngles.x = Angle360(ViewAngles.x + (key == VK_LEFT ? -step : step));
  } else if (key == VK_UP) {
    // Up lowers the polar view angle and Down raises it, clamped to 0..180.
    ViewAngles.y = std::max(ViewAngles.y - step, 0.0f);
  } else if (key == VK_DOWN) {
    ViewAngles.y = std::min(ViewAngles.y + step, 180.0f);
  } else if (key == VK_PRIOR) {
    // With WorldRadius 1000 the camera distance stops at 1101.
    CamDist = std::max(CamDist - ZoomStep, WorldRadius + MinCameraHeight);
  } else if (key == VK_NEXT) {
    // Zooming out has no upper limit.
    CamDist += ZoomStep;
  } else if (key == VK_HOME) {
    CamDist = WorldRadius + CamDistAdd;
  } else if (key == 'Z') {
    NewZoneAtCursor(*this);
  }
  // The panel is refilled after every key-down, handled or not.
  FillInfoPanel();
}

// ---- Mouse -------------------------------------------------------------------------------

void TFormMain::Panel3DMouseDown(TObject*, TMouseButton, TShiftState Shift, int X, int Y) {
  // Clearing the focus lets AppKeyDown's edit/combo check pass after a click in the view.
  SetActiveControl(nullptr);  // so that the keyboard commands act
  if (Shift.Contains(ssRight)) {
    bool started = false;
    float azimuth = 0, polar = 0;
    TqdWorldUnit* unit = WorldUnitSelected();
    // Records the sphere position under the press as the drag's anchor. It fails when the pixel
    // misses the sphere, and then no drag starts.
    const auto anchorAt = [&] {
      if (!ScreenToWorld(X, Y, azimuth, polar)) return false;
      FDragAzimuth = azimuth;
      FDragPolar = polar;
      return true;
    };
    // What the right drag does is chosen in this order: the selected unit under the cursor, any
    // point under the cursor while points are selected, any zone under the cursor while a zone is
    // selected, and otherwise orbiting the view.
    if (unit && PickUnit(X, Y) == unit) {
      if (anchorAt()) {
        FDragEdit = true;
        // The drag starts in move mode and switches to turning once the left button is held.
        FUnitRotated = false;
        started = true;
      }
    } else if (PointNextSelected(nullptr) && PickPoint(X, Y)) {
      if (anchorAt()) FDragEdit = started = true;
    } else if (ZoneSelected() && PickZone(X, Y)) {
      if (anchorAt()) {
        // With Ctrl held the zone is resized; without it the zone is moved.
        FZoneDrag = Shift.Contains(ssCtrl) ? ZoneDragResize : ZoneDragMove;
        started = true;
      }
    } else {
      FDragView = started = true;
    }
    if (started) {
      // FMouseLast is the base for the pixel deltas. The capture keeps moves and the release
      // coming when the cursor leaves the panel.
      FMouseLast = POINT{X, Y};
      Screen.SetCursor(crSizeAll);
      Mouse.SetCapture(Panel3D);
    }
  }
  // A rectangle selection starts only with the left button alone and no drag running.
  if (!FDragEdit && !FDragView && FZoneDrag == 0 && Shift.Contains(ssLeft) && !Shift.Contains(ssRight)) {
    FRubberBand = true;
    FRubberRect = TRect{X, Y, X, Y};
  }
}

void TFormMain::Panel3DMouseMove(TObject*, TShiftState Shift, int X, int Y) {
  float azimuth = 0, polar = 0;
  // The coordinate label is blanked when the cursor misses the sphere.
  const bool found = ScreenToWorld(X, Y, azimuth, polar);
  LabelCoord->SetCaption(found ? FormatFixed(azimuth, 2) + "," + FormatFixed(polar, 2) : AnsiString());
  TqdWorldUnit* unit = FDragEdit ? WorldUnitSelected() : nullptr;
  const bool leftHeld = Shift.Contains(ssLeft);

  // Moves all of the unit's points by the step from the anchor to the cursor, then moves the
  // anchor, so each move adds only the increment. After any turn, moving stays off for the rest of
  // the drag.
  if (FDragEdit && found && unit && !leftHeld && !FUnitRotated) {
    MovePointsWithMouse(PointListOfUnit(unit), FDragAzimuth, FDragPolar, azimuth, polar);
    FDragAzimuth = azimuth;
    FDragPolar = polar;
  } else if (FDragEdit && unit && leftHeld) {
    FUnitRotated = true;
    TurnUnit(unit, static_cast<float>(FMouseLast.x - X) * TurnDegreesPerPixel);
  } else if (FDragEdit && found) {
    // The cached list is rebuilt only when PointListChange differs from the value seen at the last
    // rebuild.
    if (FDragPointsChange != PointListChange) {
      FDragPoints = SelectedPoints();
      FDragPointsChange = PointListChange;
    }
    MovePointsWithMouse(FDragPoints, FDragAzimuth, FDragPolar, azimuth, polar);
    FDragAzimuth = azimuth;
    FDragPolar = polar;
  } else if (FDragView) {
    // Moving the mouse up raises the polar angle, clamped to 0..180.
    ViewAngles.y = std::clamp(ViewAngles.y + static_cast<float>(FMouseLast.y - Y) * OrbitDegreesPerPixel,
                              0.0f, 180.0f);
    ViewAngles.x = Angle360(ViewAngles.x + static_cast<float>(FMouseLast.x - X) * OrbitDegreesPerPixel);
  } else if (FRubberBand) {
    FRubberRect.Right = X;
    FRubberRect.Bottom = Y;
    const int32_t dx = FRubberRect.Left - FRubberRect.Right;
    const int32_t dy = FRubberRect.Top - FRubberRect.Bottom;
    // Once the rectangle object exists, it follows every move, even below the threshold.
    if (FRubberObj || dx * dx + dy * dy > RubberThresholdSquared) UpdateRubberBand();
  } else if (FZoneDrag == ZoneDragMove && found) {
    if (TqdZone* zone = ZoneSelected()) {
      zone->Azimuth = azimuth;
      zone->Polar = polar;
      zone->CalcPosition();
    }
  } else if (FZoneDrag == ZoneDragResize && found) {
    if (TqdZone* zone = ZoneSelected()) {
      // The new radius is the surface distance from the zone centre to the cursor, converted to
      // degrees as for a new zone.
      const float distance = CourseBetween(zone->Azimuth, zone->Polar, azimuth, polar).Distance;
      zone->RadiusDeg = distance * 180.0f / (Pi * WorldRadius);
      zone->CalcPosition();
      FillInfoPanel();  // the radius box follows; filling the page walks no points
    }
  }
  // Stored after every move, so deltas are measured from the previous event.
  FMouseLast = POINT{X, Y};
}

namespace {

// Selects the points of the finished rectangle; with ctrl each point's
// selection is toggled and the others stay.
void SelectInRectangle(TRect r, bool ctrl) {
  // The drag may run in any direction, so the corners are ordered first.
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  // The rectangle is shifted by the view centre so it can be compared with each point's ViewPos x
  // and y.
  const auto left = static_cast<float>(r.Left - ViewCenterX);
  const auto right = static_cast<float>(r.Right - ViewCenterX);
  const auto top = static_cast<float>(r.Top - ViewCenterY);
  const auto bottom = static_cast<float>(r.Bottom - ViewCenterY);
  if (!ctrl) DeselectAllPoints();
  DeselectUnit(WorldUnitSelected());
  for (TPointQD* p = PointFirst; p; p = p->Next) {
    const TVector3& v = p->ViewPos;
    // Points outside the rectangle or not in front of the horizon are skipped.
    if (v.x < left || v.x > right || v.y < top || v.y > bottom || !InFrontOfHorizon(v.z)) continue;
    p->SetSelected(ctrl ? !p->Selected : true);
  }
}

}  // namespace

void TFormMain::Panel3DMouseUp(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The modifier keys are read as they are now, not from Shift.
  const bool ctrlKey = GetAsyncKeyState(VK_CONTROL) < 0;
  const bool shiftKey = GetAsyncKeyState(VK_SHIFT) < 0;
  bool rectangleDone = false;
  // A right release ends whichever drag is running and frees the cursor and capture.
  if ((FDragEdit || FDragView || FZoneDrag != 0) && Button == mbRight) {
    FDragEdit = FDragView = false;
    FZoneDrag = 0;
    Screen.SetCursor(crDefault);
    Mouse.SetCapture(nullptr);
  } else if (FRubberBand && Button == mbLeft) {
    // Points are selected only if the rectangle object exists, that is, the drag got past the
    // threshold. Otherwise the release is handled as a click below.
    if (FRubberObj) {
      SelectInRectangle(FRubberRect, Shift.Contains(ssCtrl));
      rectangleDone = true;
    }
    FRubberBand = false;
    UpdateRubberBand();
  }
  if (rectangleDone) FillInfoPanel();  // the unit shown was deselected
  // The click selection runs only for a left release, with no edit drag running and no rectangle
  // just finished.
  if (Button != mbLeft || FDragEdit || rectangleDone) return;

  TqdZone* zone = ZoneSelected();
  TqdZoneLink* link = ZoneLinkSelected();
  TqdWorldUnit* unit = WorldUnitSelected();
  // The previous selection is kept in locals so the pick can cycle on from it or link from it.
  DeselectZone(zone);
  DeselectLink(link);
  DeselectUnit(unit);

  if (ctrlKey || shiftKey) {
    TqdZone* other = PickZone(X, Y);
    // A link is added only from a previously selected zone to a different picked zone that has no
    // link in either direction. The picked zone becomes the selection.
    if (zone && other && other != zone && !ZoneLinkFind(zone, other) && !ZoneLinkFind(other, zone)) {
      TqdZoneLink* added = ZoneLinkAdd();
      added->ZoneA = zone;
      added->ZoneB = other;
      other->Selected = true;
      other->Update();
    } else if (TPointQD* point = PickPoint(X, Y)) {
      point->SetSelected(!point->Selected);
    }
  } else {
    // A plain click steps through the items under the pixel. With [zone, unit] picked and the zone
    // selected before, the unit is selected; a second click selects the zone again.
    DeselectAllPoints();
    TWorldPickItem current;
    bool hasCurrent = true;
    if (zone) current = zone;
    else if (link) current = link;
    else if (unit) current = unit;
    else hasCurrent = false;
    const std::vector<TWorldPickItem> picked = PickAll(X, Y);
    if (!picked.empty()) Select(picked[NextPicked(picked, hasCurrent ? &current : nullptr)]);
  }
  FillInfoPanel();
}

// A drag cannot outlive the activation: its release may never arrive.
void TFormMain::AppDeactivate(TObject*) {
  // With no drag running there is nothing to undo.
  if (!FDragEdit && !FDragView && FZoneDrag == 0) return;
  FDragEdit = FDragView = false;
  FZoneDrag = 0;
  Screen.SetCursor(crDefault);
  Mouse.SetCapture(nullptr);
}

// ---- View menu and "Correct point" ---------------------------------------------------

void TFormMain::StoreViewMarks() {
  ShowPointChecked = MM_View_Point->Checked();
  ShowZoneChecked = MM_View_Zone->Checked();
  // Show wins when both Show and Hide are checked; when neither is, the default is used.
  StopLineMode = MM_View_SLShow->Checked()   ? StopLineShow
                 : MM_View_SLHide->Checked() ? StopLineHide
                                             : StopLineDefault;
}

void TFormMain::MM_View_WorldLineClick(TObject*) {
  MM_View_WorldLine->SetChecked(!MM_View_WorldLine->Checked());
  // The grid exists only while the World line mark is checked.
  if (MM_View_WorldLine->Checked()) BuildGrid();
  else FreeGrid();
}

void TFormMain::MM_View_PointClick(TObject*) {
  MM_View_Point->SetChecked(!MM_View_Point->Checked());
  StoreViewMarks();
}

void TFormMain::MM_View_ZoneClick(TObject*) {
  MM_View_Zone->SetChecked(!MM_View_Zone->Checked());
  StoreViewMarks();
}

void TFormMain::MM_View_BackgroundClick(TObject*) {
  MM_View_Background->SetChecked(!MM_View_Background->Checked());
  // The background object may be absent; then only the mark changes.
  if (FBackground) FBackground->Visible = MM_View_Background->Checked();
}

void TFormMain::MM_View_SLDefaultClick(TObject* Sender) {
  // Works like radio items: only the sender stays checked. The lines are then updated for the new
  // mode.
  for (TMenuItem* item : {MM_View_SLDefault, MM_View_SLShow, MM_View_SLHide}) item->SetChecked(item == Sender);
  StoreViewMarks();
  LineUpdateAll();
}

void TFormMain::Button1Click(TObject*) {
  // Clears each point's Master where it refers to the point itself.
  for (TPointQD* p = PointFirst; p; p = p->Next)
    if (p->Master == p) p->Master = nullptr;
}
