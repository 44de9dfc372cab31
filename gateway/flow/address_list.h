// The combined address list of a message and the row building blocks that
// mapping, resolution, splitting and the gateway's reports share.
//
// Combined list rows, in order: 13 originator rows (one per originator
// entry-ID property, kOriginatorEntryIdTags; PR_NULL with MAPI_E_NOT_FOUND
// in place of PR_ENTRYID when the message lacks it), one row per entry of
// PR_REPLY_RECIPIENT_ENTRIES, the recipient table's rows as they stand, and
// one original-recipient row {PR_ENTRYID = PR_ORIGINAL_ENTRYID,
// PR_GATEWAY_RECIPIENT_NUMBER = recipient position from 0} for each
// recipient that has PR_ORIGINAL_ENTRYID. Strings and identifiers a row
// gets are chained to that row's array, so FreePadrlist frees everything.
#pragma once

#include "gateway/flow/address_list_util.h"
#include "platform/mapi/addrbook.h"

constexpr ULONG cOriginatorRows = 13;
extern const ULONG kOriginatorEntryIdTags[cOriginatorRows];

// The 11 mapping columns, in position order.
constexpr ULONG cMappingColumns = 11;
enum MappingColumn : ULONG {
  kColDisplayName = 0,
  kColAddrType = 1,
  kColEmailAddress = 2,
  kColSearchKey = 3,
  kColEntryId = 4,
  kColSendRichInfo = 5,
  kColResponsibility = 6,
  kColRecipientNumber = 7,
  kColOriginalDisplayName = 8,
  kColOriginalEntryId = 9,
  kColProxyAddresses = 10,
};
extern const ULONG kMappingColumnTags[cMappingColumns];

constexpr char kSystemAdministrator[] = "System Administrator";
constexpr char kSystemAddrType[] = "SYSTEM";

// "TYPE:ADDRESS" upper-cased, chained to parent; its size counts the NUL.
HRESULT HrBuildSearchKey(LPVOID parent, LPCSTR addressType, LPCSTR address, LPSTR* searchKey);

// Copies of the strings, the search key and a new one-off identifier, all
// chained to parent. E_INVALIDARG for a missing string, E_FAIL when
// CreateOneOff fails; on failure every output is cleared.
HRESULT HrCreateOneOffRecip(LPADRBOOK addrBook, LPVOID parent, BOOL richInfo, LPCSTR displayName, LPCSTR addressType,
                            LPCSTR address, LPSTR* outName, LPSTR* outType, LPSTR* outAddress, LPSTR* searchKey,
                            ULONG* cbEntryId, LPENTRYID* entryId);
// The same for an already resolved entry (its identifier copied).
HRESULT HrCopyResolvedRecip(LPVOID parent, LPCSTR displayName, LPCSTR addressType, LPCSTR address, ULONG cbEntryIdIn,
                            const BYTE* entryIdIn, LPSTR* outName, LPSTR* outType, LPSTR* outAddress, LPSTR* searchKey,
                            ULONG* cbEntryId, LPENTRYID* entryId);

// Positions 0 to 4 of a row (at least 5 values) := a one-off recipient / a
// resolved entry.
HRESULT HrSetOneOffInRow(LPADRBOOK addrBook, BOOL richInfo, LPCSTR displayName, LPCSTR addressType, LPCSTR address,
                         ADRENTRY& row);
HRESULT HrSetResolvedInRow(LPCSTR displayName, LPCSTR addressType, LPCSTR address, ULONG cbEntryId, const BYTE* entryId,
                           ADRENTRY& row);

// In every row, the first value with the tag becomes PR_NULL.
HRESULT HrNullPropInRows(ULONG tag, LPADRLIST list);

// A new copy of the row (one buffer) with the long property appended when
// absent; a present one (of any type) becomes the tag and value only with
// overwrite. E_INVALIDARG for a tag not of type PT_LONG.
HRESULT HrSetRowLong(BOOL overwrite, ULONG tag, LONG value, ULONG cValues, LPSPropValue props, ULONG* cOut,
                     LPSPropValue* out);

// The combined list, its part counts and the recipient table's rows. On
// failure everything is freed and the counts are zero.
HRESULT HrGetMessageAddressees(LPMESSAGE message, LPADRLIST* list, ULONG* cOriginators, ULONG* cReplies,
                               ULONG* cRecipients, LPSRowSet* tableRows);

// Row index of list := row with PR_NDR_REASON_CODE, PR_NDR_DIAG_CODE,
// PR_REPORT_TIME and an empty PR_REPORT_TEXT (earlier values of these
// hidden), and PR_GATEWAY_RECIPIENT_NUMBER = rowNumber when absent.
HRESULT HrAddNdrRow(LONG reason, LONG diagnostic, FILETIME reportTime, LONG rowNumber, ULONG index, const ADRENTRY& row,
                    LPADRLIST list);
