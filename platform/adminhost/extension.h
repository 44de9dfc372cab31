// What the administrator program and its extensions exchange.
//
// The administrator finds an extension library through the Admin-Extension
// object named by a gateway object, loads it and calls its one export,
// ADMIN_Initialize, with a connection block and the administrator's own
// function table; it gets the extension's table back and drives the
// extension's property pages through it.
//
// Records hold what the platform holds in them; where the platform has an
// address, the field is as wide as an address on this host.
#pragma once

#include <cstddef>

#include "platform/ui/dialog.h"

// Given at ADMIN_Initialize; the extension reads none of it.
struct ADMIN_Connection {
  DWORD cbSize;
  DWORD dwVersion;
  DWORD dwReserved;
};

// The object whose pages are asked for: 28 bytes, its language at byte 16.
struct ADMIN_ObjectInfo {
  DWORD dwObjectType;
  DWORD dwFlags;
  DWORD dwReserved[2];
  LANGID languageId;
  WORD wReserved;
  DWORD dwReserved2[2];
};
static_assert(offsetof(ADMIN_ObjectInfo, languageId) == 16 && sizeof(ADMIN_ObjectInfo) == 28);

// One page an extension adds to an object's property sheet.
struct ADMIN_SheetInfo {
  HINSTANCE hInstance;  // the library that holds the page's template
  UINT_PTR iddDialog;   // the template's id
  DLGPROC lpfnDlgProc;  // the page's dialog procedure
  UINT_PTR idsName;     // the string id of the page's tab title
  LPARAM lParam;        // what the procedure receives with WM_INITDIALOG
  LANGID languageId;    // the language of the page's resources
};

// The administrator's table: 13 entries. A result of 0 is success.
using ADMIN_PFNGETOBJECTDATASIZE = LONG (*)(HWND page, LPCWSTR blockName, ULONG* size);
using ADMIN_PFNGETOBJECTDATA = LONG (*)(HWND page, LPCWSTR blockName, LPBYTE buffer, ULONG size);
using ADMIN_PFNSETOBJECTDATA = LONG (*)(HWND page, LPBYTE block, ULONG size, BOOL isNew);
using ADMIN_PFNPAGECHANGED = LONG (*)(HWND page);
using ADMIN_PFNFILLCONTROL = LONG (*)(HWND page, int controlId);
using ADMIN_PFNRESERVED = LONG (*)(HWND page);

struct ADMIN_AdministratorFunction {
  ADMIN_PFNGETOBJECTDATASIZE pfnGetObjectDataSize;  // 0: the size of the object's block of that name
  ADMIN_PFNGETOBJECTDATA pfnGetObjectData;          // 1: the block copied into the buffer
  ADMIN_PFNSETOBJECTDATA pfnSetObjectData;          // 2: a block taken as the object's new one
  ADMIN_PFNRESERVED pfnReserved3;
  ADMIN_PFNRESERVED pfnReserved4;
  ADMIN_PFNPAGECHANGED pfnPageChanged;  // 5: the page's data has changed
  ADMIN_PFNFILLCONTROL pfnFillIcon;     // 6: the object's icon into a control
  ADMIN_PFNFILLCONTROL pfnFillText;     // 7: the object's name into a control
  ADMIN_PFNRESERVED pfnReserved8;
  ADMIN_PFNRESERVED pfnReserved9;
  ADMIN_PFNRESERVED pfnReserved10;
  ADMIN_PFNRESERVED pfnReserved11;
  ADMIN_PFNRESERVED pfnReserved12;
};

// The extension's table: the number 13, then ten entries.
struct ADMIN_ExtensionFunction {
  ULONG ulCount;
  BOOL (*pfnFirstHook)(LPVOID);
  BOOL (*pfnSecondHook)(LPVOID);
  BOOL(*pfnGetPropertySheets)
  (ADMIN_ObjectInfo* objectInfo, ULONG flags, ADMIN_SheetInfo** sheets, ULONG* count, LPVOID* context);
  BOOL (*pfnShowStandardPage)(ULONG pageNumber);
  INT (*pfnDefaultPage)();
  BOOL (*pfnHasHelp)(LPVOID context, HWND page);
  void (*pfnDoHelp)(LPVOID context, HWND page);
  BOOL (*pfnSaveData)(LPVOID context, HWND page);
  BOOL (*pfnCommitData)(LPVOID context, HWND page);
  void (*pfnFreePropertySheets)(ADMIN_SheetInfo* sheets);
};

using ADMIN_PFNINITIALIZE = HRESULT (*)(ADMIN_Connection* connection, ADMIN_AdministratorFunction* administrator,
                                        ADMIN_ExtensionFunction** extension);
