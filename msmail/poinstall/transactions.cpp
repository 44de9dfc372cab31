// Install, update and remove of a gateway service, with backup and roll back.
#include "msmail/poinstall/transactions.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "msmail/poinstall/file_manager.h"
#include "msmail/poinstall/po_utils.h"
#include "msmail/poinstall/trace.h"
#include "platform/dos/dirs.h"

namespace mlinst {
namespace {

// Adds, reroutes and removes one gateway service in a post office by creating or deleting its
// files and editing NETWORK.GLB. FC_GtwInstall, FC_GtwUpdate and FC_GtwRemove each build a
// Transaction, give it their checks as one lambda and their changes as a row of steps, and end in
// Finish, which commits or rolls back. The first failure is kept in the transaction's result and
// turns the later steps into no-ops. The checks rest on FC_ChkInstall before the lock and on
// ChkInstallCore under it, where 0 means not installed and 1 installed. Changes rely on the
// FLAG.GLB lock and on the backup list they share.
bool IsSnads(const std::string* service) { return service && zel::fs::EqualNoCase(*service, "SNADS"); }

// The frame every transaction shares: file manager, backup list, lock,
// commit or roll back.
class Transaction {
 public:
  // Starts the file manager and the backup list. No destructor undoes this: unlocking and FM_Term
  // happen in Finish alone, so a function that has built a Transaction must not return before
  // calling it.
  Transaction(const std::string& dataPath, const char* name) : dataPath_(dataPath), name_(name) {
    FM_Init();
    FM_InitBackup(&backups_);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Holds the first failure. Callers may also set it directly, as FC_GtwInstall does with the
  // service type, and everything after that is skipped up to Finish.
  Result result = RC_SUCCESS;
  ListHead* backups() { return &backups_; }

  void Invalid() {
    TRACEDEBUG(TR_ERROR, "Invalid parameter passed to %s", name_);
    if (result == RC_SUCCESS) result = RC_INVALID_PARM;
  }

  // Checks, then the lock, then the same checks again under the lock.
  void CheckAndLock(const std::function<Result(bool locked)>& checks) {
    // The lambda can run twice, so whatever it fills must be reset or overwritten on each run, or
    // the second pass works with answers from the first.
    if (result != RC_SUCCESS) return;
    result = checks(false);
    if (result != RC_SUCCESS) return;
    result = MU_LockFlag(&flag_, dataPath_);
    if (result != RC_SUCCESS) return;
    // Set before the second pass, so that a check failing under the lock still goes through the
    // unlocking branch of Finish.
    locked_ = true;
    result = checks(true);
  }

  // Runs one change while all is well.
  void Step(const std::function<Result()>& change) {
    if (result == RC_SUCCESS) result = change();
  }

  // A file this transaction made; roll back removes it again.
  void Created(const std::string& path) { created_.push_back(path); }

  Result Finish() {
    if (locked_) {
      // The commit marker is the point of no return: before it the backups
      // are restored, after it the change stands, and a run stopped while
      // the backups go is finished by the next run.
      if (result == RC_SUCCESS && FM_MarkCommit(dataPath_) != RC_SUCCESS) result = RC_FILE_ERROR;
      if (result == RC_SUCCESS) {
        // The marker exists by now, so a backup that cannot be deleted no longer undoes the
        // change. It only keeps FM_EndCommit from running, and FinishMarkedCommit finds the marker
        // on the next run.
        bool clean = FM_DeleteFiles(dataPath_, &backups_) == RC_SUCCESS;
        // From here on the count's own outcome is what the caller gets; the change stands either
        // way, since the roll back branch can no longer be reached.
        result = MU_IncFlag(flag_);
        if (clean)
          FM_EndCommit(dataPath_);
        else
          TRACEDEBUG(TR_WARN, "Backups left behind; the next run deletes them");
      } else {
        // Also reached when the marker could not be written, because result was turned into
        // RC_FILE_ERROR just before. Old contents come back first, then the files this run made
        // go, newest first.
        FM_RestoreFiles(dataPath_, &backups_);
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) FM_Delete(*it);
      }
      // Comes after the commit or roll back is through, so that programs waiting for FLAG.GLB do
      // not see a half-restored post office.
      MU_UnlockFlag(flag_);
    } else {
      LL_Destroy(&backups_);  // nothing was backed up without the lock
    }
    FM_Term();
    return result;
  }

