// Pointer probes through process_vm_readv/writev on this process: a fault
// comes back as EFAULT instead of a signal. Where the host refuses the
// calls altogether the probe cannot tell, and the address is taken as good.
#include "setupapi/exchinst/arg_checks.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zel::exchinst {

namespace {

constexpr size_t kPage = 4096;

// Copies n bytes from p into out; false when any of them cannot be read.
bool ProbeRead(const void* p, void* out, size_t n) {
  iovec local{out, n};
  iovec remote{const_cast<void*>(p), n};
  ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
    std::memcpy(out, p, n);
    return true;
  }
  return got == static_cast<ssize_t>(n);
}

bool ProbeWrite(const void* p, size_t n) {
  unsigned char keep[64];
  if (n > sizeof keep || !ProbeRead(p, keep, n)) return false;
  iovec local{keep, n};
  iovec remote{const_cast<void*>(p), n};
  ssize_t put = process_vm_writev(getpid(), &local, 1, &remote, 1, 0);
  if (put < 0 && (errno == ENOSYS || errno == EPERM)) return true;
  return put == static_cast<ssize_t>(n);
}

// Readable from s up to and including a NUL of `unit` bytes.
bool ProbeString(const void* s, size_t unit) {
  if (s == nullptr) return false;
  auto at = reinterpret_cast<std::uintptr_t>(s);
  if (at % unit != 0) return false;
  unsigned char chunk[kPage];
  for (;;) {
    size_t n = kPage - (at % kPage);  // to the end of this page
    if (!ProbeRead(reinterpret_cast<const void*>(at), chunk, n)) return false;
    for (size_t i = 0; i + unit <= n; i += unit) {
      bool zero = true;
      for (size_t k = 0; k < unit; ++k) zero = zero && chunk[i + k] == 0;
      if (zero) return true;
    }
    at += n;
  }
}

}  // namespace

bool FRequiredString(LPCSTR s) { return ProbeString(s, 1); }

bool FNonEmptyString(LPCSTR s) { return FRequiredString(s) && s[0] != '\0'; }

bool FOptionalString(LPCSTR s) { return s == nullptr || FRequiredString(s); }

bool FOutput(const void* p, size_t bytes) { return p != nullptr && ProbeWrite(p, bytes < 4 ? 4 : bytes); }

bool FClassList(const LPCSTR* list) {
  if (list == nullptr) return true;
  LPCSTR first = nullptr;
  if (!ProbeRead(list, &first, sizeof first)) return false;
  return first == nullptr || FRequiredString(first);
}

bool FRequiredWideString(const char16_t* s) { return ProbeString(s, sizeof(char16_t)); }

bool FSingleKeyName(LPCSTR s) { return FNonEmptyString(s) && std::strchr(s, '\\') == nullptr; }

}  // namespace zel::exchinst
