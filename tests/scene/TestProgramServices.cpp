// The program services the scene's tests run with, as each program defines
// them: no device until a test installs one, and an error routine that raises
// its message.
#include "platform/rtl/SysUtils.h"
#include "scene/ProgramServices.h"

IDirect3DDevice8* Dev = nullptr;

void RaiseError(const AnsiString& message) { RaiseException(message); }
