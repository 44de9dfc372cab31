// Directory requests that arrive as inbound files: "IMPORT.TXT" imports
// "..\IMPORT.DAT", "EXPORT.TXT" and "EXPORTM.TXT" export to "..\EXPORT.OUT"
// (relative to the inbound directory) through the directory API's batch
// import and export. The trigger's contents are not read.
//
// The switch is the gateway's peer in a directory exchange, not an
// administrator of the site: the import takes only the custom recipients
// that directory_import_check.h accepts, into the site's recipients
// container; the export writes only the site's mail recipients (mailboxes
// and custom recipients) with their address columns. Each request and what
// was refused is written to the event log with the directory API's result.
//
// An export trigger is deleted before the export runs, an import trigger
// after the import, so that a failing request does not repeat; a trigger
// that cannot be deleted is reported so, and the caller keeps it listed so
// that it is not served again on every pass.
#pragma once

#include "platform/win32/types.h"

enum class DirectoryTrigger { kNone, kImport, kExport, kExportM };

// The trigger a found file name names (compared whole and case-sensitively).
DirectoryTrigger GetDirectoryTrigger(LPCSTR fileName);

// Runs the request of a trigger file found in the inbound directory (which
// ends in "\") for the site siteDn (/o=ORG/ou=SITE). False when the trigger
// file could not be deleted.
bool RunDirectoryTrigger(DirectoryTrigger trigger, LPCSTR inboundDirectory, LPCSTR fileName, LPCSTR siteDn);
