// MASTER.GLB, the gateway mask, file checks, the FLAG.GLB lock and serials.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "msmail/poinstall/file_manager.h"
#include "msmail/poinstall/po_utils.h"
#include "msmail/poinstall/trace.h"
#include "platform/dos/dirs.h"

namespace mlinst {

namespace dos = zel::dos;

// Reads and changes the post office's shared control files on behalf of a service install or
// removal. MASTER.GLB is handled as a whole record: read, altered in memory, backed up into the
// caller's transaction list and written back. FLAG.GLB serves as the lock: MU_LockFlag returns an
// open handle, MU_IncFlag counts a change through it and MU_UnlockFlag closes it. The remaining
// routines validate names and files, find or delete leftover backups, and draw file serials from
// CONTROL.GLB. Paths are built here with no separate drive, so the data path must carry its own.
Result MU_PoPath(std::string* out, const std::string& dataPath, const char* sub, const std::string& name,
                 const char* ext) {
  return FM_FormPath(out, nullptr, dataPath.c_str(), sub, name.c_str(), ext);
}

// Walks the table up to its "-1" entry and copies the match out whole. A null entry is allowed and
// makes this a plain test of the name; on failure entry is left unchanged.
Result MU_DetermineServType(const std::string& service, ServiceTypeEntry* entry) {
  TraceScope t("MU_DetermineServType");
  for (const ServiceTypeEntry* e = ServiceTable(); std::string(e->name) != "-1"; ++e) {
    if (zel::fs::EqualNoCase(e->name, service)) {
      if (entry) *entry = *e;
      return RC_SUCCESS;
    }
  }
  TRACEDEBUG(TR_DEBUG, "Gateway Service Type NOT supported %s", service);
  return RC_UNKNOWN_SERVICE;
}

int MU_IsSnadsOrProfs(const std::string& service) {
  TraceScope t("MU_IsSnadsOrProfs");
  if (zel::fs::EqualNoCase(service, "SNADS") || zel::fs::EqualNoCase(service, "PROFS")) {
    TRACEDEBUG(TR_DEBUG, "Service is PROFS or SNADS it is %s", service);
    return 1;
  }
  return 0;
}

// Upper-cases the name in place while checking it, so a rejected name may come back partly
// changed: "ab-c" returns 0 as "AB-c". The limit of 10 characters leaves room for the closing zero
// in the 11-byte name fields.
int MU_IsAlphNum(std::string* name) {
  TraceScope t("MU_IsAlphNum");
  if (name == nullptr) {
    TRACEDEBUG(TR_DEBUG, "One of the required alphanumeric parms is NULL ");
    return 0;
  }
  if (name->size() > 10) {
    TRACEDEBUG(TR_DEBUG, "Alphanumeric parm name is greater then %i", 10);
    return 0;
  }
  if (name->empty()) {
    TRACEDEBUG(TR_DEBUG, "Alphanumeric parm has no value");
    return 0;
  }
  for (char& c : *name) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      TRACEDEBUG(TR_DEBUG, "Character in name %c is invalid", c);
      return 0;
    }
  }
  return 1;
}

int MU_IsBool(std::uint16_t value) {
  TraceScope t("MU_IsBool");
  if (value == 0 || value == 1) return 1;
  TRACEDEBUG(TR_ERROR, "Parm is not boolean TRUE or FALSE");
  return 0;
}

int MU_IsPathExist(const std::string* path) {
  TraceScope t("MU_IsPathExist");
  if (path == nullptr) {
    TRACEDEBUG(TR_ERROR, "path is NULL");
    return 0;
  }
  if (dos::Exists(*path)) return 1;
  TRACEDEBUG(TR_ERROR, "%s path does not exist", *path);
  return 0;
}

