// The registry: keys and typed values shared by every process of the machine.
//
// Setup writes the service parameters and the conversion registrations,
// the service and the converters read them, the zelreg tool lists and edits
// them. Everything is kept in $ZEL_MACHINE/registry.db (registry_store.h),
// one transaction per call, so a change is seen by other processes as soon
// as the call returns.
//
//   RegOpenKeyExA/W, RegCreateKeyExA/W, RegCloseKey, RegFlushKey
//   RegQueryValueExA/W, RegSetValueExA/W, RegDeleteValueA/W
//   RegEnumKeyExA/W, RegEnumValueA/W, RegQueryInfoKeyA/W, RegDeleteKeyA/W
//   RegConnectRegistryA   the local registry for an empty or local name,
//                         ERROR_BAD_NETPATH for any other computer
//
// Behaviour the kit relies on:
// - Names (keys and values) compare without regard to case and keep the
//   spelling they were created with; subkeys enumerate in case-blind name
//   order, values in creation order. A subkey path separates its keys with
//   backslashes; a leading backslash or an empty key name in the middle is
//   ERROR_BAD_PATHNAME, a key name over 255 characters ERROR_INVALID_PARAMETER.
// - Values keep their type and bytes. REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ
//   are stored in UTF-16 as the platform does, so a value written through an
//   A call reads back byte for byte through an A call and as UTF-16 through
//   a W call (code page 1252). Strings hold whatever NULs the writer gave.
// - Queries: a null data pointer gives the size; a buffer too small gives
//   ERROR_MORE_DATA with the size needed; a missing value (also the unset
//   default value) ERROR_FILE_NOT_FOUND.
// - Handles carry their access: reading values needs KEY_QUERY_VALUE,
//   writing KEY_SET_VALUE, enumerating subkeys KEY_ENUMERATE_SUB_KEYS,
//   creating a missing subkey KEY_CREATE_SUB_KEY; otherwise
//   ERROR_ACCESS_DENIED. The predefined roots have every right.
// - RegDeleteKey refuses a key that has subkeys (ERROR_ACCESS_DENIED), as
//   NT does; a handle to a deleted key answers ERROR_KEY_DELETED.
// - HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
//   HKEY_CURRENT_USER is a root of its own (one user per machine).
//
// Not provided: volatile keys are kept like any other (the machine never
// restarts), security descriptors, change notifications, symbolic links.
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/sync.h"
#include "platform/win32/types.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_DELETE_RIGHT = 0x00010000;  // DELETE
constexpr REGSAM KEY_READ_CONTROL = 0x00020000;  // READ_CONTROL
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
constexpr REGSAM GENERIC_ALL = 0x10000000;
constexpr REGSAM GENERIC_EXECUTE = 0x20000000;
constexpr REGSAM GENERIC_WRITE = 0x40000000;
constexpr REGSAM GENERIC_READ = 0x80000000;

// RegCreateKeyEx options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
LONG RegFlushKey(HKEY key);

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);

// nameLength: in, the buffer's size in characters; out, the name's length
// without its NUL.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR className,
                   LPDWORD classLength, LPFILETIME lastWrite);
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                   LPDWORD classLength, LPFILETIME lastWrite);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size);

// Name lengths in characters without the NUL; maxValueLength in bytes as
// stored (for strings their UTF-16 size, enough for either form).
LONG RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subkeys,
                      LPDWORD maxSubkeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptorSize, LPFILETIME lastWrite);
LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subkeys,
                      LPDWORD maxSubkeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptorSize, LPFILETIME lastWrite);

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);

LONG RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result);

namespace zel::win32 {

// An open key, closed when its owner goes (put() closes what it held).
class OwnedKey {
 public:
  OwnedKey() = default;
  ~OwnedKey() { reset(); }
  OwnedKey(const OwnedKey&) = delete;
  OwnedKey& operator=(const OwnedKey&) = delete;
  HKEY get() const { return key_; }
  HKEY* put() {
    reset();
    return &key_;
  }
  void reset() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace zel::win32
