// Fuzzes the two editors' settings readers: the input's first byte picks
// the reader (and for the 16-bit one whether the file is ZEL3.INI); the
// rest is the settings file.
#include <cstdint>
#include <string>
#include <string_view>

#include "addressbook/zeldaddr_settings.h"
#include "addressbook/zelwaddr_settings.h"
#include "msmail/session/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> lines = mlsess::SplitTextLines(in);
  for (auto& line : lines)
    if (line.size() > 255) line.resize(255);
  if (data[0] & 1) {
    zeladdr::FormSettings s = zeladdr::FormSettingsFromLines(lines, "K:\\GW");
    if (!s.opened || s.gatewayDir.size() > 255) __builtin_trap();
    for (const auto& c : s.channels)
      if (c.find('/') == std::string::npos) __builtin_trap();
  } else {
    zeladdr::DialogSettings s = zeladdr::DialogSettingsFromLines(lines, (data[0] & 2) != 0);
    if (s.channelFound && (!s.headerFound || s.channel == "MHS" || s.channel == "MCI" || s.channel == "SMTP"))
      __builtin_trap();
    if (!s.zel3 && s.gatewayDir != "GATES") __builtin_trap();
    auto [network, postOffice] = zeladdr::SplitChannel(s.channel);
    if (network.size() + postOffice.size() > s.channel.size()) __builtin_trap();
  }
  return 0;
}
