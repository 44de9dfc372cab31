// The thread's last error and the errno folding.
#include "platform/win32/errors.h"

#include <cerrno>

namespace {
// Keeps one last-error code per thread and folds errno values into Win32 codes.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError() { return t_lastError; }
// Nothing here clears the code on success, so it tells something only after a call that reports
// failure.
extern "C" void SetLastError(DWORD code) { t_lastError = code; }

DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      // Yields 80, not ERROR_ALREADY_EXISTS (183); a caller that promises the latter must
      // translate it.
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_BAD_PATHNAME;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EAGAIN:
      return ERROR_SHARING_VIOLATION;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    // An errno without an entry still gives a nonzero code, so a failure cannot pass for success.
    default:
      return ERROR_INVALID_FUNCTION;
  }
}
