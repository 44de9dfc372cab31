// Access tokens and accounts: who the process runs as.
//
//   GetCurrentProcess      the pseudo handle of this process
//   OpenProcessToken       this process's token (TOKEN_QUERY is enough)
//   GetTokenInformation    TokenUser: a TOKEN_USER whose SID follows it in
//                          the caller's buffer; a buffer too small fails with
//                          ERROR_INSUFFICIENT_BUFFER and the size needed
//   LookupAccountSidA      the account of the process's user SID on this
//                          computer; another SID is ERROR_NONE_MAPPED; a
//                          name or domain buffer too small fails with
//                          ERROR_INSUFFICIENT_BUFFER and both sizes needed
//                          (NUL included)
//
// The machine's user: USERNAME, else the host's login name; its domain:
// USERDOMAIN, else this computer's name. Its SID is S-1-5-21-x-y-z-r, the
// three middle values made from the domain and r = 1000 + the host's user
// id. Byte layout of a SID: revision (1), sub-authority count n,
// identifier authority (6 bytes, big-endian), n sub-authorities (4 bytes
// each, little-endian).
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

using PSID = void*;

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };
enum SID_NAME_USE { SidTypeUser = 1, SidTypeGroup, SidTypeDomain, SidTypeAlias, SidTypeWellKnownGroup };

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD ERROR_NONE_MAPPED = 1332;
constexpr DWORD ERROR_NO_TOKEN = 1008;

HANDLE GetCurrentProcess();
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, LPDWORD needed);
BOOL LookupAccountSidA(LPCSTR system, PSID sid, LPSTR name, LPDWORD nameSize, LPSTR domain, LPDWORD domainSize,
                       SID_NAME_USE* use);
