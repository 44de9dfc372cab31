// Trace groups of the header: four lines each, external groups first, then
// internal ones, each group one entry of its trace-info block.
#include "convin/inbound_converter.h"
#include "convin/library_calls.h"
#include "convin/line_reader.h"
#include "convout/format/date_value.h"

using namespace zel::msgfile;
using zel::in::FileLine;

namespace {

// The four names of a group, in file order.
struct GroupNames {
  const char* receivedBy;
  const char* receivedAt;
  const char* attemptedBy;
  const char* deferredAt;
};

// Reads a date line of the given name into time.
HRESULT ReadDateLine(IStream* input, const char* name, FILETIME* time) {
  FileLine line;
  HRESULT hr = zel::in::HrReadNamedLine(input, name, line);
  if (FAILED(hr)) return hr;
  return HrParseDate(line.value.get(), time);
}

// Fields of one side (received or attempted) of an entry.
struct Side {
  LONG action = 0;
  char country[kCountryRead + 1] = {};
  char admd[kAdmdRead + 1] = {};
  char prmd[kPrmdRead + 1] = {};
  char mta[kMtaRead + 1] = {};
};

HRESULT ParseSide(const char* text, bool internal, Side& side) {
  return internal ? HrParseInternalTraceAddress(text, &side.action, side.country, side.admd, side.prmd, side.mta)
                  : HrParseExternalTraceAddress(text, &side.action, side.country, side.admd, side.prmd);
}

// Reads one group after its Received-By line; fills fields from both sides.
HRESULT ReadGroupRest(IStream* input, const GroupNames& names, bool internal, const char* receivedBy, Side& received,
                      Side& attempted, zel::in::TraceFields& fields) {
  HRESULT hr = ParseSide(receivedBy, internal, received);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadDateLine(input, names.receivedAt, &fields.arrival))) return hr;
  FileLine line;
  if (FAILED(hr = zel::in::HrReadNamedLine(input, names.attemptedBy, line))) return hr;
  if (FAILED(hr = ParseSide(line.value.get(), internal, attempted))) return hr;
  if (FAILED(hr = ReadDateLine(input, names.deferredAt, &fields.deferred))) return hr;
  // The entry's action is the Attempted-By line's (0 when it is empty).
  fields.action = attempted.action;
  fields.admd = received.admd;
  fields.country = received.country;
  fields.prmd = received.prmd;
  fields.mta = received.mta;
  fields.attemptedAdmd = attempted.admd;
  fields.attemptedCountry = attempted.country;
  fields.attemptedPrmd = attempted.prmd;
  fields.attemptedMta = attempted.mta;
  return S_OK;
}

template <typename Add>
HRESULT ReadGroups(IStream* input, const GroupNames& names, bool internal, zel::mapi::MapiBuffer<BYTE>& block,
                   ULONG* count, Add add) {
  *count = 0;
  for (;;) {
    FileLine line;
    HRESULT hr = zel::in::HrReadLine(input, line);
    if (FAILED(hr)) return hr;
    if (!line.Is(names.receivedBy)) return zel::in::HrSeekBack(input, line.consumed);
    Side received, attempted;
    zel::in::TraceFields fields;
    if (FAILED(hr = ReadGroupRest(input, names, internal, line.value.get(), received, attempted, fields))) return hr;
    if (FAILED(hr = add(fields, block))) return hr;
    ++*count;
  }
}

}  // namespace

HRESULT CInboundConverter::HrReadExternalTrace(ULONG* count) {
  static constexpr GroupNames kNames{kExternalReceivedBy, kExternalReceivedAt, kExternalAttemptedBy,
                                     kExternalDeferredAt};
  return ReadGroups(input_, kNames, false, traceInfo_, count, zel::in::HrAddTraceEntry);
}

HRESULT CInboundConverter::HrReadInternalTrace(ULONG* count) {
  static constexpr GroupNames kNames{kInternalReceivedBy, kInternalReceivedAt, kInternalAttemptedBy,
                                     kInternalDeferredAt};
  return ReadGroups(input_, kNames, true, internalTraceInfo_, count, zel::in::HrAddInternalTraceEntry);
}
