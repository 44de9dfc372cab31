// Small MAPI helpers of the gateway service: finding a subfolder by name,
// moving or deleting one message, copying one string property and setting
// one boolean property. Each returns a plain HRESULT and releases what it
// opened. (ANSI text to UTF-16 is in string_conversion.h.)
#pragma once

#include "platform/mapi/store.h"
#include "platform/win32/types.h"

// The entry identifier (new MAPI buffer) of the first subfolder of folder
// whose PR_DISPLAY_NAME_A equals name without regard to case. 0x800B0001
// when there is none; E_INVALIDARG for a null folder or out pointer.
HRESULT HrFindSubfolder(LPMAPIFOLDER lpFolder, LPCSTR lpszName, ULONG* lpcbEntryId, LPENTRYID* lppEntryId);

// Moves one message from lpSource into lpDestination; E_FAIL on failure.
HRESULT HrMoveMessage(LPMAPIFOLDER lpSource, LPMAPIFOLDER lpDestination, ULONG cbEntryId, LPENTRYID lpEntryId);
// Deletes one message of lpFolder; E_FAIL on failure.
HRESULT HrDeleteMessage(LPMAPIFOLDER lpFolder, ULONG cbEntryId, LPENTRYID lpEntryId);

// A copy with its NUL (new MAPI buffer) of one PT_STRING8 or PT_UNICODE
// property; *lpcbValue is strlen + 1, or 2 x length + 2 for wide text.
// MAPI_E_NOT_FOUND when the object lacks it, E_OUTOFMEMORY, E_FAIL for
// every other failure (a tag of another type among them).
HRESULT HrGetStringProp(LPMAPIPROP lpObject, ULONG ulPropTag, ULONG* lpcbValue, LPVOID* lppValue);
// Sets one PT_BOOLEAN property (the tag's type is forced); E_FAIL on failure.
HRESULT HrSetBoolProp(LPMAPIPROP lpObject, ULONG ulPropTag, USHORT usValue);
