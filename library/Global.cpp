#include "library/Global.h"
