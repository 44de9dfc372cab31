// The message description reader of zelmta (mta_description.h).
#include "platform/tools/mta_description.h"

#include <strings.h>

namespace zel::tools {
namespace {

// Turns a message description into a MessageDescription, stopping at the first error.
// ParseMessageDescription cuts the text into rows and passes each header to AddHeader, which sets
// a field or splits a list; addresses go on through ParseDescribedAddress to ParseTypedAddress.
// The work is done on views into the caller's text, and what is kept is copied into strings.
// Errors are reported by a false return with the reason in error, to which the outer loop adds the
// line number.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, const char* b) {
  // The lengths are compared first because a view has no closing NUL and strncasecmp alone would
  // accept a mere prefix: Top would match To.
  return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool HasControl(std::string_view s) {
  // The bytes are read as unsigned char; where char is signed, letters of 0x80 and above would be
  // negative and pass for control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Splits at commas outside double quotes; empty parts are kept, so that
// "a,,b" is refused by the address reader.
std::vector<std::string_view> SplitList(std::string_view value) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    // A comma counts only outside quotes, so "Smith, Bob" <X:b>, X:c gives two parts.
    if (value[i] == '"') quoted = !quoted;
    if (value[i] == ',' && !quoted) {
      parts.push_back(Trim(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The part after the last comma is added even when empty, so an empty value yields one empty
  // part and a To header without addresses is refused.
  parts.push_back(Trim(value.substr(start)));
  return parts;
}

// Returns false so that a caller can set the reason and leave in one statement.
bool Refuse(std::string* error, std::string reason) {
  *error = std::move(reason);
  return false;
}

// "TYPE:address" or a mailbox reference, without a display name.
bool ParseTypedAddress(std::string_view typed, DescribedAddress* address, std::string* error) {
  typed = Trim(typed);
  if (typed.empty()) return Refuse(error, "an address is empty");
  // The first colon separates the type, so any later one belongs to the address: X:a:b is type X
  // with address a:b.
  size_t colon = typed.find(':');
  if (colon == std::string_view::npos) {
    // Without a colon the text names a mailbox of the site, which the empty type marks.
    address->type.clear();
    address->address = std::string(typed);
    return true;
  }
  std::string_view type = Trim(typed.substr(0, colon)), rest = Trim(typed.substr(colon + 1));
  if (type.empty() || rest.empty())
    return Refuse(error, "address \"" + std::string(typed) + "\" lacks its type or address");
  if (type.find_first_of(" <>\"") != std::string_view::npos)
    return Refuse(error, "address type \"" + std::string(type) + "\" is not one word");
  address->type = std::string(type);
  address->address = std::string(rest);
  return true;
}

// Marks a header as seen and refuses its second appearance, even if both give the same value.
bool OnlyOnce(bool* seen, std::string_view name, std::string* error) {
  if (*seen) return Refuse(error, "\"" + std::string(name) + "\" is given twice");
  *seen = true;
  return true;
}

// Which single-valued headers a description has seen, kept across calls.
struct Seen {
  bool from = false, subject = false, cls = false, envelope = false, importance = false;
};

bool AddHeader(std::string_view name, std::string_view value, MessageDescription* d, Seen* seen, std::string* error) {
  value = Trim(value);
  // Trim has already removed blanks and tabs at the ends, so a tab is refused only inside the
  // value.
  if (HasControl(value)) return Refuse(error, "\"" + std::string(name) + "\" holds a control character");
  // Set by the To, Cc and Bcc branches alone, which go on to the recipient loop at the end; every
  // other branch returns first.
  RecipientKind kind;
  if (SameName(name, "To")) {
    kind = RecipientKind::kTo;
  } else if (SameName(name, "Cc")) {
    kind = RecipientKind::kCc;
  } else if (SameName(name, "Bcc")) {
    kind = RecipientKind::kBcc;
  } else if (SameName(name, "From")) {
    if (!OnlyOnce(&seen->from, name, error) || !ParseDescribedAddress(value, &d->from, error)) return false;
    d->hasFrom = true;
    return true;
  } else if (SameName(name, "Subject")) {
    if (!OnlyOnce(&seen->subject, name, error)) return false;
    d->subject = std::string(value);
    return true;
  } else if (SameName(name, "Attach")) {
    for (std::string_view file : SplitList(value)) {
      // The quotes come off only after the split, so "a,b.txt" remains one file name with its
      // comma.
      if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
      if (file.empty()) return Refuse(error, "an attachment's file name is empty");
      if (d->attachments.size() >= kMaxAttachments) return Refuse(error, "too many attachments");
      d->attachments.emplace_back(file);
    }
    return true;
  } else if (SameName(name, "Class") || SameName(name, "Envelope-Class")) {
    // Both headers follow the same rules but have their own flag and field, so a description may
    // give one of each.
    bool envelope = SameName(name, "Envelope-Class");
    if (!OnlyOnce(envelope ? &seen->envelope : &seen->cls, name, error)) return false;
    if (value.empty() || value.find_first_of(" \"<>,") != std::string_view::npos)
      return Refuse(error, "\"" + std::string(name) + "\" is not a message class");
    (envelope ? d->envelopeClass : d->messageClass) = std::string(value);
    return true;
  } else if (SameName(name, "Importance")) {
    if (!OnlyOnce(&seen->importance, name, error)) return false;
    if (SameName(value, "low")) {
      d->importance = 0;
    } else if (SameName(value, "normal")) {
      d->importance = 1;
    } else if (SameName(value, "high")) {
      d->importance = 2;
    } else {
      return Refuse(error, "importance is low, normal or high");
    }
    return true;
  } else {
    return Refuse(error, "unknown header \"" + std::string(name) + "\"");
  }
  for (std::string_view part : SplitList(value)) {
    // Checked before adding, so exactly kMaxRecipients are accepted; To, Cc and Bcc share this
    // count.
    if (d->recipients.size() >= kMaxRecipients) return Refuse(error, "too many recipients");
    DescribedRecipient r;
    r.kind = kind;
    if (!ParseDescribedAddress(part, &r.address, error)) return false;
    d->recipients.push_back(std::move(r));
  }
  return true;
}

}  // namespace

bool ParseDescribedAddress(std::string_view text, DescribedAddress* address, std::string* error) {
  text = Trim(text);
  *address = DescribedAddress{};
  if (text.empty()) return Refuse(error, "an address is empty");
  if (HasControl(text)) return Refuse(error, "an address holds a control character");
  // The last < opens the address, so an earlier one stays part of the display name.
  size_t open = text.rfind('<');
  if (open == std::string_view::npos) {
    if (text.find('>') != std::string_view::npos)
      return Refuse(error, "\"" + std::string(text) + "\" has a lone \">\"");
    return ParseTypedAddress(text, address, error);
  }
  if (text.back() != '>') return Refuse(error, "\"" + std::string(text) + "\" does not end its address with \">\"");
  std::string_view name = Trim(text.substr(0, open));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  // Only a pair of quotes around the whole name is removed; "Bob" Smith still holds quotes and is
  // refused.
  if (name.find('"') != std::string_view::npos) return Refuse(error, "a display name holds a stray quote");
  // Leaves out both brackets: in Bob <X:y>, 9 characters with < at 4, it takes 9 - 4 - 2 = 3
  // characters from 5, X:y. The length cannot go below zero, because the text is known to end in >
  // after the <.
  if (!ParseTypedAddress(text.substr(open + 1, text.size() - open - 2), address, error)) return false;
  address->displayName = std::string(Trim(name));
  return true;
}

bool ParseMessageDescription(std::string_view text, MessageDescription* description, std::string* error) {
  *description = MessageDescription{};
  if (text.size() > kMaxDescription) return Refuse(error, "the description is larger than 1 MB");
  Seen seen;
  size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string_view row = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Moved past the line end before the row is examined, so that at already points to the body
    // when the empty row ends the loop.
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++line;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.empty()) break;  // the body follows
    // Comment rows are skipped after being counted, so later line numbers still match the file.
    if (row.front() == '#') continue;
    size_t colon = row.find(':');
    // A row without a colon gets an empty name and so fails the same check as a row that begins
    // with one.
    std::string_view name = colon == std::string_view::npos ? std::string_view() : Trim(row.substr(0, colon));
    if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) {
      *error = "line " + std::to_string(line) + " is not a header";
      return false;
    }
    if (!AddHeader(name, row.substr(colon + 1), description, &seen, error)) {
      *error = "line " + std::to_string(line) + ": " + *error;
      return false;
    }
  }
  // The body, its line ends made CR LF.
  std::string_view body = text.substr(at);
  // Reserves a sixteenth more for the CRs to be added; a body with more short lines merely grows
  // again.
  description->body.reserve(body.size() + body.size() / 16);
  for (size_t i = 0; i < body.size(); ++i) {
    // Adds a CR only where the LF lacks one, so a LF b CR LF becomes a CR LF b CR LF. The test for
    // i == 0 covers a body that begins with LF and has no byte before it.
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) description->body += '\r';
    description->body += body[i];
  }
  return true;
}

}  // namespace zel::tools
