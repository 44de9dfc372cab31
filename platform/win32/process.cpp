// Child processes started with posix_spawn (no shell, nothing unsafe
// between fork and exec), their handles signalled by a reaper thread.
#include "platform/win32/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/handle.h"

// Turns a Win32 start request into a posix_spawn call and keeps the child's end in a
// reference-counted object. CreateProcessA splits the command line, looks up the host program and
// spawns it, then shares one Process between two handles and a detached thread. That thread blocks
// in waitpid, stores the exit code under WaitLock and wakes the waiters. GetExitCodeProcess reads
// the code under the same lock.
extern char** environ;

namespace {

using zel::win32::Waitable;

// The state of one child. The pid never changes, so the reaper reads it without a lock; the end
// flag and the code change together under WaitLock.
class Process final : public Waitable {
 public:
  explicit Process(pid_t pid) : pid_(pid) {}
  bool IsSignaled() const override { return ended_; }
  DWORD exitCode() const { return ended_ ? code_ : STILL_ACTIVE; }
  pid_t pid() const { return pid_; }
  // Called once, by the reaper, with the wait lock held.
  void End(DWORD code) {
    code_ = code;
    ended_ = true;
  }

 private:
  pid_t pid_;
  bool ended_ = false;
  DWORD code_ = STILL_ACTIVE;
};

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Words of a command line, by the C run time's rules: blanks separate
// outside double quotes; 2n backslashes before a quote are n backslashes
// and the quote groups, 2n+1 are n backslashes and a literal quote; other
// backslashes are themselves.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // any records that a word has begun even if it is still empty, so "" gives an empty argument
  // while a run of blanks gives none.
  bool quoted = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      size_t n = 0;
      while (i + n < line.size() && line[i + n] == '\\') ++n;
      if (i + n < line.size() && line[i + n] == '"') {
        word.append(n / 2, '\\');
        if (n % 2 == 1) word.push_back('"');
        // An odd run takes the quote with it; after an even one the loop
        // comes to the quote next.
        i += n % 2 == 1 ? n : n - 1;
      } else {
        word.append(n, '\\');
        i += n - 1;
      }
      any = true;
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  // The last word has no blank after it; a quote left open simply runs to the end of the line.
  if (any) words.push_back(word);
  return words;
}

std::filesystem::path ProgramDirectory() {
  std::error_code ec;
  // If the link cannot be read the result is an empty path, which FindProgram skips.
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

std::filesystem::path PlatformDirectory() {
  Dl_info info{};
  // Any address inside this module would do; dladdr names the file it was loaded from.
  if (dladdr(reinterpret_cast<void*>(&ProgramDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

bool Executable(const std::filesystem::path& p) {
  std::error_code ec;
  // Directories often carry the execute bit too, so access alone would accept them.
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The host program a Windows program name stands for, or empty.
std::string FindProgram(const std::string& name) {
  std::string stem = name;
  // A name that is nothing but ".exe" is kept whole.
  if (stem.size() > 4 && Lower(stem.substr(stem.size() - 4)) == ".exe") stem.resize(stem.size() - 4);
  if (stem.find_first_of("\\/:") != std::string::npos) {
    // A name with a path is looked for only there, first without the extension and then as given.
    for (const std::string& candidate : {zel::win32::HostPath(stem), zel::win32::HostPath(name)})
      if (Executable(candidate)) return candidate;
    return {};
  }
  std::string lower = Lower(stem);
  if (lower == "lodctr" || lower == "unlodctr") lower = "zel" + lower;
  // The program's directory goes before the platform's, and the given spelling before lower case.
  // "LODCTR.EXE" is tried as "LODCTR" and then as "zellodctr" in each. An empty directory is
  // skipped, since joining it would search the current one.
  for (const auto& dir : {ProgramDirectory(), PlatformDirectory()})
    for (const std::string& n : {stem, lower})
      if (!dir.empty() && Executable(dir / n)) return (dir / n).string();
  return {};
}

}  // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
  // An environment block is refused rather than ignored: the child gets this process's
  // environment.
  if (processInformation == nullptr || startupInfo == nullptr || environment != nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::string> words = Words(commandLine ? commandLine : "");
  // The application name only selects the file; when there is a command line, its first word is
  // still what the child sees as argv[0].
  std::string program = applicationName ? applicationName : (words.empty() ? "" : words[0]);
  if (program.empty()) return Fail(ERROR_INVALID_PARAMETER);
  std::string path = FindProgram(program);
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (words.empty()) words.push_back(program);

  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must stay unchanged until the spawn is
  // done.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  bool hidden = (startupInfo->dwFlags & STARTF_USESHOWWINDOW) && startupInfo->wShowWindow == 0;
  // Only output and error are redirected; standard input stays inherited.
  if (hidden) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::string directory;
  if (currentDirectory != nullptr) {
    directory = zel::win32::HostPath(currentDirectory);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  }
  if (creationFlags & CREATE_NEW_PROCESS_GROUP) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 stands for a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself. No Process exists yet, so there is nothing to
  // release.
  if (rc != 0) return Fail(Win32ErrorFromErrno(rc));

  // The new object's first reference goes to hProcess. The other two are added before the thread
  // starts, because a short-lived child could otherwise be reaped and the object released while it
  // is still needed here.
  auto* process = new Process(pid);
  process->AddRef();  // the reaper's reference
  process->AddRef();  // hThread
  std::thread([process] {
    int status = 0;
    pid_t got;
    // Also collects the child, so no zombie remains; a signal that interrupts the wait just
    // restarts it.
    do got = ::waitpid(process->pid(), &status, 0);
    while (got < 0 && errno == EINTR);
    // A failed wait counts as exit code 1, and a child ended by a signal gets the fixed value.
    // Real exit codes lie between 0 and 255, so they cannot be mistaken for STILL_ACTIVE.
    DWORD code = got < 0 ? 1 : WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 0xC000013A;
    {
      std::lock_guard lock(zel::win32::WaitLock());
      process->End(code);
    }
    zel::win32::WaitCondition().notify_all();
    // Closing both handles early is fine, as this reference keeps the object until the child has
    // ended.
    process->Release();
  }).detach();
  processInformation->hProcess = zel::win32::ToHandle(process);
  processInformation->hThread = zel::win32::ToHandle(process);
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  // There is no separate thread id to report, so the pid serves for both.
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
  Process* process = zel::win32::FromHandle<Process>(handle);
  // A null exitCode gets the same error as a bad handle.
  if (process == nullptr || exitCode == nullptr) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(zel::win32::WaitLock());
  *exitCode = process->exitCode();
  return TRUE;
}
