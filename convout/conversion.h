// The interface between the gateway service and its conversion libraries.
//
// A conversion library (zel_out, zel_in) exports GetTrivialVector, which
// hands out its conversion vector: a version and two operations, query and
// convert. The service calls them on its pool threads with a conversion
// environment it builds for every call. Convert reports a status:
//   0 converted, 1 not handled (try the next converter), 4 failed;
//   2 (no vector) and 3 (no converter) are set by the service only.
#pragma once

#include "platform/mapi/addrbook.h"
#include "platform/win32/types.h"

class IMAPISession;

// Owned by the service; read-only for the libraries.
struct GatewayData {
  ULONG ulRichInfo;    // 1 when the recipients of this file take rich information (TNEF)
  LPSTR lpszAddrType;  // the gateway's address type
};

struct ConversionEnvironment {
  ULONG ulVersion;          // 1
  LPCWSTR lpszPoint;        // the conversion point the service converts for
  IMAPISession* lpSession;  // not read by the libraries
  ULONG ulReserved;         // 0
  IAddrBook* lpAddrBook;
  GatewayData* lpGatewayData;
};

enum ConversionStatus : ULONG {
  kConverted = 0,
  kNotHandled = 1,
  kNoVector = 2,
  kNoConverter = 3,
  kConversionFailed = 4,
};

using PFNQUERYCAPABILITY = HRESULT (*)(LPCWSTR options, LPCWSTR messageClass, LPVOID source,
                                       const ConversionEnvironment* environment, BOOL* canConvert);
using PFNCONVERT = HRESULT (*)(LPCWSTR options, LPWSTR messageClass, LPVOID source, LPVOID destination,
                               const ConversionEnvironment* environment, ULONG* status);

struct ConversionVector {
  ULONG ulVersion;  // 1
  PFNQUERYCAPABILITY pfnQueryCapability;
  PFNCONVERT pfnConvert;
};

// The library export: GetTrivialVector(version, vector out).
using PFNGETTRIVIALVECTOR = HRESULT (*)(ULONG version, const ConversionVector** vector);

inline constexpr ULONG kConversionVectorVersion = 1;
inline constexpr ULONG kConversionEnvironmentVersion = 1;
