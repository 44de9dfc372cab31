// The setup message table and its formatting.
#include "setupapi/setup_messages.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/setupkit/frame.h"
#include "platform/win32/errors.h"

namespace zel::setup {
namespace {

// Turns a message id and its inserts into the text of a message box. ShowSetupMessage asks
// FormatSetupMessage for the text; that looks the id up in this table and hands the entry to
// FormatMessageText, which splits it into paragraphs, fills the inserts in through Expand and
// breaks the lines through Wrap. A failure travels back as nullopt with its reason in the thread's
// last error, so nothing on the way back may overwrite that value before ShowSetupMessage reads
// it. The only state that changes is g_shownId, which is set while the box of a formatted message
// is up.
constexpr SetupMessage kMessages[] = {
    {0x40000002, 64, "No installed services were found!\r\n"},
    {0x800001F4, 291, "The directory %1 is not empty. Files may be overwritten, do you wish to continue?\r\n"},
    {0x800001F5, 291,
     "The service is registered as being located in the directory, %1. OK to delete this directory?\r\n"},
    {0x800001F6, 292,
     "A newer version of the admin extension, %1, is already installed. Do you wish to overwrite it?\r\n"},
    {0x800001F7, 292,
     "A newer version of the address type, %1, is already installed. Do you wish to overwrite it?\r\n"},
    {0xC00003E9, 48, "The install directory specified is the same as the source directory. This is not allowed.\r\n"},
    {0xC00003EA, 48, "MAPI failed to initialize, [%1!08lx!].\r\n"},
    {0xC00003EB, 48, "Insufficient network drive letters available! Please free two drive letters and try again.\r\n"},
    {0xC00003EC, 48, "Unable to connect network drive to %1%!\r\n"},
    {0xC00003ED, 48, "Could not find Windows System32 Directory.\r\n"},
    {0xC00003EE, 48, "The setup INF file, %1, could not be found!\r\n"},
    {0xC00003F0, 48, "Setup requires an additional %1 bytes on drive %2 in order to complete the installation. \r\n"},
    {0xC00003F1, 48, "Setup requires that the network be running in order to complete the installation.\r\n"},
    {0xC00003F4, 48, "Setup requires an Administrator's account. \r\n"},
    {0xC00003F5, 48, "Unable to write to directory %1%!\r\n"},
    {0xC00003F6, 48, "Setup requires that the Exchange server on %1 be running.\r\n"},
    {0xC00003F8, 48, "Setup is already running. \r\n"},
    {0xC00003F9, 48, "An internal error occurred in %1 on line %2!lu!. \r\n"},
    {0xC00003FB, 48, "Unable to enumerate installed services, [%2!08lx!].\r\n"},
    {0xC00003FC, 48, "Please enter a directory display name.\r\n"},
    {0xC00003FD, 48, "Please enter a service display name.\r\n"},
    {0xC00003FE, 48, "Please enter a service account name.\r\n"},
    {0xC00003FF, 48, "Please enter a service account password.\r\n"},
    {0xC0000400, 48, "Please enter a service directory (including the drive letter).\r\n"},
    {0xC0000401, 48, "This product cannot be installed in the root directory.\r\n"},
    {0xC0000403, 48, "The version resource for the admin extension, %1, is invalid.\r\n"},
    {0xC0000404, 48, "The version resource for the address type, %1, is invalid.\r\n"},
    {0xC0000405, 48, "Unable to install the %1 admin extension, [%2!08lx!].\r\n"},
    {0xC0000406, 48, "Unable to remove the %1 admin extension, [%2!08lx!].\r\n"},
    {0xC0000407, 48, "Unable to install the %1 address type, [%2!08lx!].\r\n"},
    {0xC0000408, 48, "Unable to remove the %1 address type, [%2!08lx!].\r\n"},
    {0xC0000409, 48, "Unable to install the %1 address template for language %2, [%3!08lx!].\r\n"},
    {0xC000040A, 48, "Unable to remove the %1 address template for language %2, [%3!08lx!].\r\n"},
    {0xC000040B, 48, "Unable to create the gateway proxy, [%1!08lx!].\r\n"},
    {0xC000040D, 48, "Unable to register the proxy generator DLL, %1.\r\n"},
    {0xC000040F, 48, "Unable to rebuild the gateway address routing table, [%1!08lx!].\r\n"},
    {0xC0000410, 48, "Unable to install the %1 message conversion DLL, [%2!08lx!].\r\n"},
    {0xC0000411, 48, "Unable to install the service, [%1!08lx!].\r\n"},
    {0xC0000412, 48, "Unable to remove the service, [%1!08lx!].\r\n"},
    {0xC0000413, 48, "Unable to install performance monitoring for the service, [%1!08lx!].\r\n"},
    {0xC0000414, 48, "Unable to load the performance monitoring counters.\r\n"},
    {0xC0000415, 48, "Unable to install the gateway proxy, [%1!08lx!].\r\n"},
    {0xC0000416, 48, "Unable to start proxy generation on %1 for the %2 address type, [%3!08lx!].\r\n"},
    {0xC0000417, 48, "Unable to finish proxy generation on %1 for the %2 address type, [%3!08lx!].\r\n"},
    {0xC0000418, 48, "Unable to install gateway, [%1!08lx!].\r\n"},
    {0xC0000419, 48, "Unable to remove gateway, [%1!08lx!].\r\n"},
    {0xC000041A, 48, "Please choose a site.\r\n"},
    {0xC000041B, 48, "Unable to unload the performance monitoring counters.\r\n"},
    {0xC000041C, 48,
     "Service display name exist. Please restart setup and remove gateway before you install it again!\r\n"},
    {0xC000041D, 48, "The service account and/or password you entered is invalid.\r\n"},
    {0xC000041E, 48, "Please choose a service.\r\n"},
    {0xC000041F, 48, "Please choose a server.\r\n"},
    {0xC0000420, 48,
     "You do not have sufficient access rights to the Exchange directory on the server %1 for setup to complete.\r\n"},
    {0xC0000421, 48, "Unable to stop the %1 service. The service must be stopped before trying to remove it.\r\n"},
    {0xC0000422, 48, "Unable to set the gateway bit, [%1!08lx!].\r\n"},
};

// A printf conversion for one insert: flags and width, an optional l or h,
// then one of d i u x X s.
bool ValidFormat(const std::string& format, bool* numeric) {
  // The checked text becomes part of a printf format string, so a * or a second % that would read
  // another argument must not get through. For 08lx the loop passes 0 and 8, the l is skipped and
  // x is left as the conversion.
  size_t i = 0;
  while (i < format.size() && (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '-' ||
                               format[i] == '.' || format[i] == '#' || format[i] == '+' || format[i] == ' '))
    ++i;
  if (i < format.size() && (format[i] == 'l' || format[i] == 'h')) ++i;
  // Exactly one character must remain here: an empty format, a bare width such as 08 and trailing
  // text as in "lu." all fail.
  if (i + 1 != format.size()) return false;
  char c = format[i];
  *numeric = c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X';
  return *numeric || c == 's';
}

// Appends one insert to out. On false the caller gives up the whole message, so a bad insert never
// yields a half-filled text.
bool Expand(const SetupInsert& insert, const std::string& format, std::string* out) {
  bool numeric = false;
  if (!ValidFormat(format, &numeric)) return false;
  const auto& value = insert.Value();
  // A number needs a numeric conversion and a text needs s; a mismatch would make snprintf read an
  // argument of the wrong type.
  if (numeric != std::holds_alternative<unsigned long>(value)) return false;
  std::string conversion = "%" + format;
  // The value is passed as an unsigned long, so a numeric format without an l gets one before its
  // last character: %08x becomes %08lx.
  if (numeric && conversion.find('l') == std::string::npos) conversion.insert(conversion.size() - 1, "l");
  char buffer[64];
  if (numeric) {
    std::snprintf(buffer, sizeof buffer, conversion.c_str(), std::get<unsigned long>(value));
    *out += buffer;
  } else if (format == "s") {
    *out += std::get<std::string>(value);
  } else {
    // A width such as -20s can make the result longer than the text itself. The 64 extra bytes
    // hold the padding and the terminator, and snprintf cuts off what goes beyond them.
    std::vector<char> wide(std::get<std::string>(value).size() + 64);
    std::snprintf(wide.data(), wide.size(), conversion.c_str(), std::get<std::string>(value).c_str());
    *out += wide.data();
  }
  return true;
}

// Breaks a paragraph (no hard breaks inside) at spaces before it passes the
// width; a word longer than the width stays whole.
void Wrap(const std::string& paragraph, size_t width, std::string* out) {
  std::string line;
  for (char c : paragraph) {
    // Only a character that is not a space can force a break, so spaces at the end of a full line
    // stay on it. With width 10, "aaaa bbbb cccc" has filled the line with "aaaa bbbb " when the
    // first c arrives; the last space is at 9, so "aaaa bbbb" goes out and c starts the next line.
    if (c != ' ' && line.size() >= width) {
      size_t space = line.rfind(' ');
      if (space != std::string::npos) {
        *out += line.substr(0, space) + "\r\n";
        // The part of the word already collected moves to the new line, and the space at the break
        // is dropped.
        line = line.substr(space + 1);
      }
    }
    line += c;
  }
  *out += line;
}

}  // namespace

// Scans the table from the top, so the order of the entries does not matter. The pointer refers to
// static data and stays valid; callers must handle nullptr.
const SetupMessage* FindSetupMessage(DWORD id) {
  for (const auto& m : kMessages)
    if (m.id == id) return &m;
  return nullptr;
}

size_t SetupMessageCount() { return std::size(kMessages); }

// Works in two passes: the first resolves the % sequences into paragraphs, the second wraps each
// paragraph on its own. Wrapping has to come last because the inserts change the line lengths.
// Inserted text is not scanned again, so a % inside a path is kept as it is.
std::optional<std::string> FormatMessageText(std::string_view text, std::initializer_list<SetupInsert> inserts,
                                             size_t width) {
  std::vector<SetupInsert> args(inserts);
  std::vector<std::string> paragraphs(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Fetched anew for each character, because adding a paragraph can move the strings in the
    // vector.
    std::string& current = paragraphs.back();
    // Only the pair CR LF becomes a space, also at width 0; a lone CR or LF is copied. The break
    // that ends a table text therefore leaves one trailing space.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      current += ' ';  // a line break of the text itself, ignored at a set width
      ++i;
      continue;
    }
    if (c != '%') {
      current += c;
      continue;
    }
    // A single % at the very end of the text is dropped.
    if (++i >= text.size()) break;
    c = text[i];
    if (c == '!' || c == '%' || c == '.') {
      current += c;
    } else if (c == 'n') {
      paragraphs.emplace_back();
    } else if (c == '0') {
      // %0 ends the message; whatever follows it is ignored.
      break;
    } else if (c >= '1' && c <= '9') {
      size_t n = static_cast<size_t>(c - '1');
      std::string format = "s";
      // In "%1!08lx!" the format is 08lx and i moves to the closing mark. In "%1%!" the digit is
      // followed by %, so the insert is plain text and %! then adds the exclamation mark.
      if (i + 1 < text.size() && text[i + 1] == '!') {
        size_t close = text.find('!', i + 2);
        if (close == std::string_view::npos) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return std::nullopt;
        }
        format = std::string(text.substr(i + 2, close - i - 2));
        i = close;
      }
      // Inserts count by position, used or not: a text that names only %2 still needs two inserts.
      if (n >= args.size() || !Expand(args[n], format, &current)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
      }
    } else {
      current += c;
    }
  }
  std::string out;
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    if (p) out += "\r\n";
    if (width == 0)
      out += paragraphs[p];
    else
      Wrap(paragraphs[p], width, &out);
  }
  return out;
}