 private:
  std::string dataPath_;
  const char* name_;
  // Filled by FM_Backup through backups(), and consumed by exactly one of the three ways through
  // Finish: delete, restore or destroy.
  ListHead backups_;
  int flag_ = -1;
  bool locked_ = false;
  std::vector<std::string> created_;
};

// A length of 240 passes and 241 fails. With a separator, "GLB\", ten characters and ".GLB", the
// longest name comes to 240 + 1 + 4 + 10 + 4 = 259.
bool DataPathFits(const std::string& dataPath) {
  if (dataPath.size() <= FC_MAX_DATA_PATH) return true;
  TRACEDEBUG(TR_ERROR, "Data path %s is too long", dataPath);
  return false;
}

// Backs up and deletes a post-office file when it exists.
Result BackupAndDelete(const std::string& dataPath, const char* sub, const std::string& name, const char* ext,
                       ListHead* backups) {
  std::string path;
  if (Result r = MU_PoPath(&path, dataPath, sub, name, ext)) return r;
  // A missing file counts as already removed, so a service that never had, say, an .NME file can
  // still be removed.
  if (!zel::dos::Exists(path)) return RC_SUCCESS;
  if (Result r = FM_Backup(dataPath, name.c_str(), ext, backups)) return r;
  return FM_Delete(path);
}

// The installation check's answer as the transactions need it.
struct InstallState {
  // The route as the check found it. The two names are filled only for an indirect route, so test
  // indirect before using them.
  int indirect = 0;
  std::string downPo, downNet;
};

}  // namespace

// A directory counts as a post office when GLB\MASTER.GLB exists in it. An empty or overlong path
// answers 0 rather than an error.
int FC_IsPo(const std::string& dataPath) {
  TraceScope t("FC_IsPo");
  if (dataPath.empty() || !DataPathFits(dataPath)) return 0;
  std::string master;
  if (MU_PoPath(&master, dataPath, "GLB", "MASTER", ".GLB") != RC_SUCCESS) return 0;
  return zel::dos::Exists(master) ? 1 : 0;
}

namespace {

// The installation check proper, on a post office nobody else is changing.
Result ChkInstallCore(const std::string& dataPath, std::string* service, int* routeIndirect, std::string* downPo,
                      std::string* downNet, std::string* gateName) {
  // Run inside a transaction (again under its lock) the check must not stop
  // the transaction's file manager, which holds FLAG.GLB open.
  bool ownFileManager = !FM_IsUp();
  FM_Init();
  Result r = RC_SUCCESS;
  if (!FC_IsPo(dataPath)) {
    r = RC_NO_PO;
  } else if (!MU_IsAlphNum(service)) {
    TRACEDEBUG(TR_ERROR, "Invalid parameter passed to FC_GtwInstall");
    r = RC_INVALID_PARM;
  } else if (MU_DetermineServType(*service, nullptr) != RC_SUCCESS) {
    r = RC_UNKNOWN_SERVICE;
  } else if (!MU_VerifyGlbSize(dataPath)) {
    r = RC_CORRUPT;
  } else if (MU_IsBkFiles(dataPath)) {
    r = RC_RESTORE_NEEDED;
  } else {
    NetworkRecord rec{};
    r = MU_SearchNetGlb(dataPath, *service, gateName ? *gateName : std::string(), &rec, nullptr);
    // The search result is translated here: no matching record becomes 0 and a found one becomes
    // 1. Callers therefore compare with 0 and 1 first and treat other values as failures.
    if (r == RC_NO_EXTERNAL_PO) {
      r = 0;
    } else if (r == RC_SUCCESS) {
      r = 1;
      bool indirect = rec[NET_ROUTE] == 1;
      if (routeIndirect) *routeIndirect = indirect ? 1 : 0;
      // For a direct route these outputs are left untouched, so the caller must pass them in
      // already cleared.
      if (indirect && downPo) *downPo = GetText(&rec[NET_DOWNPO], 11);
      if (indirect && downNet) *downNet = GetText(&rec[NET_DOWNNET], 11);
    }
  }
  if (ownFileManager) FM_Term();
  return r;
}

// True when another program holds FLAG.GLB, that is, is changing the post
// office right now.
bool LockedByOther(const std::string& dataPath) {
  std::string flag;
  if (MU_PoPath(&flag, dataPath, "GLB", "FLAG", ".GLB") != RC_SUCCESS) return false;
  zel::dos::Handle h;
  // A probe that asks for reading and denies nothing to others. Only a sharing violation counts as
  // locked; a missing FLAG.GLB or another error answers false and is left for the later checks to
  // report.
  WORD rc = zel::dos::Open(flag, zel::dos::Access::Read, zel::dos::Share::DenyNone, 0, &h);
  if (rc == 0) zel::dos::Close(h);
  return rc == ERROR_SHARING_VIOLATION;
}

// Waits, as the lock does, while another program changes the post office.
bool WaitQuiet(const std::string& dataPath) {
  auto start = std::chrono::steady_clock::now();
  while (LockedByOther(dataPath)) {
    TRACEDEBUG(TR_DEBUG, "Lock on FLAG.GLB detected, retry for %d seconds", MU_LOCK_SECONDS);
    // The limit is tested only after a probe has found the lock, so a post office freed during the
    // last pause still counts as quiet. The steady clock keeps a change of the system time from
    // stretching or cutting the wait.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(MU_LOCK_SECONDS)) {
      TRACEDEBUG(TR_DEBUG, "Lock on FLAG.GLB by another process not resolved");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(MU_LOCK_PAUSE_MS));
  }
  return true;
}

// A commit marker left by a run that was stopped while it deleted its
// backups: the change is complete, so the deletes (and the FLAG.GLB count,
// which may then be counted twice) are finished here under the lock.
Result FinishMarkedCommit(const std::string& dataPath) {
  if (!FM_IsCommitMarked(dataPath)) return RC_SUCCESS;
  bool ownFileManager = !FM_IsUp();
  FM_Init();
  int flag = -1;
  Result r = MU_LockFlag(&flag, dataPath);
  if (r == RC_SUCCESS) {
    // Asked again because another program may have finished the same commit between the first look
    // and the lock; its backups and marker would then be gone.
    if (FM_IsCommitMarked(dataPath)) {
      TRACEDEBUG(TR_WARN, "Finishing the commit of an earlier run");
      r = MU_DeleteBkFiles(dataPath);
      MU_IncFlag(flag);
      // The marker goes only when the backups are gone. If a delete fails the marker stays, the
      // failure is returned, and the next check tries again.
      if (r == RC_SUCCESS)
        FM_EndCommit(dataPath);
      else
        TRACEDEBUG(TR_ERROR, "Backups of a committed change cannot be deleted");
    }
    MU_UnlockFlag(flag);
  }
  if (ownFileManager) FM_Term();
  return r;
}

}  // namespace

