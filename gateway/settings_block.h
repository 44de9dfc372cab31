// The gateway settings block reader and the 17 gateway settings.
//
// The gateway's settings live in its directory object's Extension-Data
// attribute as one binary value named "ZEL3Data" (layout in
// settings_block_layout.h). The service reads it once at every start; the
// Administrator extension reads it with the same routines.
//
//   HrParseExtensionData   a block into its values (and its UTF-16 name)
//   HrReadExtensionData    the same, the name in the system code page
//   FindSettingsBlock      the last value of a multi-valued binary that
//                          carries a block of a given name
//   HrGetGatewaySettings   the 17 settings by position
//
// A damaged block (too short for its header, a name without NUL, a wrong
// signature or version, values or data that do not fit, an offset outside
// the block, a string without NUL, a type blocks do not carry) is refused
// with E_FAIL and nothing is returned; an allocation failure passes the
// allocator's result on.
#pragma once

#include <string>
#include <string_view>

#include "platform/mapi/types.h"

// The name of the gateway's block.
inline constexpr char16_t kGatewaySettingsBlockName[] = u"ZEL3Data";

// Reads a block. On success: the count, and the values in one new MAPI
// buffer (strings and arrays chained to it, so one MAPIFreeBuffer frees all;
// null when the count is 0); when name is not null, a copy of the block's
// UTF-16 name in another MAPI buffer. On failure every out value is null or
// 0.
HRESULT HrParseExtensionData(ULONG cbBlock, const BYTE* lpBlock, LPWSTR* lppwszName, ULONG* lpcValues,
                             LPSPropValue* lppValues);

// As HrParseExtensionData, the name converted to the system code page in
// its own MAPI buffer; no name is copied when name is null.
HRESULT HrReadExtensionData(ULONG cbBlock, const BYTE* lpBlock, LPSTR* lppszName, ULONG* lpcValues,
                            LPSPropValue* lppValues);

// The last value whose bytes begin with name and its UTF-16 NUL, compared
// exactly (case and whole name); null when there is none. Earlier values of
// the same name are ignored, so a rewritten block wins.
const SBinary* FindSettingsBlock(const SBinaryArray& values, std::u16string_view name = kGatewaySettingsBlockName);

// The 17 gateway settings by position in the value array.
enum GatewaySettingPosition : ULONG {
  kSettingInboundEnabled = 0,      // PT_BOOLEAN: the file handler runs (1 = on)
  kSettingOutboundEnabled = 1,     // PT_BOOLEAN: the mail handler runs
  kSettingInboundThreads = 2,      // PT_LONG: pool threads of the file handler
  kSettingOutboundThreads = 3,     // PT_LONG: pool threads of the mail handler
  kSettingInboundBatch = 4,        // PT_LONG: files per batch
  kSettingOutboundBatch = 5,       // PT_LONG: messages per batch
  kSettingInboundPacing = 6,       // PT_LONG: milliseconds per inbound message
  kSettingOutboundPacing = 7,      // PT_LONG: milliseconds per outbound message
  kSettingInboundIdle = 8,         // PT_LONG: ms between empty passes, -1: notification
  kSettingOutboundIdle = 9,        // PT_LONG: as 8, for the mail handler
  kSettingAddressType = 10,        // PT_STRING8: the gateway's address type
  kSettingPostmasterName = 11,     // PT_STRING8: the postmaster's display name
  kSettingPostmasterAddress = 12,  // PT_STRING8: the postmaster's address
  kSettingInboundDirectory = 13,   // PT_STRING8: OUT, where the switch delivers
  kSettingOutboundDirectory = 14,  // PT_STRING8: IN, where the gateway writes
  kSettingInboundPoint = 15,       // PT_STRING8: inbound conversion point
  kSettingOutboundPoint = 16,      // PT_STRING8: outbound conversion point
  kGatewaySettingCount = 17,
};

// The settings as the service takes them: each value's 32-bit field as
// stored, the strings pointing into the value array (valid while it is).
struct GatewaySettings {
  LONG fInboundEnabled = 0;
  LONG fOutboundEnabled = 0;
  LONG cInboundThreads = 0;
  LONG cOutboundThreads = 0;
  LONG cInboundBatch = 0;
  LONG cOutboundBatch = 0;
  LONG msInboundPacing = 0;
  LONG msOutboundPacing = 0;
  LONG msInboundIdle = 0;
  LONG msOutboundIdle = 0;
  LPSTR lpszAddressType = nullptr;
  LPSTR lpszPostmasterName = nullptr;
  LPSTR lpszPostmasterAddress = nullptr;
  LPSTR lpszInboundDirectory = nullptr;
  LPSTR lpszOutboundDirectory = nullptr;
  LPSTR lpszInboundPoint = nullptr;
  LPSTR lpszOutboundPoint = nullptr;
};

// Takes the 17 settings by position. Fewer than 17 values: E_FAIL. The
// numbers are taken without testing their type; positions 10 to 16 must be
// PT_STRING8 (anything else would be read as a pointer it is not): E_FAIL.
HRESULT HrGetGatewaySettings(ULONG cValues, const SPropValue* lpValues, GatewaySettings* settings);

// Whether the numbers lie in the ranges the Administrator page accepts:
// pool threads 1 to 20, files and messages per batch at least 1, pacing 0
// to 300000 ms, idle intervals -1 (wait for a notification) or 0 and more.
// E_INVALIDARG with the first setting out of range described in problem.
HRESULT HrValidateGatewaySettings(const GatewaySettings& settings, std::string* problem);
