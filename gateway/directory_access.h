// The gateway service's access to its own directory objects: the
// directory entry identifier of a distinguished name, the gateway's own
// object (the session's identity), the site's Site-Addressing object, and
// the property tag of a directory attribute by its identifier.
//
//   HrBuildDirEntryId      a distinguished name's entry identifier
//   HrOpenOwnDirObject     the gateway's own directory object as IMAPIProp
//   HrOpenSiteAddressing   the site's Site-Addressing object as IMAPIProp
//   HrGetAttrPropId        the tag the provider gives a directory attribute
//   SiteAddressingDn       the Site-Addressing name of an object's site
//
// The session is any object with the session's QueryIdentity and OpenEntry
// (the MAPI session of the service); the routines pass the platform's
// HRESULTs on and release every object and buffer on every path. They keep
// no state and run at start-up, one thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "platform/dapi/provider.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/prop.h"
#include "platform/mapi/unknown.h"

// The directory entry identifier of dn (28 + L + 1 bytes; layout in
// platform/dapi/provider.h) in a new MAPI buffer; E_FAIL when it cannot be
// allocated.
HRESULT HrBuildDirEntryId(LPCSTR lpszDn, ULONG* lpcbEntryId, LPENTRYID* lppEntryId);

// The property tag that the object's provider maps the directory attribute
// lid to, with the type the provider gives (a caller may replace it before
// reading). Returns GetIDsFromNames' result; a warning means the attribute
// is unknown and the tag is a PT_ERROR tag.
HRESULT HrGetAttrPropId(LPMAPIPROP lpObject, LONG lid, ULONG* lpulTag);

// The organisation and site part of dn (up to the first "/" that begins
// neither "/o=" nor "/ou=", compared without regard to case) followed by
// "/cn=Configuration/cn=Site-Addressing".
std::string SiteAddressingDn(std::string_view dn);
// The organisation and site part alone (/o=ORG/ou=SITE).
std::string SiteDnOf(std::string_view dn);

namespace zel::gateway::detail {
// The distinguished name of an opened directory object (PR_EMAIL_ADDRESS_A):
// E_FAIL unless exactly one value comes back; an error value's code when the
// provider reports one.
HRESULT ReadObjectDn(LPMAPIPROP object, std::string* dn);
// Hands out what OpenEntry opened for IID_IMAPIProp, or releases it.
HRESULT TakeOpened(HRESULT hr, LPUNKNOWN opened, LPMAPIPROP* object);
}  // namespace zel::gateway::detail

// The session's identity opened for IID_IMAPIProp with MAPI_BEST_ACCESS |
// MAPI_DEFERRED_ERRORS. On failure the object is null.
template <typename Session>
HRESULT HrOpenOwnDirObject(Session* lpSession, LPMAPIPROP* lppObject) {
  if (!lppObject) return E_INVALIDARG;
  *lppObject = nullptr;
  if (!lpSession) return E_INVALIDARG;
  ULONG cbIdentity = 0;
  LPENTRYID lpIdentity = nullptr;
  HRESULT hr = lpSession->QueryIdentity(&cbIdentity, &lpIdentity);
  zel::mapi::MapiBuffer<ENTRYID> identity(lpIdentity);
  if (FAILED(hr)) return hr;
  ULONG type = 0;
  LPUNKNOWN opened = nullptr;
  hr = lpSession->OpenEntry(cbIdentity, lpIdentity, &IID_IMAPIProp, MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &type,
                            &opened);
  return zel::gateway::detail::TakeOpened(hr, opened, lppObject);
}

// The site's Site-Addressing object, named from the own object's
// distinguished name, opened with MAPI_MODIFY | MAPI_DEFERRED_ERRORS.
template <typename Session>
HRESULT HrOpenSiteAddressing(Session* lpSession, LPMAPIPROP* lppObject) {
  if (!lppObject) return E_INVALIDARG;
  *lppObject = nullptr;
  zel::mapi::ComPtr<IMAPIProp> own;
  HRESULT hr = HrOpenOwnDirObject(lpSession, own.put());
  if (FAILED(hr)) return hr;
  std::string dn;
  hr = zel::gateway::detail::ReadObjectDn(own.get(), &dn);
  if (FAILED(hr)) return hr;
  ULONG cbEntryId = 0;
  LPENTRYID lpEntryId = nullptr;
  hr = HrBuildDirEntryId(SiteAddressingDn(dn).c_str(), &cbEntryId, &lpEntryId);
  if (FAILED(hr)) return hr;
  zel::mapi::MapiBuffer<ENTRYID> entryId(lpEntryId);
  ULONG type = 0;
  LPUNKNOWN opened = nullptr;
  hr = lpSession->OpenEntry(cbEntryId, lpEntryId, &IID_IMAPIProp, MAPI_MODIFY | MAPI_DEFERRED_ERRORS, &type, &opened);
  return zel::gateway::detail::TakeOpened(hr, opened, lppObject);
}