Result FC_ChkInstall(const std::string& dataPath, std::string* service, int* routeIndirect, std::string* downPo,
                     std::string* downNet, std::string* gateName) {
  TraceScope t("FC_ChkInstall");
  // The files are read without the lock, so a program that is changing the
  // post office right now is waited for first: its backups are work in
  // progress, not the leftovers of a failed run, and its half-made changes
  // are no answer. A post office that stays busy answers 8.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (FC_IsPo(dataPath) && !WaitQuiet(dataPath)) return RC_LOCKED;
    if (FC_IsPo(dataPath))
      if (Result f = FinishMarkedCommit(dataPath)) return f;
    Result r = ChkInstallCore(dataPath, service, routeIndirect, downPo, downNet, gateName);
    // Backups seen while FLAG.GLB is held belong to a change that began after the wait above, so
    // the check is worth one more round. With the flag free they are real leftovers and the answer
    // stands.
    if (r != RC_RESTORE_NEEDED || !LockedByOther(dataPath)) return r;
  }
  return RC_LOCKED;
}

Result FC_GtwInstall(const std::string& dataPath, std::string* service, std::uint16_t indirect, std::string* network,
                     std::string* postOffice, std::string* gateName) {
  TraceScope t("FC_GtwInstall");
  // These refusals come before the Transaction is built, so they may return directly without
  // Finish.
  if (IsSnads(service) || indirect != 0) return RC_UNSUPPORTED;
  Transaction tx(dataPath, "FC_GtwInstall");
  if (!DataPathFits(dataPath) || !MU_IsAlphNum(service) || !MU_IsBool(indirect)) tx.Invalid();
  // SNADS was turned away above, so a yes here means PROFS. The result is tested first because
  // service may be null when the name check failed.
  bool profs = tx.result == RC_SUCCESS && MU_IsSnadsOrProfs(*service);
  if (profs && !MU_IsAlphNum(gateName)) tx.Invalid();
  ServiceTypeEntry svc{};
  if (tx.result == RC_SUCCESS) tx.result = MU_DetermineServType(*service, &svc);

  tx.CheckAndLock([&](bool locked) -> Result {
    int routeIndirect = 0;
    // Waiting for other programs and finishing an earlier commit belong to the unlocked pass only;
    // the latter takes the FLAG.GLB lock itself, which this transaction already holds on the
    // second pass.
    Result r = locked ? ChkInstallCore(dataPath, service, &routeIndirect, nullptr, nullptr, gateName)
                      : FC_ChkInstall(dataPath, service, &routeIndirect, nullptr, nullptr, gateName);
    if (r == 1) {
      if (routeIndirect) {
        TRACEDEBUG(TR_ERROR, "%s Gateway service already installed indirect", *service);
        return RC_INSTALLED_INDIRECT;
      }
      TRACEDEBUG(TR_ERROR, "%s Gateway service already installed direct", *service);
      return RC_INSTALLED_DIRECT;
    }
    if (r != 0) return r;
    TRACEDEBUG(TR_INFO, "%s Gateway service not installed", *service);
    return MU_ChkInternetwork(dataPath);
  });

  // Filled by one step and read by later ones through the reference captures, so the step that
  // draws a serial must stay ahead of those that build names from it.
  std::string serial, xtnSerial;
  tx.Step([&] { return MU_GetNextSerial(dataPath, &serial); });
  tx.Step([&]() -> Result {
    std::string key;
    if (Result r = MU_PoPath(&key, dataPath, "KEY", serial, ".KEY")) return r;
    const std::string zeros(KEY_SIZE, '\0');
    Result r = FM_Create(key, zeros.data(), zeros.size(), true);
    // Registered only after FM_Create succeeded. Registering earlier would let the roll back
    // delete a file that this transaction did not make.
    if (r == RC_SUCCESS) tx.Created(key);
    return r;
  });
  tx.Step([&]() -> Result {
    std::string mbg;
    if (Result r = MU_PoPath(&mbg, dataPath, "MBG", serial, ".MBG")) return r;
    Result r = FM_Create(mbg, nullptr, 0, true);
    if (r == RC_SUCCESS) tx.Created(mbg);
    return r;
  });
  if (profs) {
    tx.Step([&] { return MU_GetNextSerial(dataPath, &xtnSerial); });
    tx.Step([&]() -> Result {
      std::string xtn;
      if (Result r = MU_PoPath(&xtn, dataPath, "XTN", xtnSerial, ".XTN")) return r;
      Result r = FM_Create(xtn, nullptr, 0, true);
      if (r == RC_SUCCESS) tx.Created(xtn);
      return r;
    });
  }
  // The record comes last, when the files it names exist. A PROFS gateway is entered under its
  // gateway name, other services under the name from the service table.
  tx.Step([&]() -> Result {
    std::string path;
    if (Result r = MU_PoPath(&path, dataPath, "GLB", "NETWORK", ".GLB")) return r;
    if (Result r = FM_Backup(dataPath, "NETWORK", ".GLB", tx.backups())) return r;
    int h;
    if (FM_SOpen(&h, path, FM_RDWR, Share::DenyWrite, 0) != RC_SUCCESS) return RC_FILE_ERROR;
    std::int32_t slot = 0;
    Result r = MU_GetDelRecord(h, &slot, NET_SIZE);
    NetworkRecord rec{};
    rec[NET_INUSE] = 1;
    rec[NET_TYPE] = svc.typeCode;
    PutText(&rec[NET_NAME], NET_NAME_WIDTH, profs ? *gateName : std::string(svc.name));
    if (profs) PutText(&rec[NET_XTN], NET_BASE_WIDTH, xtnSerial);
    PutText(&rec[NET_KEY], NET_BASE_WIDTH, serial);
    const std::uint16_t values[5] = {0, 30, 3, 10, 10};
    // Each value takes two bytes, so the fourth (i = 3, value 10) lands at NET_VALUES + 6.
    for (int i = 0; i < 5; ++i) PutU16(&rec[NET_VALUES + 2 * i], values[i]);
    rec[NET_ROUTE] = 0;
    rec[NET_CREATED] = 1;
    if (r == RC_SUCCESS) r = FM_LSeek(h, slot, 0);
    if (r == RC_SUCCESS) r = FM_PutRecord(h, rec.data(), NET_SIZE);
    FM_Close(h);
    return r;
  });
  return tx.Finish();
}

