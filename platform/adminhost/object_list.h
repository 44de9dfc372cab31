// The host's main window: the directory's gateway objects by display name,
// the selected one's directory name under the list; Properties (Enter, or a
// double click on an object) opens its property sheet, Exit (Esc) ends.
#pragma once

#include "platform/adminhost/property_sheet.h"

namespace zel::adminhost {

// Made and shown; the caller runs it (RunModalLoop) and destroys it.
HWND CreateObjectList(const SheetOptions& options);

}  // namespace zel::adminhost
