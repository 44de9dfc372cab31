// Fuzzes the ZEL.ADR record reader: every 336-byte piece of the input is a
// record; a decoded record must encode and decode to itself.
#include <cstdint>
#include <span>

#include "addressbook/address_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t off = 0; off + zeladdr::kAddressRecordSize <= size; off += zeladdr::kAddressRecordSize) {
    std::span<const std::uint8_t, zeladdr::kAddressRecordSize> rec(data + off, zeladdr::kAddressRecordSize);
    zeladdr::AddressRecord r = zeladdr::DecodeAddressRecord(rec);
    auto again = zeladdr::EncodeAddressRecord(r);
    zeladdr::AddressRecord back = zeladdr::DecodeAddressRecord(again);
    if (back.kind != r.kind || back.network != r.network || back.postOffice != r.postOffice ||
        back.mailbox != r.mailbox || back.alias != r.alias || back.addressData != r.addressData)
      __builtin_trap();
  }
  return 0;
}
