// File opens of the two address book editors: a file another program holds
// is waited for, briefly and boundedly, and one record is read or written
// per open.
//
//   IsHeld              a DOS error that says another program holds the file
//   RetryPolicy         how long a held file is waited for: tries and pause
//   EditorRetry         the policies the editors use (tests shorten them)
//   OpenWhileHeld       repeats an open while it answers "held", up to the
//                       policy's tries with its pause between them (and the
//                       caller's step, a form's pending messages); any other
//                       answer returns at once
//   OpenAddressFile     ZEL.ADR opened so, with access and sharing mode
//   ReadRecordAt, WriteRecordAt, CountRecords
//                       one record of an open ZEL.ADR; 38 at end of file
//   FileGuard           closes a DOS handle when it goes out of scope
//   ReadSettingsLines   every line of an open settings file, each cut to
//                       255 characters as the editors' line strings hold
//
// A persistent error (a directory where the file should be, access denied)
// is never retried: only a sharing conflict passes with time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "addressbook/address_file.h"
#include "platform/dos/files.h"
#include "platform/dos/textfile.h"

namespace zeladdr {

bool IsHeld(WORD error);

struct RetryPolicy {
  int tries = 1;  // opens in all, the first included
  std::chrono::milliseconds pause{0};
};

struct EditorRetryPolicies {
  // The 32-bit editor waits a second between looks at its settings file.
  RetryPolicy settingsFile{10, std::chrono::milliseconds(1000)};
  // Either editor holds ZEL.ADR for one operation only.
  RetryPolicy addressFile{100, std::chrono::milliseconds(50)};
};
EditorRetryPolicies& EditorRetry();

WORD OpenWhileHeld(const std::function<WORD()>& open, const RetryPolicy& policy,
                   const std::function<void()>& between = {});

WORD OpenAddressFile(std::string_view path, zel::dos::Access access, zel::dos::Share share, unsigned flags,
                     zel::dos::Handle* handle, const std::function<void()>& between = {});

WORD CountRecords(zel::dos::Handle handle, std::int64_t* count);
WORD ReadRecordAt(zel::dos::Handle handle, std::int64_t number, AddressRecord* record);
inline WORD WriteRecordAt(zel::dos::Handle handle, std::int64_t number, const AddressRecord& record) {
  return WriteAddressRecordAt(handle, number, record);
}

class FileGuard {
 public:
  explicit FileGuard(zel::dos::Handle handle) : handle_(handle) {}
  ~FileGuard() { Close(); }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  // The close's own error, for a caller that wants to see it.
  WORD Close();

 private:
  zel::dos::Handle handle_;
};

constexpr std::size_t kSettingsLineLength = 255;
WORD ReadSettingsLines(zel::dos::TextFile& file, std::vector<std::string>* lines);

}  // namespace zeladdr
