// Header lines of the text message file: name, ":", value, CR LF.
//
// HrWriteHeaderLine writes one line; a CR or LF inside the value is
// written as a blank, so that no value can end its line early and forge
// further lines (an extra RCPT TO, a fake section) in the file.
// HrReadHeaderLine reads one line the way the switch's files have always
// been read: the name ends at the first colon, the value is taken as it
// stands, and every line must end in exactly CR LF (a line ending in LF
// alone takes the first byte of the next line with it).
#pragma once

#include "platform/mapi/stream.h"

// Writes name ":" value CR LF as four writes; a failed write gives E_FAIL.
// A null value is written as an empty one.
HRESULT HrWriteHeaderLine(const char* name, const char* value, IStream* stream);

// Reads one line. On S_OK name and value are new MAPI buffers owned by the
// caller; the empty line (two bytes) gives two empty strings. Returns
// ZEL_E_END at the end of the data, E_FAIL for a line feed before any colon
// (the line is consumed) or a read failure, E_OUTOFMEMORY. consumed counts
// the bytes taken from the stream, also on failure, so that the caller can
// seek back over a line it does not want.
HRESULT HrReadHeaderLine(IStream* stream, ULONG* consumed, LPSTR* name, LPSTR* value);
