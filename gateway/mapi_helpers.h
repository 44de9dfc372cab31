// Small MAPI helpers of the gateway service: finding a subfolder by name,
// moving one message between folders, and ANSI text to UTF-16 in a MAPI
// buffer. Each returns a plain HRESULT and releases what it opened.
#pragma once

#include "platform/mapi/store.h"
#include "platform/win32/types.h"

// The entry identifier (new MAPI buffer) of the first subfolder of folder
// whose PR_DISPLAY_NAME_A equals name without regard to case. 0x800B0001
// when there is none; E_INVALIDARG for a null folder or out pointer.
HRESULT HrFindSubfolder(LPMAPIFOLDER lpFolder, LPCSTR lpszName, ULONG* lpcbEntryId, LPENTRYID* lppEntryId);

// Moves one message from lpSource into lpDestination; E_FAIL on failure.
HRESULT HrMoveMessage(LPMAPIFOLDER lpSource, LPMAPIFOLDER lpDestination, ULONG cbEntryId, LPENTRYID lpEntryId);

// The text in the system code page as UTF-16 in a new MAPI buffer (an
// empty text gives one wide NUL); E_FAIL when it cannot be converted.
HRESULT HrAnsiToWide(LPCSTR lpszText, LPWSTR* lppwszText);
