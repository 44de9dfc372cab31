// The 32-bit editor's settings: ZEL3.INI, else ZEL.INI, in its base
// directory, section [MSMAIL], every line through NormalizeLine850.
//
//   OpenIniFile            the search: base "\ZEL3.INI", when that does not
//                          exist base "\ZEL.INI"; while the file is held by
//                          another program, a pause (with the caller's step:
//                          the form's pending messages) and another try, up
//                          to the editor's limit. 0 with the file open and
//                          its path; 2 when neither exists; 32 when it stayed
//                          held; any other DOS error as it came.
//   FormSettingsFromLines  the gateway directory and the post-office
//                          channels of an opened file's lines:
//                          up to "[MSMAIL]" nothing counts; the gateway
//                          directory is then base "\GATES\MSMAIL" unless a
//                          DIR= line gives it; each CHANNEL= line holding a
//                          "-" offers NET/PO (its first "-" made "/"); the
//                          section ends after the first line that begins
//                          with "[" (a blank line does not end it)
//   ReadFormSettings       both, on the file system; *boxPath names the file
//                          an error other than "none there" is about
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/textfile.h"

namespace zeladdr {

WORD OpenIniFile(std::string_view baseDir, zel::dos::TextFile* file, std::string* path,
                 const std::function<void()>& between = {});

struct FormSettings {
  bool opened = false;
  std::string gatewayDir;             // empty when no settings file opened
  std::vector<std::string> channels;  // NET/PO, in file order
};

FormSettings FormSettingsFromLines(const std::vector<std::string>& lines, std::string_view baseDir);

WORD ReadFormSettings(std::string_view baseDir, FormSettings* settings, std::string* boxPath,
                      const std::function<void()>& between = {});

}  // namespace zeladdr
