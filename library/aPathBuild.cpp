#include "library/aPathBuild.h"
