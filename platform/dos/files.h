// DOS file handles: open with access and sharing modes, read, write, seek,
// commit, close.
//
// The MS Mail-side programs (MLINST, MLSESS, MLDSYNC, MLOPEN, MLCLOSE) work
// on post-office and gateway files that other programs hold open at the same
// time, and rely on DOS sharing modes to keep out of each other's way. The
// modes are enforced for real, between handles of one process and between
// processes: each open holds open-file-description read locks on marker
// offsets far beyond any data ("has it open for reading", "denies writing",
// ...), and checks the others' markers under a short exclusive gate.
//
//   Open      path, access, sharing mode, create/truncate/exclusive flags
//   Close, Read, Write, Seek, Commit, FileSize
//   SeekRecord, ReadRecord, WriteRecord, FileRecords   typed (record) files
//
// Every call returns a DOS error code, 0 on success: 2 file not found, 3 path
// not found, 4 too many open files, 5 access denied (read-only file, a
// directory, the wrong access for the handle), 6 bad handle, 32 sharing
// violation (a mode conflict; never mixed up with 5), 80 file exists.
//
// Sharing rules (DOS with SHARE loaded): a deny-read or deny-write open fails
// while another handle has the file open for that access, and an open for an
// access that another handle denies fails. Compatibility mode behaves as
// deny-read-write towards other processes and towards every non-compatible
// open, and shares freely with compatible opens of the same process; a
// read-only file opened for reading in compatibility mode is taken as
// deny-write, as DOS does. Creating a file checks sharing before truncating.
//
// Read-only is the owner write bit of the host file; the layer refuses
// writes itself because the kit runs as root, which ignores the bits.
//
// Handles 0, 1 and 2 are the process's standard input, output and error.
// Not provided: record locking (DOS function 5Ch), inheritance flags,
// devices other than the standard handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

namespace zel::dos {

using Handle = int;

constexpr Handle kStdIn = 0;
constexpr Handle kStdOut = 1;
constexpr Handle kStdErr = 2;

// DOS error codes beyond the ones shared with Win32 (errors.h).
constexpr WORD kErrInvalidAccess = 12;
constexpr WORD kErrInvalidDrive = 15;
constexpr WORD kErrSeek = 25;
constexpr WORD kErrNegativeSeek = 131;

enum class Access { Read = 0, Write = 1, ReadWrite = 2 };

// The DOS sharing modes, in the order of their DOS values (0x00 to 0x40).
enum class Share { Compat = 0, DenyReadWrite = 1, DenyWrite = 2, DenyRead = 3, DenyNone = 4 };

// Open flags; 0 opens an existing file.
constexpr unsigned kCreate = 0x1;     // create when missing
constexpr unsigned kTruncate = 0x2;   // empty an existing file (after the sharing check)
constexpr unsigned kExclusive = 0x4;  // with kCreate: fail with 80 when it exists

enum class Origin { Begin = 0, Current = 1, End = 2 };

WORD Open(std::string_view path, Access access, Share share, unsigned flags, Handle* out);
WORD Close(Handle h);
// Reads up to count bytes; *done is the number read (0 at end of file).
WORD Read(Handle h, void* buffer, std::size_t count, std::size_t* done);
// Writes count bytes; *done short of count means the disk took no more.
WORD Write(Handle h, const void* buffer, std::size_t count, std::size_t* done);
WORD Seek(Handle h, std::int64_t offset, Origin origin, std::int64_t* position);
// Flushes the handle's data to the disk (DOS function 68h).
WORD Commit(Handle h);
WORD FileSize(Handle h, std::int64_t* size);

// Typed files (a file of fixed-size records, as Pascal's "file of T"):
// record n starts at n * size. A read that finds less than a whole record
// answers 38 (end of file) and leaves the position where it was; a write
// that the disk cuts short answers 112.
WORD SeekRecord(Handle h, std::int64_t record, std::size_t size);
WORD ReadRecord(Handle h, void* record, std::size_t size);
WORD WriteRecord(Handle h, const void* record, std::size_t size);
// Number of whole records in the file.
WORD FileRecords(Handle h, std::size_t size, std::int64_t* records);

// Host path behind an open handle, empty for an unknown one (diagnostics).
std::string HandleHostPath(Handle h);
// Number of handles this process holds open (tests check for leaks).
std::size_t OpenHandleCount();

}  // namespace zel::dos
