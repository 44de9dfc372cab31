// What the message flow calls of parts written beside it (the service
// frame, the local X.400 domain), declared with their names and shapes
// until their headers land.
#pragma once

#include "gateway/handlers_deps.h"
#include "platform/win32/types.h"

// Builds the upper-case local X.400 domain ("C=..;A=..;P=..;") from a proxy
// address, the separators naming the characters that end its fields; the
// result is a MAPI buffer of the caller's.
HRESULT HrParseX400Domain(LPCSTR lpszProxy, LPCSTR lpszSeparators, LPSTR* lppszDomain);
