// Folders of the store: contents, hierarchy, message creation, copy, move
// and delete.
#include <cstring>

#include "platform/mapi/read_only_prop.h"
#include "platform/mapi/store_ids.h"
#include "platform/mapi/store_objects.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"

namespace zel::mapi::storeobj {
namespace {

// Holds the folder's record as it was read when the object was opened: name, type and parent keep
// those values for the object's whole life. Message counts, children and contents are read from
// the database at each call, so they follow changes made elsewhere.
class StoreFolder final : public ReadOnlyProp<IMAPIFolder> {
 public:
  explicit StoreFolder(storedb::Folder folder) : folder_(std::move(folder)) {
    entryId_ = storeids::Make(MAPI_FOLDER, folder_.id);
    // A folder without a parent names itself as its parent: number 1 with parent 0 gets equal
    // entry and parent identifiers, so a client walking up can see where the top is.
    parentId_ = storeids::Make(MAPI_FOLDER, folder_.parent == 0 ? folder_.id : folder_.parent);
    storeId_ = StoreEntryId();
  }
  storedb::ObjectId number() const { return folder_.id; }

  // IMAPIProp: the folder's values are computed; it keeps none of its own.
  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT SaveChanges(ULONG) override { return S_OK; }
  // Computes the whole set even for a single tag, then lets AnswerProps choose from it. A failed
  // count or child listing therefore fails the call, whichever tags were asked.
  HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
    std::vector<SPropValue> values;
    HRESULT hr = Values(values);
    return FAILED(hr) ? hr : AnswerProps(values, tags, flags, count, props);
  }
  HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) override {
    std::vector<SPropValue> values;
    HRESULT hr = Values(values);
    return FAILED(hr) ? hr : AnswerPropList(values, flags, tags);
  }
  HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* object) override {
    if (object == nullptr || iid == nullptr) return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    if (*iid != IID_IMAPITable) return MAPI_E_NO_SUPPORT;
    // Both tables are opened with flags 0, so the hierarchy reached this way lists direct children
    // only; CONVENIENT_DEPTH needs GetHierarchyTable itself.
    if (tag == PR_CONTAINER_CONTENTS) return GetContentsTable(0, reinterpret_cast<LPMAPITABLE*>(object));
    if (tag == PR_CONTAINER_HIERARCHY) return GetHierarchyTable(0, reinterpret_cast<LPMAPITABLE*>(object));
    return MAPI_E_NO_SUPPORT;
  }

  // IMAPIContainer.
  HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) override {
    if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
    *table = nullptr;
    // Tested before the flag mask, so that the caller learns the feature is lacking instead of
    // getting MAPI_E_UNKNOWN_FLAGS.
    if (flags & MAPI_ASSOCIATED) return MAPI_E_NO_SUPPORT;
    if (flags & ~(MAPI_DEFERRED_ERRORS | MAPI_UNICODE)) return MAPI_E_UNKNOWN_FLAGS;
    return CreateContentsTable(folder_.id, table);
  }

  HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override {
    if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
    *table = nullptr;
    if (flags & ~(MAPI_DEFERRED_ERRORS | MAPI_UNICODE | CONVENIENT_DEPTH)) return MAPI_E_UNKNOWN_FLAGS;
    // The rows are gathered once, here: unlike the contents table, the result does not follow
    // later changes to the folders.
    std::vector<TableRow> rows;
    HRESULT hr = AddChildren(folder_.id, 1, (flags & CONVENIENT_DEPTH) != 0, rows);
    return FAILED(hr) ? hr : CreateMemoryTable(std::move(rows), table);
  }

  HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                    LPUNKNOWN* object) override {
    if (entryIdSize == 0 || entryId == nullptr) {
      std::string self = entryId_;
      // The qualified name is needed: a plain OpenEntry would find this method and recurse without
      // end.
      return storeobj::OpenEntry(static_cast<ULONG>(self.size()), reinterpret_cast<LPENTRYID>(self.data()), iid, flags,
                                 objectType, object);
    }
    return storeobj::OpenEntry(entryIdSize, entryId, iid, flags, objectType, object);
  }
  HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override { return MAPI_E_NO_SUPPORT; }

  // IMAPIFolder.
  HRESULT CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) override {
    if (message == nullptr) return MAPI_E_INVALID_PARAMETER;
    *message = nullptr;
    if (iid && *iid != IID_IMessage && *iid != IID_IMAPIProp) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    if (flags & MAPI_ASSOCIATED) return MAPI_E_NO_SUPPORT;
    if (flags & ~MAPI_DEFERRED_ERRORS) return MAPI_E_UNKNOWN_FLAGS;
    // A folder number with message number 0 asks for a new message; the free OpenEntry makes the
    // opposite call, folder 0 with the number of a stored one.
    return OpenMessage(folder_.id, 0, message);
  }

  HRESULT CopyMessages(LPENTRYLIST messages, LPCIID iid, LPVOID destination, ULONG_PTR, LPMAPIPROGRESS,
                       ULONG flags) override {
    if (messages == nullptr || destination == nullptr) return MAPI_E_INVALID_PARAMETER;
    if (iid && *iid != IID_IMAPIFolder) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    if (flags & ~(MESSAGE_MOVE | MESSAGE_DIALOG | MAPI_DECLINE_OK)) return MAPI_E_UNKNOWN_FLAGS;
    // The void pointer carries no type, so the caller must pass exactly an IMAPIFolder pointer;
    // with a pointer to an unrelated object this cast is undefined.
    storedb::ObjectId to = FolderNumber(static_cast<IMAPIFolder*>(destination));
    if (to == 0) return MAPI_E_NO_SUPPORT;  // a folder of another store
    // Moves and copies alike hand the database this folder's number with each message's. The
    // number of a new copy is received because the call takes a place for it, and is then dropped.
    return EachMessage(messages, [&](storedb::ObjectId id) {
      if (flags & MESSAGE_MOVE) return storedb::MoveMessage(folder_.id, id, to);
      storedb::ObjectId copy = 0;
      return storedb::CopyMessage(folder_.id, id, to, &copy);
    });
  }

  HRESULT DeleteMessages(LPENTRYLIST messages, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override {
    if (messages == nullptr) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~MESSAGE_DIALOG) return MAPI_E_UNKNOWN_FLAGS;
    return EachMessage(messages, [&](storedb::ObjectId id) { return storedb::DeleteMessage(folder_.id, id); });
  }

  HRESULT CreateFolder(ULONG type, LPSTR name, LPSTR, LPCIID iid, ULONG flags, IMAPIFolder** folder) override {
    if (folder == nullptr || name == nullptr || *name == '\0') return MAPI_E_INVALID_PARAMETER;
    *folder = nullptr;
    if (iid && *iid != IID_IMAPIFolder) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    if (flags & ~(OPEN_IF_EXISTS | MAPI_DEFERRED_ERRORS | MAPI_UNICODE)) return MAPI_E_UNKNOWN_FLAGS;
    // The mask above lets this flag through so that it gets the more precise answer here: names
    // are taken as 8-bit text.
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (type == FOLDER_SEARCH) return MAPI_E_NO_SUPPORT;
    if (type != FOLDER_GENERIC) return MAPI_E_INVALID_PARAMETER;
    storedb::ObjectId id = 0;
    HRESULT hr = storedb::CreateFolder(folder_.id, name, type, (flags & OPEN_IF_EXISTS) != 0, &id);
    return FAILED(hr) ? hr : OpenFolder(id, folder);
  }

  HRESULT CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPSTR, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Answers(REFIID iid) const override {
    return iid == IID_IMAPIFolder || iid == IID_IMAPIContainer || iid == IID_IMAPIProp;
  }

 private:
  // Fills values with entries that point into this object's strings, so the list may be used only
  // while the object lives.
  HRESULT Values(std::vector<SPropValue>& values) {
    ULONG count = 0;
    HRESULT hr = storedb::CountMessages(folder_.id, &count);
    if (FAILED(hr)) return hr;
    std::vector<storedb::Folder> children;
    if (FAILED(hr = storedb::ListFolders(folder_.id, &children))) return hr;
    SPropValue name{};
    name.ulPropTag = PR_DISPLAY_NAME_A;
    name.Value.lpszA = const_cast<LPSTR>(folder_.name.c_str());
    SPropValue sub{};
    sub.ulPropTag = PR_SUBFOLDERS;
    sub.Value.b = children.empty() ? 0 : 1;
    values = {BinaryValue(PR_ENTRYID, entryId_),
              BinaryValue(PR_RECORD_KEY, entryId_),
              BinaryValue(PR_PARENT_ENTRYID, parentId_),
              BinaryValue(PR_STORE_ENTRYID, storeId_),
              LongValue(PR_OBJECT_TYPE, MAPI_FOLDER),
              LongValue(PR_FOLDER_TYPE, static_cast<LONG>(folder_.type)),
              LongValue(PR_CONTENT_COUNT, static_cast<LONG>(count)),
              name,
              sub};
    return S_OK;
  }

  // Appends the children of parent depth first. With Inbox holding Old, and Sent listed after
  // Inbox, a deep call gives Inbox at depth 1, Old at 2 and Sent at 1. On failure rows may hold
  // part of the tree; GetHierarchyTable then drops it.
  static HRESULT AddChildren(storedb::ObjectId parent, LONG depth, bool deep, std::vector<TableRow>& rows) {
    std::vector<storedb::Folder> children;
    HRESULT hr = storedb::ListFolders(parent, &children);
    if (FAILED(hr)) return hr;
    for (const storedb::Folder& f : children) {
      std::string id = storeids::Make(MAPI_FOLDER, f.id);
      SPropValue name{};
      name.ulPropTag = PR_DISPLAY_NAME_A;
      name.Value.lpszA = const_cast<LPSTR>(f.name.c_str());
      // These values point at id and f, which do not outlive this call, so the row is made from
      // them at once. The 5 below is the length of this array and must change with it.
      SPropValue values[] = {BinaryValue(PR_ENTRYID, id), name, LongValue(PR_OBJECT_TYPE, MAPI_FOLDER),
                             LongValue(PR_FOLDER_TYPE, static_cast<LONG>(f.type)), LongValue(PR_DEPTH, depth)};
      TableRow row;
      if (FAILED(hr = MakeTableRow(values, 5, row))) return hr;
      rows.push_back(std::move(row));
      if (deep && FAILED(hr = AddChildren(f.id, depth + 1, deep, rows))) return hr;
    }
    return S_OK;
  }

  // Runs op on each message of the list; a list where only some succeed
  // answers MAPI_W_PARTIAL_COMPLETION, one where none does the first error.
  template <typename Op>
  HRESULT EachMessage(LPENTRYLIST messages, Op&& op) {
    // A null array is accepted when the count is zero; such a list does nothing and answers S_OK.
    if (messages->cValues > 0 && messages->lpbin == nullptr) return MAPI_E_INVALID_PARAMETER;
    HRESULT first = S_OK;
    ULONG done = 0;
    for (ULONG i = 0; i < messages->cValues; ++i) {
      const SBinary& b = messages->lpbin[i];
      auto object = storeids::Parse(b.cb, reinterpret_cast<const ENTRYID*>(b.lpb));
      // A bad identifier, or one that names a folder, counts as a failure of that item alone: op
      // is not called for it and the rest of the list still runs.
      HRESULT hr = object && object->type == MAPI_MESSAGE ? op(object->id) : MAPI_E_INVALID_ENTRYID;
      if (SUCCEEDED(hr)) {
        ++done;
      } else if (first == S_OK) {
        first = hr;
      }
    }
    if (first == S_OK) return S_OK;
    // Three messages of which the second fails leave done at 2 and first at that error, so the
    // answer is the partial warning; if all three fail, done is 0 and the first error is returned.
    return done ? MAPI_W_PARTIAL_COMPLETION : first;
  }

  storedb::Folder folder_;
  std::string entryId_, parentId_, storeId_;
};

}  // namespace

