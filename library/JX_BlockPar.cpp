#include "library/JX_BlockPar.h"
