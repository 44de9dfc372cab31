// The file manager over the DOS layer.
#include "msmail/poinstall/file_manager.h"

#include <cstring>
#include <new>

#include "msmail/poinstall/trace.h"
#include "platform/dos/dirs.h"

namespace mlinst {
namespace {

namespace dos = zel::dos;

// Opens, writes, copies and backs up post office files over the DOS layer. Files opened here are
// kept in a registry, from which messages take the path and FM_Term closes what is left open.
// Copies are written under a temporary name and renamed when whole. A transaction starts its list
// with FM_InitBackup, calls FM_Backup before it changes a file, and ends with FM_DeleteFiles to
// keep the changes or FM_RestoreFiles to undo them; both use up the list. A separate marker file
// records that a commit is under way.
struct OpenFileEntry {
  std::uint16_t kind;  // 0: DOS handle entry
  std::int16_t handle;
  // Compared only as an address, and only in entries whose kind is not 0.
  const void* stream;
  char path[261];
};

// Usable only while g_registryUp is true.
ListHead g_registry;
bool g_registryUp = false;
// The code of the last failure, for FM_LastErrorText. Success does not clear it, so it means
// something only right after a failed call.
WORD g_lastError = 0;

// One static buffer moves every copy, 500 bytes at a time.
constexpr int kCopyBlock = 500;
// Shared by all copies, so two of them must not overlap.
unsigned char g_copyBuffer[kCopyBlock];

// Returns 0 for a match, as a string comparison would. The key points to an int, while the entry
// keeps the handle in 16 bits.
int matchHandle(const void* data, const void* key) {
  const auto* e = static_cast<const OpenFileEntry*>(data);
  return (e->kind == 0 && e->handle == *static_cast<const int*>(key)) ? 0 : 1;
}

// Here the key is the stream pointer itself, not a pointer to it.
int matchStream(const void* data, const void* key) {
  const auto* e = static_cast<const OpenFileEntry*>(data);
  return (e->kind != 0 && e->stream == key) ? 0 : 1;
}

OpenFileEntry* EntryOf(int handle) {
  ListNode* n = LL_Find(&g_registry, nullptr, &handle, matchHandle);
  return n ? static_cast<OpenFileEntry*>(LL_Data(n)) : nullptr;
}

// Gives "?" for an unregistered handle, so that a message has text to print.
const char* PathOf(int handle) {
  const OpenFileEntry* e = EntryOf(handle);
  return e ? e->path : "?";
}

dos::Access AccessOf(unsigned flags) {
  // The low two bits hold the access; a value that is neither write nor read-write opens for
  // reading.
  switch (flags & 3) {
    case FM_WRONLY:
      return dos::Access::Write;
    case FM_RDWR:
      return dos::Access::ReadWrite;
    default:
      return dos::Access::Read;
  }
}

// The creation mode: read-write, create, truncate, deny read and write.
Result OpenForCreate(int* handle, const std::string& path, bool mustBeNew) {
  // With FM_EXCL an existing file makes the open fail; with FM_TRUNC its old content is dropped.
  return FM_SOpen(handle, path, FM_RDWR | FM_CREAT | (mustBeNew ? FM_EXCL : FM_TRUNC), Share::DenyReadWrite,
                  FM_PERM_READ | FM_PERM_WRITE);
}

// Copies everything from src to dst through the copy buffer; every write
// must take the whole block.
Result CopyBlocks(int src, int dst, const std::string& reportPath) {
  for (;;) {
    // A short block is no error: 1200 bytes go as 500, 500 and 200, and the next read gives 0 and
    // ends the loop.
    int n = FM_GetRecord(src, g_copyBuffer, kCopyBlock);
    if (n == 0) return RC_SUCCESS;
    if (n < 0) {
      TRACEDEBUG(TR_WARN, "%s Copy failed, %s", reportPath, FM_LastErrorText());
      return RC_FILE_ERROR;
    }
    if (FM_PutRecord(dst, g_copyBuffer, n) != RC_SUCCESS) {
      TRACEDEBUG(TR_WARN, "%s Copy failed, %s", reportPath, FM_LastErrorText());
      return RC_FILE_ERROR;
    }
  }
}

// Flushes and closes a file that was just written; a failure is a failure.
Result FinishWritten(int handle) {
  // Flushed before closing, so that an error in writing out held data is still reported. The
  // message needs the registry entry, which FM_Close removes.
  WORD rc = dos::Commit(handle);
  if (rc != 0) {
    g_lastError = rc;
    TRACEDEBUG(TR_ERROR, "Write %s Failed, %s", PathOf(handle), FM_LastErrorText());
  }
  FM_Close(handle);
  return rc == 0 ? RC_SUCCESS : RC_FILE_ERROR;
}

// Returns 0 for a match and ignores case, as DOS file names do.
int NameCompare(const void* data, const void* key) {
  return zel::fs::EqualNoCase(static_cast<const char*>(data), static_cast<const char*>(key)) ? 0 : 1;
}

// Splits "NETWORK.GLB" into name and extension; false without a dot.
bool SplitEntry(const char* text, std::string* name, std::string* ext) {
  const char* dot = std::strchr(text, '.');
  if (dot == nullptr) return false;
  name->assign(text, dot);
  ext->assign(dot + 1);
  return true;
}

}  // namespace

// Codes without a case of their own, such as a path that is too long, read as an input/output
// error.
const char* FM_LastErrorText() {
  switch (g_lastError) {
    case 0:
      return "No error";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Too many open files";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_INVALID_HANDLE:
      return "Bad file number";
    case ERROR_SHARING_VIOLATION:
      return "Sharing violation";
    case ERROR_FILE_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
      return "No space left on device";
    default:
      return "Input/output error";
  }
}

// A second call changes nothing, so FM_SOpen can call it each time without losing entries.
void FM_Init() {
  TraceScope t("FM_Init");
  if (!g_registryUp) {
    LL_Init(&g_registry);
    g_registryUp = true;
  }
}

bool FM_IsUp() { return g_registryUp; }

// The handles are known only from the entries, so they are closed before the list is destroyed. A
// later FM_SOpen starts a new registry.
void FM_Term() {
  TraceScope t("FM_Term");
  if (!g_registryUp) return;
  for (ListNode* n = LL_First(&g_registry); n; n = LL_Next(n)) {
    auto* e = static_cast<OpenFileEntry*>(LL_Data(n));
    if (e->kind == 0) dos::Close(e->handle);
  }
  LL_Destroy(&g_registry);
  g_registryUp = false;
}

// Hands out a handle only once it is registered; on any failure the caller has -1 and nothing to
// close.
Result FM_SOpen(int* handle, const std::string& path, unsigned flags, Share share, unsigned perm) {
  TraceScope t("FM_SOpen");
  FM_Init();
  *handle = -1;
  unsigned how = 0;
  if (flags & FM_CREAT) how |= dos::kCreate;
  if (flags & FM_TRUNC) how |= dos::kTruncate;
  if (flags & FM_EXCL) how |= dos::kExclusive;
  // Asked before the open, which may itself create the file.
  bool existed = dos::Exists(path);
  int h = -1;
  // A path that is too long never reaches DOS.
  WORD rc = path.size() < FM_MAX_PATH ? dos::Open(path, AccessOf(flags), share, how, &h) : ERROR_BAD_PATHNAME;
  if (rc != 0) {
    g_lastError = rc;
    TRACEDEBUG(TR_ERROR, "Open %s Failed, %s", path, FM_LastErrorText());
    return RC_FILE_ERROR;
  }
  // Only a file created by this call becomes read-only, and only when perm is given without the
  // write bit. It is set after the open, so the handle just obtained can still write.
  if (!existed && (flags & FM_CREAT) && perm != 0 && (perm & FM_PERM_WRITE) == 0)
    dos::SetAttributes(path, zel::dos::kAttrReadOnly);
  ListNode* n = LL_Add(&g_registry, sizeof(OpenFileEntry), 0);
  if (n == nullptr) {
    TRACEDEBUG(TR_ERROR, "Internal File Manager AddList");
    // Without an entry neither FM_Close nor FM_Term would find this handle, so it is closed here.
    dos::Close(h);
    return RC_FILE_ERROR;
  }
  auto* e = new (LL_Data(n)) OpenFileEntry{};
  e->kind = 0;
  e->handle = static_cast<std::int16_t>(h);
  // The new entry is all zeros and the last byte is not copied over, so the path is always
  // terminated.
  std::strncpy(e->path, path.c_str(), sizeof e->path - 1);
  *handle = h;
  return RC_SUCCESS;
}

Result FM_Open(int* handle, const std::string& path, unsigned flags, unsigned perm) {
  TraceScope t("FM_Open");
  return FM_SOpen(handle, path, flags, Share::Compat, perm);
}

// A handle that is not registered is not passed to DOS, so a second close cannot hit a file that
// others opened.
void FM_Close(int handle) {
  TraceScope t("FM_Close");
  ListNode* n = g_registryUp ? LL_Find(&g_registry, nullptr, &handle, matchHandle) : nullptr;
  if (n == nullptr) {
    TRACEDEBUG(TR_WARN, "Attempt to close a file with a bad handle");
    return;
  }
  dos::Close(handle);
  LL_Remove(&g_registry, n);
}

// Null data or length 0 makes an empty file. With mustBeNew an existing file is left alone and the
// call fails.
Result FM_Create(const std::string& path, const void* data, std::size_t length, bool mustBeNew) {
  TraceScope t("FM_Create");
  WORD attr = 0;
  if (!mustBeNew && dos::GetAttributes(path, &attr) == 0 && (attr & zel::dos::kAttrReadOnly)) {
    // A read-only file would refuse the open for writing, so the attribute is removed first.
    WORD rc = dos::SetAttributes(path, attr & ~zel::dos::kAttrReadOnly);
    if (rc != 0) {
      g_lastError = rc;
      TRACEDEBUG(TR_ERROR, "Can't overwrite existing, %s -permission can't be modified", path);
      return RC_FILE_ERROR;
    }
  }
  int h;
  if (OpenForCreate(&h, path, mustBeNew) != RC_SUCCESS) return RC_FILE_ERROR;
  Result r = RC_SUCCESS;
  if (data != nullptr && length > 0) r = FM_PutRecord(h, data, static_cast<int>(length));
  // Runs after a failed write too, because it closes the handle. The first failure is the one
  // returned.
  Result f = FinishWritten(h);
  if (r == RC_SUCCESS) r = f;
  // Only with mustBeNew is the file surely this call's own; one that was there before is not
  // deleted.
  if (r != RC_SUCCESS && mustBeNew) FM_Delete(path);  // nothing half-made stays behind
  return r;
}

Result FM_Copy(const std::string& source, const std::string& destination) {
  TraceScope t("FM_Copy");
  if (!dos::Exists(source)) {
    g_lastError = ERROR_FILE_NOT_FOUND;
    TRACEDEBUG(TR_ERROR, "Source file %s access error, %s", source, FM_LastErrorText());
    return RC_FILE_ERROR;
  }
  // Written under a temporary name and renamed over the destination in one
  // step: until then the destination is untouched.
  std::string temp = FM_TempName(destination);
  if (temp.size() >= FM_MAX_PATH) return RC_FILE_ERROR;
  int dst;
  if (OpenForCreate(&dst, temp, false) != RC_SUCCESS) return RC_FILE_ERROR;
  int src;
  // Others can neither read nor write the source while it is copied, so the copy shows one state
  // of it.
  if (FM_SOpen(&src, source, FM_RDONLY, Share::DenyReadWrite, 0) != RC_SUCCESS) {
    FM_Close(dst);
    FM_Delete(temp);
    return RC_FILE_ERROR;
  }
  Result r = CopyBlocks(src, dst, destination);
  FM_Close(src);
  // Flushes and closes before the rename, so that the old destination is replaced only by data
  // already written out.
  Result f = FinishWritten(dst);
  if (r == RC_SUCCESS) r = f;
  if (r == RC_SUCCESS) {
    WORD rc = dos::Rename(temp, destination, true);
    if (rc != 0) {
      g_lastError = rc;
      TRACEDEBUG(TR_WARN, "%s Copy failed, %s", destination, FM_LastErrorText());
      r = RC_FILE_ERROR;
    }
  }
  // After a successful rename the temporary name is gone, so only a failure has something to
  // delete.
  if (r != RC_SUCCESS) FM_Delete(temp);
  return r;
}

Result FM_Delete(const std::string& path) {
  TraceScope t("FM_Delete");
  WORD rc = dos::Delete(path);
  if (rc != 0) {
    g_lastError = rc;
    TRACEDEBUG(TR_ERROR, "Delete %s failed, %s", path, FM_LastErrorText());
    return RC_FILE_ERROR;
  }
  return RC_SUCCESS;
}

// Returns the number of bytes read, 0 at the end of the file or -1 on failure.
int FM_GetRecord(int handle, void* buffer, int count) {
  TraceScope t("FM_GetRecord");
  std::size_t done = 0;
  // A negative count is refused before the cast, which would turn -1 into a huge size.
  WORD rc = count < 0 ? ERROR_INVALID_PARAMETER : dos::Read(handle, buffer, static_cast<std::size_t>(count), &done);
  if (rc != 0) {
    g_lastError = rc;
    TRACEDEBUG(TR_ERROR, "Reading %s Failed, %s", PathOf(handle), FM_LastErrorText());
    return -1;
  }
  int n = static_cast<int>(done);
  // A short read is normal for the last block, so it is only traced; 0 is the end and passes
  // silently.
  if (n > 0 && n < count)
    TRACEDEBUG(TR_WARN, "Reading %s, Requested %d bytes - Read %d bytes", PathOf(handle), count, n);
  return n;
}

Result FM_PutRecord(int handle, const void* buffer, int count) {
  TraceScope t("FM_PutRecord");
  std::size_t done = 0;
  WORD rc = count < 0 ? ERROR_INVALID_PARAMETER : dos::Write(handle, buffer, static_cast<std::size_t>(count), &done);
  if (rc != 0) {
    g_lastError = rc;
    TRACEDEBUG(TR_ERROR, "Write %s Failed, %s", PathOf(handle), FM_LastErrorText());
    return RC_FILE_ERROR;
  }
  // DOS reports a full disk as a short write without an error code, so the count has to be
  // compared too.
  if (done != static_cast<std::size_t>(count)) {
    TRACEDEBUG(TR_ERROR, "Write %s Failed, Incomplete Record Output", PathOf(handle));
    return RC_FILE_ERROR;
  }
  return RC_SUCCESS;
}

Result FM_LSeek(int handle, std::int32_t offset, int origin) {
  TraceScope t("FM_LSeek");
  // 1 is the current position and 2 the end; any other value counts from the start.
  auto o = origin == 1 ? dos::Origin::Current : origin == 2 ? dos::Origin::End : dos::Origin::Begin;
  WORD rc = dos::Seek(handle, offset, o, nullptr);
  if (rc != 0) {
    g_lastError = rc;
    TRACEDEBUG(TR_ERROR, "Seek %s Failed, %s", PathOf(handle), FM_LastErrorText());
    return RC_FILE_ERROR;
  }
  return RC_SUCCESS;
}

std::int32_t FM_Tell(int handle) {
  TraceScope t("FM_Tell");
  std::int64_t at = -1;
  // Moving by 0 from the current position reports it without changing it.
  WORD rc = dos::Seek(handle, 0, dos::Origin::Current, &at);
  // A position above 2147483647 does not fit the result and is answered with -1.
  if (rc != 0 || at > 0x7FFFFFFF) {
    g_lastError = rc;
    TRACEDEBUG(TR_ERROR, "tell %s Failed, %s", PathOf(handle), FM_LastErrorText());
    return -1;
  }
  return static_cast<std::int32_t>(at);
}

// The text belongs to the registry entry, so it must not be used after the file is closed. Null
// means an unknown handle.
const char* FM_HtoFName(int handle) {
  TraceScope t("FM_HtoFName");
  const OpenFileEntry* e = g_registryUp ? EntryOf(handle) : nullptr;
  return e ? e->path : nullptr;
}

const char* FM_FtoFName(const void* stream) {
  TraceScope t("FM_FtoFName");
  if (!g_registryUp) return nullptr;
  ListNode* n = LL_Find(&g_registry, nullptr, stream, matchStream);
  return n ? static_cast<OpenFileEntry*>(LL_Data(n))->path : nullptr;
}

// Joins the parts that are not null and adds separators where they are missing. Directory "C:\PO",
// subdirectory "GLB", name "MLINST" and extension ".CMT" give C:\PO\GLB\MLINST.CMT; directory "M:"
// gives M:GLB\MLINST.CMT, as no backslash follows a colon.
Result FM_FormPath(std::string* out, const char* drive, const char* directory, const char* subdirectory,
                   const char* name, const char* extension) {
  TraceScope t("FM_FormPath");
  std::string p;
  auto endsWith = [&p](char c) { return !p.empty() && p.back() == c; };
  if (drive) {
    p += drive;
    if (!endsWith(':')) p += ':';
  }
  if (directory) {
    p += directory;
    // A single letter without a drive is taken as the drive: "M" becomes "M:".
    if (!drive && std::strlen(directory) == 1) p += ':';
    if (!endsWith('\\') && !endsWith(':')) p += '\\';
  }
  if (subdirectory) {
    p += subdirectory;
    if (!endsWith('\\')) p += '\\';
  }
  if (name) p += name;
  if (extension) {
    if (extension[0] != '.') p += '.';
    p += extension;
  }
  if (p.size() >= FM_MAX_PATH) {
    // The cleared text is itself a sign of failure, which the users of MarkerPath test for.
    out->clear();
    return RC_FILE_ERROR;
  }
  *out = p;
  return RC_SUCCESS;
}

std::string FM_TempName(const std::string& path, const char* extension) {
  std::size_t cut = path.find_last_of("\\:/");
  std::size_t dot = path.rfind('.');
  // A dot counts only after the last separator: in "C:\A.B\FILE" it belongs to the directory, so
  // nothing is cut and the extension is appended.
  std::string base = (dot != std::string::npos && (cut == std::string::npos || dot > cut)) ? path.substr(0, dot) : path;
  return base + extension;
}

namespace {
std::string MarkerPath(const std::string& dataPath) {
  std::string path;
  FM_FormPath(&path, nullptr, dataPath.c_str(), "GLB", "MLINST", ".CMT");
  return path;
}
}  // namespace

// The marker is an empty file: that it exists is the whole message. It goes in the GLB directory
// under the data path.
Result FM_MarkCommit(const std::string& dataPath) {
  TraceScope t("FM_MarkCommit");
  std::string marker = MarkerPath(dataPath);
  if (marker.empty()) return RC_FILE_ERROR;
  return FM_Create(marker, nullptr, 0);
}

void FM_EndCommit(const std::string& dataPath) {
  TraceScope t("FM_EndCommit");
  std::string marker = MarkerPath(dataPath);
  // A marker that is already gone is no error, so its presence is asked first.
  if (!marker.empty() && dos::Exists(marker)) FM_Delete(marker);
}

bool FM_IsCommitMarked(const std::string& dataPath) {
  std::string marker = MarkerPath(dataPath);
  return !marker.empty() && dos::Exists(marker);
}

void FM_InitBackup(ListHead* list) {
  TraceScope t("FM_InitBackup");
  LL_Init(list);
}

// The extension also names the directory: "NETWORK" with "GLB" is GLB\NETWORK.GLB, backed up as
// GLB\NETWORK.BK.
Result FM_Backup(const std::string& dataPath, const char* name, const char* extension, ListHead* list) {
  TraceScope t("FM_Backup");
  const char* ext = extension[0] == '.' ? extension + 1 : extension;
  std::string source, backup;
  if (FM_FormPath(&source, nullptr, dataPath.c_str(), ext, name, ext) != RC_SUCCESS ||
      FM_FormPath(&backup, nullptr, dataPath.c_str(), ext, name, ".BK") != RC_SUCCESS)
    return RC_FILE_ERROR;
  std::string entry = std::string(name) + "." + ext;
  // The entry and its NUL must fit in the fixed size of a list node.
  if (entry.size() >= FM_BACKUP_ENTRY) return RC_FILE_ERROR;
  // Backed up once per transaction, as this transaction's own list says.
  if (LL_Find(list, nullptr, entry.c_str(), NameCompare) != nullptr) return RC_SUCCESS;
  // A .BK that this list does not know comes from elsewhere, such as an interrupted run, and may
  // be the only good copy. It is not overwritten; the caller is told that a restore is needed.
  if (dos::Exists(backup)) {
    TRACEDEBUG(TR_ERROR, "%s backup exists in postoffice", backup);
    return RC_RESTORE_NEEDED;
  }
  if (!dos::Exists(source)) {
    g_lastError = ERROR_FILE_NOT_FOUND;
    TRACEDEBUG(TR_ERROR, "Source file %s access error, %s", source, FM_LastErrorText());
    return RC_FILE_ERROR;
  }
  // The entry is made first: a backup on disk that roll back does not know
  // of could never be restored.
  ListNode* node = LL_Add(list, FM_BACKUP_ENTRY, 0);
  if (node == nullptr) {
    TRACEDEBUG(TR_ERROR, "Internal File Manager AddList");
    return RC_FILE_ERROR;
  }
  // Copied under a temporary name and renamed when whole: a .BK that a
  // stopped run left half written would later be restored over the intact
  // file. A temporary left by such a run is simply written over.
  std::string temp = FM_TempName(backup, FM_BACKUP_TEMP);
  int dst;
  if (OpenForCreate(&dst, temp, false) != RC_SUCCESS) {
    LL_Remove(list, node);
    return RC_FILE_ERROR;
  }
  int src;
  // Others may go on reading the file during the backup, but not change it.
  if (FM_SOpen(&src, source, FM_RDONLY, Share::DenyWrite, 0) != RC_SUCCESS) {
    FM_Close(dst);
    FM_Delete(temp);
    LL_Remove(list, node);
    return RC_FILE_ERROR;
  }
  Result r = CopyBlocks(src, dst, backup);
  FM_Close(src);
  Result f = FinishWritten(dst);
  if (r == RC_SUCCESS) r = f;
  if (r == RC_SUCCESS) {
    // Unlike FM_Copy this does not ask to replace the target, as the check above found no .BK.
    WORD rc = dos::Rename(temp, backup);
    if (rc != 0) {
      g_lastError = rc;
      TRACEDEBUG(TR_WARN, "%s Copy failed, %s", backup, FM_LastErrorText());
      r = RC_FILE_ERROR;
    }
  }
  if (r != RC_SUCCESS) {
    FM_Delete(temp);
    // Removed again so that the list names only backups that exist; otherwise a roll back would
    // look for this one in vain.
    LL_Remove(list, node);
    return RC_FILE_ERROR;
  }
  // The name goes in last, so the node holds text only once its backup is complete. The extra byte
  // is the NUL.
  std::memcpy(LL_Data(node), entry.c_str(), entry.size() + 1);
  return RC_SUCCESS;
}

// Ends a transaction whose changes stay. One failure does not stop the others, and the list is
// destroyed in any case, so the result is the only sign that a .BK remains.
Result FM_DeleteFiles(const std::string& dataPath, ListHead* list) {
  TraceScope t("FM_DeleteFiles");
  Result r = RC_SUCCESS;
  for (ListNode* n = LL_First(list); n; n = LL_Next(n)) {
    std::string name, ext, backup;
    if (!SplitEntry(static_cast<const char*>(LL_Data(n)), &name, &ext)) {
      TRACEDEBUG(TR_WARN, "Unable to delete all backup files");
      r = RC_FILE_ERROR;
      continue;
    }
    if (FM_FormPath(&backup, nullptr, dataPath.c_str(), ext.c_str(), name.c_str(), ".BK") != RC_SUCCESS ||
        FM_Delete(backup) != RC_SUCCESS)
      r = RC_FILE_ERROR;
  }
  LL_Destroy(list);
  return r;
}

// Ends a transaction that is undone. Files that can be restored are restored even when others
// fail, and the list is then destroyed.
Result FM_RestoreFiles(const std::string& dataPath, ListHead* list) {
  TraceScope t("FM_RestoreFiles");
  Result r = RC_SUCCESS;
  for (ListNode* n = LL_First(list); n; n = LL_Next(n)) {
    std::string name, ext, backup, file;
    if (!SplitEntry(static_cast<const char*>(LL_Data(n)), &name, &ext)) {
      TRACEDEBUG(TR_WARN, "Unable to restore all files");
      r = RC_FILE_ERROR;
      continue;
    }
    if (FM_FormPath(&backup, nullptr, dataPath.c_str(), ext.c_str(), name.c_str(), ".BK") != RC_SUCCESS ||
        FM_FormPath(&file, nullptr, dataPath.c_str(), ext.c_str(), name.c_str(), ext.c_str()) != RC_SUCCESS) {
      r = RC_FILE_ERROR;
      continue;
    }
    // Copied, not renamed, so the backup lasts until the file is whole again. If the copy fails
    // the .BK stays, and a later FM_Backup of that file answers RC_RESTORE_NEEDED.
    if (FM_Copy(backup, file) == RC_SUCCESS) {
      // A restored file whose backup cannot go still leaves a .BK that
      // blocks later runs; that is safe, so only the result tells.
      if (FM_Delete(backup) != RC_SUCCESS) r = RC_FILE_ERROR;
    } else {
      TRACEDEBUG(TR_WARN, "Unable to restore file %s", file);
      r = RC_FILE_ERROR;
    }
  }
  LL_Destroy(list);
  return r;
}

}  // namespace mlinst
