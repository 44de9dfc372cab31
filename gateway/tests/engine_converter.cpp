// A conversion library for the engine tests. Its behaviour comes from the
// registration's Options: "refuse" (query answers FALSE), "query-fails",
// "convert-fails", "not-handled" (status 1); anything else converts and
// writes the options text into the destination stream, so a test can see
// which registration converted.
#include <string>

#include "convout/conversion.h"
#include "platform/mapi/stream.h"
#include "platform/win32/module.h"

namespace {

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(u"(none)"); }

HRESULT Query(LPCWSTR options, LPCWSTR, LPVOID, const ConversionEnvironment*, BOOL* can) {
  std::u16string o = Text(options);
  if (o == u"query-fails") return E_ABORT;
  *can = o == u"refuse" ? FALSE : TRUE;
  return S_OK;
}

HRESULT Convert(LPCWSTR options, LPWSTR, LPVOID, LPVOID destination, const ConversionEnvironment*, ULONG* status) {
  std::u16string o = Text(options);
  if (o == u"convert-fails") {
    *status = kConversionFailed;
    return E_ACCESSDENIED;
  }
  if (o == u"not-handled") {
    *status = kNotHandled;
    return S_OK;
  }
  std::string narrow(o.begin(), o.end());
  zel::mapi::WriteAll(static_cast<IStream*>(destination), narrow + ";");
  *status = kConverted;
  return S_OK;
}

constexpr ConversionVector kVector = {1, Query, Convert};

}  // namespace

ZEL_EXPORT HRESULT GetTrivialVector(ULONG, const ConversionVector** vector) {
  *vector = &kVector;
  return S_OK;
}

ZEL_EXPORT HRESULT NoVector(ULONG, const ConversionVector** vector) {
  *vector = nullptr;
  return E_FAIL;
}
