// Thread-local storage slots (TlsAlloc and friends).
//
// Slots are process-wide indexes; each thread has its own value per slot,
// zero until set. The number of slots is fixed, as on the platform, so that
// running out of them can be tested.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;
constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
