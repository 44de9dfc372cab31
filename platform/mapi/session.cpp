// The MAPI session (session.h).
#include "platform/mapi/session.h"

#include <cstring>
#include <vector>

#include "platform/dapi/provider.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/mapi_init.h"
#include "platform/mapi/profile.h"
#include "platform/mapi/store_ids.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"

namespace zel::mapi {
namespace {

// The public folders' store: a store identifier with number 1.
constexpr storedb::ObjectId kPublicStoreNumber = 1;

// Works on copies of the store list and user identity taken at logon, so its methods never go back
// to the profile. The methods that do real work clear their output, refuse once ended_ is set,
// check interface and flags, then hand over to the machine store, the directory provider or the
// session address book. It caches none of those objects: each open call obtains a new one.
class Session final : public RefCounted<IMAPISession> {
 public:
  Session(std::vector<StoreProvider> stores, std::string identity)
      : stores_(std::move(stores)), identity_(std::move(identity)) {}

  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  HRESULT GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override {
    if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
    *table = nullptr;
    if (ended_) return MAPI_E_END_OF_SESSION;
    std::vector<TableRow> rows;
    for (StoreProvider& s : stores_) {
      // The number in the identifier is how OpenMsgStore later tells the stores apart: a public
      // provider gets 1, any other gets 0. Two private providers therefore share one identifier,
      // and both lead to the machine's store.
      std::string id = storeids::Make(MAPI_STORE, s.isPublic ? kPublicStoreNumber : 0);
      // The values only point into id and into the provider's strings, so id has to stay alive
      // until MakeTableRow has run.
      SPropValue v[5] = {};
      v[0].ulPropTag = PR_ENTRYID;
      v[0].Value.bin = {static_cast<ULONG>(id.size()), reinterpret_cast<LPBYTE>(id.data())};
      v[1].ulPropTag = PR_DEFAULT_STORE;
      v[1].Value.b = s.isDefault ? 1 : 0;
      v[2].ulPropTag = PR_DISPLAY_NAME_A;
      v[2].Value.lpszA = s.displayName.data();
      v[3].ulPropTag = PR_PROVIDER_DISPLAY;
      v[3].Value.lpszA = s.section.data();
      v[4].ulPropTag = PR_RESOURCE_FLAGS;
      // The default store is marked twice, here and in PR_DEFAULT_STORE, both from isDefault so
      // that the two columns agree.
      v[4].Value.l = s.isDefault ? STATUS_DEFAULT_STORE : 0;
      TableRow row;
      HRESULT hr = MakeTableRow(v, 5, row);
      // One failing row abandons the whole table; the caller gets the error and a null table
      // rather than a partial list.
      if (FAILED(hr)) return hr;
      rows.push_back(std::move(row));
    }
    return CreateMemoryTable(std::move(rows), table);
  }

  HRESULT OpenMsgStore(ULONG_PTR, ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags,
                       LPMDB* store) override {
    if (store == nullptr) return MAPI_E_INVALID_PARAMETER;
    *store = nullptr;
    if (ended_) return MAPI_E_END_OF_SESSION;
    // A null iid is accepted. Both named interfaces are answered by the same store object, so the
    // choice is not passed on.
    if (iid && *iid != IID_IMsgStore && *iid != IID_IMAPIProp) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    // The flags are only screened for unknown bits. OpenMachineStore takes none, so MDB_WRITE, for
    // example, is accepted without changing what is opened.
    if (flags & ~(MDB_NO_DIALOG | MDB_WRITE | MAPI_DEFERRED_ERRORS | MDB_TEMPORARY | MDB_NO_MAIL | MAPI_BEST_ACCESS))
      return MAPI_E_UNKNOWN_FLAGS;
    auto parsed = storeids::Parse(entryIdSize, entryId);
    // A folder's identifier may parse well and still be refused here, because its type is not
    // MAPI_STORE.
    if (!parsed || parsed->type != MAPI_STORE) return MAPI_E_INVALID_ENTRYID;
    if (parsed->id == kPublicStoreNumber) return MAPI_E_NO_SUPPORT;
    return OpenMachineStore(store);
  }

  HRESULT OpenAddressBook(ULONG_PTR, LPCIID iid, ULONG flags, LPADRBOOK* addrBook) override {
    if (addrBook == nullptr) return MAPI_E_INVALID_PARAMETER;
    *addrBook = nullptr;
    if (ended_) return MAPI_E_END_OF_SESSION;
    if (iid && *iid != IID_IAddrBook) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    if (flags & ~AB_NO_DIALOG) return MAPI_E_UNKNOWN_FLAGS;
    return CreateSessionAddressBook(addrBook);
  }

