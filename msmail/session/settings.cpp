// Settings file of MLSESS.
#include "msmail/session/settings.h"

#include <charconv>

#include "platform/dos/files.h"
#include "platform/dos/textfile.h"

namespace mlsess {
namespace {

// Reads the [MSMAIL] section of the settings file into MsMailSettings. ReadSettingsFile collects
// the lines, SettingsFromLines finds the header, then translates and normalises each line up to
// the first empty one, and TakeLine stores the values. Keys are matched in capitals without
// blanks, so normalising must come before TakeLine. AdminArgument and MailDrive derive
// command-line pieces from the result.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string Cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

// INT is a signed 16-bit number; anything else (5X, blank, out of range) is 0.
std::int16_t IntegerValue(std::string_view v) {
  int value = 0;
  const char* first = v.data();
  const char* last = v.data() + v.size();
  // from_chars accepts a minus sign but no plus sign, so a plus is stepped over here.
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  // The whole value must be used up: "15" gives 15, while "5X" stops at X and "70000" exceeds 16
  // bits, so both give 0.
  if (ec != std::errc() || end != last || first == last || value < -32768 || value > 32767) return 0;
  return static_cast<std::int16_t>(value);
}

std::string BeforeBrace(std::string_view line) { return std::string(line.substr(0, line.find('{'))); }

// The tests are independent, not an else chain, so one line can set several fields. A repeated
// single-value key overwrites the earlier value; CHANNEL= and GATENAME= append until their list is
// full, and further entries are dropped.
void TakeLine(const std::string& line, MsMailSettings& s) {
  auto after = [&](std::string_view key) { return line.substr(key.size()); };
  if (StartsWith(line, "DIR=")) s.dir = Cut(after("DIR="), kMaxLineLength);
  if (StartsWith(line, "INT=")) s.interval = IntegerValue(after("INT="));
  if (StartsWith(line, "IHK=")) s.ihk = StartsWith(after("IHK="), "ON");
  if (StartsWith(line, "ADMIN=")) s.admin = Cut(after("ADMIN="), kMaxLineLength);
  // PW= counts wherever it stands; the value is the line from its fourth
  // character on, whatever precedes the key.
  if (line.find("PW=") != std::string::npos) s.pw = line.size() > 3 ? line.substr(3) : std::string();
  if (StartsWith(line, "MAILDATA=")) s.maildata = Cut(after("MAILDATA="), kMaxLineLength);
  if (StartsWith(line, "CHANNEL=") && s.channels.size() < kMaxChannels)
    s.channels.push_back(Cut(after("CHANNEL="), kMaxListValue));
  // The 9 is the length of "GATENAME=". The key holds no brace, so the cut text is never shorter
  // than that; "GATENAME=NET-PO{X}" gives "NET-PO".
  if (StartsWith(line, "GATENAME=") && s.gateNames.size() < kMaxGateNames)
    s.gateNames.push_back(Cut(BeforeBrace(line).substr(9), kMaxListValue));
  if (StartsWith(line, "ADDRESSSERVER=")) s.addressServer = BeforeBrace(line).substr(14);
  if (StartsWith(line, "LASTNAME=")) s.lastName = after("LASTNAME=");
  if (StartsWith(line, "FIRSTNAME=")) s.firstName = after("FIRSTNAME=");
  if (StartsWith(line, "ORGANIZATION=")) s.organization = after("ORGANIZATION=");
}

}  // namespace

std::string AdminArgument(const MsMailSettings& s) { return "-a" + s.admin + ":" + s.pw; }

// "M:\DATA" gives "M"; an empty MAILDATA gives an empty string.
std::string MailDrive(const MsMailSettings& s) { return s.maildata.substr(0, 1); }

MsMailSettings SettingsFromLines(const std::vector<std::string>& lines, const TranslationTable& table,
                                 bool* headerFound) {
  std::size_t i = 0;
  bool found = false;
  while (i < lines.size()) {
    std::string line = Cut(lines[i++], kMaxLineLength);
    NormalizeLineAscii(line);
    // The header is compared untranslated; the table applies only to the lines below it.
    if (line == "[MSMAIL]") {
      found = true;
      break;
    }
  }
  MsMailSettings s;
  if (found) {
    // A following section header does not end the section: only an empty
    // (or all-blank) line or the end of the file does.
    while (i < lines.size()) {
      std::string line = TranslateLine(Cut(lines[i++], kMaxLineLength), table);
      // Normalising after translation also drops codes that the table turns into blanks or control
      // codes.
      NormalizeLineAscii(line);
      if (line.empty()) break;
      TakeLine(line, s);
    }
  }
  // Without the header the defaults are returned, and this flag is the only sign of it.
  if (headerFound) *headerFound = found;
  return s;
}

WORD ReadSettingsFile(const TranslationTable& table, MsMailSettings* settings) {
  namespace dos = zel::dos;
  dos::TextFile f;
  // ZEL3.INI is a fallback, tried only when ZAVID.INI cannot be opened; the two are never merged.
  if (f.Open("ZAVID.INI", dos::Access::Read) != 0 && f.Open("ZEL3.INI", dos::Access::Read) != 0)
    return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> lines;
  std::string line;
  while (!f.Eof()) {
    // A read error leaves the caller's settings untouched, since they are assigned only after the
    // last line.
    if (WORD err = f.ReadLine(&line)) return err;
    lines.push_back(Cut(line, kMaxLineLength));
  }
  f.Close();
  *settings = SettingsFromLines(lines, table);
  return 0;
}

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  // Code 1A hex is the DOS end-of-text mark; what follows it is ignored.
  auto z = bytes.find('\x1A');
  if (z != std::string_view::npos) bytes = bytes.substr(0, z);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    // CR LF counts as one line end, so "A\r\n\r\nB" gives "A", "" and "B".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a line end is kept, while text that ends with one gets no extra empty
  // line.
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

}  // namespace mlsess
