#pragma once
// The main block both programs run: the application with its forms, driven
// by a periodic multimedia timer whose callback posts the tick.
#include "platform/mmtimer/MMSystem.h"

// Takes 8-bit text in the user's code set, initialises the application,
// createForms() makes the forms, then: timeBeginPeriod(1), a periodic timer
// of periodMs with 1 ms resolution calling timerProc (its identifier stored in
// timerId), the message loop until the main form closes, the timer killed and
// timeEndPeriod(1). Returns the exit code, 0.
int RunTickedProgram(void (*createForms)(), UINT periodMs, LPTIMECALLBACK timerProc, UINT& timerId);
