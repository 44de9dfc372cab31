// The address book: IAddrBook, containers and mail users.
//
// The stand-in address book is made by CreateAddressBook at the end. For
// now it knows one-off entry identifiers only: CreateOneOff builds them,
// OpenEntry opens them as read-only mail users, CompareEntryIDs compares
// them; the other operations answer MAPI_E_NO_SUPPORT until the global
// address list arrives with the gateway service.
#pragma once

#include "platform/mapi/prop.h"

class IMAPIContainer : public IMAPIProp {
 public:
  virtual HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                            LPUNKNOWN* object) = 0;
  virtual HRESULT SetSearchCriteria(LPSRestriction restriction, LPENTRYLIST containers, ULONG flags) = 0;
  virtual HRESULT GetSearchCriteria(ULONG flags, LPSRestriction* restriction, LPENTRYLIST* containers,
                                    ULONG* state) = 0;
};
using LPMAPICONTAINER = IMAPIContainer*;

struct FlagList {
  ULONG cFlags;
  ULONG ulFlag[1];
};
using LPFlagList = FlagList*;

// ResolveNames flags of each row.
constexpr ULONG MAPI_UNRESOLVED = 0;
constexpr ULONG MAPI_AMBIGUOUS = 1;
constexpr ULONG MAPI_RESOLVED = 2;
constexpr ULONG MAPI_CACHE_ONLY = 0x00000010;

class IABContainer : public IMAPIContainer {
 public:
  virtual HRESULT CreateEntry(ULONG entryIdSize, LPENTRYID entryId, ULONG flags, LPMAPIPROP* object) = 0;
  virtual HRESULT CopyEntries(LPENTRYLIST entries, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
  virtual HRESULT DeleteEntries(LPENTRYLIST entries, ULONG flags) = 0;
  virtual HRESULT ResolveNames(LPSPropTagArray tags, ULONG flags, LPADRLIST list, LPFlagList flagList) = 0;
};
using LPABCONT = IABContainer*;

class IMailUser : public IMAPIProp {};
using LPMAILUSER = IMailUser*;

class IDistList : public IABContainer {};
using LPDISTLIST = IDistList*;

using LPFNDISMISS = void (*)(ULONG_PTR, LPVOID);
using LPFNBUTTON = SCODE (*)(ULONG_PTR, LPVOID, ULONG, LPENTRYID, ULONG);
struct ADRPARM;
using LPADRPARM = ADRPARM*;

class IAddrBook : public IMAPIProp {
 public:
  virtual HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                            LPUNKNOWN* object) = 0;
  virtual HRESULT CompareEntryIDs(ULONG size1, LPENTRYID entryId1, ULONG size2, LPENTRYID entryId2, ULONG flags,
                                  ULONG* result) = 0;
  virtual HRESULT Advise(ULONG entryIdSize, LPENTRYID entryId, ULONG eventMask, LPMAPIADVISESINK sink,
                         ULONG* connection) = 0;
  virtual HRESULT Unadvise(ULONG connection) = 0;
  virtual HRESULT CreateOneOff(LPSTR name, LPSTR addressType, LPSTR address, ULONG flags, ULONG* entryIdSize,
                               LPENTRYID* entryId) = 0;
  virtual HRESULT NewEntry(ULONG_PTR uiParam, ULONG flags, ULONG containerIdSize, LPENTRYID containerId,
                           ULONG templateIdSize, LPENTRYID templateId, ULONG* newEntryIdSize,
                           LPENTRYID* newEntryId) = 0;
  virtual HRESULT ResolveName(ULONG_PTR uiParam, ULONG flags, LPSTR newEntryTitle, LPADRLIST list) = 0;
  virtual HRESULT Address(ULONG_PTR* uiParam, LPADRPARM parameters, LPADRLIST* list) = 0;
  virtual HRESULT Details(ULONG_PTR* uiParam, LPFNDISMISS dismiss, LPVOID dismissContext, ULONG entryIdSize,
                          LPENTRYID entryId, LPFNBUTTON callback, LPVOID buttonContext, LPSTR buttonText,
                          ULONG flags) = 0;
  virtual HRESULT RecipOptions(ULONG_PTR uiParam, ULONG flags, LPADRENTRY recipient) = 0;
  virtual HRESULT QueryDefaultRecipOpt(LPSTR addressType, ULONG flags, ULONG* count, LPSPropValue* options) = 0;
  virtual HRESULT GetPAB(ULONG* entryIdSize, LPENTRYID* entryId) = 0;
  virtual HRESULT SetPAB(ULONG entryIdSize, LPENTRYID entryId) = 0;
  virtual HRESULT GetDefaultDir(ULONG* entryIdSize, LPENTRYID* entryId) = 0;
  virtual HRESULT SetDefaultDir(ULONG entryIdSize, LPENTRYID entryId) = 0;
  virtual HRESULT GetSearchPath(ULONG flags, LPSRowSet* searchPath) = 0;
  virtual HRESULT SetSearchPath(ULONG flags, LPSRowSet searchPath) = 0;
  virtual HRESULT PrepareRecips(ULONG flags, LPSPropTagArray tags, LPADRLIST recipients) = 0;
};
using LPADRBOOK = IAddrBook*;

// One-off entry identifier, the platform's published layout:
//   offset 0   4 bytes  flags, zero
//   offset 4  16 bytes  MAPI_ONE_OFF_UID
//   offset 20  2 bytes  version, 0 (little-endian)
//   offset 22  2 bytes  flags word (little-endian): MAPI_ONE_OFF_UNICODE,
//                       MAPI_ONE_OFF_NO_RICH_INFO
//   offset 24           display name, address type, address, each ending
//                       in NUL: 8-bit strings, or UTF-16LE with the
//                       Unicode flag
inline constexpr MAPIUID MAPI_ONE_OFF_UID = {
    {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19, 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02}};
constexpr WORD MAPI_ONE_OFF_UNICODE = 0x8000;
constexpr WORD MAPI_ONE_OFF_NO_RICH_INFO = 0x0001;

namespace zel::mapi {

// A new address book holding one reference. CreateOneOff takes the three
// strings as UTF-16 (char16_t*) when its flags hold MAPI_UNICODE, and
// MAPI_SEND_NO_RICH_INFO sets the no-rich-info flag; the identifier comes in
// a new MAPI buffer. A mail user opened from a one-off answers
// PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS (8-bit or Unicode as
// asked), PR_ENTRYID, PR_OBJECT_TYPE (MAPI_MAILUSER), PR_SEARCH_KEY (the
// address type, ":" and the address, upper-cased, with a NUL) and
// PR_SEND_RICH_INFO; other tags come back as PT_ERROR with
// MAPI_E_NOT_FOUND and the call answers MAPI_W_ERRORS_RETURNED. Writes are
// refused with MAPI_E_NO_ACCESS. A one-off identifier that does not follow
// the layout is MAPI_E_INVALID_ENTRYID; an identifier of another provider
// MAPI_E_UNKNOWN_ENTRYID.
HRESULT CreateAddressBook(IAddrBook** addrBook);

}  // namespace zel::mapi
