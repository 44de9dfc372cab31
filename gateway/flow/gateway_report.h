// Non-delivery reports that the gateway itself writes for a message of a
// class it does not carry: every recipient is named as not delivered, the
// message is embedded (unless it asks not to be returned), the sender is
// the SYSTEM one-off, and the report goes the other way from the message
// (towards the switch into MTS-OUT, towards Exchange into MTS-IN).
//
//   HrNormaliseRecipRow    a recipient row completed with the report values
//   HrGetRecipientRows     all recipient rows of a message, normalised and numbered
//   HrBuildReportProps     the 16 report properties taken from the refused message
//   HrCreateReportMessage  the report message with rows, properties, embedded copy
//   HrCreateReport         the whole report: properties, sender, MTS identifier
//
// A failed MAPI call gives E_FAIL, a failed allocation E_OUTOFMEMORY.
#pragma once

#include "gateway/flow/address_list.h"
#include "platform/mapi/store.h"

// The SYSTEM one-off that signs the gateway's reports.
inline constexpr char kSystemDisplayName[] = "System Administrator";
inline constexpr char kSystemAddress[] = "System Administrator";

// The subject identifier of a refused message that has no MTS identifier.
inline constexpr char kDefaultSubjectId[] = "/c=XX/a=X/p=X/l=X";

inline constexpr ULONG kReportPropCount = 16;

// A new property array in one MAPI buffer: the row's values, the extra
// values, then each report value the two lack (a value of another type
// counts as lacking).
HRESULT HrNormaliseRecipRow(ULONG rowCount, LPSPropValue row, ULONG extraCount, LPSPropValue extra, ULONG* outCount,
                            LPSPropValue* outRow);

// Every recipient row of the message in table order, normalised, with
// PR_GATEWAY_RECIPIENT_NUMBER set to its position counted from 1.
HRESULT HrGetRecipientRows(LPMESSAGE message, LPADRLIST* rows);

// E_FAIL when the message names neither a complete report destination
// (PR_REPORT_NAME and PR_REPORT_ENTRYID) nor a complete sender.
HRESULT HrBuildReportProps(LPMESSAGE refused, ULONG* count, LPSPropValue* props);

// Any of refused, rows and props may be null. The report comes back saved.
HRESULT HrCreateReportMessage(LPMAPIFOLDER folder, LPMESSAGE refused, LPADRLIST rows, ULONG propCount,
                              LPSPropValue props, LPMESSAGE* report);

// A report towards the switch also gets a new MTS identifier as its
// PR_MESSAGE_SUBMISSION_ID. The caller submits or leaves the report.
HRESULT HrCreateReport(BOOL towardsSwitch, LPADRBOOK addrBook, LPMAPIFOLDER folder, LPMESSAGE refused, LPADRLIST rows,
                       LPMESSAGE* report);

namespace zel::gateway {

// Address lists that grow: room for 4 rows at first, 32 more each time a
// full list is appended to (the list moves into a larger buffer). Each
// appended row is a copy in its own buffer.
class GrowingAdrList {
 public:
  GrowingAdrList() = default;
  GrowingAdrList(const GrowingAdrList&) = delete;
  GrowingAdrList& operator=(const GrowingAdrList&) = delete;
  ~GrowingAdrList();

  HRESULT Init();
  HRESULT Append(ULONG count, LPSPropValue values);
  // Hands the list over (FreePadrlist frees it).
  LPADRLIST Release();
  LPADRLIST get() const { return list_; }

 private:
  LPADRLIST list_ = nullptr;
  ULONG capacity_ = 0;
};

}  // namespace zel::gateway

// Attachment 0 of a message and its embedded message, both opened for
// change: the content message of an envelope. S_OK with both null when the
// message has no attachment 0; E_FAIL for any other failure.
HRESULT HrOpenContentMessage(LPMESSAGE message, LPATTACH* attach, LPMESSAGE* content);

// The message a report embeds: the content when there is one, else the
// message itself (a reference the caller releases).
HRESULT HrGetRefusedMessage(LPMESSAGE message, LPMESSAGE* refused);

// The report for a message the gateway refuses (both ways): naming the
// given rows, or every recipient of the message when rows is null, and
// embedding the refused message; made in folder by HrCreateReport.
HRESULT HrReportRefused(BOOL towardsSwitch, LPADRBOOK addrBook, LPMAPIFOLDER folder, LPMESSAGE message, LPADRLIST rows,
                        LPMESSAGE* report);
