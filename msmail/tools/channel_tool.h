// MLOPEN and MLCLOSE: open and close a channel of the MS Mail post office.
// A gateway service (MHS, MCI, SMTP) has its bit in MASTER.GLB switched
// here and is created or removed by MLINST; a post office (NET-PO) is
// opened or closed by MLCFG.
//
//   ChannelToolMain   the program (open = MLOPEN, else MLCLOSE)
//   ServiceBit        the MASTER.GLB byte and bit of a service
//   ReadToolSettings  ADMIN, PW and MAILDATA from [MSMAIL], code-page-850
//                     normalised
//
// A settings file without [MSMAIL] (MLOPEN) or without MAILDATA (both) is
// refused with a message before anything changes. The MASTER.GLB byte is
// changed directly, outside the post office's lock and without MLINST's
// backup. Every run, the error paths included, ends
// with the current drive and directory as they were at its start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace mltools {

struct ServiceBitPosition {
  std::size_t offset;
  std::uint8_t bit;
};
// nullopt for a channel that is no service (a post office).
std::optional<ServiceBitPosition> ServiceBit(std::string_view channel);

struct ToolSettings {
  bool headerFound = false;
  std::string admin;
  std::string pw;
  std::string maildata;
};
ToolSettings ToolSettingsFromLines(const std::vector<std::string>& lines);

// args are the command-line parameters (without the program name).
int ChannelToolMain(bool open, const std::vector<std::string>& args);

}  // namespace mltools
