#include "platform/zumf/Zumf.h"
