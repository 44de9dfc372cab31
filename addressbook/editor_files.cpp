// File opens of the address book editors.
#include "addressbook/editor_files.h"

#include <thread>

namespace zeladdr {
namespace dos = zel::dos;

// Waits out other programs when opening files, and reads single records and settings lines from
// files already open. OpenAddressFile wraps dos::Open in a callable and passes it to OpenWhileHeld
// with the policy held by EditorRetry, one shared object whose changes affect later opens. The
// readers do not retry; their first error goes straight to the caller.
bool IsHeld(WORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

EditorRetryPolicies& EditorRetry() {
  static EditorRetryPolicies policies;
  return policies;
}

WORD OpenWhileHeld(const std::function<WORD()>& open, const RetryPolicy& policy, const std::function<void()>& between) {
  WORD err = open();
  // Counting starts at 1 because the open above was the first try: 3 tries mean at most three
  // opens and two pauses.
  for (int tried = 1; IsHeld(err) && tried < policy.tries; ++tried) {
    std::this_thread::sleep_for(policy.pause);
    if (between) between();
    err = open();
  }
  return err;
}

WORD OpenAddressFile(std::string_view path, dos::Access access, dos::Share share, unsigned flags, dos::Handle* handle,
                     const std::function<void()>& between) {
  return OpenWhileHeld([&] { return dos::Open(path, access, share, flags, handle); }, EditorRetry().addressFile,
                       between);
}

WORD CountRecords(dos::Handle handle, std::int64_t* count) {
  return dos::FileRecords(handle, kAddressRecordSize, count);
}

WORD ReadRecordAt(dos::Handle handle, std::int64_t number, AddressRecord* record) {
  if (WORD err = dos::SeekRecord(handle, number, kAddressRecordSize)) return err;
  AddressBytes bytes{};
  // On an error the caller's record keeps its old contents.
  if (WORD err = dos::ReadRecord(handle, bytes.data(), bytes.size())) return err;
  *record = DecodeAddressRecord(bytes);
  return 0;
}

WORD FileGuard::Close() {
  if (handle_ < 0) return 0;
  WORD err = dos::Close(handle_);
  // Makes a second Close, such as the destructor's after an explicit one, do nothing.
  handle_ = -1;
  return err;
}

WORD ReadSettingsLines(dos::TextFile& file, std::vector<std::string>* lines) {
  lines->clear();
  for (;;) {
    std::string line;
    WORD err = file.ReadLine(&line);
    if (err == ERROR_HANDLE_EOF) return 0;
    if (err) return err;
    if (line.size() > kSettingsLineLength) line.resize(kSettingsLineLength);
    lines->push_back(std::move(line));
  }
}

}  // namespace zeladdr
