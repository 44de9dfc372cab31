// The base of an object whose values the platform computes at each call (a
// one-off mail user, an address book container, the store, a folder): the
// IUnknown part (RefCounted) and the IMAPIProp calls such an object refuses.
// Values cannot be set or deleted (MAPI_E_NO_ACCESS, with no problem
// array); properties cannot be opened as objects, copied or named
// (MAPI_E_NO_SUPPORT). An object that opens some properties overrides
// OpenProperty.
#pragma once

#include "platform/mapi/prop.h"
#include "platform/mapi/unknown.h"

namespace zel::mapi {

template <typename I>
class ReadOnlyProp : public RefCounted<I> {
 public:
  HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN* object) override {
    if (object) *object = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT SetProps(ULONG, LPSPropValue, LPSPropProblemArray* problems) override {
    if (problems) *problems = nullptr;
    return MAPI_E_NO_ACCESS;
  }
  HRESULT DeleteProps(LPSPropTagArray, LPSPropProblemArray* problems) override {
    if (problems) *problems = nullptr;
    return MAPI_E_NO_ACCESS;
  }
  HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                 LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
};

}  // namespace zel::mapi
