// MLINST's post-office utilities (MU_): the one way the transactions read
// and change the post-office files laid out in po_files.h.
//
// Every routine takes the data path first (unless noted) and returns a
// result code. Readers open deny-none; rewrites open read-write deny-write
// after the file has been backed up once in the transaction; CONTROL.GLB is
// opened deny-write and FLAG.GLB deny-read-write, which is the post office's
// update lock.
//
// Names read from NETWORK.GLB that become file names (the KEY, MBG and XTN
// base names) must be 1 to 8 letters or digits; any other value is a corrupt
// record (7) and never reaches a path. A read error during a scan is a file
// error (9), never an answer.
#pragma once

#include <cstdint>
#include <string>

#include "msmail/poinstall/list.h"
#include "msmail/poinstall/po_files.h"
#include "msmail/poinstall/result_codes.h"

namespace mlinst {

Result MU_DetermineServType(const std::string& service, ServiceTypeEntry* entry);
int MU_IsSnadsOrProfs(const std::string& service);
// 1 for 1 to 10 letters or digits, upper-cased in place; else 0.
int MU_IsAlphNum(std::string* name);
int MU_IsBool(std::uint16_t value);
int MU_IsPathExist(const std::string* path);
// 1 when a name taken from a post-office record may name a file.
int MU_IsFileBase(const std::string& name);

Result MU_ReadMasterGlb(const std::string& dataPath, MasterRecord* record);
Result MU_WriteMasterGlb(const std::string& dataPath, const MasterRecord& record, ListHead* backups);
Result MU_SetGateMask(const std::string& dataPath, const std::string& service, int set, ListHead* backups);
Result MU_ChkAccess(const std::string& dataPath, const std::string& service);
Result MU_ChkInternetwork(const std::string& dataPath);
int MU_VerifyGlbSize(const std::string& dataPath);
// 1 when any backup (*.BK) is left in GLB, XTN, KEY, MBG or NME.
int MU_IsBkFiles(const std::string& dataPath);
// Deletes every such backup: the end of a commit that a stopped run began.
Result MU_DeleteBkFiles(const std::string& dataPath);

Result MU_LockFlag(int* handle, const std::string& dataPath);
Result MU_IncFlag(int handle);
void MU_UnlockFlag(int handle);
// Seconds the lock is tried for, and the pause between tries.
constexpr int MU_LOCK_SECONDS = 3;
constexpr int MU_LOCK_PAUSE_MS = 50;

Result MU_GetNextSerial(const std::string& dataPath, std::string* name);

Result MU_GetUndelRecord(int handle, std::uint8_t* record, int size, int* count);
Result MU_GetDelRecord(int handle, std::int32_t* position, int size);
Result MU_SearchNetGlb(const std::string& dataPath, const std::string& name, const std::string& gateName,
                       NetworkRecord* record, std::int32_t* position);
Result MU_SearchXtn(const std::string& xtnPath, const std::string& poName, ExternalPoRecord* record,
                    std::int32_t* position);
// 1 hub, 0 no hub, else the search's failure.
Result MU_ChkIfHubPo(const std::string& dataPath, const std::string& service, const std::string& gateName);
Result MU_ChkMailQueued(const std::string& dataPath, const std::string& service, const std::string& gateName);
int MU_IsDirectPo(const std::string& dataPath, const std::string& poName, const std::string& netName);
Result MU_IndirectCounter(const std::string& dataPath, const std::string& netName, const std::string& poName,
                          int decrement, ListHead* backups);
Result MU_UpdateRoute(const std::string& dataPath, const std::string& service, int indirect, const std::string& poName,
                      const std::string& netName, const std::string& gateName, ListHead* backups);

// Number of in-use NETWORK.GLB records of the service's type (PROFS
// gateways share one mask bit), or -1 when the file cannot be read.
int MU_CountGateways(const std::string& dataPath, const std::string& service);

// Path of a post-office file: <data path><sub>\<name>.<ext>.
Result MU_PoPath(std::string* out, const std::string& dataPath, const char* sub, const std::string& name,
                 const char* ext);

}  // namespace mlinst
