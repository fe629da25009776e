// Direct manipulation in the 3D view: the view's keyboard commands (through the
// application's message hook), the three mouse handlers and the end of a drag
// when the application loses the activation.
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "uniteditor/Form_Main.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float DegreesPerDragPixel = 0.5f;  // view drag: orbit and roll
constexpr float ArrowStepDegrees = 2.0f;      // one arrow key; a 4-pixel view drag
constexpr float ArrowShiftFactor = 10.0f;
constexpr float ArrowCtrlDivisor = 10.0f;
constexpr float RotatePixelsPerDegree = 3.0f;  // right drag with Shift
constexpr float ScalePixelsPerUnit = 200.0f;   // right drag with Ctrl
constexpr float ZoomStep = 100.0f;             // one PgUp / PgDn
// The closest the eye comes to the target: on the target itself the line of
// sight has no direction and no camera can be built.
constexpr float MinEyeDistance = 0.01f;
constexpr float PickRadius = 20.0f;         // pixels, for points
constexpr int32_t RubberThresholdSquared = 4;  // squared pixels a rectangle must exceed
constexpr uint32_t OpaqueWhite = 0xFFFFFFFFu;
constexpr int32_t NoCorner = -1;
constexpr int32_t NoEnd = -1;
constexpr int32_t CornerCount = 3;
constexpr float NewCornerU[CornerCount] = {0.0f, 1.0f, 0.0f};
constexpr float NewCornerV[CornerCount] = {0.0f, 0.0f, 1.0f};
constexpr TVector3 HomeEye{0.0f, 0.0f, -3500.0f};
constexpr TVector3 HomeAt{0.0f, 0.0f, 0.0f};
constexpr TVector3 HomeUp{0.0f, 1.0f, 0.0f};
constexpr TVector3 ZAxis{0.0f, 0.0f, 1.0f};
constexpr const char* EditClassName = "TEdit";
constexpr const char* ComboBoxClassName = "TComboBox";

