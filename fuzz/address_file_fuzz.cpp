// Fuzzes the address file ZEL.ADR as a whole file: read as MLDSYNC reads it
// (opened shared, every whole record in order), then written as an editor
// writes it (a record appended, another rewritten in place) and read again.
#include <cstdint>
#include <vector>

#include "addressbook/address_file.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Same(const zeladdr::AddressRecord& a, const zeladdr::AddressRecord& b) {
  return zeladdr::EncodeAddressRecord(a) == zeladdr::EncodeAddressRecord(b);
}

std::vector<zeladdr::AddressRecord> ReadAll() {
  zel::dos::Handle h = -1;
  if (zeladdr::OpenAddressFileShared("K:\\ZEL.ADR", &h) != 0) __builtin_trap();
  std::vector<zeladdr::AddressRecord> records;
  WORD err = zeladdr::ReadAddressRecords(h, &records);
  zel::dos::Close(h);
  if (err != 0) __builtin_trap();
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::MapDrives({{'K', "kit"}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto kit = fuzz::FreshFolder("kit");
  fuzz::Write(kit / "ZEL.ADR", std::string_view(reinterpret_cast<const char*>(data), size));

  std::vector<zeladdr::AddressRecord> records = ReadAll();
  if (records.size() != size / zeladdr::kAddressRecordSize) __builtin_trap();
  if (records.empty()) return 0;

  zel::dos::Handle h = -1;
  if (zel::dos::Open("K:\\ZEL.ADR", zel::dos::Access::ReadWrite, zel::dos::Share::DenyWrite, 0, &h) != 0)
    __builtin_trap();
  std::int64_t appended = -1;
  WORD err = zeladdr::AppendAddressRecord(h, records.front(), &appended);
  if (!err) err = zeladdr::WriteAddressRecordAt(h, 0, records.back());
  zel::dos::Close(h);
  if (err != 0 || appended != static_cast<std::int64_t>(records.size())) __builtin_trap();

  // The append goes after the last whole record, over any piece of one.
  std::vector<zeladdr::AddressRecord> again = ReadAll();
  if (again.size() != records.size() + 1 || !Same(again.front(), records.back()) ||
      !Same(again.back(), records.front()))
    __builtin_trap();
  return 0;
}
