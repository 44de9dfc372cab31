// The argument check every routine makes before any work: required (R),
// non-empty (N) and optional (O) strings, outputs (W) and class lists (L).
// Pointers are probed, not dereferenced, so an unreadable address is an
// E_INVALIDARG rather than a crash in the setup program.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

namespace zel::exchinst {

// R: not null and readable up to its NUL.
bool FRequiredString(LPCSTR s);
// N: as R, and at least one character.
bool FNonEmptyString(LPCSTR s);
// O: null, or as R.
bool FOptionalString(LPCSTR s);
// W: not null and `bytes` writable at the address (at least 4).
bool FOutput(const void* p, size_t bytes);
template <typename T>
bool FOutput(T* p) {
  return FOutput(static_cast<const void*>(p), sizeof(T) < 4 ? 4 : sizeof(T));
}
// L: null, or its first pointer readable and, when not null, its string.
bool FClassList(const LPCSTR* list);
// R for a UTF-16 string.
bool FRequiredWideString(const char16_t* s);
// A name that the removal routines use as one key below a fixed parent:
// non-empty and without a backslash, so it can never reach the parent
// itself or a key elsewhere.
bool FSingleKeyName(LPCSTR s);

}  // namespace zel::exchinst
