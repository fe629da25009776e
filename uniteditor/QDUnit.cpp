/*
 * Starts the editor: CreateQDUnitForms creates the five forms, and QDUnitMain passes it to
 * RunTickedProgram together with the 20 ms tick period, TimerProc and TickTimerId, returning that
 * call's result.
 */
#include "uniteditor/QDUnit.h"

#include "platform/vcl/TickedProgram.h"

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

}  // namespace

int QDUnitMain(int, char**) { return RunTickedProgram(CreateQDUnitForms, TickPeriodMs, TimerProc, TickTimerId); }
