// ANSI text to UTF-16 for the gateway service, the Administrator page and
// setup, which all hand conversion points and block names to MAPI as wide
// text.
#pragma once

#include "platform/mapi/types.h"

// The text in the system code page as UTF-16 in a new MAPI buffer (an
// empty text gives one wide NUL); E_FAIL when it cannot be converted.
HRESULT HrAnsiToWide(LPCSTR lpszText, LPWSTR* lppwszText);
