/*
 * Cuts one flat address list, laid out as originator rows, reply rows, recipient rows and then
 * original-recipient rows, into a property array and a recipient list. The tag table decides which
 * message property each of the first five columns of an originator row turns into, so table order
 * and row order must agree. The property array is first put together from shallow values that
 * point into the caller's list and into local strings, and only then duplicated into a buffer of
 * its own. The input rows are only read, and the outputs are filled after the last step that can
 * fail.
 */
#include "gateway/flow/recipient_split.h"

#include <string>
#include <vector>

#include "gateway/flow/address_list.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/util.h"
#include "platform/win32/time.h"

using namespace zel::flow;

// Indexed as group * 5 + column, with the columns in the order name, address type, address, search
// key, entry ID. PR_NULL marks a column for which the group sets no property; it must stay, or
// every later tag would shift. The tag of row 2's entry ID, for example, is at 2 * 5 + 4 = 14,
// PR_ORIGINAL_SENDER_ENTRYID. The last group, from 65 on, is built from the reply rows and not
// from an originator row.
const ULONG kOriginatorPropTags[cOriginatorProps] = {PR_SENDER_NAME,
                                                     PR_SENDER_ADDRTYPE,
                                                     PR_SENDER_EMAIL_ADDRESS,
                                                     PR_SENDER_SEARCH_KEY,
                                                     PR_SENDER_ENTRYID,
                                                     PR_SENT_REPRESENTING_NAME,
                                                     PR_SENT_REPRESENTING_ADDRTYPE,
                                                     PR_SENT_REPRESENTING_EMAIL_ADDRESS,
                                                     PR_SENT_REPRESENTING_SEARCH_KEY,
                                                     PR_SENT_REPRESENTING_ENTRYID,
                                                     PR_ORIGINAL_SENDER_NAME,
                                                     PR_ORIGINAL_SENDER_ADDRTYPE,
                                                     PR_ORIGINAL_SENDER_EMAIL_ADDRESS,
                                                     PR_ORIGINAL_SENDER_SEARCH_KEY,
                                                     PR_ORIGINAL_SENDER_ENTRYID,
                                                     PR_ORIGINAL_SENT_REPRESENTING_NAME,
                                                     PR_ORIGINAL_SENT_REPRESENTING_ADDRTYPE,
                                                     PR_ORIGINAL_SENT_REPRESENTING_EMAIL_ADDRESS,
                                                     PR_ORIGINAL_SENT_REPRESENTING_SEARCH_KEY,
                                                     PR_ORIGINAL_SENT_REPRESENTING_ENTRYID,
                                                     PR_RECEIVED_BY_NAME,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_RECEIVED_BY_SEARCH_KEY,
                                                     PR_RECEIVED_BY_ENTRYID,
                                                     PR_RCVD_REPRESENTING_NAME,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_RCVD_REPRESENTING_SEARCH_KEY,
                                                     PR_RCVD_REPRESENTING_ENTRYID,
                                                     PR_ORIGINAL_AUTHOR_NAME,
                                                     PR_ORIGINAL_AUTHOR_ADDRTYPE,
                                                     PR_ORIGINAL_AUTHOR_EMAIL_ADDRESS,
                                                     PR_ORIGINAL_AUTHOR_SEARCH_KEY,
                                                     PR_ORIGINAL_AUTHOR_ENTRYID,
                                                     PR_REPORT_NAME,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_REPORT_SEARCH_KEY,
                                                     PR_REPORT_ENTRYID,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_READ_RECEIPT_SEARCH_KEY,
                                                     PR_READ_RECEIPT_ENTRYID,
                                                     PR_GATEWAY_ORIGINATOR_NAME,
                                                     PR_GATEWAY_ORIGINATOR_ADDRTYPE,
                                                     PR_GATEWAY_ORIGINATOR_ADDRESS,
                                                     PR_NULL,
                                                     PR_GATEWAY_ORIGINATOR_ENTRYID,
                                                     PR_GATEWAY_REPORT_DESTINATION,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_GATEWAY_REPORT_DESTINATION_ENTRYID,
                                                     PR_CREATOR_NAME,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_CREATOR_ENTRYID,
                                                     PR_LAST_MODIFIER_NAME,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_LAST_MODIFIER_ENTRYID,
                                                     PR_REPLY_RECIPIENT_NAMES,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_NULL,
                                                     PR_REPLY_RECIPIENT_ENTRIES};

