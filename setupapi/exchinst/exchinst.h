// The Exchange installation library (ExchInst): free functions the setup
// program calls on its one thread to install, test and remove the gateway's
// directory objects, its Windows NT service and its registry registrations.
// It owns no windows, shows nothing and keeps no state between calls.
//
// Conventions shared by every routine:
// - The result is an HRESULT: S_OK, E_INVALIDARG from the argument check
//   (which touches nothing), E_FAIL for a name that does not fit its buffer
//   or a value of an unexpected type, a Win32 code folded to 0x8007xxxx
//   (registry calls fold their return, other platform calls the thread's
//   last error), 0x800B0001 for a name not in a list. Never positive.
// - Strings are ANSI. Lists are multi-strings: each string with its NUL and
//   one more NUL after the last; an empty list comes back as null.
// - Output strings, lists and blocks are fixed blocks of the global memory
//   heap (platform/win32/global_memory.h) that the caller frees with
//   GlobalFree; on failure outputs are freed and set to null.
// - Registry routines flush HKLM and HKCU at the end, whatever the result.
//
//   HrEnumOrganizations, HrEnumSites       distinguished names to choose from
//   HrInstall/Remove/...Exists for the gateway (Mail-Gateway), the address
//   type, the address template and the Administrator extension;
//   HrGetAddressTypeVersion, HrGetAdminExtensionVersion  their File-Version
//   HrInstallGatewayProxy, HrMergeGatewayProxy  the site's Gateway-Proxy list
//   HrSetGatewayBit                        bit 2 of the server's Heuristics
//   (directory operations reach the directory of the named server through
//   directory import and export files, dir_files.h)
//   HrInstallService / HrRemoveService     the service entry and its Parameters
//   HrEnumProductServices                  installed instances by product key
//   HrGetService{ServerName,SiteDN,CommonName,ExecutableName}
//   HrGetRegistryString, HrGetRegistryValue
//   HrInstallServicePerfMon / HrRemoveServicePerfMon, HrAddServiceToLinkage,
//   HrRemoveName, HrNameContained, CbMultiSz       the performance object
//   HrRemoveRegistry, HrDeleteContainedKeys(Internal)   key trees
//   HrInstallMessageConverter / HrRemoveMessageConverter  conversion registrations
//   FRunningAsAdministrator                the process runs as an administrator
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/registry.h"
#include "platform/win32/types.h"

// Directory objects of a gateway instance; the site is its distinguished
// name, the server the one whose directory is used.
HRESULT HrEnumOrganizations(LPCSTR root, LPCSTR server, LPSTR* organizations);
HRESULT HrEnumSites(LPCSTR server, LPCSTR organization, LPSTR* sites);
HRESULT HrInstallGateway(LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR commonName, LPCSTR extensionName,
                         LPCSTR extensionDataFile, LPCSTR addressType, LPCSTR users, DWORD preserveDNs);
HRESULT HrRemoveGateway(LPCSTR server, LPCSTR site, LPCSTR commonName);
HRESULT HrGatewayExists(LPCSTR server, LPCSTR site, LPCSTR commonName);
HRESULT HrInstallAddressType(LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR addressType, DWORD versionHigh,
                             DWORD versionLow, LPCSTR proxyLibrary, LPCSTR machine);
HRESULT HrRemoveAddressType(LPCSTR server, LPCSTR site, LPCSTR addressType, LPCSTR machine);
HRESULT HrAddressTypeExists(LPCSTR server, LPCSTR site, LPCSTR addressType, LPCSTR machine);
HRESULT HrGetAddressTypeVersion(LPCSTR server, LPCSTR site, LPCSTR addressType, LPCSTR machine, DWORD* versionHigh,
                                DWORD* versionLow);
HRESULT HrInstallAddressTemplate(LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR commonName, LPCSTR syntaxFile,
                                 LPCSTR addressType, LPCSTR perMessageTable, LPCSTR perRecipientTable,
                                 LPCSTR entryTable, LPCSTR containerName, LPCSTR help16, LPCSTR help32,
                                 LPCSTR helpFileName);
