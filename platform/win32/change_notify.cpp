// A change notification is a waitable object fed by a watcher thread that
// reads the inotify descriptor; an eventfd wakes the watcher to end it.
#include "platform/win32/change_notify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/handle.h"

namespace zel::win32 {
namespace {

// The mask can be wider than the filter, since inotify does not separate file names from directory
// names; Wanted narrows it later. A result of 0 means no known filter bit was set.
uint32_t InotifyMask(DWORD filter) {
  uint32_t mask = 0;
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
    mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) mask |= IN_ATTRIB;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= IN_MODIFY | IN_CLOSE_WRITE;
  return mask;
}

class ChangeNotification final : public Waitable {
 public:
  // The watcher starts during construction and uses the other members at once, so watcher_ must
  // stay the last one declared.
  ChangeNotification(int inotifyFd, int wakeFd, DWORD filter)
      : inotify_(inotifyFd), wake_(wakeFd), filter_(filter), watcher_([this] { Watch(); }) {}
  ~ChangeNotification() override {
    // An eventfd takes writes of 8 bytes, hence the 64-bit value.
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    // Joined before the descriptors are closed, so the watcher never polls a closed or reused one.
    watcher_.join();
    ::close(inotify_);
    ::close(wake_);
  }
  bool IsSignaled() const override { return signaled_; }
  // Within this class only this clears the flag; until then further changes merge into the one
  // signal.
  void Rearm() {
    std::lock_guard lock(WaitLock());
    signaled_ = false;
  }

 private:
  // Whether an event concerns the kinds asked for: name changes are split
  // into files and directories as the filter asks.
  bool Wanted(const inotify_event& e) const {
    // These kinds apply to files and directories alike, and they arrive only if the mask asked for
    // them.
    if (e.mask & (IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE)) return true;
    bool dir = (e.mask & IN_ISDIR) != 0;
    // With only file names asked for, a new directory comes as IN_CREATE with IN_ISDIR and is
    // dropped here.
    return (dir && (filter_ & FILE_NOTIFY_CHANGE_DIR_NAME)) || (!dir && (filter_ & FILE_NOTIFY_CHANGE_FILE_NAME));
  }

  void Watch() {
    // Aligned because the events are read in place.
    alignas(inotify_event) char buffer[4096];
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before the events, so that closing does not wait for a backlog to be read.
      if (fds[1].revents) return;
      ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) continue;
      bool hit = false;
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // On overflow the kernel has dropped events, and a wanted one may be among them, so it
        // counts as a change.
        hit = hit || Wanted(*e) || (e->mask & IN_Q_OVERFLOW);
        // Events vary in length: a 16-byte header with a len of 16 moves on by 32.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
      if (!hit) continue;
      {
        // Changed under the lock, so a waiter cannot test the old value and then sleep through the
        // wake-up.
        std::lock_guard lock(WaitLock());
        signaled_ = true;
      }
      WaitCondition().notify_all();
    }
  }

  int inotify_;
  int wake_;
  DWORD filter_;
  bool signaled_ = false;  // guarded by WaitLock
  std::thread watcher_;
};

}  // namespace
}  // namespace zel::win32

using namespace zel::win32;

HANDLE FindFirstChangeNotificationA(LPCSTR path, BOOL watchSubtree, DWORD filter) {
  uint32_t mask = InotifyMask(filter);
  if (path == nullptr || mask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // An inotify watch covers one directory and not those below it.
  if (watchSubtree) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::string host = HostPath(path);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (::inotify_add_watch(fd, host.c_str(), mask | IN_ONLYDIR) < 0) {
    // errno is read before close, which may change it.
    DWORD error = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
    ::close(fd);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    DWORD error = Win32ErrorFromErrno(errno);
    ::close(fd);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The object now owns both descriptors, and its destructor closes them.
  return ToHandle(new ChangeNotification(fd, wake, filter));
}

BOOL FindNextChangeNotification(HANDLE notification) {
  auto* n = FromHandle<ChangeNotification>(notification);
  if (n == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  n->Rearm();
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE notification) {
  auto* n = FromHandle<ChangeNotification>(notification);
  if (n == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Nothing is closed here directly; the destructor stops the watcher first.
  n->Release();
  return TRUE;
}