Result FC_GtwUpdate(const std::string& dataPath, std::string* service, std::uint16_t indirect, std::string* network,
                    std::string* postOffice, std::string* gateName) {
  TraceScope t("FC_GtwUpdate");
  if (IsSnads(service)) return RC_UNSUPPORTED;
  Transaction tx(dataPath, "FC_GtwUpdate");
  if (!DataPathFits(dataPath) || !MU_IsAlphNum(service) || !MU_IsBool(indirect)) tx.Invalid();
  bool profs = tx.result == RC_SUCCESS && MU_IsSnadsOrProfs(*service);
  if (tx.result == RC_SUCCESS) {
    if (profs) {
      if (!MU_IsAlphNum(gateName)) tx.Invalid();
    } else if (indirect == 1 && (!MU_IsAlphNum(network) || !MU_IsAlphNum(postOffice))) {
      tx.Invalid();
    }
  }
  InstallState old;
  tx.CheckAndLock([&](bool locked) -> Result {
    // Cleared for each pass: if the route was indirect at first and another program made it direct
    // before the lock, the old hub names would otherwise survive, since the check does not
    // overwrite them.
    old = InstallState{};
    Result r = locked ? ChkInstallCore(dataPath, service, &old.indirect, &old.downPo, &old.downNet, gateName)
                      : FC_ChkInstall(dataPath, service, &old.indirect, &old.downPo, &old.downNet, gateName);
    if (r == 0) {
      TRACEDEBUG(TR_ERROR, "%s Gateway service is NOT installed", *service);
      return RC_NOT_INSTALLED;
    }
    if (r != 1) return r;
    TRACEDEBUG(TR_INFO, "Gateway service is installed");
    if (Result a = MU_ChkAccess(dataPath, *service)) return a;
    if (Result n = MU_ChkInternetwork(dataPath)) return n;
    if (indirect == 1 && !MU_IsDirectPo(dataPath, *postOffice, *network)) return RC_ROUTE_NOT_DIRECT;
    return RC_SUCCESS;
  });
  const std::string gate = gateName ? *gateName : std::string();
  // The new hub is counted with 0 and the old one, below, with 1. Both calls also run when the two
  // are the same post office.
  if (indirect == 1) tx.Step([&] { return MU_IndirectCounter(dataPath, *network, *postOffice, 0, tx.backups()); });
  if (tx.result == RC_SUCCESS && old.indirect)
    tx.Step([&] { return MU_IndirectCounter(dataPath, old.downNet, old.downPo, 1, tx.backups()); });
  tx.Step([&] {
    // For a direct route empty names are passed and the pointers are not followed, as they may be
    // null then.
    return MU_UpdateRoute(dataPath, *service, indirect, indirect ? *postOffice : std::string(),
                          indirect ? *network : std::string(), gate, tx.backups());
  });
  return tx.Finish();
}

