#pragma once
// Trailing slashes and paths relative to a base folder; '\' and '/' both separate.
#include "platform/codepage/CodePage.h"

WideString TrimSlashRight(const WideString& s);
WideString PathRelative(const WideString& path, const WideString& base);
