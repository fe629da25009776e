/*
 * Creates the editor's forms and starts the program. RunTickedProgram runs the message loop with
 * TimerProc fired every TickPeriodMs by the TickTimerId timer.
 */
#include "worldeditor/QDWorld.h"

#include "platform/vcl/TickedProgram.h"
#include "worldeditor/Form_About.h"
#include "worldeditor/Form_Main.h"
#include "worldeditor/Form_Options.h"
#include "worldeditor/Form_UnitPath.h"

void CreateQDWorldForms() {
  Application.CreateForm(FormMain);
  Application.CreateForm(FormOptions);
  Application.CreateForm(FormAbout);
  Application.CreateForm(FormUnitPath);
}

namespace {

constexpr UINT TickPeriodMs = 20;

}  // namespace

int QDWorldMain(int, char**) { return RunTickedProgram(CreateQDWorldForms, TickPeriodMs, TimerProc, TickTimerId); }