  HRESULT OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPUNKNOWN* section) override {
    // Clearing the output even on refusal keeps a caller from releasing an uninitialised pointer.
    if (section) *section = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetStatusTable(ULONG, LPMAPITABLE* table) override {
    if (table) *table = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                    LPUNKNOWN* object) override {
    if (object == nullptr) return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    if (ended_) return MAPI_E_END_OF_SESSION;
    // The order decides the owner: store identifiers first, then directory ones, and whatever
    // neither test recognises goes to the address book, which sorts out its containers and
    // one-offs itself.
    if (storeids::IsStoreEntryId(entryIdSize, entryId)) {
      // This store object serves a single call and is released on return, whether or not the entry
      // opened.
      ComPtr<IMsgStore> store;
      HRESULT hr = OpenMachineStore(store.put());
      return FAILED(hr) ? hr : store->OpenEntry(entryIdSize, entryId, iid, flags, objectType, object);
    }
    // Directory objects go to the directory provider.
    if (dapi::DirParseEntryId(entryIdSize, entryId, nullptr))
      return HrDirOpenEntry(entryIdSize, entryId, iid, flags, objectType, object);
    ComPtr<IAddrBook> book;
    HRESULT hr = CreateSessionAddressBook(book.put());
    return FAILED(hr) ? hr : book->OpenEntry(entryIdSize, entryId, iid, flags, objectType, object);
  }

  // Compares raw bytes, whoever issued the identifiers. Sizes are compared first, so memcmp never
  // reads past the shorter buffer: 20 against 21 bytes gives 0 at once. A null pointer on either
  // side also gives 0 with S_OK, even when both are null.
  HRESULT CompareEntryIDs(ULONG size1, LPENTRYID entryId1, ULONG size2, LPENTRYID entryId2, ULONG,
                          ULONG* result) override {
    if (result == nullptr) return MAPI_E_INVALID_PARAMETER;
    *result = size1 == size2 && entryId1 && entryId2 && std::memcmp(entryId1, entryId2, size1) == 0;
    return S_OK;
  }
  HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT MessageOptions(ULONG_PTR, ULONG, LPSTR, LPMESSAGE) override { return MAPI_E_NO_SUPPORT; }
  HRESULT QueryDefaultMessageOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT EnumAdrTypes(ULONG, ULONG*, LPSTR**) override { return MAPI_E_NO_SUPPORT; }
  // The directory object the profile's service section names as its user.
  HRESULT QueryIdentity(ULONG* entryIdSize, LPENTRYID* entryId) override {
    if (entryIdSize == nullptr || entryId == nullptr) return MAPI_E_INVALID_PARAMETER;
    *entryIdSize = 0;
    *entryId = nullptr;
    if (ended_) return MAPI_E_END_OF_SESSION;
    if (identity_.empty()) return MAPI_E_NOT_FOUND;
    std::string id = dapi::DirBuildEntryId(identity_);
    LPVOID copy = nullptr;
    // The identifier goes into a MAPI buffer that the caller frees with MAPIFreeBuffer. The
    // outputs are set only after the allocation succeeds, so a failure leaves them at zero and
    // null.
    HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(id.size()), &copy);
    if (FAILED(hr)) return hr;
    std::memcpy(copy, id.data(), id.size());
    *entryIdSize = static_cast<ULONG>(id.size());
    *entryId = static_cast<LPENTRYID>(copy);
    return S_OK;
  }
  // Only raises the flag. The copied profile data stays until the object is destroyed, and the
  // caller must still release the session. A second call gets MAPI_E_END_OF_SESSION.
  HRESULT Logoff(ULONG_PTR, ULONG flags, ULONG) override {
    if (ended_) return MAPI_E_END_OF_SESSION;
    ended_ = true;
    return S_OK;
  }
  HRESULT SetDefaultStore(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT AdminServices(ULONG, LPUNKNOWN* admin) override {
    if (admin) *admin = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG, ULONG,
                   LPSTR) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT PrepareForm(LPCIID, LPMESSAGE, ULONG*) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPISession; }

 private:
  std::vector<StoreProvider> stores_;
  // Empty when the profile names no user; QueryIdentity tests for that before building an
  // identifier.
  std::string identity_;
  // Goes from false to true in Logoff and is never set back.
  bool ended_ = false;
};

}  // namespace
}  // namespace zel::mapi

// Arguments are checked before the profile is read, and *session stays null on each failure after
// the first check. The window handle and password parameters are not used.
HRESULT MAPILogonEx(ULONG_PTR, LPSTR profileName, LPSTR, ULONG flags, LPMAPISESSION* session) {
  if (session == nullptr) return MAPI_E_INVALID_PARAMETER;
  *session = nullptr;
  if (!zel::mapi::MapiInitialized()) return MAPI_E_NOT_INITIALIZED;
  // Most of these bits are merely tolerated. MAPI_EXTENDED | MAPI_LOGON_UI (0x21) passes both
  // tests, while MAPI_LOGON_UI alone (0x01) passes this mask and then fails with
  // MAPI_E_NO_SUPPORT. MAPI_USE_DEFAULT does not make up for a missing profile name.
  constexpr ULONG kKnown = MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_FORCE_DOWNLOAD | MAPI_NO_MAIL |
                           MAPI_ALLOW_OTHERS | MAPI_EXPLICIT_PROFILE | MAPI_USE_DEFAULT | MAPI_SERVICE_UI_ALWAYS |
                           MAPI_PASSWORD_UI | MAPI_TIMEOUT_SHORT | MAPI_NT_SERVICE | MAPI_UNICODE;
  if (flags & ~kKnown) return MAPI_E_UNKNOWN_FLAGS;
  if (!(flags & MAPI_EXTENDED)) return MAPI_E_NO_SUPPORT;                          // only Extended MAPI logons
  if (profileName == nullptr || *profileName == '\0') return MAPI_E_LOGON_FAILED;  // no default profile
  std::vector<zel::mapi::StoreProvider> stores;
  // Whatever the reason the profile could not be read, the caller sees the one code
  // MAPI_E_LOGON_FAILED.
  if (FAILED(zel::mapi::ProfileStores(profileName, &stores))) return MAPI_E_LOGON_FAILED;
  std::string identity;
  zel::mapi::ProfileIdentity(profileName, &identity);  // none: QueryIdentity answers MAPI_E_NOT_FOUND
  *session = new zel::mapi::Session(std::move(stores), std::move(identity));
  return S_OK;
}
