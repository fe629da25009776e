#include "platform/win32/Win32.h"
