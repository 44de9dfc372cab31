// The gateway's temporary MAPI profile: the service parameters it is made
// from, its name, MAPISVC.INF rows, creation and deletion.
//
//   HrReadRegValue      a registry value into a new zero-filled MAPI buffer
//   HrReadRegString     the same, E_FAIL for every failure
//   HrMakeProfileName   "<service> <pid><FILETIME high><low>" in hex
//   HrWriteMapiSvcInf   the 33 rows of the gateway service in MAPISVC.INF
//   HrSetupTempProfile  reads the parameters, creates the profile, adds the service
//   HrProfileExists     E_ACCESSDENIED when a profile of the name exists
//   HrDeleteProfile     deletes it and flushes the registry
#pragma once

#include "platform/win32/registry.h"

// The fixed identifier setup writes as ObjectGUID.
inline constexpr const char* kGatewayObjectGuid = "61DF5950-E40A-11ce-A2C9-00AA0040E865";
// HKLM "SYSTEM\CurrentControlSet\Services\%s\Parameters".
inline constexpr const char* kServiceParametersKey = "SYSTEM\\CurrentControlSet\\Services\\%s\\Parameters";

// The data comes in a zero-filled MAPI buffer (one byte more than the
// value) that the caller frees with MAPIFreeBuffer.
HRESULT HrReadRegValue(HKEY key, LPCSTR valueName, DWORD* type, DWORD* size, LPBYTE* data);
HRESULT HrReadRegString(HKEY key, LPCSTR valueName, DWORD* type, DWORD* size, LPSTR* data);
HRESULT HrMakeProfileName(LPCSTR serviceName, ULONG bufferSize, LPSTR buffer);
HRESULT HrWriteMapiSvcInf(LPCSTR homeDsa, LPCSTR siteDn, LPCSTR commonName);
HRESULT HrSetupTempProfile(LPCSTR serviceName, LPSTR profileName);
HRESULT HrProfileExists(LPSTR profileName);
HRESULT HrDeleteProfile(LPSTR profileName);
