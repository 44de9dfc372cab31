/*
 * Turns two binary trace properties into header lines, four for each trace entry, the external
 * block before the internal one. A block is a 32-bit count followed by entries of fixed size. Each
 * entry takes the same path: fields are cut out of the raw bytes, formatted into an allocated
 * string as an address or a date, then written and freed. The internal flag runs through all steps
 * and selects the header names and whether the address has an MTA. The first error ends the work
 * and is returned, while lines already written stay in the stream.
 */
#include "convout/trace_lines.h"

#include <cstring>
#include <string>

#include "convout/format/date_value.h"
#include "convout/format/header_line.h"
#include "convout/format/message_file.h"
#include "convout/format/trace_address.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"

namespace zel::out {
namespace {

using zel::mapi::MapiBuffer;

// Field offsets of a trace entry (108 bytes) and an internal one (180).
constexpr size_t kEntrySize = 108;
// An internal entry begins with the same 108 bytes as an external one and adds two MTA fields of
// 36: 108 + 36 = 144, 144 + 36 = 180. That is why one set of offsets serves both.
constexpr size_t kInternalEntrySize = 180;
// The fields lie without gaps: a 4-byte action, two 8-byte times, then names. Changing one width
// moves every offset after it.
constexpr size_t kAction = 0, kArrival = 4, kDeferred = 12;
constexpr size_t kAdmd = 20, kCountry = 40, kPrmd = 44;
constexpr size_t kAttemptedAdmd = 64, kAttemptedCountry = 84, kAttemptedPrmd = 88;
constexpr size_t kMta = 108, kAttemptedMta = 144;
constexpr size_t kNameWidth = 20, kCountryWidth = 4, kMtaWidth = 36;

// Puts the number together from single bytes, lowest first, so p needs no alignment and the byte
// order of the host does not matter.
ULONG Get32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
         static_cast<ULONG>(p[3]) << 24;
}

// A text field: up to its terminating zero, never past its width.
std::string Field(const BYTE* entry, size_t offset, size_t width) {
  const char* p = reinterpret_cast<const char*>(entry + offset);
  return std::string(p, strnlen(p, width));
}

// The low half of the time is stored first, the high half four bytes on.
FILETIME TimeAt(const BYTE* entry, size_t offset) { return FILETIME{Get32(entry + offset), Get32(entry + offset + 4)}; }

// Takes over the string a formatter made, along with that formatter's result. The owner is set up
// before the result is tested, so the string is freed on every way out.
HRESULT WriteOwned(const char* name, LPSTR value, HRESULT made, IStream* stream) {
  MapiBuffer<char> owner(value);
  if (FAILED(made)) return made;
  return HrWriteHeaderLine(name, value, stream);
}

// Received-By, Received-At, Attempted-By, Deferred-At.
struct GroupNames {
  const char* receivedBy;
  const char* receivedAt;
  const char* attemptedBy;
  const char* deferredAt;
};
constexpr GroupNames kExternal = {zel::msgfile::kExternalReceivedBy, zel::msgfile::kExternalReceivedAt,
                                  zel::msgfile::kExternalAttemptedBy, zel::msgfile::kExternalDeferredAt};
constexpr GroupNames kInternal = {zel::msgfile::kInternalReceivedBy, zel::msgfile::kInternalReceivedAt,
                                  zel::msgfile::kInternalAttemptedBy, zel::msgfile::kInternalDeferredAt};

// The address of one side of an entry: the received side or the attempted.
HRESULT FormatAddress(const BYTE* entry, bool internal, bool attempted, LPSTR* text) {
  // An entry has a single action, so its received and attempted addresses both end in the same
  // word.
  LONG action = static_cast<LONG>(Get32(entry + kAction));
  std::string admd = Field(entry, attempted ? kAttemptedAdmd : kAdmd, kNameWidth);
  std::string country = Field(entry, attempted ? kAttemptedCountry : kCountry, kCountryWidth);
  std::string prmd = Field(entry, attempted ? kAttemptedPrmd : kPrmd, kNameWidth);
  if (!internal) return HrFormatExternalTraceAddress(action, country.c_str(), admd.c_str(), prmd.c_str(), text);
  std::string mta = Field(entry, attempted ? kAttemptedMta : kMta, kMtaWidth);
  return HrFormatInternalTraceAddress(action, country.c_str(), admd.c_str(), prmd.c_str(), mta.c_str(), text);
}

// Writes the four lines in a fixed order. Each formatter's result goes straight into WriteOwned,
// which passes a failure on, so one test per line covers both formatting and writing.
HRESULT WriteGroup(const BYTE* entry, bool internal, IStream* stream) {
  const GroupNames& names = internal ? kInternal : kExternal;
  LPSTR text = nullptr;
  HRESULT hr = FormatAddress(entry, internal, false, &text);
  if (FAILED(hr = WriteOwned(names.receivedBy, text, hr, stream))) return hr;
  hr = HrFormatDate(TimeAt(entry, kArrival), &text);
  if (FAILED(hr = WriteOwned(names.receivedAt, text, hr, stream))) return hr;
  hr = FormatAddress(entry, internal, true, &text);
  if (FAILED(hr = WriteOwned(names.attemptedBy, text, hr, stream))) return hr;
  hr = HrFormatDate(TimeAt(entry, kDeferred), &text);
  return WriteOwned(names.deferredAt, text, hr, stream);
}

HRESULT WriteBlock(const SPropValue& value, ULONG tag, size_t entrySize, bool internal, IStream* stream) {
  // The tag is compared before the binary value is touched. A property that was not found carries
  // another tag and counts as an empty trace, as does a block too short for its count.
  if (value.ulPropTag != tag || value.Value.bin.lpb == nullptr || value.Value.bin.cb < 4) return S_OK;
  const BYTE* block = value.Value.bin.lpb;
  size_t count = Get32(block);
  size_t fits = (value.Value.bin.cb - 4) / entrySize;
  // The stored count is not relied on beyond the bytes present. An external block of 300 bytes
  // that claims 5 entries has room for (300 - 4) / 108 = 2, so two are written and the partial
  // rest is ignored.
  if (count > fits) count = fits;
  for (size_t i = 0; i < count; ++i) {
    HRESULT hr = WriteGroup(block + 4 + i * entrySize, internal, stream);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT HrWriteTraceGroups(const SPropValue& trace, const SPropValue& internalTrace, IStream* stream) {
  HRESULT hr = WriteBlock(trace, PR_GATEWAY_TRACE_INFO, kEntrySize, false, stream);
  if (FAILED(hr)) return hr;
  return WriteBlock(internalTrace, PR_GATEWAY_INTERNAL_TRACE_INFO, kInternalEntrySize, true, stream);
}

}  // namespace zel::out
