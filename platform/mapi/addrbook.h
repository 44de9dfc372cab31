// The address book: IAddrBook, containers and mail users.
//
// Declarations only. The stand-in address book (one-off entry identifiers,
// the global address list) is made by the functions at the end.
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
