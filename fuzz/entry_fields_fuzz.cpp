// Fuzzes the 16-bit editor's reading of AddressData into entry fields (the
// X.400 tags above all) and the mailbox name of a new entry: the first byte
// picks the kind, the rest is the address data and, from its bytes, which
// candidate names are taken.
#include <cstdint>
#include <string>
#include <string_view>

#include "addressbook/entry_fields.h"
#include "addressbook/mailbox_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 9;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view addressData = in.substr(0, zeladdr::kAddressDataLength);

  zeladdr::EntryFields fields;
  zeladdr::FieldsFromAddressData(kind, addressData, &fields);
  for (const auto& f : fields)
    if (f.size() > zeladdr::kFieldLength) __builtin_trap();
  std::string built = zeladdr::AddressDataFromFields(kind, fields);
  if (built.size() > zeladdr::kAddressDataLength) __builtin_trap();
  if (built.size() < zeladdr::kAddressDataLength && zeladdr::FieldCount(kind) > 0) {
    // What was sorted into fields reads back into the same fields.
    zeladdr::EntryFields again;
    zeladdr::FieldsFromAddressData(kind, built, &again);
    for (int field = 2; field <= zeladdr::FieldCount(kind); ++field)
      if (again[static_cast<std::size_t>(field)] != fields[static_cast<std::size_t>(field)]) __builtin_trap();
  }

  char prefix = zeladdr::MailboxPrefix(kind == 0 ? 1 : kind);
  auto name = zeladdr::ChooseMailbox(prefix, in.substr(0, 30), [&](const std::string& candidate) {
    return (static_cast<unsigned char>(in.empty() ? 0 : in[candidate.size() % in.size()]) & 1) != 0;
  });
  if (name && (name->size() < 2 || name->size() > zeladdr::kMailboxLength || (*name)[0] != prefix)) __builtin_trap();
  return 0;
}