// Accepts 1 to 8 ASCII letters or digits, which fit a 9-byte base-name field with its zero. Unlike
// MU_IsAlphNum it leaves the case as given.
int MU_IsFileBase(const std::string& name) {
  if (name.empty() || name.size() > 8 || !zel::fs::IsPlainComponent(name)) return 0;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
  return 1;
}

Result MU_ReadMasterGlb(const std::string& dataPath, MasterRecord* record) {
  TraceScope t("MU_ReadMasterGlb");
  std::string path;
  if (MU_PoPath(&path, dataPath, "GLB", "MASTER", ".GLB") != RC_SUCCESS) return RC_MASTER_READ;
  int h;
  if (FM_SOpen(&h, path, FM_RDONLY, Share::DenyNone, 0) != RC_SUCCESS) {
    TRACEDEBUG(TR_DEBUG, "Failure in opening file %s", path);
    return RC_MASTER_READ;
  }
  int n = FM_GetRecord(h, record->data(), MASTER_SIZE);
  FM_Close(h);
  // A failed read and a short one both end here, so a caller that gets success has all 176 bytes.
  if (n < static_cast<int>(MASTER_SIZE)) {
    TRACEDEBUG(TR_DEBUG, "%s record size wrong", path);
    return RC_MASTER_READ;
  }
  TRACEDEBUG(TR_INFO, "Read master.glb");
  return RC_SUCCESS;
}

Result MU_WriteMasterGlb(const std::string& dataPath, const MasterRecord& record, ListHead* backups) {
  TraceScope t("MU_WriteMasterGlb");
  std::string path;
  if (MU_PoPath(&path, dataPath, "GLB", "MASTER", ".GLB") != RC_SUCCESS) return RC_MASTER_WRITE;
  // The backup must be complete before the file is opened for writing, or a roll back would have
  // no old contents to restore. The leftover-backup answer is passed on unchanged so that the
  // caller can tell it from an ordinary write failure.
  Result b = FM_Backup(dataPath, "MASTER", ".GLB", backups);
  if (b != RC_SUCCESS) return b == RC_RESTORE_NEEDED ? b : RC_MASTER_WRITE;
  int h;
  if (FM_SOpen(&h, path, FM_RDWR, Share::DenyWrite, 0) != RC_SUCCESS) return RC_MASTER_WRITE;
  Result r = FM_LSeek(h, 0, 0);
  if (r == RC_SUCCESS) r = FM_PutRecord(h, record.data(), MASTER_SIZE);
  if (r != RC_SUCCESS) TRACEDEBUG(TR_DEBUG, "Failure to write into %s", path);
  FM_Close(h);
  if (r != RC_SUCCESS) return RC_MASTER_WRITE;
  TRACEDEBUG(TR_INFO, "Update master.glb");
  return RC_SUCCESS;
}

// Reads the record, changes the mask in memory and writes it all back; an unknown service returns
// before anything is backed up or written.
Result MU_SetGateMask(const std::string& dataPath, const std::string& service, int set, ListHead* backups) {
  TraceScope t("MU_SetGateMask");
  MasterRecord m{};
  if (Result r = MU_ReadMasterGlb(dataPath, &m)) return r;
  ServiceTypeEntry e{};
  if (Result r = MU_DetermineServType(service, &e)) return r;
  std::uint32_t mask = GetU32(&m[MASTER_GATEMASK]);
  if (set) {
    mask |= e.mask;
  } else {
    // Clears the service's own bit and keeps the others: removing FAX (0x40) from 0x80000050
    // leaves 0x80000010.
    mask &= ~e.mask;
    // The SNADS bytes belong to that service alone, so they are zeroed when it is removed and kept
    // when any other service is.
    if (e.mask == MASK_SNADS)
      for (std::size_t i = 0; i < MASTER_SNADS_WIDTH; ++i) m[MASTER_SNADS + i] = 0;
  }
  PutU32(&m[MASTER_GATEMASK], mask);
  if (Result r = MU_WriteMasterGlb(dataPath, m, backups)) return r;
  TRACEDEBUG(TR_INFO, "Master.glb MASK set");
  return RC_SUCCESS;
}

