#include "library/JX_Str.h"
