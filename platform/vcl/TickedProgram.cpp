#include "platform/vcl/TickedProgram.h"

#include <clocale>

#include "platform/vcl/Forms.h"

namespace {

constexpr UINT TickResolutionMs = 1;
constexpr UINT TimerPeriodMs = 1;  // for the whole run, so the tick keeps its pace

}  // namespace

int RunTickedProgram(void (*createForms)(), UINT periodMs, LPTIMECALLBACK timerProc, UINT& timerId) {
  // 8-bit text is in the user's code set; numbers never depend on the locale.
  setlocale(LC_CTYPE, "");
  Application.Initialize();
  createForms();
  timeBeginPeriod(TimerPeriodMs);
  timerId = timeSetEvent(periodMs, TickResolutionMs, timerProc, 0, TIME_PERIODIC);
  Application.Run();
  timeKillEvent(timerId);
  timeEndPeriod(TimerPeriodMs);
  return 0;
}
