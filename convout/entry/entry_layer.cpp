/*
 * Answers the service's query and convert calls through one constant vector. Both operations apply
 * the same class test, so a class the query turns down is also reported as not handled by convert.
 * For an accepted class, convert passes the call to the library's HrDispatchConversion and
 * translates its result into a status.
 */
#include "convout/entry/entry_layer.h"

#include <string_view>

namespace zel::conv {
namespace {

bool Contains(LPCWSTR text, std::u16string_view needle) {
  // A string view must not be built from a null pointer; a null class simply does not match.
  if (text == nullptr) return false;
  return std::u16string_view(text).find(needle) != std::u16string_view::npos;
}

HRESULT QueryOperation(LPCWSTR options, LPCWSTR messageClass, LPVOID source, const ConversionEnvironment* environment,
                       BOOL* canConvert) {
  return HrQueryCapability(options, messageClass, source, environment, canConvert);
}

HRESULT ConvertOperation(LPCWSTR options, LPWSTR messageClass, LPVOID source, LPVOID destination,
                         const ConversionEnvironment* environment, ULONG* status) {
  return HrRunConversion(options, messageClass, source, destination, environment, status);
}

constexpr ConversionVector kVector = {kConversionVectorVersion, QueryOperation, ConvertOperation};

}  // namespace

bool IsConversionClass(LPCWSTR messageClass) {
  return Contains(messageClass, u"ENVELOPE.IPM") || Contains(messageClass, u"REPORT.IPM");
}

HRESULT HrQueryCapability(LPCWSTR, LPCWSTR messageClass, LPVOID, const ConversionEnvironment*, BOOL* canConvert) {
  if (canConvert == nullptr) return S_OK;
  *canConvert = IsConversionClass(messageClass) ? TRUE : FALSE;
  return S_OK;
}

HRESULT HrRunConversion(LPCWSTR, LPWSTR messageClass, LPVOID source, LPVOID destination,
                        const ConversionEnvironment* environment, ULONG* status) {
  ULONG ignored = 0;
  if (status == nullptr) status = &ignored;
  *status = kConversionFailed;
  if (!IsConversionClass(messageClass)) {
    *status = kNotHandled;
    return S_OK;
  }
  // Without an environment there is nothing to bind; fail rather than crash.
  if (environment == nullptr || environment->lpGatewayData == nullptr) return E_INVALIDARG;
  HRESULT hr = HrDispatchConversion(messageClass, environment, source, destination);
  // E_NOTIMPL must be tested before the general failure case, since it is a failure code too. It
  // gives status 1, E_FAIL gives 4, and the result itself is returned unchanged either way.
  if (hr == E_NOTIMPL)
    *status = kNotHandled;
  else
    *status = SUCCEEDED(hr) ? kConverted : kConversionFailed;
  return hr;
}

const ConversionVector* TrivialVector() { return &kVector; }

}  // namespace zel::conv
