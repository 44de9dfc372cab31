// The store object: its values, OpenEntry and new-mail notifications.
#include <cstring>

#include "platform/mapi/notify.h"
#include "platform/mapi/read_only_prop.h"
#include "platform/mapi/store_ids.h"
#include "platform/mapi/store_objects.h"
#include "platform/mapi/tags.h"

namespace zel::mapi {
namespace {

// A read-only view of the machine's store. Its values are computed on each request and its entries
// are opened through storeobj, so the one thing an object keeps is its new-mail registrations.
class MsgStore final : public ReadOnlyProp<IMsgStore> {
 public:
  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  // Succeeds because no change can be pending on this object.
  HRESULT SaveChanges(ULONG) override { return S_OK; }
  HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
    // Has to be a named local: the values refer to its strings until AnswerProps has finished.
    Ids ids;
    return storeobj::AnswerProps(Values(ids), tags, flags, count, props);
  }
  HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) override {
    Ids ids;
    return storeobj::AnswerPropList(Values(ids), flags, tags);
  }

  // Only new mail in a folder is notified.
  HRESULT Advise(ULONG entryIdSize, LPENTRYID entryId, ULONG eventMask, LPMAPIADVISESINK sink,
                 ULONG* connection) override {
    if (sink == nullptr || connection == nullptr) return MAPI_E_INVALID_PARAMETER;
    *connection = 0;
    // Tests for equality, not for the bit: a mask that combines fnevNewMail with another event is
    // refused whole, so the caller is not left waiting for events that would never arrive.
    if (eventMask != fnevNewMail) return MAPI_E_NO_SUPPORT;
    auto parsed = storeids::Parse(entryIdSize, entryId);
    // A null identifier means the whole store in MAPI, a valid request that is not offered here;
    // anything else that does not parse is a bad identifier.
    if (!parsed) return entryId == nullptr ? MAPI_E_NO_SUPPORT : MAPI_E_INVALID_ENTRYID;
    if (parsed->type != MAPI_FOLDER) return MAPI_E_NO_SUPPORT;
    return notifier_.Advise(parsed->id, sink, connection);
  }
  // Connection numbers belong to this object's notifier, so a registration has to be ended on the
  // store object that made it.
  HRESULT Unadvise(ULONG connection) override { return notifier_.Unadvise(connection); }

  HRESULT CompareEntryIDs(ULONG size1, LPENTRYID entryId1, ULONG size2, LPENTRYID entryId2, ULONG,
                          ULONG* result) override {
    if (result == nullptr) return MAPI_E_INVALID_PARAMETER;
    // Compares the decoded type and number rather than bytes: folder 5 and message 5 differ. If
    // either identifier does not parse, the answer is an error, not "different", and *result is
    // not written.
    auto a = storeids::Parse(size1, entryId1), b = storeids::Parse(size2, entryId2);
    if (!a || !b) return MAPI_E_UNKNOWN_ENTRYID;
    *result = a->type == b->type && a->id == b->id;
    return S_OK;
  }

  HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                    LPUNKNOWN* object) override {
    // An empty identifier stands for the root folder. Its real identifier is built in a local
    // string that stays alive throughout the call.
    if (entryIdSize == 0 || entryId == nullptr) {
      std::string root = storeids::Make(MAPI_FOLDER, storedb::kRootFolder);
      return storeobj::OpenEntry(static_cast<ULONG>(root.size()), reinterpret_cast<LPENTRYID>(root.data()), iid, flags,
                                 objectType, object);
    }
    return storeobj::OpenEntry(entryIdSize, entryId, iid, flags, objectType, object);
  }

  HRESULT SetReceiveFolder(LPSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetReceiveFolder(LPSTR, ULONG, ULONG*, LPENTRYID*, LPSTR*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
  // Ends nothing: the object keeps working until it is released.
  HRESULT StoreLogoff(ULONG*) override { return S_OK; }
  HRESULT AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT NotifyNewMail(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMsgStore || iid == IID_IMAPIProp; }

 private:
  // Owns the identifier bytes that Values refers to. The initialisers fill all four strings on
  // construction, so declaring an Ids is enough.
  struct Ids {
    std::string store = storeobj::StoreEntryId();
    std::string root = storeids::Make(MAPI_FOLDER, storedb::kRootFolder);
    std::string in = storeids::Make(MAPI_FOLDER, storedb::kMtsInFolder);
    std::string out = storeids::Make(MAPI_FOLDER, storedb::kMtsOutFolder);
  };
  // The returned values must not outlive ids. The store's identifier serves for three properties,
  // and the IPM subtree is the root folder itself.
  static std::vector<SPropValue> Values(const Ids& ids) {
    SPropValue type{};
    type.ulPropTag = PR_OBJECT_TYPE;
    type.Value.l = MAPI_STORE;
    SPropValue name{};
    name.ulPropTag = PR_DISPLAY_NAME_A;
    name.Value.lpszA = const_cast<LPSTR>("Private Folders");
    return {BinaryValue(PR_ENTRYID, ids.store),
            BinaryValue(PR_RECORD_KEY, ids.store),
            BinaryValue(PR_STORE_ENTRYID, ids.store),
            BinaryValue(PR_IPM_SUBTREE_ENTRYID, ids.root),
            BinaryValue(PR_GW_MTSIN_ENTRYID, ids.in),
            BinaryValue(PR_GW_MTSOUT_ENTRYID, ids.out),
            type,
            name};
  }

  NewMailNotifier notifier_;
};

}  // namespace

namespace storeobj {
// Number 0 matches what the session's store table gives to private stores, so both places produce
// the same identifier.
std::string StoreEntryId() { return storeids::Make(MAPI_STORE, 0); }
}  // namespace storeobj

HRESULT OpenMachineStore(IMsgStore** store) {
  if (store == nullptr) return MAPI_E_INVALID_PARAMETER;
  *store = nullptr;
  // Opening the root folder creates store.db with its folders when needed.
  storedb::Folder root;
  // The folder data is not used; the call is made for its side effect and to report an unusable
  // database now rather than at the first OpenEntry.
  HRESULT hr = storedb::GetFolder(storedb::kRootFolder, &root);
  if (FAILED(hr)) return hr;
  *store = new MsgStore();
  return S_OK;
}

}  // namespace zel::mapi
