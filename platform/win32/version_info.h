// Version resources of files: what the build embedded in a deliverable
// (version_resource.h).
//
//   GetFileVersionInfoSizeA  the size of the file's version block: its
//                            embedded VS_VERSIONINFO; a program or library
//                            built without one has an empty block (no
//                            root value); a file that is neither is
//                            ERROR_RESOURCE_TYPE_NOT_FOUND, a missing one
//                            ERROR_FILE_NOT_FOUND (0 returned)
//   GetFileVersionInfoA      copies the block into the caller's buffer
//   VerQueryValueA           "\" gives the block's VS_FIXEDFILEINFO; a
//                            block without one, and every other sub-block,
//                            answers FALSE
#pragma once

#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);

namespace zel::win32 {
// The version block of a file's bytes (the reader behind both calls):
// true with the block, false with the Win32 code.
bool VersionBlockOf(const std::string& bytes, std::string* block, DWORD* error);
}  // namespace zel::win32
