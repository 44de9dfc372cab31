// The global address list of the session's address book.
//
// Its entries are the directory's mail recipients (platform/dapi/directory.h),
// read afresh by every call, so a recipient added by another process is
// known at once: objects of class "Mailbox" (address type "EX", the address
// is the object's distinguished name) and "Remote-Address" (custom
// recipients: "Target-Address" holds "TYPE:address"), with "Display-Name"
// (else "Admin-Display-Name", else the common name), "Proxy-Addresses"
// ("TYPE:address" values) and "Send-Rich-Info" ("0": no rich
// information). An entry's identifier is flags (4 zero bytes), the
// directory provider's identifier (16 bytes), the byte 2 and the address
// with its NUL. HrAddGalEntry writes such an object.
//
// What the message flow calls:
// - ResolveNames on the global address list container: each row still
//   MAPI_UNRESOLVED is looked up by its PR_DISPLAY_NAME, with
//   EMS_AB_ADDRESS_LOOKUP as an address ("TYPE:address" equal, without
//   regard to case, to an entry's type and address or to one of its
//   proxies), else as a display name. One match: the row becomes the asked
//   columns of the entry (tags the entry lacks as PT_ERROR MAPI_E_NOT_FOUND),
//   followed by the row's other values, and MAPI_RESOLVED; several:
//   MAPI_AMBIGUOUS, the row unchanged; none: unchanged.
// - PrepareRecips on the address book: every row whose PR_ENTRYID names a
//   global address list entry or a one-off gets the asked columns first,
//   in order: the entry's value, else the row's own value of that
//   property, else PT_ERROR MAPI_E_NOT_FOUND; the row's other values
//   follow. Rows without an entry identifier, or with one that no
//   provider knows, stay as they are.
#pragma once

#include <string>
#include <vector>

#include "platform/mapi/addrbook.h"

constexpr ULONG EMS_AB_ADDRESS_LOOKUP = 0x00000001;

namespace zel::mapi {

inline constexpr const char* kGalMailboxClass = "Mailbox";
inline constexpr const char* kGalCustomRecipientClass = "Remote-Address";

struct GalEntry {
  std::string displayName;
  std::string addressType = "EX";
  std::string address;
  std::vector<std::string> proxies;
  bool richInfo = true;
  // The directory object; empty: the address for "EX", else
  // "/cn=Recipients/cn=TYPE:address".
  std::string dn;
};

// Adds an entry as a directory object (MAPI_E_COLLISION for an address
// already there); removes every mail recipient from the directory.
HRESULT HrAddGalEntry(const GalEntry& entry);
void ClearGalEntries();
// The entry identifier of the entry with that address (MAPI_E_NOT_FOUND).
HRESULT HrGetGalEntryId(const std::string& address, std::string& entryId);

// The container operations and PrepareRecips behind the session's address
// book (session_addrbook.cpp).
HRESULT GalResolveNames(LPSPropTagArray tags, ULONG flags, LPADRLIST list, LPFlagList flagList);
HRESULT GalContentsTable(LPMAPITABLE* table);
HRESULT GalPrepareRecips(IAddrBook* oneOffBook, ULONG flags, LPSPropTagArray tags, LPADRLIST list);

}  // namespace zel::mapi
