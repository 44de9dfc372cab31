// X-Message-Subject-ID of a notice: the notice's PR_PARENT_KEY written as
// hexadecimal, two digits per byte, at most 40 bytes (80 digits).
#pragma once

#include "platform/mapi/buffer.h"

namespace zel::in {

// True for an even number of at most 80 hexadecimal digits (either case).
bool CheckParentKeyDigits(const char* digits);

// Decodes the digits into a new 81-byte MAPI buffer; *size gets the bytes.
// Digits that CheckParentKeyDigits refuses give E_FAIL.
HRESULT HrDecodeParentKey(const char* digits, zel::mapi::MapiBuffer<BYTE>& key, ULONG* size);

}  // namespace zel::in
