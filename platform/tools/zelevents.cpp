// zelevents: the event viewer stand-in. Prints the records of one log of
// the machine, oldest first, one line each:
//
//   <record> <time UTC> <type> <source> 0x<event id> [<category>] "<string>"...
//
//   zelevents [LOG] [-s SOURCE] [-n COUNT]
//
// LOG defaults to Application; -s keeps one source (without regard to
// case); -n shows only the last COUNT records. Exit code 0, 2 for a bad
// command line, 1 when the log cannot be read.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win32/eventlog.h"
#include "platform/win32/registry_text.h"

namespace {

namespace text = zel::win32::text;

// Reads the log from its oldest record to the end, turns each record that passes the source filter
// into a line, and prints only after reading is done, because -n counts back from the last match.
// Numeric fields are picked out of the raw record bytes by offset, low byte first, and UTF-16 text
// is converted to UTF-8. The main loop steps through each buffer by the length stored at the start
// of every record.
DWORD Get32(const BYTE* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24); }
WORD Get16(const BYTE* b) { return static_cast<WORD>(b[0] | (b[1] << 8)); }

// The default covers EVENTLOG_SUCCESS, which is 0, and any unknown type.
const char* TypeName(WORD type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
      return "ERROR";
    case EVENTLOG_WARNING_TYPE:
      return "WARNING";
    case EVENTLOG_INFORMATION_TYPE:
      return "INFORMATION";
    case EVENTLOG_AUDIT_SUCCESS:
      return "AUDIT_SUCCESS";
    case EVENTLOG_AUDIT_FAILURE:
      return "AUDIT_FAILURE";
    default:
      return "SUCCESS";
  }
}

// Expects r at the start of a complete record; the offsets are those of the EVENTLOGRECORD fields.
std::string Line(const BYTE* r) {
  const auto* source = reinterpret_cast<const char16_t*>(r + EVENTLOGRECORD_HEADER_SIZE);
  std::time_t t = static_cast<std::time_t>(Get32(r + 12));
  std::tm tm = {};
  gmtime_r(&t, &tm);
  char head[160];
  std::strftime(head, sizeof head, "%Y-%m-%d %H:%M:%S", &tm);
  char rest[96];
  std::snprintf(rest, sizeof rest, " %s ", TypeName(Get16(r + 24)));
  std::string line = std::to_string(Get32(r + 8)) + " " + head + rest + text::Utf16ToUtf8(source);
  char id[32];
  std::snprintf(id, sizeof id, " 0x%08X", Get32(r + 20));
  line += id;
  if (Get16(r + 28) != 0) line += " [" + std::to_string(Get16(r + 28)) + "]";
  const auto* s = reinterpret_cast<const char16_t*>(r + Get32(r + 36));
  for (WORD i = 0; i < Get16(r + 26); ++i) {
    std::u16string value(s);
    line += " \"" + text::Utf16ToUtf8(value) + "\"";
    // The strings lie back to back, each ended by a zero: after "ab" the next one starts 3 units
    // on.
    s += value.size() + 1;
  }
  return line;
}

int Usage() {
  std::fprintf(stderr, "usage: zelevents [LOG] [-s SOURCE] [-n COUNT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string log = "Application", source;
  // A negative count means no limit; -n 0 prints nothing.
  long count = -1;
  bool haveLog = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option without its value falls through to the usage message.
    if ((a == "-s" || a == "-n") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "-s") {
        source = v;
      } else {
        char* end = nullptr;
        count = std::strtol(v.c_str(), &end, 10);
        // The test for an empty value is needed because strtol reads "" as 0 and leaves end on the
        // terminator.
        if (v.empty() || *end != '\0' || count < 0) return Usage();
      }
    } else if (!a.empty() && a[0] != '-' && !haveLog) {
      log = a;
      haveLog = true;
    } else {
      return Usage();
    }
  }
  HANDLE h = OpenEventLogA(nullptr, log.c_str());
  if (h == nullptr) {
    std::fprintf(stderr, "zelevents: cannot open the %s log\n", log.c_str());
    return 1;
  }
  std::vector<std::string> lines;
  std::vector<BYTE> buffer(0x10000);
  std::u16string wanted = text::FoldUpper(text::Utf8ToUtf16(source));
  for (;;) {
    DWORD read = 0, needed = 0;
    if (!ReadEventLogW(h, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &read, &needed)) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        // The next record is larger than the buffer, so the same read is repeated with the size it
        // asked for.
        buffer.resize(needed);
        continue;
      }
      // Reaching the end of the log is the normal way out of the loop.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      std::fprintf(stderr, "zelevents: the %s log cannot be read (error %u)\n", log.c_str(), GetLastError());
      CloseEventLog(h);
      return 1;
    }
    for (DWORD at = 0; at < read; at += Get32(buffer.data() + at)) {
      const BYTE* r = buffer.data() + at;
      std::u16string name(reinterpret_cast<const char16_t*>(r + EVENTLOGRECORD_HEADER_SIZE));
      if (source.empty() || text::FoldUpper(name) == wanted) lines.push_back(Line(r));
    }
  }
  CloseEventLog(h);
  // With 5 lines and a count of 2, printing starts at index 3; a count of 5 or more starts at 0.
  size_t first = count >= 0 && static_cast<size_t>(count) < lines.size() ? lines.size() - count : 0;
  for (size_t i = first; i < lines.size(); ++i) std::printf("%s\n", lines[i].c_str());
  return 0;
}
