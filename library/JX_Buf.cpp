#include "library/JX_Buf.h"
