// The settings block reader over arbitrary bytes: a block comes from the
// directory, where any tool can have written it.
#include <cstddef>
#include <cstdint>

#include "gateway/settings_block.h"
#include "platform/mapi/buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LPWSTR name = nullptr;
  LPSTR ansi = nullptr;
  ULONG count = 0;
  LPSPropValue values = nullptr;
  const ULONG cb = static_cast<ULONG>(size);
  if (SUCCEEDED(HrParseExtensionData(cb, data, &name, &count, &values))) {
    GatewaySettings settings;
    if (SUCCEEDED(HrGetGatewaySettings(count, values, &settings))) {
      // Touch every string the settings point at.
      volatile std::size_t sum = 0;
      for (const char* s : {settings.lpszAddressType, settings.lpszPostmasterName, settings.lpszPostmasterAddress,
                            settings.lpszInboundDirectory, settings.lpszOutboundDirectory, settings.lpszInboundPoint,
                            settings.lpszOutboundPoint})
        while (*s) sum = sum + static_cast<unsigned char>(*s++);
    }
    MAPIFreeBuffer(values);
    MAPIFreeBuffer(name);
  }
  values = nullptr;
  if (SUCCEEDED(HrReadExtensionData(cb, data, &ansi, &count, &values))) {
    MAPIFreeBuffer(values);
    MAPIFreeBuffer(ansi);
  }
  return 0;
}