// Every table message is wrapped at kMessageLineWidth. An unknown id and a bad insert both give
// nullopt and differ only in the last error.
std::optional<std::string> FormatSetupMessage(DWORD id, std::initializer_list<SetupInsert> inserts) {
  const SetupMessage* m = FindSetupMessage(id);
  if (m == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return std::nullopt;
  }
  return FormatMessageText(m->text, inserts, kMessageLineWidth);
}

namespace {
DWORD g_shownId = 0;
}  // namespace

DWORD ShownSetupMessageId() { return g_shownId; }

// The style comes from the caller; the one stored in the table is not consulted here.
int ShowSetupMessage(DWORD id, const char* caption, UINT style, std::initializer_list<SetupInsert> inserts) {
  auto text = FormatSetupMessage(id, inserts);
  if (!text) {
    char fallback[64];
    // An unknown id shows as [0000013d], which is 317 in hexadecimal.
    std::snprintf(fallback, sizeof fallback, "Can not format message [%08lx].",
                  static_cast<unsigned long>(GetLastError()));
    DoMsgBox(fallback, caption, 48);
    // Matches the Cancel button, so a question that could not be shown is not taken for a Yes.
    return 2;
  }
  // Set just before the box and cleared right after it, so that code running while the box is up
  // can ask which message it answers.
  g_shownId = id;
  int answer = DoMsgBox(text->c_str(), caption, style);
  g_shownId = 0;
  return answer;
}

}  // namespace zel::setup
