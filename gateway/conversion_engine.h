// The conversion engine: loads the registered conversion libraries and
// hands each message or file to the converters registered for its class.
//
// Registrations live under HKLM "SOFTWARE\Classes\MAPI Conversions": one
// key per library (its file name, loaded by that name), one subkey per
// entry point with the values Classes (REG_MULTI_SZ, class patterns),
// Point (REG_SZ, the conversion point) and Options (REG_SZ, optional).
//
//   HrCreateConversionEngine  creates the engine and loads the registrations
//   DestroyConversionEngine   frees everything and unloads the libraries
//   HrNewConversion           a request for one batch of one pool thread
//   FreeConversion            ends a request
//   HrConvert                 converts one item; status 0 converted,
//                             1 not handled, 2 no vector, 3 no converter,
//                             4 failed
//
// Failures go to the event log: 0xE0000008 convert failed, 0xE0000009 no
// registration matches, 0xE000000A none accepted, 0xE000000B query failed,
// 0xE000000C a bad or missing registration (which also fails the load, so
// that the gateway does not start with half its converters).
#pragma once

#include "convout/conversion.h"
#include "platform/win32/types.h"

struct ConversionEngine;
struct ConversionRequest;

namespace zel::gateway {
inline constexpr DWORD kEventConvertFailed = 0xE0000008;
inline constexpr DWORD kEventNoRegistration = 0xE0000009;
inline constexpr DWORD kEventNotAccepted = 0xE000000A;
inline constexpr DWORD kEventQueryFailed = 0xE000000B;
inline constexpr DWORD kEventBadRegistration = 0xE000000C;
inline constexpr size_t kMaxConversionDlls = 1024;
}  // namespace zel::gateway

HRESULT HrCreateConversionEngine(ConversionEngine** engine);
void DestroyConversionEngine(ConversionEngine* engine);

// Loads the registrations into the process-wide class list; S_OK at once
// when it is loaded already.
HRESULT HrLoadConversionRegistry(bool* badEntry);

HRESULT HrNewConversion(HANDLE eventSource, ConversionRequest** request);
ULONG FreeConversion(ConversionRequest* request);

// The objects belong to the caller; only S_OK with status 0 is converted.
HRESULT HrConvert(ConversionRequest* request, const ConversionEnvironment* environment, LPWSTR messageClass,
                  LPVOID source, LPVOID destination, ULONG* status);

// Substring match of upper-cased copies; a missing pattern matches every
// class, a missing class only a missing pattern.
bool HrMatchClassPattern(LPCWSTR pattern, LPCWSTR messageClass);
