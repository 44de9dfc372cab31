// Directory requests that arrive as inbound files: "IMPORT.TXT" imports
// "..\IMPORT.DAT", "EXPORT.TXT" and "EXPORTM.TXT" export to "..\EXPORT.OUT"
// (relative to the inbound directory) through the directory API's batch
// import and export. The trigger's contents are not read; the trigger file
// is deleted whatever the directory API answers (an export trigger before
// the export runs, so a failing export does not repeat).
#pragma once

#include "platform/win32/types.h"

enum class DirectoryTrigger { kNone, kImport, kExport, kExportM };

// The trigger a found file name names (compared whole and case-sensitively).
DirectoryTrigger GetDirectoryTrigger(LPCSTR fileName);

// Runs the request of a trigger file found in the inbound directory
// (which ends in "\"). The directory API's result is not examined.
void RunDirectoryTrigger(DirectoryTrigger trigger, LPCSTR inboundDirectory, LPCSTR fileName);
