// The text message file: line names and section markers.
//
// Every Exchange message crosses the file interface to the message switch
// as one text message file: header lines of a name, a colon and a value
// ending in CR LF, a body section and attachment sections with byte counts,
// report groups or notice lines, and optional RTF-Text and TNEF sections.
// zel_out writes these files and zel_in reads them; both take the names
// from here so that the two directions cannot drift apart.
#pragma once

#include <string_view>

namespace zel::msgfile {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kData = "DATA:\r\n";  // compared byte for byte by the reader

// Envelope lines.
inline constexpr const char* kTnefAttach = "X-Tnef-Attach";
inline constexpr const char* kMailFrom = "MAIL FROM";
inline constexpr const char* kRcptTo = "RCPT TO";
inline constexpr const char* kTnefName = "MAPIMAIL.DAT";  // value of X-Tnef-Attach and TNEF section line
inline constexpr const char* kWinmailName = "WINMAIL.DAT";

// Header lines.
inline constexpr const char* kMessageClass = "X-Message-Class";
inline constexpr const char* kDate = "Date";
inline constexpr const char* kMessageId = "X-Message-ID";
inline constexpr const char* kSubjectId = "X-Message-Subject-ID";
inline constexpr const char* kFrom = "From";
inline constexpr const char* kTo = "TO";
inline constexpr const char* kCc = "CC";
inline constexpr const char* kBcc = "BCC";
inline constexpr const char* kSubject = "Subject";
inline constexpr const char* kPriority = "Priority";
inline constexpr const char* kImportance = "Importance";
inline constexpr const char* kRrq = "Rrq";
inline constexpr const char* kYes = "Yes";
inline constexpr const char* kNo = "No";

// Trace groups, four lines each, in this order.
inline constexpr const char* kExternalReceivedBy = "External-Received-By";
inline constexpr const char* kExternalReceivedAt = "External-Received-At";
inline constexpr const char* kExternalAttemptedBy = "External-Attempted-By";
inline constexpr const char* kExternalDeferredAt = "External-Deferred-At";
inline constexpr const char* kInternalReceivedBy = "Internal-Received-By";
inline constexpr const char* kInternalReceivedAt = "Internal-Received-At";
inline constexpr const char* kInternalAttemptedBy = "Internal-Attempted-By";
inline constexpr const char* kInternalDeferredAt = "Internal-Deferred-At";

// Body and attachment sections: "----beginbody:<n>" CR LF, n bytes, then
// the end marker; "----beginattach:<name>:<size>" CR LF, size bytes, end.
inline constexpr const char* kBeginBody = "----beginbody";
inline constexpr std::string_view kEndBody = "\r\n----endbody\r\n";  // 15 bytes
inline constexpr const char* kBeginAttach = "----beginattach";
inline constexpr std::string_view kEndAttach = "\r\n----endattach\r\n";  // 17 bytes
inline constexpr unsigned kMaxAttachValue = 81;                          // name, ":" and size, as written
inline constexpr unsigned kMaxAttachName = 80;                           // name characters the reader keeps

// Report groups.
inline constexpr const char* kNotDeliveredTo = "Your message was not delivered to";
inline constexpr const char* kReason = "for the following reason";
inline constexpr const char* kDiagnosticCode = "Diagnostic code";
inline constexpr const char* kNdrCode = "NDR code";
inline constexpr const char* kDeliveredTo = "Your message was successfully delivered to";
inline constexpr const char* kAt = "at";

// Notice lines.
inline constexpr const char* kNotReadBy = "Your message was not read by";
inline constexpr const char* kReadBy = "Your message was read by";
inline constexpr const char* kDiscardCode = "Discard code";
inline constexpr const char* kNonReceiptCode = "Non-receipt code";

// Trailing sections.
inline constexpr const char* kRtfText = "RTF-Text";
inline constexpr unsigned kTnefKey = 377;

// Message kinds.
enum MessageKind : unsigned {
  kKindUnknown = 0,
  kKindIpm = 1,
  kKindNdr = 2,
  kKindDr = 3,
  kKindNonReadNotice = 4,
  kKindReadNotice = 5,
};

// Values built by the formatters live in MAPI buffers of this size.
inline constexpr unsigned kFormattedValueSize = 81;

}  // namespace zel::msgfile