namespace {

using zel::mapi::LongValue;

// Appends the four bytes lowest first, whatever the byte order of the host: 300 (0x12C) becomes 2C
// 01 00 00.
void PutLe32(std::string& out, ULONG v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Works in three steps: originator rows to values 0 to 64, reply rows to values 65 to 69,
// recipient rows to a new list. On success the caller owns both results; after a failure past the
// null check on the outputs all three are zero or null.
HRESULT HrSplitMessageAddressees(LPMESSAGE message, ULONG cOriginators, ULONG cReplies, ULONG cRecipients,
                                 LPADRLIST list, ULONG* cProps, LPSPropValue* props, LPADRLIST* recipients) {
  if (cProps == nullptr || props == nullptr || recipients == nullptr) return E_INVALIDARG;
  *cProps = 0;
  *props = nullptr;
  *recipients = nullptr;
  // The row counts are the only thing that tells where one section ends and the next begins, so
  // they are checked before any row is indexed. More rows than the sum are allowed: the surplus
  // holds the original recipients.
  if (list == nullptr || cOriginators != cOriginatorRows || list->cEntries < cOriginatorRows + cReplies + cRecipients)
    return E_INVALIDARG;
  std::vector<SPropValue> values(cOriginatorProps);
  for (ULONG g = 0; g < cOriginatorRows; ++g) {
    const ADRENTRY& row = list->aEntries[g];
    // Only the property ID of the first column is compared, not its type, so a name that is
    // present as a not-found error still passes.
    if (row.rgPropVals == nullptr || row.cValues < 5 ||
        PROP_ID(row.rgPropVals[0].ulPropTag) != PROP_ID(PR_DISPLAY_NAME))
      return E_FAIL;
    for (ULONG k = 0; k < 5; ++k) {
      ULONG tag = kOriginatorPropTags[g * 5 + k];
      SPropValue& v = values[g * 5 + k];
      if (tag == PR_NULL) {
        // The slot is kept as an empty placeholder, so a value's index always matches its index in
        // kOriginatorPropTags.
        v = LongValue(PR_NULL, 0);
        continue;
      }
      v = row.rgPropVals[k];
      // The type comes from the row and only the ID from the table. A PT_ERROR column therefore
      // stays an error with its code under the new ID, and is not mistaken for a string or binary
      // value. The pointer inside the value still belongs to the list.
      v.ulPropTag = PROP_TAG(PROP_TYPE(row.rgPropVals[k].ulPropTag), PROP_ID(tag));
    }
  }
  // Group 13: the reply rows' names joined by ";" and their identifiers as
  // a FLATENTRYLIST (each entry's size and bytes padded to 4).
  std::string names, flat;
  // Positions 66 to 68 have no reply property and stay PR_NULL; 65 and 69 are overwritten in both
  // branches below.
  for (ULONG k = 0; k < 5; ++k) values[65 + k] = LongValue(PR_NULL, 0);
  if (cReplies != 0) {
    std::string entries;
    for (ULONG r = 0; r < cReplies; ++r) {
      const ADRENTRY& row = list->aEntries[cOriginatorRows + r];
      LPCSTR name =
          row.cValues > 0 && row.rgPropVals[0].ulPropTag == PR_DISPLAY_NAME ? row.rgPropVals[0].Value.lpszA : nullptr;
      // A row without a name adds an empty part, so the names keep step with the entries: "A",
      // none and "C" give "A;;C".
      if (r) names += ";";
      names += name ? name : "";
      SBinary id{0, nullptr};
      if (row.cValues > kColEntryId && row.rgPropVals[kColEntryId].ulPropTag == PR_ENTRYID)
        id = row.rgPropVals[kColEntryId].Value.bin;
      // The size written is that of the identifier alone, without padding. A row lacking an
      // identifier still gets a size of 0, so the number of entries equals cReplies.
      PutLe32(entries, id.cb);
      if (id.cb) entries.append(reinterpret_cast<const char*>(id.lpb), id.cb);
      while (entries.size() % 4) entries.push_back('\0');
    }
    // The header is the entry count, then the byte size of all entries with their padding.
    // Identifiers of 5 and 8 bytes take 4 + 5 + 3 and 4 + 8 bytes, so the header reads 2 and 24
    // and the whole is 32 bytes long.
    PutLe32(flat, cReplies);
    PutLe32(flat, static_cast<ULONG>(entries.size()));
    flat += entries;
    values[65].ulPropTag = PR_REPLY_RECIPIENT_NAMES;
    // These values point into names and flat, so neither string may change or go out of scope
    // before ScDupPropset has copied them.
    values[65].Value.lpszA = names.data();
    values[69].ulPropTag = PR_REPLY_RECIPIENT_ENTRIES;
    values[69].Value.bin = {static_cast<ULONG>(flat.size()), reinterpret_cast<LPBYTE>(flat.data())};
  } else {
    // Without reply rows both properties are given as not-found errors, the form in which MAPI
    // reports a missing property, and not as empty values.
    values[65] = LongValue(CHANGE_PROP_TYPE(PR_REPLY_RECIPIENT_NAMES, PT_ERROR), MAPI_E_NOT_FOUND);
    values[69] = LongValue(CHANGE_PROP_TYPE(PR_REPLY_RECIPIENT_ENTRIES, PT_ERROR), MAPI_E_NOT_FOUND);
  }

  ULONG first = cOriginatorRows + cReplies;
  LPADRLIST rawOut = nullptr;
  if (FAILED(HrAllocAdrList(cRecipients, &rawOut))) return E_OUTOFMEMORY;
  // Owns the new list from here on, so each early return below frees it along with the rows set so
  // far.
  zel::mapi::AdrList out(rawOut);
  for (ULONG r = 0; r < cRecipients; ++r) {
    const ADRENTRY& row = list->aEntries[first + r];
    // The proxy column is the highest position written below, so this one length check covers the
    // two original-recipient columns as well.
    if (row.rgPropVals == nullptr || row.cValues <= kColProxyAddresses) return E_FAIL;
    // The columns are changed in this copy, which leaves the caller's row as it was.
    std::vector<SPropValue> v(row.rgPropVals, row.rgPropVals + row.cValues);
    // The originals are the rows after the last recipient. With 13 originators, 2 replies and 3
    // recipients, the recipients are rows 15 to 17 and the originals start at 18. An original
    // without a number, or too short to have an entry ID column, is passed over. The search does
    // not stop at a match, so of two originals with the same number the later one wins.
    for (ULONG o = first + cRecipients; o < list->cEntries; ++o) {
      const ADRENTRY& orig = list->aEntries[o];
      LPSPropValue number = FindInRow(orig, PR_GATEWAY_RECIPIENT_NUMBER);
      if (number == nullptr || number->Value.l != static_cast<LONG>(r) || orig.cValues <= kColEntryId) continue;
      v[kColOriginalDisplayName] = orig.rgPropVals[kColDisplayName];
      v[kColOriginalDisplayName].ulPropTag =
          PROP_TAG(PROP_TYPE(orig.rgPropVals[kColDisplayName].ulPropTag), PROP_ID(PR_ORIGINAL_DISPLAY_NAME));
      v[kColOriginalEntryId] = orig.rgPropVals[kColEntryId];
      v[kColOriginalEntryId].ulPropTag =
          PROP_TAG(PROP_TYPE(orig.rgPropVals[kColEntryId].ulPropTag), PROP_ID(PR_ORIGINAL_ENTRYID));
    }
    // Blanked and not erased, so the row keeps its length and its column positions.
    v[kColProxyAddresses] = LongValue(PR_NULL, 0);
    if (FAILED(HrSetAdrListRow(r, static_cast<ULONG>(v.size()), v.data(), out.get()))) return E_FAIL;
  }
  LPSPropValue copy = nullptr;
  // Copies the array with its strings and binaries into a single MAPI buffer, which ends the
  // dependence on the list and the local strings; one MAPIFreeBuffer releases it.
  if (FAILED(ScDupPropset(cOriginatorProps, values.data(), MAPIAllocateBuffer, &copy))) return E_OUTOFMEMORY;
  *cProps = cOriginatorProps;
  *props = copy;
  *recipients = out.release();
  return S_OK;
}
