// The 16-bit editor's entry fields and AddressData.
#include "addressbook/entry_fields.h"

#include <vector>

namespace zeladdr {
namespace {

struct KindInfo {
  int fields;
  char prefix;
};
constexpr KindInfo kKinds[] = {{3, 'M'}, {10, 'E'}, {19, 'X'}, {4, 'F'}, {3, 'T'}, {7, 'P'}, {3, 'U'}, {2, 'L'}};

// The tags of X.400 fields 4 to 17, in field order; fields 18 and 19 have none.
constexpr const char* kX400Tags[] = {
    "G=", "I=", "Q=", "OU1=", "OU2=", "OU3=", "OU4=", "O=", "C=", "P=", "DDA:", "DDA:", "DDA:", "DDA:"};
constexpr int kFirstTagged = 4;
constexpr int kFirstDda = 14;
constexpr int kFirstUntagged = 18;
constexpr int kX400Sorted = 16;  // elements after S= and A= that are sorted by tag

std::string Cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

std::vector<std::string_view> Elements(std::string_view data) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t bar = data.find('|');
    out.push_back(data.substr(0, bar));
    if (bar == std::string_view::npos) return out;
    data.remove_prefix(bar + 1);
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The element's text after the tag when it carries it, in upper or lower case.
bool Tagged(std::string_view element, std::string_view tag, std::string_view* value) {
  if (element.size() < tag.size()) return false;
  std::string_view head = element.substr(0, tag.size());
  if (head != tag && head != Lower(tag)) return false;
  *value = element.substr(tag.size());
  return true;
}

void SortX400Element(std::string_view element, EntryFields* f) {
  // An empty element fills nothing. The one behind the bar that ends every
  // written X.400 field would otherwise land in the second unlabelled field
  // and wipe it at the next edit.
  if (element.empty()) return;
  std::string_view value;
  for (int field = kFirstTagged; field < kFirstDda; ++field)
    if (Tagged(element, kX400Tags[field - kFirstTagged], &value)) {
      (*f)[field] = Cut(value, kFieldLength);
      return;
    }
  if (Tagged(element, "DDA:", &value))
    for (int field = kFirstDda; field < kFirstUntagged; ++field)
      if ((*f)[field].empty()) {
        (*f)[field] = Cut(value, kFieldLength);
        return;
      }
  int field = (*f)[kFirstUntagged].empty() ? kFirstUntagged : kFirstUntagged + 1;
  (*f)[field] = Cut(element, kFieldLength);
}

}  // namespace

int FieldCount(int kind) { return kind >= 1 && kind <= 8 ? kKinds[kind - 1].fields : 0; }

char MailboxPrefix(int kind) { return kind >= 1 && kind <= 8 ? kKinds[kind - 1].prefix : '\0'; }

void FieldsFromAddressData(int kind, std::string_view data, EntryFields* f) {
  const int n = FieldCount(kind);
  std::vector<std::string_view> elements = Elements(data);
  auto element = [&](std::size_t i) { return i < elements.size() ? elements[i] : std::string_view(); };
  if (kind != kX400Kind) {
    for (int field = 2; field <= n; ++field)
      (*f)[field] = Cut(element(static_cast<std::size_t>(field - 2)), kFieldLength);
    return;
  }
  (*f)[2] = Cut(element(0), kFieldLength);
  (*f)[3] = Cut(element(1), kFieldLength);
  for (std::size_t i = 2; i < 2 + kX400Sorted && i < elements.size(); ++i) SortX400Element(elements[i], f);
}

std::string AddressDataFromFields(int kind, const EntryFields& f) {
  const int n = FieldCount(kind);
  std::string data;
  if (kind == kX400Kind) {
    data = Cut(f[2], kFieldLength) + "|" + Cut(f[3], kFieldLength) + "|";
    for (int field = kFirstTagged; field <= n; ++field) {
      if (f[field].empty()) continue;
      if (field < kFirstUntagged) data += kX400Tags[field - kFirstTagged];
      data += Cut(f[field], kFieldLength) + "|";
    }
  } else {
    for (int field = 2; field <= n; ++field) {
      if (field > 2) data += "|";
      data += Cut(f[field], kFieldLength);
    }
  }
  return Cut(data, kAddressDataLength);
}

}  // namespace zeladdr
