/*
 * Builds and parses slash-separated trace addresses. The internal form is the external one with an
 * MTA field in front, so both formatters share Tail and both parsers share ParseTail. Parsing
 * moves one pointer through the text, alternating between literal and field, and stops at the
 * first mismatch; the public parsers then empty whatever was already filled.
 */
#include "convout/format/trace_address.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "convout/format/message_file.h"
#include "convout/format/name_tables.h"
#include "platform/mapi/buffer.h"
#include "platform/win32/errors.h"

using namespace zel::msgfile;

namespace {

// Lets a null field count as an empty one, in the emptiness tests and in the string sums, which
// must not get a null pointer.
const char* Or(const char* s) { return s != nullptr ? s : ""; }

HRESULT Emit(const std::string& text, LPSTR* out) {
  // Texts of up to 80 characters get the usual 81 bytes; one of 100 gets 101.
  ULONG size = static_cast<ULONG>(std::max<size_t>(kFormattedValueSize, text.size() + 1));
  LPVOID p = nullptr;
  HRESULT hr = MAPIAllocateBuffer(size, &p);
  if (FAILED(hr)) return hr;
  std::memcpy(p, text.c_str(), text.size() + 1);
  *out = static_cast<LPSTR>(p);
  return S_OK;
}

std::string ActionName(LONG action) {
  if (const char* name = NameOf(kTraceActions, action)) return name;
  return std::to_string(action);  // outside the table: kept visible, refused by a reader
}

// For PRMD "P1", ADMD "A1", country "US" and action 0 this gives "/P=P1/A=A1/C=US/;Relayed".
std::string Tail(LONG action, const char* country, const char* admd, const char* prmd) {
  return std::string("/P=") + Or(prmd) + "/A=" + Or(admd) + "/C=" + Or(country) + "/;" + ActionName(action);
}

// Expects `literal` at p and moves past it.
bool Expect(const char*& p, const char* literal) {
  // strncmp stops at a NUL, so a text shorter than the literal fails without being read past its
  // end.
  size_t n = std::strlen(literal);
  if (std::strncmp(p, literal, n) != 0) return false;
  p += n;
  return true;
}

// Copies a field that ends at the next slash.
bool TakeField(const char*& p, ULONG limit, char* out) {
  // out takes limit + 1 bytes. A longer field is cut at limit, p stops short of the slash, and the
  // next Expect fails: a PRMD of 18 characters is refused this way, one of 17 accepted.
  if (FAILED(HrCopyUntilChar(p, '/', limit, out))) return false;
  p += std::strlen(out);
  return true;
}

HRESULT ParseTail(const char* p, LONG* action, char* country, char* admd, char* prmd) {
  if (!Expect(p, "/P=") || !TakeField(p, kPrmdRead, prmd) || !Expect(p, "/A=") || !TakeField(p, kAdmdRead, admd) ||
      !Expect(p, "/C=") || !TakeField(p, kCountryRead, country) || !Expect(p, "/;"))
    return E_FAIL;
  // The rest of the text must be exactly an action name, so trailing characters are refused.
  return HrLookupName(p, static_cast<ULONG>(kTraceActions.size()), kTraceActions.data(), action);
}

void Clear(LONG* action, char* country, char* admd, char* prmd) {
  *action = 0;
  *country = *admd = *prmd = '\0';
}

}  // namespace

HRESULT HrFormatExternalTraceAddress(LONG action, const char* country, const char* admd, const char* prmd,
                                     LPSTR* text) {
  // With no names the action is dropped, and the empty text reads back as action 0.
  if (!*Or(country) && !*Or(admd) && !*Or(prmd)) return Emit({}, text);
  return Emit(Tail(action, country, admd, prmd), text);
}

HRESULT HrFormatInternalTraceAddress(LONG action, const char* country, const char* admd, const char* prmd,
                                     const char* mta, LPSTR* text) {
  if (!*Or(country) && !*Or(admd) && !*Or(prmd) && !*Or(mta)) return Emit({}, text);
  return Emit(std::string("/M=") + Or(mta) + Tail(action, country, admd, prmd), text);
}

HRESULT HrParseExternalTraceAddress(const char* text, LONG* action, char (&country)[kCountryRead + 1],
                                    char (&admd)[kAdmdRead + 1], char (&prmd)[kPrmdRead + 1]) {
  Clear(action, country, admd, prmd);
  if (text == nullptr) return E_FAIL;
  if (*text == '\0') return S_OK;
  HRESULT hr = ParseTail(text, action, country, admd, prmd);
  if (FAILED(hr)) Clear(action, country, admd, prmd);
  return hr;
}

HRESULT HrParseInternalTraceAddress(const char* text, LONG* action, char (&country)[kCountryRead + 1],
                                    char (&admd)[kAdmdRead + 1], char (&prmd)[kPrmdRead + 1],
                                    char (&mta)[kMtaRead + 1]) {
  Clear(action, country, admd, prmd);
  mta[0] = '\0';
  if (text == nullptr) return E_FAIL;
  if (*text == '\0') return S_OK;
  const char* p = text;
  HRESULT hr = (Expect(p, "/M=") && TakeField(p, kMtaRead, mta)) ? ParseTail(p, action, country, admd, prmd) : E_FAIL;
  if (FAILED(hr)) {
    Clear(action, country, admd, prmd);
    mta[0] = '\0';
  }
  return hr;
}

HRESULT HrCopyUntilChar(const char* text, char delimiter, ULONG count, char* buffer) {
  ULONG i = 0;
  for (; i < count; ++i) {
    if (text[i] == '\0') {
      buffer[0] = '\0';
      return E_FAIL;
    }
    if (text[i] == delimiter) break;
    buffer[i] = text[i];
  }
  // i is at most count, the last byte of the buffer. A delimiter at the very start gives an empty
  // copy and S_OK.
  buffer[i] = '\0';
  return S_OK;
}
