// What the extension library keeps for its whole life, process-wide and
// without locks (every entry runs on the Administrator's one UI thread).
#pragma once

#include "platform/adminhost/extension.h"
#include "platform/ui/classlib.h"

// The library's own class-library state: its instance and application.
AFX_MODULE_STATE* ExtensionModuleState();
HINSTANCE ExtensionInstance();

// The Administrator's table kept from ADMIN_Initialize; null before.
ADMIN_AdministratorFunction* AdministratorFunctions();
void KeepAdministratorFunctions(ADMIN_AdministratorFunction* functions);

// Every page object, in construction order.
CPtrList& PageList();

// The language of the resources the pages use: 9 until the Administrator
// first asks for pages.
LANGID SelectedLanguage();
void SetSelectedLanguage(LANGID language);
