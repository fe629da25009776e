#include "library/JX_Mem.h"
