// Streams on files: OpenStreamOnFile.
//
// The outbound converter keeps a message body in a temporary file this way
// ("CNV" files, flags 0x84001012), and the service hands converters streams
// on the gateway's message files. The stream reads and writes the file
// directly at its own position, so Commit has nothing left to write and a
// process that dies loses nothing written; it supports every stream
// operation the memory stream does (stream.h).
//
// Flags: STGM_READ, STGM_WRITE or STGM_READWRITE (the stream refuses the
// operations its access does not allow with STG_E_ACCESSDENIED);
// STGM_CREATE creates or empties the file, else it must exist
// (MAPI_E_NOT_FOUND); STGM_DELETEONRELEASE deletes the file when the last
// reference to the stream or its clones goes; SOF_UNIQUEFILENAME takes the
// file name as a directory (null: the temporary directory) and creates a
// new file there named by the prefix as GetTempFileNameA does, marked
// FILE_ATTRIBUTE_TEMPORARY until the writer sets its attributes (the
// gateway sets them to normal once the file is complete). A symbolic link
// is never followed: opening one fails with MAPI_E_NO_ACCESS.
// STGM_SHARE_* are accepted; sharing between opens is enforced once the
// file API with sharing modes lands. STGM_TRANSACTED is not supported
// (MAPI_E_NO_SUPPORT); other unknown flags give MAPI_E_UNKNOWN_FLAGS.
//
// Stat names the file as it was given (or made, with SOF_UNIQUEFILENAME) in
// a buffer from the caller's allocate function. Paths are Windows or host
// paths, mapped by zel::win32::HostPath.
#pragma once

#include "platform/mapi/buffer.h"
#include "platform/mapi/stream.h"

// With SOF_UNIQUEFILENAME the full name of the new file is written back
// into fileName, which must hold MAX_PATH + 1 bytes.
HRESULT OpenStreamOnFile(LPALLOCATEBUFFER allocate, LPFREEBUFFER free, ULONG flags, LPSTR fileName, LPCSTR prefix,
                         LPSTREAM* stream);
