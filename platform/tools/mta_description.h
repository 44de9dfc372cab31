// The short description of a message that zelmta puts into MTS-OUT, read
// from its command line or from a file written by a person or a test.
//
// A description file is header lines, an empty line, then the body:
//
//   From: ASMITH
//   To: Bob Smith <ZEL:bob@switch>, ZEL:carol@switch
//   Cc: BJONES
//   Subject: Quarterly figures
//   Attach: figures.txt
//   Importance: high
//
//   Bob, the figures are attached.
//
// Names ignore case; To, Cc, Bcc and Attach may repeat and list several
// values separated by commas (a display name in double quotes may hold
// one). An address is "TYPE:address" (a recipient outside the site),
// "Name <TYPE:address>", or a mailbox of the site named by its alias,
// display name or distinguished name. Class names the content's message
// class (default IPM.Note), Envelope-Class the class of the message put
// into MTS-OUT (default ENVELOPE.IPM). Lines end in LF or CR LF; the body's
// lines are kept as CR LF.
//
// Refused: a line that is neither a header nor empty, an unknown header,
// a header given twice where only one is allowed, a control character in
// a header, an empty address or name, more than kMaxRecipients recipients
// or kMaxAttachments attachments, a description over kMaxDescription bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zel::tools {

inline constexpr size_t kMaxDescription = 1 << 20;
inline constexpr size_t kMaxRecipients = 500;
inline constexpr size_t kMaxAttachments = 100;

enum class RecipientKind { kTo = 1, kCc = 2, kBcc = 3 };  // the MAPI recipient types

struct DescribedAddress {
  std::string displayName;  // may be empty
  std::string type;         // empty: a mailbox of the site
  std::string address;      // TYPE's address, or the mailbox's alias, display name or DN
};

struct DescribedRecipient {
  RecipientKind kind = RecipientKind::kTo;
  DescribedAddress address;
};

struct MessageDescription {
  DescribedAddress from;
  bool hasFrom = false;
  std::vector<DescribedRecipient> recipients;
  std::string subject;
  std::string body;                      // CR LF line ends
  std::vector<std::string> attachments;  // file names
  std::string messageClass = "IPM.Note";
  std::string envelopeClass = "ENVELOPE.IPM";
  long importance = 1;  // 0 low, 1 normal, 2 high
};

// One address as written; false with the reason in error.
bool ParseDescribedAddress(std::string_view text, DescribedAddress* address, std::string* error);

// A whole description file; false with the reason (and its line) in error.
bool ParseMessageDescription(std::string_view text, MessageDescription* description, std::string* error);

}  // namespace zel::tools
