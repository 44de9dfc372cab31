// The MAPI view of the directory: what the Exchange directory provider
// gives a session for the directory's objects.
//
//   MUID_DIRECTORY_PROVIDER   the provider's 16-byte identifier, carried in
//                             every directory entry identifier
//   PS_DIRECTORY_ATTRIBUTES   the property set that names directory
//                             attributes (MNID_ID with the attribute's lid)
//   DirBuildEntryId           the entry identifier of a distinguished name
//   DirParseEntryId           the distinguished name inside one
//   HrDirOpenEntry            the provider's OpenEntry: a directory object as
//                             IMAPIProp
//
// A directory entry identifier: flags (4 bytes, zero), the provider
// identifier (16), version 1 (4), object type 0 (4), the distinguished name
// in ANSI with its NUL.
//
// An opened object shows PR_ENTRYID, PR_OBJECT_TYPE (MAPI_MAILUSER),
// PR_EMAIL_ADDRESS_A (its distinguished name), PR_ADDRTYPE_A ("EX"),
// PR_DISPLAY_NAME_A (Admin-Display-Name, else its common name) and every
// attribute of the schema below that it holds; GetIDsFromNames maps a
// schema attribute's lid to its tag (an unknown lid or set gives a PT_ERROR
// tag and MAPI_W_ERRORS_RETURNED). Opened with MAPI_MODIFY or
// MAPI_BEST_ACCESS it takes SetProps and DeleteProps of schema attributes,
// and SaveChanges writes them to the directory in one transaction; opened
// otherwise it refuses changes with MAPI_E_NO_ACCESS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/prop.h"
#include "platform/mapi/unknown.h"

// DC A7 40 C8 C0 42 10 1A B4 B9 08 00 2B 2F E1 82
inline constexpr MAPIUID MUID_DIRECTORY_PROVIDER = {
    {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A, 0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82}};

// The bytes 08 2A 86 48 86 F7 14 01 02 00 00 00 00 00 00 00 as a GUID.
DEFINE_ZEL_GUID(PS_DIRECTORY_ATTRIBUTES, 0x48862A08, 0xF786, 0x0114, 0x02, 0, 0, 0, 0, 0, 0, 0);

// Attribute identifiers (lids) of the attributes the kit reads through MAPI.
constexpr LONG DIR_LID_EXTENSION_DATA = 156801;  // Extension-Data
constexpr LONG DIR_LID_GATEWAY_PROXY = 142978;   // Gateway-Proxy: the site's proxies

constexpr ULONG DIR_ENTRYID_FIXED_SIZE = 28;
constexpr ULONG DIR_ENTRYID_VERSION = 1;

namespace zel::dapi {

// A directory attribute as the provider shows it.
struct DirSchemaAttribute {
  const char* name;
  LONG lid;
  ULONG tag;  // the provider's tag; its type gives how values show
};
// The attributes the provider maps.
const std::vector<DirSchemaAttribute>& DirSchema();

std::string DirBuildEntryId(std::string_view dn);
// False for anything but a well-formed directory entry identifier.
bool DirParseEntryId(ULONG size, const ENTRYID* entryId, std::string* dn);

}  // namespace zel::dapi

// iid: null or IID_IMAPIProp (IID_IUnknown too). MAPI_E_INVALID_ENTRYID for
// an identifier of another provider or a damaged one, MAPI_E_NOT_FOUND for a
// name the directory does not hold, MAPI_E_UNKNOWN_FLAGS for flags other
// than MAPI_MODIFY, MAPI_BEST_ACCESS and MAPI_DEFERRED_ERRORS.
HRESULT HrDirOpenEntry(ULONG cbEntryId, const ENTRYID* lpEntryId, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                       LPUNKNOWN* lppUnk);
