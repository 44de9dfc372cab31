// The frame of the gateway's own work in the service: path helpers of the
// main routine and the archive of inbound files still in progress at
// shutdown (into ARCHIVE beside the outbound directory, under new unique
// "BAK" names).
#pragma once

#include <string>
#include <string_view>

#include "gateway/flow/in_progress.h"
#include "platform/win32/types.h"

// Appends "\" unless the last character is one; walks characters so that a
// trail byte of a double-byte character is not taken for "\". The buffer
// needs room for two more bytes.
void AppendBackslash(LPSTR lpszPath);
// The archive directory beside an outbound directory: C:\GW\IN\ and
// C:\GW\IN give C:\GW\ARCHIVE\, D:IN\ gives D:\ARCHIVE\.
std::string ArchiveDirectoryFor(std::string_view outboundDirectory);

// Moves every file on list into archiveDirectory under a new unique name
// (creating the directory); S_OK, or E_FAIL when anything failed (the
// rest is still moved).
HRESULT HrArchiveInboundTo(InProgressList* list, LPCSTR archiveDirectory);
