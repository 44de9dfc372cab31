// The 16-bit editor's entry fields and the AddressData they make, by its
// eight kinds (1 MCI, 2 EMS, 3 X.400, 4 FAX, 5 TELEX, 6 PDS, 7 Internet,
// 8 Local ZEL). Field 1 of every kind is the alias; fields 2 to n are the
// elements of AddressData.
//
//   FieldCount             n of a kind; 0 for a kind the editor has no dialog for
//   MailboxPrefix          the letter a new entry's mailbox begins with
//   FieldsFromAddressData  fields 2..n of a kind from AddressData. Other
//                          kinds take the "|"-separated elements in order;
//                          X.400 takes the first two as S= and A= values and
//                          sorts each of the next 16 by its tag (upper or
//                          lower case): G=, I=, Q=, OU1= to OU4=, O=, C=, P=
//                          to their fields without the tag, DDA: to the first
//                          empty of the four DDA fields, anything else (a
//                          fifth DDA included) to the first unlabelled field
//                          if it is empty, else the second; an empty element
//                          fills nothing
//   AddressDataFromFields  the reverse: X.400 writes the S= value, "|", the
//                          A= value, "|", then each filled field as its tag
//                          and text and "|" (unlabelled ones untagged); the
//                          other kinds join fields 2..n with "|"
//
// Every field holds at most 128 characters (the dialogs' transfer buffers)
// and AddressData at most 255: longer text is cut, never carried further.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zeladdr {

constexpr std::size_t kFieldLength = 128;
constexpr std::size_t kAddressDataLength = 255;
constexpr int kX400Kind = 3;

// Transfer buffers by field number; index 0 is unused.
constexpr int kTransferBufferCount = 20;
using EntryFields = std::array<std::string, kTransferBufferCount + 1>;

int FieldCount(int kind);
char MailboxPrefix(int kind);

void FieldsFromAddressData(int kind, std::string_view data, EntryFields* fields);
std::string AddressDataFromFields(int kind, const EntryFields& fields);

}  // namespace zeladdr
