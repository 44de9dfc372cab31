// Recipient runs of the header (RCPT TO, TO, CC, BCC): one address-list
// row per line, with a one-off entry identifier of the gateway's type.
#include "convin/inbound_converter.h"
#include "convin/library_calls.h"
#include "convin/line_reader.h"

using zel::in::FileLine;

// The address serves as display name too. Any earlier identifier in entryId is released first, so
// after a failure it holds none.
HRESULT CInboundConverter::HrMakeOneOff(const char* address, ULONG* size, zel::mapi::MapiBuffer<ENTRYID>& entryId) {
  *size = 0;
  entryId.reset();
  LPENTRYID id = nullptr;
  LPSTR text = const_cast<LPSTR>(address != nullptr ? address : "");
  HRESULT hr = addressBook_->CreateOneOff(text, addressType_, text, 0, size, &id);
  if (FAILED(hr)) {
    *size = 0;
    return hr;
  }
  entryId.reset(id);
  // Success without an identifier is refused, so S_OK promises the caller a pointer.
  return id != nullptr ? S_OK : E_FAIL;
}

// Takes lines as long as they carry lineName; the first other line is put back by its consumed
// length for the next reader. No matching line at all is S_OK with a count of 0, so a caller that
// needs a recipient must check the count.
HRESULT CInboundConverter::HrReadRecipients(const char* lineName, LONG recipientType, zel::mapi::AdrList& list,
                                            ULONG* count) {
  *count = 0;
  for (;;) {
    FileLine line;
    HRESULT hr = zel::in::HrReadLine(input_, line);
    if (FAILED(hr)) return hr;
    if (!line.Is(lineName)) return zel::in::HrSeekBack(input_, line.consumed);

    ULONG idSize = 0;
    zel::mapi::MapiBuffer<ENTRYID> entryId;
    if (FAILED(hr = HrMakeOneOff(line.value.get(), &idSize, entryId))) return hr;

    // These values point into line and entryId, both of which end with this pass of the loop.
    SPropValue row[6] = {};
    row[0].ulPropTag = PR_EMAIL_ADDRESS;
    row[0].Value.lpszA = line.value.get();
    row[1].ulPropTag = PR_RECIPIENT_TYPE;
    row[1].Value.l = recipientType;
    row[2].ulPropTag = PR_DISPLAY_NAME;
    row[2].Value.lpszA = line.value.get();
    row[3].ulPropTag = PR_ENTRYID;
    row[3].Value.bin = {idSize, reinterpret_cast<LPBYTE>(entryId.get())};
    row[4].ulPropTag = PR_ADDRTYPE;
    row[4].Value.lpszA = addressType_;
    row[5].ulPropTag = PR_GATEWAY_RECIPIENT_NUMBER;
    row[5].Value.l = -1;
    if (FAILED(hr = zel::in::HrAddAdrListRow(6, row, list))) return hr;
    ++*count;
  }
}
