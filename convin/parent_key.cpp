/*
 * Turns pairs of hex digits into bytes, checking the whole string before anything is allocated or
 * written.
 */
#include "convin/parent_key.h"

#include <cstring>

#include "convin/inbound_converter.h"

namespace zel::in {
namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Each pair fills one byte, so kMaxParentKeyDigits must not exceed 162.
constexpr ULONG kParentKeyBuffer = 81;

}  // namespace

// An empty string passes, having no pair to reject.
bool CheckParentKeyDigits(const char* digits) {
  if (digits == nullptr) return false;
  size_t n = std::strlen(digits);
  if (n % 2 != 0 || n > CInboundConverter::kMaxParentKeyDigits) return false;
  for (size_t i = 0; i < n; ++i)
    if (Nibble(digits[i]) < 0) return false;
  return true;
}

HRESULT HrDecodeParentKey(const char* digits, zel::mapi::MapiBuffer<BYTE>& key, ULONG* size) {
  *size = 0;
  if (!CheckParentKeyDigits(digits)) return E_FAIL;
  HRESULT hr = zel::mapi::AllocateBuffer(kParentKeyBuffer, key);
  if (FAILED(hr)) return E_OUTOFMEMORY;
  size_t n = std::strlen(digits) / 2;
  // The first digit is the high half: "4a" gives (4 << 4) | 10 = 0x4A.
  for (size_t i = 0; i < n; ++i)
    key.get()[i] = static_cast<BYTE>((Nibble(digits[2 * i]) << 4) | Nibble(digits[2 * i + 1]));
  *size = static_cast<ULONG>(n);
  return S_OK;
}

}  // namespace zel::in