HRESULT HrRemoveAddressTemplate(LPCSTR server, LPCSTR site, LPCSTR commonName, LPCSTR addressType,
                                LPCSTR containerName);
HRESULT HrAddressTemplateExists(LPCSTR server, LPCSTR site, LPCSTR commonName, LPCSTR addressType,
                                LPCSTR containerName);
HRESULT HrInstallAdminExtension(LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR extensionName, DWORD versionHigh,
                                DWORD versionLow, LPCSTR extensionLibrary, LPCSTR machine);
HRESULT HrRemoveAdminExtension(LPCSTR server, LPCSTR site, LPCSTR extensionName, LPCSTR machine);
HRESULT HrAdminExtensionExists(LPCSTR server, LPCSTR site, LPCSTR extensionName, LPCSTR machine);
HRESULT HrGetAdminExtensionVersion(LPCSTR server, LPCSTR site, LPCSTR extensionName, LPCSTR machine, DWORD* versionHigh,
                                   DWORD* versionLow);
HRESULT HrInstallGatewayProxy(LPCSTR server, LPCSTR site, LPCSTR proxy);
// mode 1 adds the value (a value that begins with it counts as there), 0
// removes every value that begins with it (ZEL_E_NOT_FOUND when none does).
HRESULT HrMergeGatewayProxy(LPCSTR server, LPCSTR site, LPCSTR proxy, DWORD mode);
HRESULT HrSetGatewayBit(LPCSTR server, LPCSTR site, LPCSTR serverName);

// Service entry and its parameters.
HRESULT HrInstallService(LPCSTR homeServer, LPCSTR site, LPCSTR displayName, LPCSTR serviceName, LPCSTR commonName,
                         LPCSTR objectGuid, LPCSTR productKey, LPCSTR imagePath, LPCSTR dependencies, LPCSTR account,
                         LPCSTR password);
HRESULT HrRemoveService(LPCSTR serviceName);
HRESULT HrEnumProductServices(LPCSTR productKey, LPSTR* serviceNames, LPSTR* displayNames);

// Readers of a service's configuration; the result is a new string.
HRESULT HrGetServiceServerName(LPCSTR serviceName, LPSTR* serverName);
HRESULT HrGetServiceSiteDN(LPCSTR serviceName, LPSTR* siteDN);
HRESULT HrGetServiceCommonName(LPCSTR serviceName, LPSTR* commonName);
HRESULT HrGetServiceExecutableName(LPCSTR serviceName, LPSTR* executableName);
HRESULT HrGetRegistryString(LPCSTR name, LPCSTR pathFormat, LPCSTR valueName, DWORD expectedType, LPSTR* result);
HRESULT HrGetRegistryValue(HKEY key, LPCSTR valueName, DWORD* type, DWORD* size, LPBYTE* data);

// The performance object and its Linkage list.
HRESULT HrInstallServicePerfMon(LPCSTR serviceName, LPCSTR objectName, LPCSTR library, LPCSTR openName,
                                LPCSTR collectName, LPCSTR closeName);
HRESULT HrAddServiceToLinkage(HKEY linkageKey, LPCSTR serviceName);
HRESULT HrRemoveServicePerfMon(LPCSTR serviceName, LPCSTR objectName, BOOL* emptied);
HRESULT HrRemoveName(HKEY key, LPCSTR name, BOOL* emptied);
HRESULT HrNameContained(LPCSTR name, LPCSTR multiSz, DWORD length);
DWORD CbMultiSz(LPCSTR multiSz);

// Key trees under HKLM "SYSTEM\CurrentControlSet\Services".
HRESULT HrRemoveRegistry(LPCSTR keyName);
HRESULT HrDeleteContainedKeys(HKEY key);
HRESULT HrDeleteContainedKeysInternal(HKEY key, LPWSTR nameBuffer);  // 256 characters

// Conversion registrations under HKLM "Software\Classes\MAPI Conversions".
HRESULT HrInstallMessageConverter(LPCSTR libraryName, LPCSTR registrationName, LPCSTR classes, LPCSTR options,
                                  LPCSTR point);
HRESULT HrRemoveMessageConverter(LPCSTR registrationName);

BOOL FRunningAsAdministrator();
