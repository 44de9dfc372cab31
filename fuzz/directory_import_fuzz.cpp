// The check of a directory import file over arbitrary bytes: the file comes
// from the switch. What it accepts must again read as one header and the
// accepted rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway/flow/directory_import_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto existing = [](const std::string& cn) { return cn == "ASMITH" ? std::string("Mailbox") : std::string(); };
  zel::flow::ImportCheck check = zel::flow::CheckDirectoryImport(text, "C:\\GW\\", existing);
  if (check.acceptedRows > check.rows) std::abort();
  if (check.acceptedRows > 0) {
    auto again = zel::flow::ReadDelimitedRecords(check.accepted, ',', '"');
    if (again.size() != check.acceptedRows + 1) std::abort();
  }
  return 0;
}