TVector3 Add(const TVector3& a, const TVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3 Scale(const TVector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float Length(const TVector3& v) { return std::sqrt(V3Dot(v, v)); }

TVector3 Normalized(const TVector3& v) {
  TVector3 out;
  V3Normalize(v, out);
  return out;
}

TVector3 Cross(const TVector3& a, const TVector3& b) {
  TVector3 out;
  V3Cross(a, b, out);
  return out;
}

float Radians(float degrees) { return degrees * Pi / 180.0f; }

TVector3 Rotated(const TVector3& v, const TVector3& axis, float degrees) {
  TMatrix4 rotation;
  MatrixRotationAxis(axis, rotation, Radians(degrees));
  TVector3 out;
  V3TransformCoord(rotation, v, out);
  return out;
}

// Nearest integer, halves to even (the default rounding mode).
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

float SquaredViewDistance(const TPointQD* point, const TVector3& view) {
  const float dx = point->ViewPos.x - view.x;
  const float dy = point->ViewPos.y - view.y;
  return dx * dx + dy * dy;
}

std::vector<TPointQD*> SelectedPoints() {
  std::vector<TPointQD*> points;
  for (TPointQD* p = PointNextSelected(nullptr); p; p = PointNextSelected(p)) points.push_back(p);
  return points;
}

TVector3 MeanPosition(const std::vector<TPointQD*>& points) {
  TVector3 sum{0.0f, 0.0f, 0.0f};
  for (const TPointQD* p : points) sum = Add(sum, p->Pos);
  return Scale(sum, 1.0f / static_cast<float>(points.size()));
}

void DeselectAllPoints() {
  for (TPointQD* p = PointFirst; p; p = p->Next) p->SetSelected(false);
}

void DeselectLine(TLineQD* line) {
  if (!line) return;
  line->Selected = false;
  line->Update();
}

void DeselectTriangle(TTriangleQD* triangle) {
  if (!triangle) return;
  triangle->Selected = false;
  triangle->Update();
}

void FillTrack(TKeyQD* track) {
  track->SetAll(OpaqueWhite);
  track->Update();
}

// The axis the selected points turn about: the normal of the selected
// triangle's plane, else +z. A triangle without a plane (collinear or
// coincident corners, or a corner without a point) gives +z as well.
TVector3 RotationAxis() {
  const TTriangleQD* triangle = TriangleFirstSelected();
  if (!triangle || !triangle->HasAllPoints()) return ZAxis;
  TVector3 normal;
  float d;
  if (!PlaneFrom3Points(triangle->Corners[0].Point->Pos, triangle->Corners[1].Point->Pos,
                        triangle->Corners[2].Point->Pos, normal.x, normal.y, normal.z, d))
    return ZAxis;
  return normal;
}

// The corner of triangle whose point lies nearest view; ties go to the lower
// index. NoCorner when no corner has a point.
int32_t NearestCorner(const TTriangleQD& triangle, const TVector3& view) {
  int32_t nearest = NoCorner;
  float best = 0.0f;
  for (int32_t i = 0; i < CornerCount; ++i) {
    const TPointQD* point = triangle.Corners[i].Point;
    if (!point) continue;
    const float d = SquaredViewDistance(point, view);
    if (nearest == NoCorner || d < best) {
      nearest = i;
      best = d;
    }
  }
  return nearest;
}

// 1 when the end point is strictly nearer view than the start point, else 0;
// an end without a point counts as infinitely far.
int32_t NearestEnd(const TLineQD& line, const TVector3& view) {
  if (!line.PointEnd) return 0;
  if (!line.PointStart) return 1;
  return SquaredViewDistance(line.PointEnd, view) < SquaredViewDistance(line.PointStart, view) ? 1
                                                                                              : 0;
}

// The zoomed eye distance d + delta; a step that would land on the target
// stops MinEyeDistance before it on the side it came from, and a step that
// carries through stays at least MinEyeDistance beyond it.
float ZoomedDistance(float d, float delta) {
  const float zoomed = d + delta;
  if (zoomed >= MinEyeDistance || zoomed <= -MinEyeDistance) return zoomed;
  return zoomed < 0.0f ? -MinEyeDistance : MinEyeDistance;
}

// The next element of a click at one spot: the one after current in picked,
// wrapping to the first; the first when current is none or not in picked.
const TPickItem& NextPicked(const TPickList& picked, const std::optional<TPickItem>& current) {
  if (current) {
    for (size_t i = 0; i < picked.size(); ++i)
      if (picked[i] == *current) return picked[i + 1 < picked.size() ? i + 1 : 0];
  }
  return picked.front();
}

void OrbitYaw(float degrees) {
  Up = Normalized(Up);
  Eye = Rotated(Eye, Up, degrees);
}

void OrbitPitch(float degrees) {
  const TVector3 axis = Normalized(Cross(Up, Eye));
  Eye = Rotated(Eye, axis, degrees);
  Up = Rotated(Up, axis, degrees);
}

void Roll(float degrees) { Up = Rotated(Up, Normalized(Sub(At, Eye)), degrees); }

// After the camera moved: the camera's matrices and every element's projection.
void Reproject(TFormMain& form) {
  form.UpdateCamera();
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
}

// After a view drag: everything projected anew, the draw order and the frame.
void CameraRefresh(TFormMain& form) {
  Reproject(form);
  form.BuildDrawOrder();
  form.RenderFrame();
}

// After a camera key: the projection at once, so that whatever comes next
// sees it; the draw order and the frame when the posted WM_VIEWFRAME comes,
// behind the keys already queued. A held key's repeats queued behind a slow
// frame so all apply their steps, in order, and are drawn in one frame: none
// is left to turn the view after the release.
void KeyCameraRefresh(TFormMain& form) {
  Reproject(form);
  form.OweViewFrame();
}

// After points moved (each point projected itself when it moved).
void GeometryRefresh(TFormMain& form) {
  TriangleUpdateAll();
  LineUpdateAll();
  form.UpdateInfo();
  form.BuildDrawOrder();
  form.RenderFrame();
}

void EndDrag(TFormMain& form) {
  form.FDragEdit = false;
  form.FDragView = false;
  Screen.SetCursor(crDefault);
  Mouse.SetCapture(nullptr);
}

// A right press here edits (rather than turns the view) when some point is
// selected and a point lies within reach, or when the selected triangle has a
// current corner and a triangle lies under the pointer.
bool IsEditDragAt(int32_t x, int32_t y) {
  const TVector3 view = ScreenToView(x, y);
  if (PointNextSelected(nullptr) && PointPickNearest(view.x, view.y, PickRadius)) return true;
  const TTriangleQD* triangle = TriangleFirstSelected();
  return triangle && triangle->CurrentCorner >= 0 && IsTriangleAt(x, y);
}

// The point deselection and new point of Ctrl+P at the pixel; no point when
// the ray misses the working plane.
void AddPointAt(POINT pixel) {
  DeselectAllPoints();
  DeselectLine(LineFirstSelected());
  TVector3 hit;
  if (!RayPlaneHit(pixel.x, pixel.y, 0.0f, hit)) return;
  TPointQD* point = PointAdd();
  point->SetPos(hit);
  point->SetSelected(true);
}

// Ctrl+T: a selected triangle of exactly three selected points that no
// triangle joins yet, its corners clockwise on the screen (y downwards). False
// when nothing was made.
bool AddTriangleFromSelection() {
  const std::vector<TPointQD*> selected = SelectedPoints();
  if (selected.size() != CornerCount) return false;
  TPointQD* a = selected[0];
  TPointQD* b = selected[1];
  TPointQD* c = selected[2];
  if (TriangleFindByPoints(a, b, c)) return false;
  DeselectTriangle(TriangleFirstSelected());
  DeselectLine(LineFirstSelected());

  const TVector3& pa = a->ViewPos;
  const TVector3& pb = b->ViewPos;
  const TVector3& pc = c->ViewPos;
  const float turn = (pb.x - pa.x) * (pa.y - pc.y) - (pb.y - pa.y) * (pa.x - pc.x);
  if (turn > 0.0f) std::swap(a, b);

  TTriangleQD* triangle = TriangleAdd();
  TPointQD* const points[CornerCount] = {a, b, c};
  for (int32_t i = 0; i < CornerCount; ++i) {
    TTriPoint& corner = triangle->Corners[i];
    corner.Point = points[i];
    corner.U = NewCornerU[i];
    corner.V = NewCornerV[i];
    FillTrack(corner.Diffuse);
  }
  triangle->Selected = true;
  triangle->CurrentCorner = NoCorner;
  triangle->Update();
  TrianglePasteRotation = 0;
  DeselectAllPoints();
  return true;
}

// Ctrl+L: a selected line from the first to the second of exactly two
// selected points that no line joins yet. False when nothing was made.
bool AddLineFromSelection() {
  const std::vector<TPointQD*> selected = SelectedPoints();
  if (selected.size() != 2) return false;
  TPointQD* a = selected[0];
  TPointQD* b = selected[1];
  if (LineFindByPoints(a, b)) return false;
  DeselectTriangle(TriangleFirstSelected());
  DeselectLine(LineFirstSelected());

  TLineQD* line = LineAdd();
  line->PointStart = a;
  line->PointEnd = b;
  line->Selected = true;
  line->SelectedEnd = NoEnd;
  FillTrack(line->DiffuseStart);
  FillTrack(line->DiffuseEnd);
  line->Update();
  DeselectAllPoints();
  return true;
}

// An edit drag step of the selected points from pixel last to (x, y). One
// point follows the pointer (snapped to the grid when snap is set) on the
// selected triangle's plane, else on the plane of its own z; several points
// move together by the pointer's move on the working plane. A missed plane
// leaves them where they are.
void DragSelectedPoints(POINT last, int32_t x, int32_t y, bool snap) {
  const std::vector<TPointQD*> selected = SelectedPoints();
  if (selected.size() == 1) {
    TPointQD* point = selected.front();
    if (snap) {
      x = RoundEven((x - static_cast<double>(ViewCenterX)) / GridSize) * GridSize +
          RoundEven(ViewCenterX);
      y = RoundEven((y - static_cast<double>(ViewCenterY)) / GridSize) * GridSize +
          RoundEven(ViewCenterY);
    }
    TVector3 hit;
    if (RayPlaneHit(x, y, -point->Pos.z, hit)) point->SetPos(hit);
    return;
  }
  TVector3 from, to;
  if (!RayPlaneHit(last.x, last.y, 0.0f, from) || !RayPlaneHit(x, y, 0.0f, to)) return;
  const TVector3 shift = Sub(to, from);
  for (TPointQD* p : selected) p->SetPos(Add(p->Pos, shift));
}

// A texture drag step of the selected triangle's current corner: the image
// follows the pointer, so the corner's coordinate moves against the change of
// the coordinate under it. False (nothing changed) off the triangle.
bool DragCornerTexture(POINT last, int32_t x, int32_t y) {
  TTriangleQD* triangle = TriangleFirstSelected();
  if (!triangle || triangle->CurrentCorner < 0 || triangle->CurrentCorner >= CornerCount)
    return false;
  float uPrev, vPrev, uNow, vNow;
  if (!TexCoordAt(last.x, last.y, uPrev, vPrev) || !TexCoordAt(x, y, uNow, vNow)) return false;
  TTriPoint& corner = triangle->Corners[triangle->CurrentCorner];
  corner.U += uPrev - uNow;
  corner.V += vPrev - vNow;
  triangle->Update();
  return true;
}

// Turns the selected points about their centre; false when none is selected.
bool RotateSelectedPoints(float degrees) {
  const std::vector<TPointQD*> selected = SelectedPoints();
  if (selected.empty()) return false;
  const TVector3 centre = MeanPosition(selected);
  TMatrix4 toCentre, rotation, fromCentre, turn, transform;
  MatrixTranslation(Scale(centre, -1.0f), toCentre);
  MatrixRotationAxis(RotationAxis(), rotation, Radians(degrees));
  MatrixTranslation(centre, fromCentre);
  MatrixMultiply(rotation, toCentre, turn);     // to the centre first, then the turn
  MatrixMultiply(fromCentre, turn, transform);  // and back
  for (TPointQD* p : selected) {
    TVector3 moved;
    V3TransformCoord(transform, p->Pos, moved);
    p->SetPos(moved);
  }
  return true;
}

// Scales the selected points about their centre; false when none is selected.
bool ScaleSelectedPoints(float factor) {
  const std::vector<TPointQD*> selected = SelectedPoints();
  if (selected.empty()) return false;
  const TVector3 centre = MeanPosition(selected);
  for (TPointQD* p : selected) p->SetPos(Add(centre, Scale(Sub(p->Pos, centre), factor)));
  return true;
}

// Selects the points inside rect (panel pixels, corners in any order) and
// before the eye's plane, or with toggle flips them and keeps the others; the
// selected line is deselected, the triangles keep their selection.
void SelectInRect(TRect rect, bool toggle) {
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  const int32_t cx = RoundEven(ViewCenterX);
  const int32_t cy = RoundEven(ViewCenterY);
  const auto left = static_cast<float>(rect.Left - cx);
  const auto right = static_cast<float>(rect.Right - cx);
  const auto top = static_cast<float>(rect.Top - cy);
  const auto bottom = static_cast<float>(rect.Bottom - cy);
  if (!toggle) DeselectAllPoints();
  DeselectLine(LineFirstSelected());
  for (TPointQD* p = PointFirst; p; p = p->Next) {
    const TVector3& v = p->ViewPos;
    // A point at or behind the eye's plane is not where its mirrored ViewPos says.
    if (p->InFront && left <= v.x && v.x <= right && top <= v.y && v.y <= bottom)
      p->SetSelected(toggle ? !p->Selected : true);
  }
}

// Click cycling at the pixel: the element under the pointer after the current
// one (the first selected point, else ln, else tr) becomes selected.
void CycleSelection(int32_t x, int32_t y, bool toggle, TTriangleQD* tr, TLineQD* ln) {
  const std::unique_ptr<TPickList> picked = PickAll(x, y);
  std::optional<TPickItem> current;
  if (TPointQD* point = PointNextSelected(nullptr))
    current = point;
  else if (ln)
    current = ln;
  else if (tr)
    current = tr;
  if (!toggle) DeselectAllPoints();
  if (!picked || picked->empty()) {
    DeselectLine(ln);
    DeselectTriangle(tr);
    return;
  }
  const TPickItem& chosen = NextPicked(*picked, current);
  if (TPointQD* const* point = std::get_if<TPointQD*>(&chosen)) {
    (*point)->SetSelected(toggle ? !(*point)->Selected : true);
    DeselectLine(ln);
    if (tr && tr->CurrentCorner >= 0) {
      tr->CurrentCorner = NoCorner;
      tr->Update();
    }
  } else if (TLineQD* const* line = std::get_if<TLineQD*>(&chosen)) {
    DeselectLine(ln);
    (*line)->Selected = true;
    (*line)->SelectedEnd = NoEnd;
    (*line)->Update();
    DeselectAllPoints();
    DeselectTriangle(tr);
  } else {
    TTriangleQD* triangle = std::get<TTriangleQD*>(chosen);
    DeselectTriangle(tr);
    triangle->Selected = true;
    triangle->CurrentCorner = NoCorner;
    triangle->Update();
    DeselectLine(ln);
  }
}

}  // namespace

// ---- Keyboard -----------------------------------------------------------------------

void TFormMain::AppKeyDown(TMsg& Msg, bool& Handled) {
  if (Msg.message != WM_KEYDOWN) return;
  if (!Widget() || !Widget()->isActiveWindow()) return;
  // Typing in the side panel's boxes never reaches the view's commands.
  if (const TControl* focused = ActiveControl()) {
    const AnsiString kind = focused->ClassName();
    if (kind == EditClassName || kind == ComboBoxClassName) return;
  }
  const bool ctrl = GetAsyncKeyState(VK_CONTROL) < 0;
  const bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
  const auto key = static_cast<WORD>(Msg.wParam);

  if (key == 'A' && ctrl) {
    MapTexFromView();
    TriangleUpdateAll();
    RenderFrame();
  } else if (key == 'P' && !ctrl) {
    MM_View_ShowPointClick(MM_View_ShowPoint);
  } else if (key == 'G' && !ctrl) {
    MM_View_ShowGridClick(MM_View_ShowGrid);
  } else if (key == 'B' && !ctrl) {
    MM_View_BindingGridClick(MM_View_BindingGrid);
  } else if (key == 'P') {
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    AddPointAt(Panel3D->ScreenToPictureJX(cursor));
    UpdateInfo();
    RenderFrame();
    Handled = true;
  } else if (key == 'T' && ctrl) {
    if (AddTriangleFromSelection()) {
      UpdateInfo();
      BuildDrawOrder();
      RenderFrame();
    }
  } else if (key == 'L' && ctrl) {
    if (AddLineFromSelection()) {
      UpdateInfo();
      RenderFrame();
    }
  } else if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
    float step = ArrowStepDegrees;
    if (shift) step *= ArrowShiftFactor;
    if (ctrl) step /= ArrowCtrlDivisor;
    if (key == VK_RIGHT || key == VK_DOWN) step = -step;
    if (key == VK_LEFT || key == VK_RIGHT)
      OrbitYaw(step);
    else
      OrbitPitch(step);
    KeyCameraRefresh(*this);
    Handled = true;
  } else if (key == 'C' && ctrl) {
    Eye = TVector3{0.0f, 0.0f, -Length(Eye)};
    Up = HomeUp;
    KeyCameraRefresh(*this);
    Handled = true;
  } else if (key == VK_PRIOR || key == VK_NEXT) {
    const TVector3 v = Sub(Eye, At);
    const float d = Length(v);
    Eye = Add(At, Scale(v, ZoomedDistance(d, key == VK_PRIOR ? -ZoomStep : ZoomStep) / d));
    KeyCameraRefresh(*this);
    Handled = true;
  } else if (key == VK_HOME) {
    Eye = HomeEye;
    At = HomeAt;
    Up = HomeUp;
    KeyCameraRefresh(*this);
    Handled = true;
  }
}

