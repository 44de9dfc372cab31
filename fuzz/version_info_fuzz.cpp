// The reader of version resources over arbitrary bytes: a file in the
// setup's source folder may be anything.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string block;
  DWORD error = 0;
  if (zel::win32::VersionBlockOf(bytes, &block, &error)) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", &value, &length)) {
      volatile DWORD ms = static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS;
      (void)ms;
    }
  }
  return 0;
}
