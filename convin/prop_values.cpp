/*
 * Helpers that settle doubtful outcomes for the rest of the conversion: a partly refused SetProps
 * becomes E_FAIL, while a missing address or a bad date becomes a usable default.
 */
#include "convin/prop_values.h"

#include "convout/format/date_value.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/win32/time.h"

namespace zel::in {

HRESULT HrSetPropsChecked(LPMAPIPROP object, ULONG count, LPSPropValue props) {
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = object->SetProps(count, props, &problems);
  // Owned before the result is judged, so the array is freed on either outcome.
  zel::mapi::MapiBuffer<SPropProblemArray> owned(problems);
  return (FAILED(hr) || (problems != nullptr && problems->cProblem != 0)) ? E_FAIL : S_OK;
}

// A found address points into the list, which must outlive its use.
const char* FirstEmailAddress(const ADRLIST* list) {
  if (list == nullptr || list->cEntries == 0) return "";
  const ADRENTRY& entry = list->aEntries[0];
  for (ULONG i = 0; i < entry.cValues; ++i)
    if (entry.rgPropVals[i].ulPropTag == PR_EMAIL_ADDRESS && entry.rgPropVals[i].Value.lpszA != nullptr)
      return entry.rgPropVals[i].Value.lpszA;
  return "";
}

FILETIME DateOrNow(const char* text) {
  FILETIME time{};
  if (FAILED(HrParseDate(text, &time))) GetSystemTimeAsFileTime(&time);
  return time;
}

}  // namespace zel::in
