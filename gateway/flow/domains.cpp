/*
 * Works out which X.400 domain a message's MTS identifier and trace information come from, and
 * strips what does not belong. The two domain getters bring both properties to one form,
 * upper-case "C=..;A=..;P=..;" text in a new MAPI buffer, so that HrCheckDomainProps can compare
 * them with each other and then with the local domain kept for the process. SetLocalX400Domain has
 * to run before that check, since without a local domain neither side can count as the site's own.
 * Separate raw readers find one entry in a trace block and take it apart in place, without
 * allocating.
 */
#include "gateway/flow/domains.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "gateway/flow/address_list_util.h"
#include "gateway/string_split.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/tags.h"
#include "platform/win32/errors.h"
#include "rtf/trace_info.h"

namespace {

// Owned here as a MAPI buffer; null until the first SetLocalX400Domain.
LPSTR g_localDomain = nullptr;

// Copies the text with its terminator into a buffer that the caller releases with MAPIFreeBuffer.
// On failure *out is not written, so callers null it first.
HRESULT NewText(const std::string& text, LPSTR* out) {
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(text.size() + 1), &p))) return E_OUTOFMEMORY;
  std::memcpy(p, text.c_str(), text.size() + 1);
  *out = static_cast<LPSTR>(p);
  return S_OK;
}

std::string Upper(std::string text) {
  // The cast to unsigned char matters: toupper is undefined for the negative values a plain char
  // can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The trace entries as the checked reader gives them.
HRESULT ReadTrace(LPMESSAGE message, std::vector<TraceEntry>& entries) {
  std::string block;
  HRESULT hr = zel::flow::GetBinaryProp(message, PR_GATEWAY_TRACE_INFO, block);
  // Passed on unchanged, so that HrCheckDomainProps can tell an absent property from a block that
  // cannot be read, which is E_FAIL below.
  if (FAILED(hr)) return hr;
  if (FAILED(HrReadTraceInfo(std::span(reinterpret_cast<const BYTE*>(block.data()), block.size()), entries)))
    return E_FAIL;
  return S_OK;
}

HRESULT DeleteOne(LPMESSAGE message, ULONG tag) {
  if (message == nullptr) return E_FAIL;
  // DeleteProps takes a counted tag array, here with the one tag.
  SizedSPropTagArray(1, tags) = {1, {tag}};
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = message->DeleteProps(LPSPropTagArrayOf(tags), &problems);
  // A value that is not there is a problem entry, not a failure.
  if (problems) MAPIFreeBuffer(problems);
  return FAILED(hr) ? E_FAIL : S_OK;
}

}  // namespace

HRESULT HrParseX400Domain(LPCSTR text, LPCSTR separators, LPSTR* domain) {
  if (domain == nullptr) return E_INVALIDARG;
  *domain = nullptr;
  if (text == nullptr) return E_FAIL;
  auto parts = SplitString(text, separators ? separators : "");
  if (parts.empty()) return E_FAIL;
  // Starting from bare keys gives a missing part an empty value. Split at ";", the text
  // "c=us;p=One;o=Site;p=Two" becomes "C=US;A=;P=TWO;": "o" is passed over and the second "p"
  // replaces the first.
  std::string segment[3] = {"C=", "A=", "P="};
  for (std::string_view part : parts) {
    // Only a one-letter key directly followed by "=" counts; longer keys and empty parts are
    // ignored.
    if (part.size() < 2 || part[1] != '=') continue;
    char key = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    int which = key == 'C' ? 0 : key == 'A' ? 1 : key == 'P' ? 2 : -1;
    if (which >= 0) segment[which] = std::string(part);
  }
  return NewText(Upper(segment[0] + ";" + segment[1] + ";" + segment[2] + ";"), domain);
}

void SetLocalX400Domain(LPSTR domain) {
  // The old buffer is freed here, so a pointer taken earlier from GetLocalX400Domain is no longer
  // valid after this call.
  if (g_localDomain) MAPIFreeBuffer(g_localDomain);
  g_localDomain = domain;
}

LPCSTR GetLocalX400Domain() { return g_localDomain; }

HRESULT HrGetMtsIdDomain(LPMESSAGE message, LPSTR* domain) {
  if (domain == nullptr) return E_INVALIDARG;
  *domain = nullptr;
  std::string id;
  HRESULT hr = zel::flow::GetStringProp(message, PR_MESSAGE_SUBMISSION_ID, id);
  if (FAILED(hr)) return hr;
  return HrParseX400Domain(id.c_str(), "/;", domain);
}

HRESULT HrGetTraceDomain(LPMESSAGE message, LPSTR* domain) {
  if (domain == nullptr) return E_INVALIDARG;
  *domain = nullptr;
  std::vector<TraceEntry> entries;
  HRESULT hr = ReadTrace(message, entries);
  if (FAILED(hr)) return hr;
  if (entries.empty()) return E_FAIL;
  const TraceEntry& e = entries.front();
  // Same key order and closing ";" as HrParseX400Domain writes, so the two results can be compared
  // as whole strings.
  return NewText(Upper("C=" + e.country + ";A=" + e.admd + ";P=" + e.prmd + ";"), domain);
}

