#pragma once
// Trailing slashes and paths relative to a base folder; '\' and '/' both separate.
// Nothing here throws.
#include "platform/codepage/CodePage.h"

// s trimmed (TrimJX), then every trailing '\' and '/' removed.
WideString TrimSlashRight(const WideString& s);
// path as seen from the folder base: the components both share (compared
// trimmed and with A-Z lowered) are dropped, one "..\" is added per component
// of base left over, then the rest of path follows unchanged. A different drive
// is not detected. Empty when either text is empty.
WideString PathRelative(const WideString& path, const WideString& base);
