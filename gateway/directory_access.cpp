// Directory access of the gateway service.
#include "gateway/directory_access.h"

#include <cstring>

#include "platform/mapi/errors.h"
#include "platform/mapi/tags.h"

namespace {

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

HRESULT HrBuildDirEntryId(LPCSTR lpszDn, ULONG* lpcbEntryId, LPENTRYID* lppEntryId) {
  // Both outputs are cleared before the arguments are checked, so a failed call leaves null and 0
  // behind.
  if (lppEntryId) *lppEntryId = nullptr;
  if (lpcbEntryId) *lpcbEntryId = 0;
  if (!lpszDn || !lpcbEntryId || !lppEntryId) return E_INVALIDARG;
  const size_t length = std::strlen(lpszDn);
  // Keeps the 32-bit sum below from wrapping round to a small allocation.
  if (length > 0xFFFF0000u) return E_FAIL;
  // The name "/o=ORG/ou=SITE" has 14 characters, so its identifier takes 28 + 14 + 1 = 43 bytes.
  const ULONG size = DIR_ENTRYID_FIXED_SIZE + static_cast<ULONG>(length) + 1;
  LPVOID buffer = nullptr;
  if (FAILED(MAPIAllocateBuffer(size, &buffer))) return E_FAIL;
  auto* b = static_cast<BYTE*>(buffer);
  // Zeroing also supplies the flags and the object type, which are not written again below.
  std::memset(b, 0, size);
  // flags 0 | provider identifier | version | object type 0 | name and NUL
  std::memcpy(b + 4, MUID_DIRECTORY_PROVIDER.ab, sizeof(MUID_DIRECTORY_PROVIDER.ab));
  b[20] = static_cast<BYTE>(DIR_ENTRYID_VERSION);
  std::memcpy(b + DIR_ENTRYID_FIXED_SIZE, lpszDn, length + 1);
  *lpcbEntryId = size;
  *lppEntryId = static_cast<LPENTRYID>(buffer);
  return S_OK;
}

HRESULT HrGetAttrPropId(LPMAPIPROP lpObject, LONG lid, ULONG* lpulTag) {
  if (!lpulTag) return E_INVALIDARG;
  *lpulTag = PR_NULL;
  if (!lpObject) return E_INVALIDARG;
  GUID set = PS_DIRECTORY_ATTRIBUTES;
  MAPINAMEID name{};
  name.lpguid = &set;
  name.ulKind = MNID_ID;
  name.Kind.lID = lid;
  LPMAPINAMEID names[] = {&name};
  LPSPropTagArray tags = nullptr;
  HRESULT hr = lpObject->GetIDsFromNames(1, names, 0, &tags);
  // Takes ownership before the result is checked, so the array is freed on every return.
  zel::mapi::MapiBuffer<SPropTagArray> owner(tags);
  if (FAILED(hr)) return hr;
  if (!tags || tags->cValues != 1) return E_FAIL;
  *lpulTag = tags->aulPropTag[0];
  // Returns hr and not S_OK, so that a warning about an unknown attribute reaches the caller.
  return hr;
}

// "/o=ORG/ou=SITE/cn=Recipients" is cut at offset 14, the first slash that starts another kind of
// part. A name without such a part is returned whole.
std::string SiteDnOf(std::string_view dn) {
  size_t cut = dn.size();
  for (size_t at = 0; at < dn.size(); ++at) {
    if (dn[at] != '/') continue;
    std::string_view rest = dn.substr(at);
    if (StartsWithNoCase(rest, "/o=") || StartsWithNoCase(rest, "/ou=")) continue;
    cut = at;
    break;
  }
  return std::string(dn.substr(0, cut));
}

std::string SiteAddressingDn(std::string_view dn) { return SiteDnOf(dn) + "/cn=Configuration/cn=Site-Addressing"; }

namespace zel::gateway::detail {

HRESULT ReadObjectDn(LPMAPIPROP object, std::string* dn) {
  SizedSPropTagArray(1, columns) = {1, {PR_EMAIL_ADDRESS_A}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  HRESULT hr = object->GetProps(LPSPropTagArrayOf(columns), 0, &count, &values);
  zel::mapi::MapiBuffer<SPropValue> owner(values);
  if (FAILED(hr)) return hr;
  if (count != 1 || !values) return E_FAIL;
  // With this warning the call succeeded but the property did not: the value then carries an error
  // code in place of the string.
  if (hr == MAPI_W_ERRORS_RETURNED) return PROP_TYPE(values->ulPropTag) == PT_ERROR ? values->Value.err : E_FAIL;
  if (values->ulPropTag != PR_EMAIL_ADDRESS_A || !values->Value.lpszA) return E_FAIL;
  dn->assign(values->Value.lpszA);
  return S_OK;
}

HRESULT TakeOpened(HRESULT hr, LPUNKNOWN opened, LPMAPIPROP* object) {
  if (FAILED(hr) || !opened) {
    // An object that came with a failure is released here; on success the caller takes over the
    // reference.
    if (opened) opened->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  // Opened for IID_IMAPIProp, so the pointer is that interface.
  *object = static_cast<LPMAPIPROP>(opened);
  return S_OK;
}

}  // namespace zel::gateway::detail
