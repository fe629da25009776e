#include "library/aMyFunction.h"
