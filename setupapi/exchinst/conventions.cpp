// Win32 folding, tracing, path composition, global-memory outputs and the
// registry habits of the installation library.
#include "setupapi/exchinst/conventions.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace zel::exchinst {

namespace {
// Gives the library its common ways to report errors, trace, build paths and touch the registry.
// Win32 codes become HRESULTs in the fold functions, and TraceResult shows failing ones to the
// sink and hands the same value on. The sink is a single pointer shared by all callers, and
// tracing does nothing while it is null.
TraceSink gSink = nullptr;
}  // namespace

HRESULT HrFoldWin32(DWORD code) {
  if (code == 0) return S_OK;
  // Error 5 gives 0x80070005. The top bit makes the result a failure for any nonzero code, even
  // one whose low 16 bits are zero.
  return static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

HRESULT HrFoldLastError() {
  DWORD code = GetLastError();
  return code == 0 ? E_FAIL : HrFoldWin32(code);
}

void SetTraceSink(TraceSink sink) { gSink = sink; }

void TraceEntry(TraceLevel level, const char* routine) {
  if (gSink == nullptr) return;
  std::string text = std::string(routine) + "()";
  gSink(level, text.c_str());
}

HRESULT TraceResult(HRESULT hr, const char* file, int line) {
  if (FAILED(hr) && gSink != nullptr) {
    // The sink may make calls that change the last error, so the value is saved here and put back
    // afterwards.
    DWORD lastError = GetLastError();
    char text[512];
    std::snprintf(text, sizeof text, "%s(%d): 0x%08X", file, line, static_cast<unsigned>(hr));
    gSink(TraceLevel::kFailure, text);
    SetLastError(lastError);
  }
  return hr;
}

bool FComposePath(std::string* out, size_t bufferSize, const char* format, const char* argument) {
  // Composed by hand rather than by printf: the format may come from the
  // caller, and a stray conversion would read arguments that are not there.
  std::string text;
  bool used = false;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      text.push_back(*p);
    } else if (p[1] == '%') {
      text.push_back('%');
      ++p;
    } else if (p[1] == 's' && !used) {
      // A second %s is refused, and so is a lone % at the end, where p[1] is the NUL. The format
      // "%%%s" with "a" gives "%a".
      text.append(argument);
      used = true;
      ++p;
    } else {
      return false;  // only one %s is given
    }
  }
  // A buffer of 261 takes at most 260 characters. On failure *out keeps its old text.
  if (text.size() + 1 > bufferSize) return false;
  *out = std::move(text);
  return true;
}

LPSTR GlobalDupString(std::string_view text) {
  auto* block = static_cast<char*>(GlobalAlloc(GMEM_FIXED, text.size() + 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

void FreeGlobalOutput(LPSTR* p) {
  if (*p != nullptr) GlobalFree(*p);
  *p = nullptr;
}

void RegKey::Close() {
  if (key_ == nullptr) return;
  if (RegCloseKey(key_) != ERROR_SUCCESS) TraceResult(E_FAIL, __FILE__, __LINE__);
  key_ = nullptr;
}

LONG OpenKeyFull(HKEY parent, LPCSTR subKey, RegKey* key) {
  // put() first closes a key the holder already has, so one RegKey can be reused without leaking a
  // handle.
  return RegOpenKeyExA(parent, subKey, 0, KEY_ALL_ACCESS, key->put());
}

LONG CreateKeyFull(HKEY parent, LPCSTR subKey, RegKey* key) {
  char emptyClass[] = "";
  DWORD disposition = 0;
  return RegCreateKeyExA(parent, subKey, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key->put(),
                         &disposition);
}

LONG SetStringValue(HKEY key, LPCSTR name, LPCSTR text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1));
}

RegistryFlushAtEnd::~RegistryFlushAtEnd() {
  RegFlushKey(HKEY_LOCAL_MACHINE);
  RegFlushKey(HKEY_CURRENT_USER);
}

}  // namespace zel::exchinst
