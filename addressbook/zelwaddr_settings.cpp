// The 16-bit editor's settings file.
#include "addressbook/zelwaddr_settings.h"

#include "addressbook/editor_files.h"
#include "msmail/session/normalize_ascii.h"
#include "platform/dos/textfile.h"

namespace zeladdr {
namespace dos = zel::dos;
namespace {

// Turns the editor's settings file into a DialogSettings. ReadDialogSettings opens one of two
// files, reads its lines and closes it; DialogSettingsFromLines then scans them with one running
// index, first for the section header, then for keys up to an empty line.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

DialogSettings DialogSettingsFromLines(const std::vector<std::string>& lines, bool zel3) {
  DialogSettings s;
  s.zel3 = zel3;
  // Set before the header search, so a ZEL.INI without the section still yields this directory.
  if (!zel3) s.gatewayDir = "GATES";
  std::size_t i = 0;
  while (i < lines.size() && !s.headerFound) {
    std::string line = lines[i++];
    mlsess::NormalizeLineAscii(line);
    s.headerFound = line == "[MSMAIL]";
  }
  if (!s.headerFound) return s;
  bool dirFound = false;
  while (i < lines.size()) {
    std::string line = lines[i++];
    mlsess::NormalizeLineAscii(line);
    if (line.empty()) break;
    if (StartsWith(line, "CHANNEL=") && !s.channelFound) {
      // A refused value leaves channelFound false, so a later line can still win: CHANNEL=MHS
      // followed by CHANNEL=NET-PO gives NET-PO.
      std::string value = line.substr(8);
      if (value != "MHS" && value != "MCI" && value != "SMTP") {
        s.channel = value;
        s.channelFound = true;
      }
    }
    if (StartsWith(line, "DIR=") && zel3 && !dirFound) {
      s.gatewayDir = line.substr(4);
      dirFound = true;
    }
  }
  return s;
}

WORD ReadDialogSettings(DialogSettings* settings) {
  *settings = DialogSettings{};
  dos::TextFile file;
  bool zel3 = false;
  auto open = [&]() -> WORD {
    // Cleared on each call, so a repeated attempt that opens ZEL.INI does not keep the flag of an
    // earlier one.
    zel3 = false;
    WORD err = file.Open("ZEL.INI");
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return err;
    zel3 = true;
    return file.Open("ZEL3.INI");
  };
  WORD err = OpenWhileHeld(open, EditorRetry().addressFile);
  // Every open error becomes this one code; read errors below pass through unchanged.
  if (err) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> lines;
  err = ReadSettingsLines(file, &lines);
  file.Close();
  if (err) return err;
  *settings = DialogSettingsFromLines(lines, zel3);
  return 0;
}

std::pair<std::string, std::string> SplitChannel(const std::string& channel) {
  std::size_t dash = channel.find('-');
  if (dash == std::string::npos) return {channel, ""};
  // Later dashes stay in the second part: NET-PO-1 gives NET and PO-1.
  return {channel.substr(0, dash), channel.substr(dash + 1)};
}

}  // namespace zeladdr