Result FC_GtwRemove(const std::string& dataPath, std::string* service, std::string* gateName,
                    std::uint16_t deleteQueue) {
  TraceScope t("FC_GtwRemove");
  if (IsSnads(service)) return RC_UNSUPPORTED;
  Transaction tx(dataPath, "FC_GtwRemove");
  if (!DataPathFits(dataPath) || !MU_IsAlphNum(service) || !MU_IsBool(deleteQueue)) tx.Invalid();
  bool profs = tx.result == RC_SUCCESS && MU_IsSnadsOrProfs(*service);
  if (profs) {
    if (!MU_IsAlphNum(gateName))
      tx.Invalid();
    else
      TRACEDEBUG(TR_INFO, "%s  Gateway service", *service);
  }
  // Copied after the name check, so a PROFS name is already upper-cased here. Without a gateway
  // name it stays empty.
  const std::string gate = gateName ? *gateName : std::string();
  InstallState old;
  tx.CheckAndLock([&](bool locked) -> Result {
    old = InstallState{};
    Result r = locked ? ChkInstallCore(dataPath, service, &old.indirect, &old.downPo, &old.downNet, gateName)
                      : FC_ChkInstall(dataPath, service, &old.indirect, &old.downPo, &old.downNet, gateName);
    if (r == 0) return RC_NOT_INSTALLED;
    if (r != 1) return r;
    // Three answers: 1 means the removal is refused with RC_HUB, 0 lets it go on, and other values
    // are failures passed to the caller.
    Result hub = MU_ChkIfHubPo(dataPath, *service, gate);
    if (hub == 1) return RC_HUB;
    if (hub != 0) return hub;
    if (deleteQueue == 0) return MU_ChkMailQueued(dataPath, *service, gate);
    return RC_SUCCESS;
  });

  NetworkRecord rec{};
  // Position of the record in NETWORK.GLB, found now and used by the last step to free it. It
  // stays valid because the lock is held throughout.
  std::int32_t at = 0;
  std::string keyBase, xtnBase;
  tx.Step([&]() -> Result {
    if (Result r = MU_SearchNetGlb(dataPath, *service, gate, &rec, &at)) return r;
    keyBase = GetText(&rec[NET_KEY], NET_BASE_WIDTH);
    xtnBase = GetText(&rec[NET_XTN], NET_BASE_WIDTH);
    // These become file names: nothing but a plain serial may pass.
    if (!MU_IsFileBase(keyBase) || (profs && !MU_IsFileBase(xtnBase))) {
      TRACEDEBUG(TR_ERROR, "%s record names no valid KEY, MBG or XTN file", *service);
      return RC_CORRUPT;
    }
    return RC_SUCCESS;
  });
  tx.Step([&] { return BackupAndDelete(dataPath, "MBG", keyBase, ".MBG", tx.backups()); });
  tx.Step([&] { return BackupAndDelete(dataPath, "KEY", keyBase, ".KEY", tx.backups()); });
  if (profs) tx.Step([&] { return BackupAndDelete(dataPath, "XTN", xtnBase, ".XTN", tx.backups()); });
  tx.Step([&]() -> Result {
    // PROFS gateways share one mask bit: it goes with the last of them.
    if (profs) {
      // The gateway being removed still has its record and is counted too: 2 means another one
      // remains and the bit stays, 1 means this is the last. This step must therefore run before
      // the record is freed.
      int gateways = MU_CountGateways(dataPath, *service);
      if (gateways < 0) return RC_FILE_ERROR;
      if (gateways > 1) return RC_SUCCESS;
    }
    return MU_SetGateMask(dataPath, *service, 0, tx.backups());
  });
  if (!profs) {
    tx.Step([&] { return BackupAndDelete(dataPath, "GLB", *service, ".GLB", tx.backups()); });
    tx.Step([&] { return BackupAndDelete(dataPath, "NME", *service, ".NME", tx.backups()); });
  }
  if (tx.result == RC_SUCCESS && old.indirect)
    tx.Step([&] { return MU_IndirectCounter(dataPath, old.downNet, old.downPo, 1, tx.backups()); });
  tx.Step([&]() -> Result {
    std::string path;
    if (Result r = MU_PoPath(&path, dataPath, "GLB", "NETWORK", ".GLB")) return r;
    if (Result r = FM_Backup(dataPath, "NETWORK", ".GLB", tx.backups())) return r;
    int h;
    if (FM_SOpen(&h, path, FM_RDWR, Share::DenyWrite, 0) != RC_SUCCESS) return RC_FILE_ERROR;
    // A single zero byte at the record's start gives the slot up; the rest of the record stays in
    // the file.
    const std::uint8_t freeSlot = 0;
    Result r = FM_LSeek(h, at, 0);
    if (r == RC_SUCCESS) r = FM_PutRecord(h, &freeSlot, 1);
    FM_Close(h);
    return r;
  });
  return tx.Finish();
}

Result FC_TemplateInstall(const std::string& templatePath, const std::string& dataPath, const std::string& service) {
  TraceScope t("FC_TemplateInstall");
  return RC_UNSUPPORTED;
}

}  // namespace mlinst
