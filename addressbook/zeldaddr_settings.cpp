// The 32-bit editor's settings file.
#include "addressbook/zeldaddr_settings.h"

#include "addressbook/editor_files.h"
#include "addressbook/normalize850.h"

namespace zeladdr {
namespace dos = zel::dos;
namespace {

// A line shorter than the prefix just compares unequal, because substr clamps the length.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Works on its own copy, so the caller's lines stay as they were read.
std::string Normalized(std::string line) {
  NormalizeLine850(line, kSettingsLineLength);
  return line;
}

}  // namespace

WORD OpenIniFile(std::string_view baseDir, dos::TextFile* file, std::string* path,
                 const std::function<void()>& between) {
  const std::string zel3 = std::string(baseDir) + "\\ZEL3.INI";
  const std::string zel = std::string(baseDir) + "\\ZEL.INI";
  // Each retry runs the whole search again from ZEL3.INI. *path is set before each open, so after
  // a failure it names the file the error belongs to.
  auto open = [&]() -> WORD {
    *path = zel3;
    WORD err = file->Open(zel3);
    // Falls through to ZEL.INI when ZEL3.INI is missing; a held ZEL3.INI returns its error instead
    // of being passed over.
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return err;
    *path = zel;
    return file->Open(zel);
  };
  WORD err = OpenWhileHeld(open, EditorRetry().settingsFile, between);
  // A missing base directory counts as a missing file, which leaves callers one code to test.
  return err == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : err;
}

FormSettings FormSettingsFromLines(const std::vector<std::string>& lines, std::string_view baseDir) {
  FormSettings s;
  s.opened = true;
  std::size_t i = 0;
  // The header line is consumed here; without one, i reaches the end and the default directory
  // remains with no channels.
  while (i < lines.size() && Normalized(lines[i++]) != "[MSMAIL]") {
  }
  s.gatewayDir = std::string(baseDir) + "\\GATES\\MSMAIL";
  while (i < lines.size()) {
    std::string line = Normalized(lines[i++]);
    // "CHANNEL=NET-PO-2" becomes "NET/PO-2": the first dash alone is replaced, and 8 is the length
    // of the key.
    if (StartsWith(line, "CHANNEL=")) {
      if (auto dash = line.find('-'); dash != std::string::npos) {
        line[dash] = '/';
        s.channels.push_back(line.substr(8));
      }
    }
    if (StartsWith(line, "DIR=")) s.gatewayDir = line.substr(4);
    if (StartsWith(line, "[")) break;
  }
  return s;
}

WORD ReadFormSettings(std::string_view baseDir, FormSettings* settings, std::string* boxPath,
                      const std::function<void()>& between) {
  *settings = FormSettings{};
  dos::TextFile file;
  WORD err = OpenIniFile(baseDir, &file, boxPath, between);
  // Returns success with opened still false, which is how a caller tells this case apart.
  if (err == ERROR_FILE_NOT_FOUND) return 0;  // no settings file: nothing known
  if (err) return err;
  std::vector<std::string> lines;
  err = ReadSettingsLines(file, &lines);
  // Closed before the error is looked at, so a failed read does not leave the file open.
  file.Close();
  if (err) return err;
  *settings = FormSettingsFromLines(lines, baseDir);
  return 0;
}

}  // namespace zeladdr
