#include "uniteditor/QDUnit.h"

#include <clocale>

#include "platform/mmtimer/MMSystem.h"

#include "uniteditor/Form_About.h"
#include "uniteditor/Form_Group.h"
#include "uniteditor/Form_Key.h"
#include "uniteditor/Form_Main.h"
#include "uniteditor/Form_Options.h"

void CreateQDUnitForms() {
  Application.CreateForm(FormMain);
  Application.CreateForm(FormGroup);
  Application.CreateForm(FormKey);
  Application.CreateForm(FormOptions);
  Application.CreateForm(FormAbout);
}

namespace {

constexpr UINT TickPeriodMs = 20;
constexpr UINT TickResolutionMs = 1;
constexpr UINT TimerPeriodMs = 1;  // for the whole run, so the tick keeps its pace

}  // namespace

int QDUnitMain(int, char**) {
  // 8-bit text is in the user's code set; numbers never depend on the locale.
  setlocale(LC_CTYPE, "");
  Application.Initialize();
  CreateQDUnitForms();
  timeBeginPeriod(TimerPeriodMs);
  TickTimerId = timeSetEvent(TickPeriodMs, TickResolutionMs, TimerProc, 0, TIME_PERIODIC);
  Application.Run();
  timeKillEvent(TickTimerId);
  timeEndPeriod(TimerPeriodMs);
  return 0;
}
