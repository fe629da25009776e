#include <algorithm>
#include <cmath>

#include "uniteditor/Form_Group.h"
#include "uniteditor/Form_Main.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"

namespace {

// The scale of the key marks leaves this many pixels free at each side.
constexpr int kMarkMargin = 8;
// Marks closer than this stack downwards by kMarkStackStep.
constexpr int kMarkMinGap = 5;
constexpr int kMarkStackStep = 4;
constexpr int kMarkFirstPrevX = -100;
constexpr int kMarkHalfWidth = 3;
constexpr int kMarkHeight = 6;

// Where a key starting at start sits on an image of width pixels whose scale
// spans 0..maximum. With a maximum of 0 there is no scale: every mark sits at
// the left end. Rounds half to even.
int markX(int width, int32_t start, int maximum) {
  if (maximum <= 0) return kMarkMargin;
  const double scaled = (width - 2 * kMarkMargin) * (static_cast<double>(start) / maximum);
  return static_cast<int>(std::nearbyint(scaled)) + kMarkMargin;
}

void refreshElements() {
  PointUpdateAll();
  TriangleUpdateAll();
  LineUpdateAll();
}

}  // namespace

void TFormMain::BuildTimeBar() {
  ITime = new TImage(this);
  ITime->Name = "ITime";
  ITime->SetParent(Panel2);
  ITime->SetBounds(8, 30, 579, 16);
  TBTime = new TTrackBar(this);
  TBTime->Name = "TBTime";
  TBTime->SetParent(Panel2);
  TBTime->SetBounds(4, 2, 585, 27);
  TBTime->SetOrientation(trHorizontal);
  TBTime->SetTickMarks(tmBottomRight);
  TBTime->SetTickStyle(tsAuto);
  TBTime->SetMax(10000);
  TBTime->SetPageSize(1000);
  TBTime->SetFrequency(100);
  TBTime->SetPosition(1000);
  // Wired last: the design values above are no user move.
  TBTime->OnChange = [this](TObject* s) { TBTimeChange(s); };
  CheckBoxPlay = new TCheckBox(this);
  CheckBoxPlay->Name = "CheckBoxPlay";
  CheckBoxPlay->SetParent(Panel2);
  CheckBoxPlay->SetCaption("Play");
  CheckBoxPlay->SetBounds(600, 8, 60, 17);
  Edit1 = new TEdit(this);
  Edit1->Name = "Edit1";
  Edit1->SetParent(Panel2);
  Edit1->SetVisible(false);
}

void TFormMain::SetTime(int32_t t) {
  const int maximum = std::max(0, KeyMaxLength() - 1);
  // A maximum below the position pulls it down, which runs TBTimeChange.
  TBTime->SetMax(maximum);
  if (t < 0 || t > maximum) t = 0;
  // TBTimeChange calls back with the bar's own position; setting only a
  // different position keeps that call from firing yet another change.
  if (TBTime->Position() != t) TBTime->SetPosition(t);
  TBTime->SetEnabled(maximum > 0);
  KeyTime = t;
  KeyUpdateAll();
}

void TFormMain::TBTimeChange(TObject*) {
  SetTime(TBTime->Position());
  if (TKeyQD* track = ::CurrentKey()) track->CurrentKey = track->NearestKey(KeyTime);
  refreshElements();
  RenderFrame();
  DrawTimeLine();
  UpdateInfo();
}

void TFormMain::DrawTimeLine() {
  TCanvas& canvas = *ITime->Canvas();
  const int width = ITime->Width();
  canvas.Brush.Color = clBtnFace;
  canvas.Brush.Style = bsSolid;
  canvas.Pen.Color = clBtnFace;
  canvas.Pen.Style = psSolid;
  canvas.Rectangle(0, 0, width, ITime->Height());

  const TKeyQD* track = ::CurrentKey();
  if (!track) return;
  const int maximum = TBTime->Max();
  int prevX = kMarkFirstPrevX;
  int prevY = 0;
  for (int32_t key = 0; key < track->KeyCount; ++key) {
    const int x = markX(width, track->KeyStart(key), maximum);
    const int y = x - prevX >= kMarkMinGap ? 0 : prevY + kMarkStackStep;
    const TColor color = key == track->CurrentKey ? clRed : clBlue;
    canvas.Brush.Color = color;
    canvas.Pen.Color = color;
    canvas.Ellipse(x - kMarkHalfWidth, y, x + kMarkHalfWidth, y + kMarkHeight);
    prevX = x;
    prevY = y;
  }
}

void TFormMain::MM_Edir_GroupClick(TObject*) {
  FormGroup->ShowModal();
  SetTime(KeyTime);
  refreshElements();
  RenderFrame();
  UpdateInfo();
  DrawTimeLine();
}
