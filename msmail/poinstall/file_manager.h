// MLINST's file manager: an open-file registry that remembers the path of
// every handle (so each failure message names its file), logged record
// reads and writes, post-office path building, creation and copying, and
// the per-transaction backup list behind commit and roll back.
//
// Every failed file operation is traced at level 1 with the file's path and
// answered with 9. Copies and backups check every write: a short write is a
// failure. A copy lands under a temporary name (.$RS) and is renamed over
// its target in one step, so a failed restore never leaves the file
// missing; a backup likewise is written as <name>.$BK and renamed to
// <name>.BK only when complete, so a .BK on disk is always a whole copy,
// whenever the program was stopped. A backup is taken once per transaction
// (decided by the transaction's own list); a .BK found on disk that the list
// does not know is the leftover of an earlier failed run and answers 12.
//
// Commit marker: GLB\MLINST.CMT is written before a commit deletes its
// backups and removed after, so that a run stopped in between leaves a
// finished transaction that the next run can tell from an interrupted one
// (whose backups must be restored) and finish.
#pragma once

#include <cstdint>
#include <string>

#include "msmail/poinstall/list.h"
#include "msmail/poinstall/result_codes.h"
#include "platform/dos/files.h"

namespace mlinst {

using zel::dos::Share;

// Open flags (binary is the only mode, so it has no bit).
constexpr unsigned FM_RDONLY = 0x0000;
constexpr unsigned FM_WRONLY = 0x0001;
constexpr unsigned FM_RDWR = 0x0002;
constexpr unsigned FM_CREAT = 0x0100;
constexpr unsigned FM_TRUNC = 0x0200;
constexpr unsigned FM_EXCL = 0x0400;
// Permission on creation: without write the new file is read-only.
constexpr unsigned FM_PERM_READ = 0x0100;
constexpr unsigned FM_PERM_WRITE = 0x0080;

// Paths are built in buffers of 260 characters.
constexpr std::size_t FM_MAX_PATH = 260;

// Bytes of a BackupEntry's text.
constexpr std::uint16_t FM_BACKUP_ENTRY = 514;

void FM_Init();
// True while the open-file registry exists.
bool FM_IsUp();
void FM_Term();
Result FM_SOpen(int* handle, const std::string& path, unsigned flags, Share share, unsigned perm);
Result FM_Open(int* handle, const std::string& path, unsigned flags, unsigned perm);
void FM_Close(int handle);
// Creates or empties the file and writes the initial data; with mustBeNew an
// existing file is an error and is left alone.
Result FM_Create(const std::string& path, const void* data, std::size_t length, bool mustBeNew = false);
Result FM_Copy(const std::string& source, const std::string& destination);
Result FM_Delete(const std::string& path);
int FM_GetRecord(int handle, void* buffer, int count);
Result FM_PutRecord(int handle, const void* buffer, int count);
Result FM_LSeek(int handle, std::int32_t offset, int origin);
std::int32_t FM_Tell(int handle);
const char* FM_HtoFName(int handle);
const char* FM_FtoFName(const void* stream);

// Builds <drive>:<directory>\<subdirectory>\<name>.<extension> (each part
// only when given). 9 when the path would not fit in FM_MAX_PATH.
Result FM_FormPath(std::string* out, const char* drive, const char* directory, const char* subdirectory,
                   const char* name, const char* extension);

void FM_InitBackup(ListHead* list);
// 0 (copied and listed, or already listed), 9, or 12 for a leftover backup.
Result FM_Backup(const std::string& dataPath, const char* name, const char* extension, ListHead* list);
// Commit: deletes every listed backup; 9 when one could not be deleted
// (the commit marker then stays for the next run to finish the deletes).
Result FM_DeleteFiles(const std::string& dataPath, ListHead* list);
// Roll back: copies every listed backup back; 9 when one could not be
// restored (its .BK stays in place).
Result FM_RestoreFiles(const std::string& dataPath, ListHead* list);

// The temporary name a copy to path (restore) or a backup of path is
// written under before the rename: the name with the given extension.
constexpr const char* FM_RESTORE_TEMP = ".$RS";
constexpr const char* FM_BACKUP_TEMP = ".$BK";
std::string FM_TempName(const std::string& path, const char* extension = FM_RESTORE_TEMP);

// The commit marker: written (0 or 9) before the backups are deleted,
// removed once they are all gone.
Result FM_MarkCommit(const std::string& dataPath);
void FM_EndCommit(const std::string& dataPath);
bool FM_IsCommitMarked(const std::string& dataPath);

// Text of the last system error the file manager met.
const char* FM_LastErrorText();

}  // namespace mlinst