Result MU_ChkAccess(const std::string& dataPath, const std::string& service) {
  TraceScope t("MU_ChkAccess");
  MasterRecord m{};
  if (Result r = MU_ReadMasterGlb(dataPath, &m)) return r;
  ServiceTypeEntry e{};
  if (Result r = MU_DetermineServType(service, &e)) return r;
  // Compares against the whole mask rather than testing for non-zero, so an entry with several
  // bits would need all of them set.
  return (GetU32(&m[MASTER_GATEMASK]) & e.mask) == e.mask ? RC_SUCCESS : RC_UNSUPPORTED;
}

Result MU_ChkInternetwork(const std::string& dataPath) {
  TraceScope t("MU_ChkInternetwork");
  MasterRecord m{};
  if (Result r = MU_ReadMasterGlb(dataPath, &m)) return r;
  if (GetU32(&m[MASTER_GATEMASK]) & MASK_INTERNETWORK) {
    TRACEDEBUG(TR_DEBUG, "Internetworking allowed");
    return RC_SUCCESS;
  }
  TRACEDEBUG(TR_DEBUG, "Internetworking NOT allowed");
  return RC_NO_GATEWAYS;
}

namespace {
// Length of a post-office file, or -1 when it cannot be opened.
std::int64_t LengthOf(const std::string& path) {
  int h;
  if (FM_SOpen(&h, path, FM_RDONLY, Share::DenyNone, 0) != RC_SUCCESS) return -1;
  std::int64_t size = -1;
  // A failed size query gives the same -1 as a failed open, and the handle is still closed below.
  if (dos::FileSize(h, &size) != 0) size = -1;
  FM_Close(h);
  return size;
}
}  // namespace

// Checks MASTER.GLB for its exact size and NETWORK.GLB for whole records: 366 bytes pass as three
// records of 122, 367 fail. An empty NETWORK.GLB passes, since 0 is a multiple too.
int MU_VerifyGlbSize(const std::string& dataPath) {
  TraceScope t("MU_VerifyGlbSize");
  std::string master, network;
  if (MU_PoPath(&master, dataPath, "GLB", "MASTER", ".GLB") != RC_SUCCESS ||
      MU_PoPath(&network, dataPath, "GLB", "NETWORK", ".GLB") != RC_SUCCESS)
    return 0;
  std::int64_t m = LengthOf(master);
  if (m < 0) return 0;
  if (m != static_cast<std::int64_t>(MASTER_SIZE)) {
    TRACEDEBUG(TR_ERROR, "%s is an incorrect file size ", master);
    return 0;
  }
  std::int64_t n = LengthOf(network);
  if (n < 0) return 0;
  if (n % static_cast<std::int64_t>(NET_SIZE) != 0) {
    TRACEDEBUG(TR_ERROR, "%s is an incorrect file size ", network);
    return 0;
  }
  return 1;
}

namespace {
// Every backup (*.BK) in the post office's subdirectories, by path.
std::vector<std::string> BackupFiles(const std::string& dataPath, bool* complete) {
  std::vector<std::string> found;
  *complete = true;
  for (const char* sub : {"GLB", "XTN", "KEY", "MBG", "NME"}) {
    std::string pattern;
    // A pattern that cannot be built clears complete and the scan goes on, so callers still get
    // the backups found elsewhere but know that the list may have gaps.
    if (MU_PoPath(&pattern, dataPath, sub, "*", ".BK") != RC_SUCCESS) {
      *complete = false;
      continue;
    }
    dos::FindData fd;
    for (WORD rc = dos::FindFirst(pattern, 0, &fd); rc == 0; rc = dos::FindNext(&fd)) {
      std::string path;
      if (MU_PoPath(&path, dataPath, sub, fd.name, nullptr) == RC_SUCCESS)
        found.push_back(path);
      else
        *complete = false;
    }
  }
  return found;
}
}  // namespace