// ---- Mouse --------------------------------------------------------------------------

void TFormMain::Panel3DMouseDown(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The keyboard commands apply once the side panel has no focus.
  SetActiveControl(nullptr);
  const bool modified = Shift.Contains(ssShift) || Shift.Contains(ssCtrl);
  if (Button == mbRight && !modified && !Shift.Contains(ssAlt)) {
    if (IsEditDragAt(X, Y))
      FDragEdit = true;
    else
      FDragView = true;
    FMouseLast = POINT{X, Y};
    Screen.SetCursor(crSizeAll);
    Mouse.SetCapture(Panel3D);
  } else if (Button == mbRight && modified) {
    FMouseLast = POINT{X, Y};
  } else if (Button == mbLeft && !FDragEdit && !FDragView) {
    FRubberBand = true;
    FRubberRect = TRect{X, Y, X, Y};
  }
}

void TFormMain::Panel3DMouseMove(TObject*, TShiftState Shift, int X, int Y) {
  if (FDragEdit && PointNextSelected(nullptr)) {
    DragSelectedPoints(FMouseLast, X, Y,
                       MM_View_ShowGrid->Checked() && MM_View_BindingGrid->Checked());
    FMouseLast = POINT{X, Y};
    GeometryRefresh(*this);
  } else if (FDragEdit) {
    if (!DragCornerTexture(FMouseLast, X, Y)) return;
    FMouseLast = POINT{X, Y};
    UpdateInfo();
    BuildDrawOrder();
    RenderFrame();
  } else if (FRubberBand) {
    FRubberRect.Right = X;
    FRubberRect.Bottom = Y;
    const int32_t dx = FRubberRect.Left - FRubberRect.Right;
    const int32_t dy = FRubberRect.Top - FRubberRect.Bottom;
    if (!FRubberObj && dx * dx + dy * dy <= RubberThresholdSquared) return;
    UpdateRubberBand();
    RenderFrame();
  } else if (FDragView) {
    if (Shift.Contains(ssLeft)) {
      Roll(static_cast<float>(FMouseLast.x - X) * DegreesPerDragPixel);
    } else {
      OrbitYaw(static_cast<float>(X - FMouseLast.x) * DegreesPerDragPixel);
      OrbitPitch(static_cast<float>(Y - FMouseLast.y) * DegreesPerDragPixel);
    }
    FMouseLast = POINT{X, Y};
    CameraRefresh(*this);
  } else if (Shift.Contains(ssRight) && Shift.Contains(ssShift)) {
    if (RotateSelectedPoints(static_cast<float>(X - FMouseLast.x) / RotatePixelsPerDegree))
      GeometryRefresh(*this);
    FMouseLast = POINT{X, Y};
  } else if (Shift.Contains(ssRight) && Shift.Contains(ssCtrl)) {
    if (ScaleSelectedPoints(static_cast<float>(Y - FMouseLast.y) / ScalePixelsPerUnit + 1.0f))
      GeometryRefresh(*this);
    FMouseLast = POINT{X, Y};
  }
}

