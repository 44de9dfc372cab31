// The extension's side of the Administrator interface.
//
//   ADMIN_Initialize     keeps the Administrator's table (a later call
//                        replaces it) and hands out the extension's; a
//                        missing connection block, table, entry 1 or out
//                        pointer is E_INVALIDARG and nothing is kept
//   extension entries    1, 2: TRUE; 3: the sheet records of every page in
//                        the language chosen from the object info; 4: the
//                        standard pages the gateway hides; 5: -1; 6 to 9:
//                        the page of that window (FALSE, or nothing, when no
//                        page has it); 10: frees the array entry 3 made last
//   AdminPageDlgProc     the dialog procedure of every page: WM_INITDIALOG
//                        attaches the page object and makes the sheet the
//                        application's main window; every message then goes
//                        to the class library's dialog procedure
// Every entry runs with the library's class-library state current.
#pragma once

#include "platform/adminhost/extension.h"

class CAdminPage;

CAdminPage* FindPageByWindow(HWND window);
INT_PTR AdminPageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The sheet arrays still held, freed (at unload).
void ForgetSheetArrays();

extern "C" HRESULT ADMIN_Initialize(ADMIN_Connection* connection, ADMIN_AdministratorFunction* administrator,
                                    ADMIN_ExtensionFunction** extension);
