// A program run on a terminal of a fixed size under tmux, for the tests of
// what a person sees: keys sent, the screen read back as text. Every wait
// polls the screen with a time-out instead of sleeping a fixed time.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/files.h"

namespace zel::uitest {

// The tmux program, or empty when there is none (the caller skips, except
// in CI, where its absence fails).
inline std::string TmuxProgram() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/tmux";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

class TmuxSession {
 public:
  // command runs through sh in a pane of cols x rows; its own tmux server
  // (a socket in the machine folder) keeps tests apart.
  TmuxSession(const std::string& command, int cols, int rows) {
    // A server of its own for each session: one that is still going away
    // never meets the next.
    static int sessions = 0;
    const char* machine = std::getenv("ZEL_MACHINE");
    socket_ = std::string(machine ? machine : "/tmp") + "/tmux-" + std::to_string(getpid()) + "-" +
              std::to_string(++sessions);
    Tmux("-f /dev/null new-session -d -s zel -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
         Quote(command));
  }
  ~TmuxSession() { Tmux("kill-server"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys in tmux's names ("Enter", "Escape", "C-c", "Right") or literal text.
  void Keys(const std::string& keys) { Tmux("send-keys -t zel " + keys); }
  void Text(const std::string& text) { Tmux("send-keys -t zel -l " + Quote(text)); }

  std::string Screen() { return Tmux("capture-pane -p -t zel"); }

  // The screen once it shows the text and has stopped changing; the last
  // screen when it never does.
  std::string WaitFor(const std::string& text, int seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string screen;
    do {
      screen = Screen();
      if (screen.find(text) != std::string::npos) return Settled(screen, until);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "the screen never showed \"" << text << "\":\n" << screen;
    return screen;
  }

  // The screen once the text is gone from it.
  std::string WaitForGone(const std::string& text, int seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string screen;
    do {
      screen = Screen();
      if (screen.find(text) == std::string::npos) return Settled(screen, until);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "the screen kept \"" << text << "\":\n" << screen;
    return screen;
  }

 private:
  // A program may be half way through drawing: the same screen twice in a
  // row is a whole one.
  std::string Settled(std::string screen, std::chrono::steady_clock::time_point until) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::string again = Screen();
      if (again == screen || std::chrono::steady_clock::now() >= until) return again;
      screen = again;
    }
  }
  std::string Tmux(const std::string& args) {
    return Run(TmuxProgram() + " -S " + Quote(socket_) + " " + args + " 2>&1");
  }
  std::string socket_;
};

// A screen kept as text in screens/ beside the test's source file (its
// __FILE__).
inline std::string ExpectedScreen(const std::string& testFile, const std::string& name) {
  return zel::testsupport::ReadWholeFile(testFile.substr(0, testFile.rfind('/')) + "/screens/" + name);
}

// Lines without their trailing blanks, and no blank lines at the end, so
// that a kept screen reads as it was written.
inline std::string Trimmed(const std::string& screen) {
  std::stringstream in(screen);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace zel::uitest

// Skips a test when tmux is missing, except in CI, where that fails it.
#define ZEL_REQUIRE_TMUX()                                                  \
  do {                                                                      \
    if (zel::uitest::TmuxProgram().empty()) {                               \
      if (zel::uitest::InCi()) FAIL() << "tmux is missing on this machine"; \
      GTEST_SKIP() << "tmux is missing on this machine";                    \
    }                                                                       \
  } while (0)
