// DOS program execution over fork and exec.
#include "platform/dos/exec.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/dos/dirs.h"
#include "platform/dos/files.h"

// The host's own environment block. Exec reads it as the starting point for the list it hands to
// the child.
extern char** environ;

namespace zel::dos {
namespace {

constexpr const char* kCwdVar = "ZEL_DOS_CWD";
constexpr const char* kTailVar = "ZEL_DOS_CMDTAIL";

// Runs of blanks and tabs act as one separator and add no empty words: "/A  /B " gives "/A" and
// "/B", and an empty tail gives no words. There is no quoting, so a quote character stays part of
// its word.
std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) words.push_back(std::move(cur));
      // A moved-from string holds an unspecified value, so it is emptied explicitly before the
      // next word is gathered.
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

bool IsRegularFile(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only s is folded to capitals, so the suffix must be passed in capitals: ".exe" then matches
// ".EXE".
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (a != suffix[i]) return false;
  }
  return true;
}

// Host file of a program: the name as given, else without ".EXE"/".COM".
WORD FindProgram(std::string_view program, std::string* host) {
  auto direct = ResolvePath(program);
  if (!direct) return ERROR_PATH_NOT_FOUND;
  if (IsRegularFile(*direct)) {
    *host = *direct;
    return 0;
  }
  if (EndsWithNoCase(program, ".EXE") || EndsWithNoCase(program, ".COM")) {
    // Both suffixes are four characters long, so "C:\GW\MLSESS.EXE" is tried again as
    // "C:\GW\MLSESS".
    auto bare = ResolvePath(program.substr(0, program.size() - 4));
    if (bare && IsRegularFile(*bare)) {
      *host = *bare;
      return 0;
    }
  }
  // No file was found, so the parent directory of the name as given decides the code: 3 when it is
  // missing or not a directory, else 2. A slash at index 0 means the parent is the host root,
  // which needs no check.
  auto slash = direct->rfind('/');
  struct stat st {};
  if (slash != std::string::npos && slash > 0 &&
      (::stat(direct->substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// "M:\MAIL\DATA;C:\GW": the current drive first, then every other drive
// whose current directory is not its root.
std::string DirectoriesForChild() {
  char current = GetCurrentDrive();
  std::string dir;
  GetCurrentDir(current, &dir);
  std::string out = std::string(1, current) + ":" + dir;
  for (char d = 'A'; d <= 'Z'; ++d) {
    if (d == current) continue;
    std::string other;
    // Drives at their root are left out to keep the list short; the child's drives start at the
    // root anyway.
    if (GetCurrentDir(d, &other) == 0 && other != "\\") out += ";" + std::string(1, d) + ":" + other;
  }
  return out;
}

// A DOS child starts where its parent stood; a program started from the
// host's shell starts in the directory the user stands in, named through
// the drive mapping (outside every drive: C:\, DOS's default).
void StartWhereTheUserStands() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return;
  auto here = fs::HostToDosPath(buf);
  if (here && ChangeDir(here->ToString()) == 0) SetCurrentDrive(here->drive);
}

// The constructor does its work when the object below is initialised at load, so the program finds
// its drive and directories already set. A missing or empty variable means that no DOS parent
// handed them down.
struct InheritDirectories {
  InheritDirectories() {
    const char* v = std::getenv(kCwdVar);
    if (!v || !*v) {
      StartWhereTheUserStands();
      return;
    }
    std::string_view all(v);
    char first = 0;
    while (!all.empty()) {
      auto semi = all.find(';');
      std::string_view entry = all.substr(0, semi);
      all = semi == std::string_view::npos ? std::string_view{} : all.substr(semi + 1);
      if (entry.size() < 2 || entry[1] != ':') continue;
      // Each accepted entry makes its drive current, and the first one is remembered. With
      // "M:\MAIL\DATA;C:\GW" the loop ends on C:, and the last step puts M: back. Malformed
      // entries and refused drives are skipped without stopping the rest.
      if (SetCurrentDrive(entry[0]) != 0) continue;
      if (!first) first = GetCurrentDrive();
      ChangeDir(entry);
    }
    if (first) SetCurrentDrive(first);
  }
};
const InheritDirectories inheritDirectories;

}  // namespace

// A nonzero return means the child was not started or could not be waited for. Once the fork
// succeeds, a failed chdir or execve shows only as exit code 127 with a return of 0, the same as a
// program that itself ends with 127.
WORD Exec(std::string_view program, std::string_view commandTail, int* exitCode) {
  if (exitCode) *exitCode = 0;
  std::string host;
  if (WORD err = FindProgram(program, &host)) return err;
  if (::access(host.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;

  std::string workDir;
  {
    std::string dir;
    GetCurrentDir(0, &dir);
    auto mapped = ResolvePath(std::string(1, GetCurrentDrive()) + ":" + dir);
    if (mapped) workDir = *mapped;
  }

  // Everything the child needs is built before fork: only async-signal-safe
  // calls may run between fork and exec.
  std::vector<std::string> args = SplitTail(commandTail);
  args.insert(args.begin(), host);
  // These pointers lead into the strings of args, so args must not change from here on; that is
  // why the program's host path was inserted first. The same holds for env and envp below.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    // Inherited copies are dropped so that the child sees one value for each name, the one added
    // below.
    if (kv.starts_with(std::string(kCwdVar) + "=") || kv.starts_with(std::string(kTailVar) + "=")) continue;
    env.emplace_back(kv);
  }
  env.push_back(std::string(kCwdVar) + "=" + DirectoriesForChild());
  env.push_back(std::string(kTailVar) + "=" + std::string(commandTail));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Buffered text goes out first, so it appears ahead of the child's output and no copy of it is
  // left in the forked process.
  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return ERROR_NOT_ENOUGH_MEMORY;
  if (pid == 0) {
    // _exit ends the forked copy without running the parent's exit handlers or static destructors.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) _exit(127);
    ::execve(host.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled in this process may interrupt the wait, which is then taken up again.
    if (errno != EINTR) return ERROR_INVALID_FUNCTION;
  }
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  return 0;
}

std::string ProgramCommandTail(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  const char* v = std::getenv(kTailVar);
  if (!v) return joined;
  auto words = SplitTail(v);
  // The variable is trusted only if it splits into exactly the words of argv. "/A  /B" with
  // arguments "/A" and "/B" comes back with both blanks; an argument that itself holds a blank
  // makes the counts differ, and the joined form is returned.
  if (static_cast<int>(words.size()) != argc - 1) return joined;
  for (int i = 1; i < argc; ++i)
    if (words[i - 1] != argv[i]) return joined;
  return v;
}

}  // namespace zel::dos