// The out pointer must not be null, as it is written unchecked; the callers here test or supply
// theirs. It stays null when the folder cannot be read.
HRESULT OpenFolder(storedb::ObjectId id, IMAPIFolder** folder) {
  *folder = nullptr;
  storedb::Folder stored;
  HRESULT hr = storedb::GetFolder(id, &stored);
  if (FAILED(hr)) return hr;
  *folder = new StoreFolder(std::move(stored));
  return S_OK;
}

storedb::ObjectId FolderNumber(IMAPIFolder* folder) {
  // Recognises objects of this class only; null and any other implementation give 0, which
  // CopyMessages takes as a folder it cannot copy to.
  auto* ours = dynamic_cast<StoreFolder*>(folder);
  return ours ? ours->number() : 0;
}

HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType, LPUNKNOWN* object) {
  if (object == nullptr) return MAPI_E_INVALID_PARAMETER;
  *object = nullptr;
  if (objectType) *objectType = 0;
  if (flags & ~(MAPI_MODIFY | MAPI_DEFERRED_ERRORS | MAPI_BEST_ACCESS)) return MAPI_E_UNKNOWN_FLAGS;
  auto parsed = storeids::Parse(entryIdSize, entryId);
  if (!parsed) return MAPI_E_INVALID_ENTRYID;
  HRESULT hr = S_OK;
  if (parsed->type == MAPI_FOLDER) {
    // IMAPIFolder derives from the other three in a single line, so the one pointer stored below
    // serves whichever of them was asked for.
    if (iid && *iid != IID_IMAPIFolder && *iid != IID_IMAPIContainer && *iid != IID_IMAPIProp && *iid != IID_IUnknown)
      return MAPI_E_INTERFACE_NOT_SUPPORTED;
    IMAPIFolder* folder = nullptr;
    if (FAILED(hr = OpenFolder(parsed->id, &folder))) return hr;
    *object = folder;
  } else if (parsed->type == MAPI_MESSAGE) {
    if (iid && *iid != IID_IMessage && *iid != IID_IMAPIProp && *iid != IID_IUnknown)
      return MAPI_E_INTERFACE_NOT_SUPPORTED;
    IMessage* message = nullptr;
    if (FAILED(hr = OpenMessage(0, parsed->id, &message))) return hr;
    *object = message;
  } else {
    return MAPI_E_NO_SUPPORT;  // the store itself comes from OpenMsgStore
  }
  if (objectType) *objectType = parsed->type;
  return S_OK;
}

}  // namespace zel::mapi::storeobj
