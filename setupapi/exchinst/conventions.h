// What every routine of the installation library shares: the folding of
// Win32 codes, the tracing by role and the result tracer, the fixed buffer
// limits, global-memory outputs and the registry habits (full access,
// non-volatile keys, strings stored with their NUL, the final flush).
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/errors.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/registry.h"
#include "platform/win32/types.h"

namespace zel::exchinst {

inline constexpr size_t kRegistryPathBuffer = 261;
inline constexpr size_t kServiceNameBuffer = 261;  // a subkey name during the enumeration
inline constexpr DWORD kWideNameBuffer = 256;      // a subkey name while a tree is deleted
inline constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr char kConversionsKey[] = "Software\\Classes\\MAPI Conversions";

// c when c is 0, else (c & 0xFFFF) | 0x80070000.
HRESULT HrFoldWin32(DWORD code);
// The thread's last error, folded; a failing call that left no last error
// still gives a failure (E_FAIL), never S_OK.
HRESULT HrFoldLastError();
// A registry call's return folded.
inline HRESULT HrFoldRegistry(LONG rc) { return HrFoldWin32(static_cast<DWORD>(rc)); }

// Tracing. The sink belongs to the debug kit; by default nothing is written.
enum class TraceLevel { kPublic, kPrivate, kFailure };
using TraceSink = void (*)(TraceLevel level, const char* text);
void SetTraceSink(TraceSink sink);
void TraceEntry(TraceLevel level, const char* routine);
// Records a failing result with its place and returns it unchanged; the
// thread's last error is left as it was.
HRESULT TraceResult(HRESULT hr, const char* file, int line);
#define EXCH_RETURN(hr) return ::zel::exchinst::TraceResult((hr), __FILE__, __LINE__)

// A "%s" format (with "%%" for a percent sign) and its one argument,
// composed for a buffer of the given size, NUL included; false when the
// text would not fit or the format asks for anything else.
bool FComposePath(std::string* out, size_t bufferSize, const char* format, const char* argument);

// A fixed global block holding text plus its NUL, or null with the last
// error set.
LPSTR GlobalDupString(std::string_view text);
// Frees *p (when not null) and sets it to null.
void FreeGlobalOutput(LPSTR* p);

// An open registry key, closed on every path; a failing close is recorded
// as E_FAIL without replacing the routine's result.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY get() const { return key_; }
  HKEY* put() {
    Close();
    return &key_;
  }
  void Close();

 private:
  HKEY key_ = nullptr;
};

// RegOpenKeyExA / RegCreateKeyExA with the library's habits.
LONG OpenKeyFull(HKEY parent, LPCSTR subKey, RegKey* key);
LONG CreateKeyFull(HKEY parent, LPCSTR subKey, RegKey* key);
// REG_SZ with its NUL.
LONG SetStringValue(HKEY key, LPCSTR name, LPCSTR text);

// Flushes HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (unchecked) when it
// goes out of scope: every registry routine ends with the flush.
struct RegistryFlushAtEnd {
  ~RegistryFlushAtEnd();
};

}  // namespace zel::exchinst
