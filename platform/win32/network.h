// Network connections: disk shares of this computer connected to drive
// letters, and whether the network runs at all.
//
//   WNetAddConnection2A     connects "\\SERVER\SHARE" (SERVER this computer)
//                           to a drive letter "X:" for the life of the
//                           process: paths on X: then reach the share's
//                           directory (platform/fs). A letter in use is
//                           ERROR_ALREADY_ASSIGNED, another computer
//                           ERROR_BAD_NETPATH, an unknown share or one whose
//                           directory is missing ERROR_BAD_NET_NAME, a
//                           resource other than a disk ERROR_BAD_DEVICE
//   WNetCancelConnection2A  the letter's connection ("X:"); ERROR_NOT_CONNECTED
//                           when there is none
//   WNetOpenEnumA / WNetCloseEnum
//                           an enumeration of the network (nothing is listed
//                           yet): ERROR_NO_NETWORK when the network does not
//                           run, which ZEL_NETWORK=none says
//   GetLogicalDrives        bit n set for each letter 'A' + n in use
//                           (connected, mapped by ZEL_DRIVES, or with its
//                           default folder made)
//
// A share is a value of the key kSharesKey under HKLM, named by the
// share, REG_MULTI_SZ, with an entry "Path=<directory>" (a Windows or host
// path), as the server keeps it.
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

struct NETRESOURCEA {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPSTR lpLocalName;
  LPSTR lpRemoteName;
  LPSTR lpComment;
  LPSTR lpProvider;
};
using LPNETRESOURCEA = NETRESOURCEA*;

constexpr DWORD RESOURCE_CONNECTED = 1;
constexpr DWORD RESOURCE_GLOBALNET = 2;
constexpr DWORD RESOURCETYPE_ANY = 0;
constexpr DWORD RESOURCETYPE_DISK = 1;

constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_BAD_NET_NAME = 67;
constexpr DWORD ERROR_ALREADY_ASSIGNED = 85;
constexpr DWORD ERROR_BAD_DEVICE = 1200;
constexpr DWORD ERROR_NO_NETWORK = 1222;
constexpr DWORD ERROR_NOT_CONNECTED = 2250;

inline constexpr char kSharesKey[] = "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";

DWORD WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR userName, DWORD flags);
DWORD WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force);
DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA resource, HANDLE* enumeration);
DWORD WNetCloseEnum(HANDLE enumeration);
DWORD GetLogicalDrives();
