// What the manager side and the dispatcher side of the service stand-in
// share: the entries and statuses in services.db, the control socket's
// path, and the bytes of a control's answer.
//
//   LoadEntry / SaveStatus / InsertEntry / RemoveEntry / MarkForDelete
//   ControlSocketPath   services/<hash of the folded name>.sock
//   EncodeAnswer / DecodeAnswer   Win32 code + 7 status fields, LE
#pragma once

#include <string>

#include "platform/win32/service.h"

namespace zel::win32::services {

struct Entry {
  std::string name;     // as created (code page 1252)
  std::string display;  // display name
  DWORD startType = SERVICE_DEMAND_START;
  SERVICE_STATUS status = {};
  long long pid = 0;
  bool deletePending = false;
};

std::string Fold(const std::string& name);

// false with found = false when there is no entry; false with found = true
// on a database failure.
bool LoadEntry(const std::string& name, Entry* entry, bool* found);
bool InsertEntry(const Entry& entry, bool* exists);
bool SaveStatus(const std::string& name, const SERVICE_STATUS& status, long long pid);
// Moves a stopped service to START_PENDING with the process id kStarting,
// in one transaction, so that two starts cannot both run it; started is
// false when it was not stopped.
constexpr long long kStarting = -1;
bool ClaimStart(const std::string& name, bool* started);
// Records the started process unless it has reported already.
bool SetStartedPid(const std::string& name, long long pid);
bool RemoveEntry(const std::string& name);
bool MarkForDelete(const std::string& name);

// Deletes the service's registry key and all below it.
void RemoveConfiguration(const std::string& name);

// A process that has died, or a zombie nobody reaps, is not alive.
bool IsProcessAlive(long long pid);

std::string ControlSocketPath(const std::string& name);
std::string LogPath(const std::string& name);

constexpr size_t kAnswerSize = 32;
void EncodeAnswer(DWORD error, const SERVICE_STATUS& status, unsigned char out[kAnswerSize]);
void DecodeAnswer(const unsigned char in[kAnswerSize], DWORD* error, SERVICE_STATUS* status);

}  // namespace zel::win32::services
