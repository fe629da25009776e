#include "library/JX_File.h"
