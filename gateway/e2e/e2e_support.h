// What the end-to-end tests use to drive the real programs as a person
// would: run a program of the bin folder, read the event log, wait for a
// condition, look at the gateway directories and the store's folders
// through zelmta.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tools/tests/tool_run.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/files.h"
#include "testsupport/files.h"

namespace gateway_e2e {

using Ran = tooltest::Result;

inline std::string Program(const std::string& name) { return std::string(ZEL_BINDIR) + "/" + name; }

// A program of the bin folder (or of the path), its error output kept.
inline Ran RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return tooltest::Run(program, args, true);
}

// Stops the machine's server services when it goes, however the test ends:
// they are processes of their own and would outlive it.
struct ServerServices {
  ServerServices() = default;
  ServerServices(const ServerServices&) = delete;
  ServerServices& operator=(const ServerServices&) = delete;
  ~ServerServices() { RunProgram("zelexchange", {"stop"}); }
};

inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Event {
  DWORD id = 0;
  std::string source;
  std::vector<std::string> strings;
};

inline std::vector<Event> Events() {
  std::vector<Event> events;
  HANDLE log = OpenEventLogA(nullptr, "Application");
  if (log == nullptr) return events;
  std::vector<BYTE> buffer(1 << 16);
  DWORD read = 0, needed = 0;
  auto get32 = [&](DWORD o) {
    return DWORD(buffer[o]) | DWORD(buffer[o + 1]) << 8 | DWORD(buffer[o + 2]) << 16 | DWORD(buffer[o + 3]) << 24;
  };
  while (ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &read, &needed) &&
         read > 0) {
    for (DWORD at = 0; at + EVENTLOGRECORD_HEADER_SIZE <= read;) {
      DWORD length = get32(at);
      if (length == 0) break;
      Event e;
      e.id = get32(at + 20);
      e.source = reinterpret_cast<const char*>(&buffer[at + EVENTLOGRECORD_HEADER_SIZE]);
      DWORD count = buffer[at + 26] | (buffer[at + 27] << 8);
      const char* s = reinterpret_cast<const char*>(&buffer[at + get32(at + 36)]);
      for (DWORD i = 0; i < count; ++i) {
        e.strings.emplace_back(s);
        s += e.strings.back().size() + 1;
      }
      events.push_back(std::move(e));
      at += length;
    }
  }
  CloseEventLog(log);
  return events;
}

inline std::vector<Event> EventsWithId(DWORD id) {
  std::vector<Event> out;
  for (Event& e : Events())
    if (e.id == id) out.push_back(std::move(e));
  return out;
}

inline std::string Text(const std::string& hostPath) { return zel::testsupport::ReadWholeFile(hostPath); }

// The complete files of a gateway directory (attributes normal), by name.
inline std::vector<std::string> CompleteFiles(const std::string& windowsDir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(zel::win32::HostPath(windowsDir), ec)) {
    std::string name = e.path().filename().string();
    if (GetFileAttributesA((windowsDir + "\\" + name).c_str()) == FILE_ATTRIBUTE_NORMAL) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The lines zelmta list prints for a folder ("in", "out" or "archive").
inline std::vector<std::string> Folder(const std::string& which) {
  Ran r = RunProgram("zelmta", {"list", which});
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Writes a file into a directory the way the switch delivers one: written
// while marked temporary, then marked complete, which the gateway's
// directory watch sees.
inline void Deliver(const std::string& windowsDir, const std::string& name, const std::string& text) {
  std::string path = windowsDir + "\\" + name;
  std::string host = zel::win32::HostPath(path);
  std::ofstream(host, std::ios::binary | std::ios::trunc).close();
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_TEMPORARY);
  std::ofstream(host, std::ios::binary | std::ios::app) << text;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace gateway_e2e
