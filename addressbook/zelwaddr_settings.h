// The 16-bit editor's settings: ZEL.INI, else ZEL3.INI, in the current
// directory, section [MSMAIL], every line through NormalizeLineAscii.
//
//   DialogSettingsFromLines  the lines of the opened file: up to "[MSMAIL]"
//                            nothing counts; the section runs to the end of
//                            the file or its first empty line. The first
//                            CHANNEL= whose value is not MHS, MCI or SMTP
//                            is the post office of new entries; with
//                            ZEL3.INI the first DIR= line is the gateway
//                            directory, with ZEL.INI it is always "GATES"
//   ReadDialogSettings       the search and the reading: 2 when neither file
//                            opens (ZEL.INI is skipped only when it does not
//                            exist); a held file is waited for as ZEL.ADR is
//   SplitChannel             NET-PO at its first "-": network and post office
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/types.h"

namespace zeladdr {

struct DialogSettings {
  bool zel3 = false;  // read from ZEL3.INI
  bool headerFound = false;
  bool channelFound = false;
  std::string channel;  // NET-PO
  std::string gatewayDir;
};

DialogSettings DialogSettingsFromLines(const std::vector<std::string>& lines, bool zel3);
WORD ReadDialogSettings(DialogSettings* settings);
std::pair<std::string, std::string> SplitChannel(const std::string& channel);

}  // namespace zeladdr