int MU_IsBkFiles(const std::string& dataPath) {
  TraceScope t("MU_IsBkFiles");
  bool complete = true;
  std::vector<std::string> backups = BackupFiles(dataPath, &complete);
  for (const auto& path : backups) TRACEDEBUG(TR_ERROR, "%s backup exists in postoffice", path);
  // An incomplete scan also answers 1, because a backup might lie where the search could not look.
  return !backups.empty() || !complete ? 1 : 0;
}

Result MU_DeleteBkFiles(const std::string& dataPath) {
  TraceScope t("MU_DeleteBkFiles");
  bool complete = true;
  Result r = RC_SUCCESS;
  // One failed delete does not stop the loop; the rest are still tried and the failure is reported
  // at the end.
  for (const auto& path : BackupFiles(dataPath, &complete))
    if (FM_Delete(path) != RC_SUCCESS) r = RC_FILE_ERROR;
  return complete ? r : RC_FILE_ERROR;
}

// The open handle is itself the lock: while it is held with deny-read-write sharing, another open
// of the file is refused. The caller must release it through MU_UnlockFlag; on failure the handle
// is -1.
Result MU_LockFlag(int* handle, const std::string& dataPath) {
  TraceScope t("MU_LockFlag");
  *handle = -1;
  std::string path;
  if (MU_PoPath(&path, dataPath, "GLB", "FLAG", ".GLB") != RC_SUCCESS) return RC_LOCKED;
  if (!dos::Exists(path)) {
    // The result of the creation does not decide the outcome, since the open loop below must
    // succeed in any case.
    const std::uint8_t zero[FLAG_SIZE] = {0, 0};
    // Created only when new: a FLAG.GLB that appeared meanwhile is kept.
    if (FM_Create(path, zero, FLAG_SIZE, true) == RC_SUCCESS) TRACEDEBUG(TR_INFO, "FLAG.GLB opened and locked");
  }
  // A steady clock keeps the time limit right even if the system time is changed during the wait.
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (FM_SOpen(handle, path, FM_RDWR, Share::DenyReadWrite, 0) == RC_SUCCESS) {
      TRACEDEBUG(TR_INFO, "FLAG.GLB opened and locked");
      return RC_SUCCESS;
    }
    TRACEDEBUG(TR_DEBUG, "Lock on FLAG.GLB detected, retry for %d seconds", MU_LOCK_SECONDS);
    // Tested after a failed open, so at least one try is made whatever the limit.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(MU_LOCK_SECONDS)) break;
    // A short pause between tries: the holder needs the processor more.
    std::this_thread::sleep_for(std::chrono::milliseconds(MU_LOCK_PAUSE_MS));
  }
  TRACEDEBUG(TR_DEBUG, "Lock on FLAG.GLB by another process not resolved");
  *handle = -1;
  return RC_LOCKED;
}

// Reads from the handle's current position without seeking first, so it needs a handle still at
// the start of the file, as MU_LockFlag returns it.
Result MU_IncFlag(int handle) {
  TraceScope t("MU_IncFlag");
  std::uint8_t counter[FLAG_SIZE];
  if (FM_GetRecord(handle, counter, FLAG_SIZE) < static_cast<int>(FLAG_SIZE)) {
    TRACEDEBUG(TR_DEBUG, "FLAG.GLB corrupted, size difference");
    return RC_FLAG_CORRUPT;
  }
  // The counter wraps from 0xFFFF to 0. The low byte is stored first: bytes FF 00 become 00 01.
  PutU16(counter, static_cast<std::uint16_t>(GetU16(counter) + 1));
  // The read moved the position past the counter, so without this seek the new value would land
  // behind the old one.
  Result r = FM_LSeek(handle, 0, 0);
  if (r == RC_SUCCESS) r = FM_PutRecord(handle, counter, FLAG_SIZE);
  TRACEDEBUG(TR_INFO, "FLAG.GLB incremented");
  if (r != RC_SUCCESS) {
    TRACEDEBUG(TR_DEBUG, "FLAG.GLB file seek or write error");
    return RC_FLAG_CORRUPT;
  }
  return RC_SUCCESS;
}

