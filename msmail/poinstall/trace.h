// MLINST's trace: levelled, prefixed lines on a DOS handle, silent until
// TRACEINIT names a handle (the command line does so only for -V).
//
//   TRACEINIT(level, handle)     threshold (capped at 4) and output handle
//   TRACEDEBUG(level, fmt, ...)  one line when level <= threshold
//   TRACEENTRY(name), TRACEEXIT(name)   level 4 "ENTRY: " / "EXIT:  "
//
// Lines are "ERROR: ", "WARN:  ", "INFO:  " or "DEBUG: " followed by the
// message, cut to 249 bytes and ended by a line feed, written in one call.
// Formats take %s %d %i %u %c %x %X (with flags, width and l) and %Fx, an
// address in hexadecimal; arguments are typed, so a wrong one cannot crash.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace mlinst {

enum TraceLevel : int { TR_NONE = 0, TR_ERROR = 1, TR_WARN = 2, TR_INFO = 3, TR_DEBUG = 4 };

struct TraceArg {
  enum Kind { kSigned, kUnsigned, kText, kPointer } kind;
  long long s = 0;
  unsigned long long u = 0;
  const char* text = nullptr;
  const void* ptr = nullptr;

  TraceArg(int v) : kind(kSigned), s(v) {}
  TraceArg(long v) : kind(kSigned), s(v) {}
  TraceArg(long long v) : kind(kSigned), s(v) {}
  TraceArg(short v) : kind(kSigned), s(v) {}
  TraceArg(char v) : kind(kSigned), s(v) {}
  TraceArg(unsigned v) : kind(kUnsigned), u(v) {}
  TraceArg(unsigned long v) : kind(kUnsigned), u(v) {}
  TraceArg(unsigned long long v) : kind(kUnsigned), u(v) {}
  TraceArg(unsigned short v) : kind(kUnsigned), u(v) {}
  TraceArg(unsigned char v) : kind(kUnsigned), u(v) {}
  TraceArg(const char* v) : kind(kText), text(v) {}
  TraceArg(const std::string& v) : kind(kText), text(v.c_str()) {}
  TraceArg(const void* v) : kind(kPointer), ptr(v) {}
};

void TRACEINIT(int level, int handle);
void TraceLine(int level, const char* format, std::initializer_list<TraceArg> args);

template <typename... A>
void TRACEDEBUG(int level, const char* format, const A&... args) {
  TraceLine(level, format, {TraceArg(args)...});
}

inline void TRACEENTRY(const char* name) { TRACEDEBUG(TR_DEBUG, "ENTRY: %s", name); }
inline void TRACEEXIT(const char* name) { TRACEDEBUG(TR_DEBUG, "EXIT:  %s", name); }

// Formats one message the way TRACEDEBUG does (without prefix or cut).
std::string TraceFormat(const char* format, std::initializer_list<TraceArg> args);

// Current threshold and handle (tests, and the drivers' level checks).
int TraceLevel();
int TraceHandle();
// Back to the initial state: level 0, no output.
void TraceReset();

// Traces routine entry and exit under one name for the life of a scope.
class TraceScope {
 public:
  explicit TraceScope(const char* name) : name_(name) { TRACEENTRY(name_); }
  ~TraceScope() { TRACEEXIT(name_); }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  const char* name_;
};

}  // namespace mlinst