HRESULT HrGetTraceEntry(const BYTE* block, ULONG cbBlock, ULONG index, const BYTE** entry) {
  if (entry == nullptr) return E_INVALIDARG;
  *entry = nullptr;
  if (block == nullptr || cbBlock < 4) return ZEL_E_NOT_FOUND;
  // The count is stored low byte first: 02 00 00 00 is 2. Reading single bytes needs no alignment
  // of the block.
  ULONG count = block[0] | (block[1] << 8) | (block[2] << 16) | (static_cast<ULONG>(block[3]) << 24);
  if (index >= count) return ZEL_E_NOT_FOUND;
  // The count is not relied on alone. Dividing the length avoids an index product that could
  // overflow: with 108-byte entries a block of 220 bytes holds (220 - 4) / 108 = 2, so index 1 is
  // found, while at 219 bytes it is not.
  if (index >= (cbBlock - 4) / cbTraceEntry) return ZEL_E_NOT_FOUND;
  *entry = block + 4 + static_cast<size_t>(index) * cbTraceEntry;
  return S_OK;
}

HRESULT HrGetFirstTraceEntry(const BYTE* block, ULONG cbBlock, const BYTE** entry) {
  return HrGetTraceEntry(block, cbBlock, 0, entry);
}

HRESULT HrGetTraceEntryFields(const BYTE* entry, LONG* action, FILETIME* arrival, FILETIME* deferred, LPCSTR* admd,
                              LPCSTR* country, LPCSTR* prmd, LPCSTR* attemptedAdmd, LPCSTR* attemptedCountry,
                              LPCSTR* attemptedPrmd) {
  // The entry must have its full 108 bytes, as HrGetTraceEntry ensures; no length is checked here.
  // Each out pointer may be null when its field is not wanted.
  if (entry == nullptr) return E_INVALIDARG;
  auto u32 = [entry](size_t at) {
    return static_cast<ULONG>(entry[at] | (entry[at + 1] << 8) | (entry[at + 2] << 16) |
                              (static_cast<ULONG>(entry[at + 3]) << 24));
  };
  auto text = [entry](size_t at) { return reinterpret_cast<LPCSTR>(entry + at); };
  if (action) *action = static_cast<LONG>(u32(0));
  // FILETIME takes its low half first, as the entry stores it.
  if (arrival) *arrival = FILETIME{u32(4), u32(8)};
  if (deferred) *deferred = FILETIME{u32(12), u32(16)};
  // The name fields lie back to back: 20 bytes from 20, 4 from 40, 20 from 44, then the same
  // widths again from 64, ending at 108.
  if (admd) *admd = text(20);
  if (country) *country = text(40);
  if (prmd) *prmd = text(44);
  if (attemptedAdmd) *attemptedAdmd = text(64);
  if (attemptedCountry) *attemptedCountry = text(84);
  if (attemptedPrmd) *attemptedPrmd = text(88);
  return S_OK;
}

HRESULT HrDeleteMtsId(LPMESSAGE message) { return DeleteOne(message, PR_MESSAGE_SUBMISSION_ID); }

HRESULT HrDeleteTraceInfo(LPMESSAGE message) { return DeleteOne(message, PR_GATEWAY_TRACE_INFO); }

HRESULT HrCheckDomainProps(LPMESSAGE message) {
  zel::mapi::MapiBuffer<char> mts, trace;
  LPSTR p = nullptr;
  HRESULT hrMts = HrGetMtsIdDomain(message, &p);
  // The buffer gets its owner before the result is examined, so each return below frees it.
  mts.reset(p);
  // Only absence lets the check go on; any other error ends it with both properties left in place.
  if (FAILED(hrMts) && hrMts != MAPI_E_NOT_FOUND) return S_OK;
  p = nullptr;
  HRESULT hrTrace = HrGetTraceDomain(message, &p);
  trace.reset(p);
  if (FAILED(hrTrace) && hrTrace != MAPI_E_NOT_FOUND) return S_OK;
  bool hasMts = SUCCEEDED(hrMts), hasTrace = SUCCEEDED(hrTrace);
  if (!hasMts && !hasTrace) return S_OK;
  // Two that name the same domain are both kept, whether or not it is the local one.
  if (hasMts && hasTrace && zel::flow::EqualNoCase(mts.get(), trace.get())) return S_OK;
  LPCSTR local = GetLocalX400Domain();
  std::string_view l = local ? local : "";
  // The property made in the local domain stays and the other goes; deleting one that is absent
  // does no harm. When neither is local, or no local domain is set, both go, the identifier only
  // after the trace was deleted.
  if (hasTrace && local && zel::flow::EqualNoCase(trace.get(), l)) {
    HrDeleteMtsId(message);
  } else if (hasMts && local && zel::flow::EqualNoCase(mts.get(), l)) {
    HrDeleteTraceInfo(message);
  } else if (SUCCEEDED(HrDeleteTraceInfo(message))) {
    HrDeleteMtsId(message);
  }
  return S_OK;
}
