// Small MAPI helpers shared by the address-list, mapping, splitting and
// domain-check units: reading one string or binary property into a copy,
// and allocating and filling the rows of an address list. Kept private to
// the message flow (namespace zel::flow) so they never clash with the
// service runtime's helpers; the splitter is the runtime's
// (gateway/string_split.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/prop.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/types.h"

// Tags and values the mapping needs that the platform's tag list lacks.
constexpr ULONG PR_ORIGINAL_ENTRYID = 0x3A120102;
constexpr ULONG PR_ORIGINAL_DISPLAY_NAME = 0x3A13001E;
constexpr ULONG PR_GATEWAY_RESOLVE_STATUS = 0x65FF0003;

namespace zel::flow {

// The property as text (a string property, or the bytes of a binary one up
// to its first NUL). MAPI_E_NOT_FOUND when absent, E_FAIL on other failures.
HRESULT GetStringProp(LPMAPIPROP object, ULONG tag, std::string& value);
HRESULT GetBinaryProp(LPMAPIPROP object, ULONG tag, std::string& bytes);

// Case-insensitive (ASCII) equality.
bool EqualNoCase(std::string_view a, std::string_view b);

// A zero-filled list of n rows in one buffer.
HRESULT HrAllocAdrList(ULONG count, LPADRLIST* list);
// Row index of the list := a copy (ScDupPropset) of the values; the row's
// earlier values are freed. E_FAIL unless index < cEntries.
HRESULT HrSetAdrListRow(ULONG index, ULONG count, LPSPropValue props, LPADRLIST list);

// A string copy chained to parent (MAPIAllocateMore).
HRESULT HrDupStringMore(std::string_view text, LPVOID parent, LPSTR* copy);
// A binary copy chained to parent.
HRESULT HrDupBinaryMore(const BYTE* bytes, ULONG size, LPVOID parent, LPBYTE* copy);

// The first value with the tag in a row, or nullptr.
LPSPropValue FindInRow(const ADRENTRY& row, ULONG tag);

// A string value of the row's position when it is the tag with a non-empty
// value, else nullptr.
LPCSTR StringAt(const ADRENTRY& row, ULONG position, ULONG tag);

}  // namespace zel::flow
