// Fuzzes MLSESS's settings reader: the input's first byte picks whether its
// next 256 bytes are a translation table; the rest is the settings file.
#include <cstdint>
#include <string>
#include <string_view>

#include "msmail/session/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  mlsess::TranslationTable table = mlsess::IdentityTable();
  if (!in.empty() && (in[0] & 1) && mlsess::ParseTranslationTable(in.substr(1), &table))
    in = in.substr(1 + mlsess::kTranslationTableSize);
  else if (!in.empty())
    in = in.substr(1);
  bool found = false;
  mlsess::MsMailSettings s = mlsess::SettingsFromLines(mlsess::SplitTextLines(in), table, &found);
  if (s.channels.size() > mlsess::kMaxChannels || s.gateNames.size() > mlsess::kMaxGateNames) __builtin_trap();
  for (const auto& c : s.channels)
    if (c.size() > mlsess::kMaxListValue) __builtin_trap();
  if (!found && !s.dir.empty()) __builtin_trap();
  return 0;
}
