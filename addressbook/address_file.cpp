// The address file ZEL.ADR.
#include "addressbook/address_file.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zeladdr {
namespace dos = zel::dos;
namespace {

// Converts between raw 336-byte records and AddressRecord values, and moves them through DOS
// handles. A read runs from the handle through a byte buffer into DecodeAddressRecord; a write
// runs from EncodeAddressRecord to a seek and one record write, and an append is such a write at
// the record count. Both directions use the same field constants, so a field lands where it is
// later looked for. The caller keeps the handle it gets from the open and has to close it.
std::string GetString(std::span<const std::uint8_t, kAddressRecordSize> b, AddressField f) {
  std::size_t len = std::min<std::size_t>(b[f.offset], f.capacity);
  return std::string(reinterpret_cast<const char*>(b.data() + f.offset + 1), len);
}

void PutString(AddressBytes& b, AddressField f, const std::string& s) {
  // No field's capacity exceeds 255, so the cut length fits its byte. A 12-character network name
  // is stored as length 10 and its first 10 characters.
  std::size_t len = std::min(s.size(), f.capacity);
  b[f.offset] = static_cast<std::uint8_t>(len);
  std::copy_n(s.data(), len, reinterpret_cast<char*>(b.data() + f.offset + 1));
}

}  // namespace

AddressRecord DecodeAddressRecord(std::span<const std::uint8_t, kAddressRecordSize> bytes) {
  AddressRecord r;
  r.kind = bytes[0];
  r.network = GetString(bytes, kNetworkField);
  r.postOffice = GetString(bytes, kPostOfficeField);
  r.mailbox = GetString(bytes, kMailboxField);
  r.alias = GetString(bytes, kAliasField);
  r.addressData = GetString(bytes, kAddressDataField);
  std::copy_n(bytes.begin() + kReservedOffset, 4, r.reserved.begin());
  return r;
}

AddressBytes EncodeAddressRecord(const AddressRecord& record) {
  // PutString touches only the length byte and the characters, so the zeros behind a short string
  // come from this initialiser.
  AddressBytes b{};
  b[0] = record.kind;
  PutString(b, kNetworkField, record.network);
  PutString(b, kPostOfficeField, record.postOffice);
  PutString(b, kMailboxField, record.mailbox);
  PutString(b, kAliasField, record.alias);
  PutString(b, kAddressDataField, record.addressData);
  std::copy(record.reserved.begin(), record.reserved.end(), b.begin() + kReservedOffset);
  return b;
}

WORD OpenAddressFileShared(std::string_view path, dos::Handle* handle, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    WORD err = dos::Open(path, dos::Access::Read, dos::Share::DenyWrite, 0, handle);
    if (err == ERROR_FILE_NOT_FOUND) {
      // Created empty, then opened as any reader opens it.
      dos::Handle created = -1;
      // Uses a handle of its own and closes it before the loop goes on, so the reader's open does
      // not meet this read-write one. A sharing violation here is waited out like one from the
      // first open.
      err = dos::Open(path, dos::Access::ReadWrite, dos::Share::DenyWrite, dos::kCreate, &created);
      if (err == 0) {
        dos::Close(created);
        continue;
      }
    }
    if (err != ERROR_SHARING_VIOLATION) return err;
    // An editor is writing the file; it holds it only for one operation.
    if (std::chrono::steady_clock::now() >= deadline) return err;
    // The deadline is checked before the pause, so even a wait of 0 makes one full attempt, and
    // the last attempt may start up to one pause late.
    std::this_thread::sleep_for(kAddressFileRetryPause);
  }
}

WORD ReadAddressRecords(dos::Handle handle, std::vector<AddressRecord>* records) {
  records->clear();
  std::int64_t count = 0;
  if (WORD err = dos::FileRecords(handle, kAddressRecordSize, &count)) return err;
  if (WORD err = dos::SeekRecord(handle, 0, kAddressRecordSize)) return err;
  AddressBytes b{};
  for (std::int64_t i = 0; i < count; ++i) {
    // A failed read ends the loop with the records read before it still in the vector.
    if (WORD err = dos::ReadRecord(handle, b.data(), b.size())) return err;
    records->push_back(DecodeAddressRecord(b));
  }
  return 0;
}

WORD AppendAddressRecord(dos::Handle handle, const AddressRecord& record, std::int64_t* number) {
  std::int64_t count = 0;
  if (WORD err = dos::FileRecords(handle, kAddressRecordSize, &count)) return err;
  // Positions start at 0, so a file of 5 records gives the new one number 5. The number is set
  // before the write and says nothing about its success.
  if (number) *number = count;
  return WriteAddressRecordAt(handle, count, record);
}

WORD WriteAddressRecordAt(dos::Handle handle, std::int64_t number, const AddressRecord& record) {
  if (WORD err = dos::SeekRecord(handle, number, kAddressRecordSize)) return err;
  AddressBytes b = EncodeAddressRecord(record);
  return dos::WriteRecord(handle, b.data(), b.size());
}

}  // namespace zeladdr
