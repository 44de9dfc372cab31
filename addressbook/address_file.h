// The address file ZEL.ADR: fixed 336-byte records of external recipients,
// read by MLDSYNC and written by the two address book editors.
//
//   AddressRecord           one entry, decoded
//   DecodeAddressRecord     336 bytes to a record
//   EncodeAddressRecord     a record to 336 bytes
//   OpenAddressFileShared   the reader's open: read only, others may not
//                           write; created when missing; retried with a
//                           pause while another program holds it, for at
//                           most the time given (32 when still held)
//   ReadAddressRecords      every whole record of an open file, in order
//   AppendAddressRecord, WriteAddressRecordAt   for the editors
//
// Record layout (offset, size): Kind 0/1; Network 1/11; PostOffice 12/11;
// Mailbox 23/22; Alias 45/31; AddressData 76/256; reserved 332/4. Each
// string field is a length byte and its characters; bytes behind the length
// are undefined and never read. A length byte larger than its field (a
// damaged record) is taken as the field's full size, so a read never leaves
// its field. Record numbers are positions from 0; free slots (Kind 0) stay
// where they are and are never reused.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/files.h"

namespace zeladdr {

constexpr std::size_t kAddressRecordSize = 336;

struct AddressField {
  std::size_t offset;
  std::size_t capacity;  // characters after the length byte
};
constexpr AddressField kNetworkField{1, 10};
constexpr AddressField kPostOfficeField{12, 10};
constexpr AddressField kMailboxField{23, 21};
constexpr AddressField kAliasField{45, 30};
constexpr AddressField kAddressDataField{76, 255};
constexpr std::size_t kReservedOffset = 332;

struct AddressRecord {
  std::uint8_t kind = 0;  // 1..8; 0 marks a free slot
  std::string network;
  std::string postOffice;
  std::string mailbox;
  std::string alias;
  std::string addressData;  // fields separated by "|"
  std::array<std::uint8_t, 4> reserved{};

  bool IsFree() const { return kind == 0; }
  // A reply entry: the mailbox begins with an upper-case "R".
  bool IsReply() const { return !mailbox.empty() && mailbox[0] == 'R'; }
};

using AddressBytes = std::array<std::uint8_t, kAddressRecordSize>;

AddressRecord DecodeAddressRecord(std::span<const std::uint8_t, kAddressRecordSize> bytes);
// Strings longer than their fields are cut; bytes behind each string are 0.
AddressBytes EncodeAddressRecord(const AddressRecord& record);

// An editor holds the file for one operation at a time; a hold longer than
// this is no editor at work, and the reader gives up rather than wait on.
constexpr std::chrono::seconds kAddressFileWait{60};
constexpr std::chrono::milliseconds kAddressFileRetryPause{50};

// 0 with the file open; 32 when it was held for all of wait; any other DOS
// error at once (only a sharing conflict is waited out).
WORD OpenAddressFileShared(std::string_view path, zel::dos::Handle* handle,
                           std::chrono::milliseconds wait = kAddressFileWait);
WORD ReadAddressRecords(zel::dos::Handle handle, std::vector<AddressRecord>* records);
WORD AppendAddressRecord(zel::dos::Handle handle, const AddressRecord& record, std::int64_t* number);
WORD WriteAddressRecordAt(zel::dos::Handle handle, std::int64_t number, const AddressRecord& record);

}  // namespace zeladdr
