// The per-tick work and the view services the commands share: the clock, the
// frame with its frames-per-second label, the camera, the mapping of a pixel
// onto the sphere, the caption, the world-line grid, the background picture
// and the selection rectangle.
#include "platform/mmtimer/MMSystem.h"
#include "platform/rtl/SysUtils.h"
#include "worldeditor/Form_Main.h"
#include "worldeditor/WorldView.h"
#include "worldmodel/Global.h"
#include "worldmodel/WorldCamera.h"
#include "worldmodel/WorldLine.h"
#include "worldmodel/qd_Obj3D.h"

namespace {

constexpr uint32_t FpsPeriodMs = 1000;

}  // namespace

void TFormMain::SetTime(int32_t t) {
  // A frame that follows updates the triangles itself, after the camera.
  if (Application.Active() && Dev) SetTimeBeforeFrame(t);
  else WorldSetTime(t);
  RenderFrame();
}

void TFormMain::RenderFrame() {
  if (!Application.Active() || !Dev) return;
  const uint32_t now = timeGetTime();
  if (now - FFpsTime > FpsPeriodMs) {
    LabelFPS->SetCaption(UIntToStr(FFpsFrames));
    FFpsTime = now;
    FFpsFrames = 0;
  } else {
    ++FFpsFrames;
  }
  DrawWorldFrame(Panel3D->Width());
}

void TFormMain::UpdateCamera() { ::UpdateCamera(Panel3D->Width()); }

bool TFormMain::ScreenToWorld(int32_t X, int32_t Y, float& Azimuth, float& Polar) {
  return ::ScreenToWorld(X, Y, Azimuth, Polar);
}

void TFormMain::UpdateCaption() { SetCaption(WorldCaptionText()); }

void TFormMain::FreeGrid() { FreeGridLines(FGridLines); }

void TFormMain::BuildGrid() {
  FreeGrid();
  FGridLines = WorldLineBuildGrid(WLCount, WLFront, WLBack);
}

void TFormMain::FreeRubberBand() { PlaceRubberBand(FRubberObj, false, FRubberRect); }

void TFormMain::UpdateRubberBand() { PlaceRubberBand(FRubberObj, FRubberBand, FRubberRect); }

void TFormMain::CreateBackground() {
  CreateBackgroundObject(FBackground, StartDir, MM_View_Background->Checked());
}
