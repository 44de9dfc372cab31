// zelmta's message description reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/tools/mta_description.h"

// Aborts when the parser refuses text without giving an error, or accepts a description that
// breaks a count limit or has a recipient without an address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zel::tools::MessageDescription d;
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The comma expression gives abort(), which returns void, an int value to return.
  if (!zel::tools::ParseMessageDescription(text, &d, &error)) return error.empty() ? (std::abort(), 0) : 0;
  if (d.recipients.size() > zel::tools::kMaxRecipients || d.attachments.size() > zel::tools::kMaxAttachments)
    std::abort();
  for (const auto& r : d.recipients)
    if (r.address.address.empty()) std::abort();
  return 0;
}
