// The trace facility: one 250-byte line per call, written in one call.
#include "msmail/poinstall/trace.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos/files.h"
#include "platform/win32/time.h"

namespace mlinst {
namespace {

// Formats trace messages with a small printf of its own and sends them to a DOS file handle.
// TRACEINIT stores the level and handle in these two globals, and TraceLine drops a message above
// the level or without a handle, has TraceFormat build the text and passes the finished line on.
// The handle is only borrowed and never closed here, so its owner should call TraceReset before
// closing it.
int g_level = 0;
int g_handle = -1;

constexpr std::size_t kLineMax = 250;

const char* Prefix(int level) {
  switch (level) {
    case TR_ERROR:
      return "ERROR:";
    case TR_WARN:
      return "WARN: ";
    case TR_INFO:
      return "INFO: ";
    case TR_DEBUG:
      return "DEBUG:";
    default:
      return "NONE:";
  }
}

void WriteAll(int handle, const std::string& s) {
  std::size_t done = 0;
  zel::dos::Write(handle, s.data(), s.size(), &done);
}

}  // namespace

std::string TraceFormat(const char* format, std::initializer_list<TraceArg> args) {
  std::string out;
  if (format == nullptr) return out;
  auto next = args.begin();
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      continue;
    }
    std::string flags;
    while (*p == '-' || *p == '0' || *p == ' ' || *p == '+') flags += *p++;
    std::string width;
    while (*p >= '0' && *p <= '9') width += *p++;
    bool far = false;
    for (; *p == 'l' || *p == 'h' || *p == 'F' || *p == 'N'; ++p)
      if (*p == 'F') far = true;
    char conv = *p;
    if (conv == '\0') {
      // The format ended inside a directive: its text is copied as it stands, and the loop must
      // stop because another step would pass the terminator.
      out.append(start);
      break;
    }
    // Length letters are dropped, since integers are passed as 64 bits: "%08lx" becomes "%08llx".
    std::string conversion = "%" + flags + width;
    char buf[512];
    // An unknown conversion uses up an argument too. When none are left, numbers print as 0, text
    // as "(null)" and a character as '?'.
    const TraceArg* a = next != args.end() ? &*next++ : nullptr;
    switch (conv) {
      case 's': {
        const char* t = (a && a->kind == TraceArg::kText && a->text) ? a->text : "(null)";
        std::snprintf(buf, sizeof buf, (conversion + "s").c_str(), t);
        break;
      }
      case 'd':
      case 'i': {
        long long v = !a ? 0 : a->kind == TraceArg::kSigned ? a->s : static_cast<long long>(a->u);
        std::snprintf(buf, sizeof buf, (conversion + "lld").c_str(), v);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned long long v = 0;
        if (a && a->kind == TraceArg::kPointer)
          v = reinterpret_cast<std::uintptr_t>(a->ptr);
        else if (a)
          v = a->kind == TraceArg::kSigned ? static_cast<unsigned long long>(a->s) : a->u;
        if (far && conv == 'x' && a && a->kind == TraceArg::kPointer) conv = 'X';
        std::snprintf(buf, sizeof buf, (conversion + "ll" + conv).c_str(), v);
        break;
      }
      case 'c': {
        char c = a ? static_cast<char>(a->kind == TraceArg::kSigned ? a->s : static_cast<long long>(a->u)) : '?';
        std::snprintf(buf, sizeof buf, (conversion + "c").c_str(), c);
        break;
      }
      default:
        // Echoes the directive itself: for "%5q" the length is 2 + 1 = 3.
        std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(p - start + 1), start);
        break;
    }
    out += buf;
  }
  return out;
}

void TRACEINIT(int level, int handle) {
  g_level = level > TR_DEBUG ? TR_DEBUG : level;
  // Repeating the call with the same handle changes only the level and writes no second heading.
  if (handle >= 0 && handle != g_handle) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    auto ticks = zel::win32::ToTicks(ft);
    time_t t = static_cast<time_t>((ticks - zel::win32::kUnixEpochTicks) / 10000000ULL);
    struct tm tmv {};
    ::localtime_r(&t, &tmv);
    char when[32];
    ::asctime_r(&tmv, when);  // 24 characters and a line feed
    // asctime_r already ends its text with a line feed, so the extra one leaves a blank line after
    // the heading.
    WriteAll(handle, std::string("Custom FFAPI Config log initialized: ") + when + "\n");
  }
  g_handle = handle;
}

void TraceLine(int level, const char* format, std::initializer_list<TraceArg> args) {
  if (level > g_level || g_handle < 0) return;
  std::string line = Prefix(level);
  line += ' ';
  line += TraceFormat(format, args);
  // Leaves room for the line feed: 307 characters are cut to 249, making 250 with it.
  if (line.size() > kLineMax - 1) line.resize(kLineMax - 1);
  line += '\n';
  WriteAll(g_handle, line);
}

int TraceLevel() { return g_level; }
int TraceHandle() { return g_handle; }
void TraceReset() {
  g_level = 0;
  g_handle = -1;
}

}  // namespace mlinst
