// MTS identifiers of the reports the gateway sends towards the switch:
// "<local domain>;L=<name>-<stamp>-<counter>", the name the service name
// cut to 7 characters, the stamp the UTC time as YYYYMMDDhhmmssZ and the
// counter 8 lower-case hex digits of a per-process counter.
#pragma once

#include "platform/win32/types.h"

constexpr ULONG cbMtsIdBuffer = 80;

// Writes the identifier with its NUL into buffer (cbMtsIdBuffer bytes).
// E_FAIL (buffer emptied) when it does not fit, E_INVALIDARG for a null
// argument.
HRESULT HrBuildMtsId(LPCSTR localDomain, LPCSTR serviceName, ULONG counter, LPSTR buffer);

// The next counter value (the first is 1), taken under the counter lock.
ULONG UlNextMtsIdCounter();
// Back to 0, for a new start of the gateway.
void ResetMtsIdCounter();
