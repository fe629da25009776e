#include "platform/guid/Guid.h"
