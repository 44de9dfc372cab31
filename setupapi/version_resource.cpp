// A file's version resource, read into a fixed global block.
#include "platform/win32/global_memory.h"
#include "platform/win32/version_info.h"
#include "setupapi/system_helpers.h"

namespace zel::setup {
namespace {

// Turns a Win32 error into an HRESULT: 2 becomes 0x80070002. A code of 0 becomes E_FAIL, so a
// failed call never looks like success.
HRESULT HrLastError() {
  DWORD code = GetLastError();
  return code == 0 ? E_FAIL : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

}  // namespace

// On S_OK the caller owns the block and frees it with GlobalFree; on failure *buffer is null.
HRESULT HrReadVersionInfo(const char* file, LPVOID* buffer) {
  if (buffer == nullptr) return E_INVALIDARG;
  *buffer = nullptr;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(file, &handle);
  if (size == 0) return HrLastError();
  LPVOID block = GlobalAlloc(GMEM_FIXED, size);
  if (block == nullptr) return HrLastError();
  if (!GetFileVersionInfoA(file, handle, size, block)) {
    // Taken before GlobalFree, which may change the last error.
    HRESULT hr = HrLastError();
    GlobalFree(block);
    return hr;
  }
  *buffer = block;
  return S_OK;
}

BOOL FFixedFileVersion(LPCVOID block, DWORD* versionMS, DWORD* versionLS) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root entry points into the block, so the numbers are copied out. On FALSE both outputs
  // stay untouched.
  if (!VerQueryValueA(block, "\\", reinterpret_cast<LPVOID*>(&fixed), &length) || fixed == nullptr) return FALSE;
  *versionMS = fixed->dwFileVersionMS;
  *versionLS = fixed->dwFileVersionLS;
  return TRUE;
}

}  // namespace zel::setup