void TFormMain::Panel3DMouseUp(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbRight && (FDragEdit || FDragView)) {
    EndDrag(*this);
    return;
  }
  if (Button != mbLeft) return;
  if (FRubberBand) {
    const bool madeRectangle = FRubberObj != nullptr;
    if (madeRectangle) SelectInRect(FRubberRect, Shift.Contains(ssCtrl));
    FRubberBand = false;
    FreeRubberBand();
    RenderFrame();
    UpdateInfo();
    if (madeRectangle) return;
  }
  // A left release during a drag neither ends it nor selects.
  if (FDragEdit || FDragView) return;

  const TVector3 view = ScreenToView(X, Y);
  TTriangleQD* tr = TriangleFirstSelected();
  TLineQD* ln = LineFirstSelected();
  if (tr && Shift.Contains(ssShift)) {
    const int32_t corner = NearestCorner(*tr, view);
    if (corner != NoCorner) tr->CurrentCorner = corner;
    tr->Update();
    DeselectAllPoints();
  } else if (ln && Shift.Contains(ssShift)) {
    ln->SelectedEnd = NearestEnd(*ln, view);
    ln->Update();
  } else {
    CycleSelection(X, Y, Shift.Contains(ssCtrl), tr, ln);
  }
  if (TKeyQD* key = CurrentKey()) key->CurrentKey = key->NearestKey(KeyTime);
  UpdateInfo();
  DrawTimeLine();
  BuildDrawOrder();
  RenderFrame();
}

// A drag cannot outlive the activation: its release may never arrive.
void TFormMain::AppDeactivate(TObject*) {
  if (FDragEdit || FDragView) EndDrag(*this);
}