void MU_UnlockFlag(int handle) {
  TraceScope t("MU_UnlockFlag");
  // Catches the -1 that a failed MU_LockFlag leaves behind.
  if (handle <= 0) {
    TRACEDEBUG(TR_WARN, "Bad File handle passed for flag.glb %i", handle);
    return;
  }
  // A handle that the registry has no name for is not closed here.
  if (FM_HtoFName(handle) != nullptr) FM_Close(handle);
}

// Takes the serial stored in CONTROL.GLB, writes back the next one and returns the old one as
// eight hex digits. Name is set only on success. The file stays open with writing denied to others
// throughout, so two runs cannot draw the same serial.
Result MU_GetNextSerial(const std::string& dataPath, std::string* name) {
  TraceScope t("MU_GetNextSerial");
  std::string path;
  if (MU_PoPath(&path, dataPath, "GLB", "CONTROL", ".GLB") != RC_SUCCESS) return RC_FILE_ERROR;
  int h;
  if (FM_SOpen(&h, path, FM_RDWR, Share::DenyWrite, 0) != RC_SUCCESS) return RC_FILE_ERROR;
  Result r = RC_SUCCESS;
  // A serial whose KEY, MBG or XTN file already exists is skipped; the loop
  // is bounded so that a post office full of strays cannot hold us.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint8_t control[CONTROL_SIZE];
    // Each round reads the counter afresh from byte 0, as the previous round's write left the
    // position behind the record.
    if (FM_LSeek(h, 0, 0) != RC_SUCCESS) {
      r = RC_FILE_ERROR;
      break;
    }
    int n = FM_GetRecord(h, control, CONTROL_SIZE);
    if (n < 0) {
      r = RC_FILE_ERROR;
      break;
    }
    if (n < static_cast<int>(CONTROL_SIZE)) {
      TRACEDEBUG(TR_ERROR, "Corrupt control.glb");
      r = RC_CORRUPT;
      break;
    }
    std::uint32_t serial = GetU32(control);
    // Only the first four bytes change; the other four are written back as read. A stored 0x1F
    // becomes 0x20 and this call tries the name 0000001F.
    PutU32(control, serial + 1);
    // The advance is saved before the name is checked, so a serial that proves taken is used up
    // and the next round moves on to a new one.
    if (FM_LSeek(h, 0, 0) != RC_SUCCESS || FM_PutRecord(h, control, CONTROL_SIZE) != RC_SUCCESS) {
      r = RC_FILE_ERROR;
      break;
    }
    // Eight digits and the closing zero; a 32-bit serial never needs more.
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(serial));
    bool taken = false;
    for (auto [sub, ext] : {std::pair{"KEY", ".KEY"}, std::pair{"MBG", ".MBG"}, std::pair{"XTN", ".XTN"}}) {
      std::string p;
      if (MU_PoPath(&p, dataPath, sub, text, ext) == RC_SUCCESS && dos::Exists(p)) {
        TRACEDEBUG(TR_WARN, "Unique file %s already exists", p);
        taken = true;
        break;
      }
    }
    if (taken) {
      // Holds the answer in case the rounds run out: 64 taken serials in a row end as RC_CORRUPT,
      // while a later free one resets it to success.
      r = RC_CORRUPT;
      continue;
    }
    *name = text;
    TRACEDEBUG(TR_INFO, "New file name %s", *name);
    r = RC_SUCCESS;
    break;
  }
  FM_Close(h);
  return r;
}

}  // namespace mlinst
