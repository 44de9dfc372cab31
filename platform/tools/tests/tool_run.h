// Runs one of the stand-in tools of the bin folder as its own process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tooltest {

struct Result {
  int exit = -1;
  std::string out;
};

inline std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// stderr: whether the error output joins out (else it is dropped). A tool
// that is not in the bin folder is looked up on the path ("timeout").
inline Result Run(const std::string& tool, const std::vector<std::string>& args, bool stderrToo = false) {
  std::string path = std::string(ZEL_BINDIR) + "/" + tool;
  std::string command = Quote(access(path.c_str(), X_OK) == 0 ? path : tool);
  for (const auto& a : args) command += " " + Quote(a);
  command += stderrToo ? " 2>&1" : " 2>/dev/null";
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace tooltest
