// Messages of the store: an in-memory working copy, written on SaveChanges.
#include <cstring>

#include "platform/mapi/message.h"
#include "platform/mapi/store_format.h"
#include "platform/mapi/store_ids.h"
#include "platform/mapi/store_objects.h"
#include "platform/mapi/tags.h"
#include "platform/win32/time.h"

namespace zel::mapi::storeobj {
namespace {

// Values the store computes for a message; never stored with it.
const std::vector<ULONG> kComputed = {PR_ENTRYID, PR_RECORD_KEY, PR_PARENT_ENTRYID, PR_STORE_ENTRYID, PR_OBJECT_TYPE};

// Compares identifiers without their types, so a request for PR_ENTRYID as PT_UNSPECIFIED still
// counts as computed.
bool IsComputed(ULONG tag) {
  for (ULONG c : kComputed)
    if (PROP_ID(c) == PROP_ID(tag)) return true;
  return false;
}

// Reads and edits go to work_, a memory message holding the values, recipients and attachments, so
// nothing reaches the database until Save encodes the whole of it. GetProps and GetPropList lay
// the values of Computed over what work_ answers, because these follow from the folder and message
// numbers and are left out of the stored blobs.
class StoreMessage final : public RefCounted<IMessage> {
 public:
  StoreMessage(storedb::ObjectId folder, storedb::ObjectId id, ComPtr<IMessage> work)
      : folder_(folder), id_(id), work_(std::move(work)) {
    parentId_ = storeids::Make(MAPI_FOLDER, folder_);
    storeId_ = StoreEntryId();
    // Number 0 means the message has not been saved yet. It then has no entry identifier, and
    // entryId_ stays empty until Save receives a number.
    if (id_ != 0) entryId_ = storeids::Make(MAPI_MESSAGE, id_);
  }

  HRESULT GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {
    return work_->GetLastError(hr, flags, error);
  }

  HRESULT SaveChanges(ULONG flags) override {
    if (flags & ~(KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS))
      return MAPI_E_UNKNOWN_FLAGS;
    return Save(false);
  }

  // Asks work_ first, then builds a second array in which computed values take their places. With
  // a tag list the slots match the tags one for one: for PR_SUBJECT and PR_ENTRYID on a saved
  // message, slot 0 comes from work_ and slot 1 from Computed. Without a list the computed values
  // follow the innerCount values of work_.
  HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
    if (count == nullptr || props == nullptr) return MAPI_E_INVALID_PARAMETER;
    std::vector<SPropValue> computed = Computed();
    ULONG innerCount = 0;
    LPSPropValue inner = nullptr;
    HRESULT hr = work_->GetProps(tags, flags, &innerCount, &inner);
    if (FAILED(hr)) return hr;
    PropArray own(inner);
    PropArray out;
    ULONG total = innerCount + (tags ? 0 : static_cast<ULONG>(computed.size()));
    if (FAILED(hr = AllocateBuffer(std::max<ULONG>(total, 1) * sizeof(SPropValue), out))) return hr;
    bool errors = false;
    for (ULONG i = 0; i < total; ++i) {
      const SPropValue* source = i < innerCount ? &inner[i] : &computed[i - innerCount];
      if (tags && IsComputed(tags->aulPropTag[i])) {
        // The type has to agree or be left open with PT_UNSPECIFIED. On a mismatch, or for
        // PR_ENTRYID before the first save, the slot keeps the answer of work_.
        for (const SPropValue& c : computed)
          if (PROP_ID(c.ulPropTag) == PROP_ID(tags->aulPropTag[i]) &&
              (PROP_TYPE(tags->aulPropTag[i]) == PT_UNSPECIFIED || c.ulPropTag == tags->aulPropTag[i]))
            source = &c;
      }
      if (!tags && i < innerCount && IsComputed(inner[i].ulPropTag)) {
        // A value set under a computed identifier is shadowed; keep the slot valid.
        source = &inner[i];
      }
      // Copies are chained to the new array, since inner is freed on return; freeing the result
      // then releases them all.
      hr = PropCopyMore(&out.get()[i], const_cast<LPSPropValue>(source), MAPIAllocateMore, out.get());
      if (FAILED(hr)) return hr;
      // The warning is worked out from the final slots and not taken from work_, because a
      // computed value may have replaced an error there.
      errors = errors || PROP_TYPE(out.get()[i].ulPropTag) == PT_ERROR;
    }
    *count = total;
    *props = out.release();
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
  }

  HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) override {
    if (tags == nullptr) return MAPI_E_INVALID_PARAMETER;
    LPSPropTagArray inner = nullptr;
    HRESULT hr = work_->GetPropList(flags, &inner);
    if (FAILED(hr)) return hr;
    TagArray own(inner);
    std::vector<SPropValue> computed = Computed();
    TagArray out;
    if (FAILED(hr = AllocateBuffer(CbNewSPropTagArray(inner->cValues + static_cast<ULONG>(computed.size())), out)))
      return hr;
    // Computed tags found in work_ are dropped before the computed set is appended, so no computed
    // tag is listed twice. The buffer has room for both lists in full, the most that can be
    // written.
    for (ULONG i = 0; i < inner->cValues; ++i)
      if (!IsComputed(inner->aulPropTag[i])) out->aulPropTag[out->cValues++] = inner->aulPropTag[i];
    for (const SPropValue& c : computed) out->aulPropTag[out->cValues++] = c.ulPropTag;
    *tags = out.release();
    return S_OK;
  }

  HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* object) override {
    return work_->OpenProperty(tag, iid, options, flags, object);
  }
  // A value set here under a computed identifier is not stored, since Save passes kComputed as the
  // list to leave out.
  HRESULT SetProps(ULONG count, LPSPropValue props, LPSPropProblemArray* problems) override {
    return work_->SetProps(count, props, problems);
  }
  HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
    return work_->DeleteProps(tags, problems);
  }
  HRESULT CopyTo(ULONG excludeCount, LPCIID excludeIids, LPSPropTagArray excludeProps, ULONG_PTR uiParam,
                 LPMAPIPROGRESS progress, LPCIID iid, LPVOID destination, ULONG flags,
                 LPSPropProblemArray* problems) override {
    return work_->CopyTo(excludeCount, excludeIids, excludeProps, uiParam, progress, iid, destination, flags, problems);
  }
  HRESULT CopyProps(LPSPropTagArray includeProps, ULONG_PTR uiParam, LPMAPIPROGRESS progress, LPCIID iid,
                    LPVOID destination, ULONG flags, LPSPropProblemArray* problems) override {
    return work_->CopyProps(includeProps, uiParam, progress, iid, destination, flags, problems);
  }
  HRESULT GetNamesFromIDs(LPSPropTagArray* tags, LPGUID guid, ULONG flags, ULONG* count,
                          LPMAPINAMEID** names) override {
    return work_->GetNamesFromIDs(tags, guid, flags, count, names);
  }
  HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) override {
    return work_->GetIDsFromNames(count, names, flags, tags);
  }

  HRESULT GetAttachmentTable(ULONG flags, LPMAPITABLE* table) override {
    return work_->GetAttachmentTable(flags, table);
  }
  HRESULT OpenAttach(ULONG number, LPCIID iid, ULONG flags, LPATTACH* attach) override {
    return work_->OpenAttach(number, iid, flags, attach);
  }
  HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* number, LPATTACH* attach) override {
    return work_->CreateAttach(iid, flags, number, attach);
  }
  HRESULT DeleteAttach(ULONG number, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) override {
    return work_->DeleteAttach(number, uiParam, progress, flags);
  }
  HRESULT GetRecipientTable(ULONG flags, LPMAPITABLE* table) override { return work_->GetRecipientTable(flags, table); }
  HRESULT ModifyRecipients(ULONG flags, LPADRLIST mods) override { return work_->ModifyRecipients(flags, mods); }

  // The transport behind this store is the test or the MTA stand-in: a
  // submitted message is saved, marked and left where it is.
  HRESULT SubmitMessage(ULONG flags) override {
    if (flags & ~FORCE_SUBMIT) return MAPI_E_UNKNOWN_FLAGS;
    // Marked before it is saved, so that the blobs written by Save already carry MSGFLAG_SUBMIT.
    HRESULT hr = AddMessageFlags(MSGFLAG_SUBMIT);
    return FAILED(hr) ? hr : Save(true);
  }

  HRESULT SetReadFlag(ULONG flags) override {
    constexpr ULONG kClearReadFlag = 0x00000004;
    if (flags & kClearReadFlag) return RemoveMessageFlags(MSGFLAG_READ);
    return AddMessageFlags(MSGFLAG_READ);
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPIProp || iid == IID_IMessage; }

 private:
  // Built afresh at each call, so the two values made from entryId_ appear as soon as the first
  // save has given the message a number.
  std::vector<SPropValue> Computed() const {
    std::vector<SPropValue> values;
    if (!entryId_.empty()) {
      values.push_back(BinaryValue(PR_ENTRYID, entryId_));
      values.push_back(BinaryValue(PR_RECORD_KEY, entryId_));
    }
    values.push_back(BinaryValue(PR_PARENT_ENTRYID, parentId_));
    values.push_back(BinaryValue(PR_STORE_ENTRYID, storeId_));
    SPropValue type{};
    type.ulPropTag = PR_OBJECT_TYPE;
    type.Value.l = MAPI_MESSAGE;
    values.push_back(type);
    return values;
  }

  // The times a store keeps: created at the first save (unless the message
  // brought its own), modified at every save.
  HRESULT StampTimes() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    SPropValue times[2] = {};
    // The modification time comes first because the count passed to SetProps cuts the array: 1
    // writes it alone, 2 adds the creation time.
    times[0].ulPropTag = PR_LAST_MODIFICATION_TIME;
    times[0].Value.ft = now;
    times[1].ulPropTag = PR_CREATION_TIME;
    times[1].Value.ft = now;
    LPSPropValue created = nullptr;
    HRESULT hr = HrGetOneProp(work_.get(), PR_CREATION_TIME, &created);
    MAPIFreeBuffer(created);
    // MAPI_E_NOT_FOUND only means that no creation time is set yet; another failure stops the save
    // before anything is encoded.
    if (FAILED(hr) && hr != MAPI_E_NOT_FOUND) return hr;
    return work_->SetProps(SUCCEEDED(hr) ? 1 : 2, times, nullptr);
  }

  // The order matters: the times go into work_ before it is encoded, and the database is called
  // only once both blobs are complete, so a failure while reading the message leaves the stored
  // one as it was.
  HRESULT Save(bool submit) {
    HRESULT stamped = StampTimes();
    if (FAILED(stamped)) return stamped;
    std::string values, contents;
    HRESULT hr = storeformat::EncodeMessage(work_.get(), kComputed, values, contents);
    if (FAILED(hr)) return hr;
    // SaveMessage gets a copy of the number. id_ and entryId_ change only after success, so a
    // failed first save leaves the message new, and later saves pass the number the first one
    // received.
    storedb::ObjectId id = id_;
    hr = storedb::SaveMessage(folder_, &id, values, contents, submit);
    if (FAILED(hr)) return hr;
    if (id_ == 0) {
      id_ = id;
      entryId_ = storeids::Make(MAPI_MESSAGE, id_);
    }
    return S_OK;
  }

  ULONG MessageFlags() const {
    LPSPropValue value = nullptr;
    ULONG flags = 0;
    if (SUCCEEDED(HrGetOneProp(work_.get(), PR_MESSAGE_FLAGS, &value))) flags = static_cast<ULONG>(value->Value.l);
    MAPIFreeBuffer(value);
    return flags;
  }
  HRESULT SetMessageFlags(ULONG flags) {
    SPropValue v{};
    v.ulPropTag = PR_MESSAGE_FLAGS;
    v.Value.l = static_cast<LONG>(flags);
    return HrSetOneProp(work_.get(), &v);
  }
  // SetMessageFlags replaces the whole value, so the current bits are read and merged first: 0x1
  // with 0x4 added gives 0x5, and removing 0x1 again leaves 0x4.
  HRESULT AddMessageFlags(ULONG bits) { return SetMessageFlags(MessageFlags() | bits); }
  HRESULT RemoveMessageFlags(ULONG bits) { return SetMessageFlags(MessageFlags() & ~bits); }

  storedb::ObjectId folder_;
  storedb::ObjectId id_;
  ComPtr<IMessage> work_;
  std::string entryId_, parentId_, storeId_;
};

}  // namespace

// For a stored message the folder argument gives way to the folder recorded with it. The blobs are
// decoded in full before the wrapper is made, and the result stays null on failure.
HRESULT OpenMessage(storedb::ObjectId folder, storedb::ObjectId id, IMessage** message) {
  *message = nullptr;
  ComPtr<IMessage> work;
  HRESULT hr = CreateMemoryMessage(work.put());
  if (FAILED(hr)) return hr;
  if (id != 0) {
    storedb::Message stored;
    if (FAILED(hr = storedb::LoadMessage(id, &stored))) return hr;
    if (FAILED(hr = storeformat::DecodeMessage(stored.props, stored.content, work.get()))) return hr;
    folder = stored.folder;
  }
  *message = new StoreMessage(folder, id, std::move(work));
  return S_OK;
}

// Puts the values into a temporary memory message and lets its GetProps answer, so tag selection
// and missing values follow the same rules as for the working copy of a message.
HRESULT AnswerProps(const std::vector<SPropValue>& values, LPSPropTagArray tags, ULONG flags, ULONG* count,
                    LPSPropValue* props) {
  ComPtr<IMessage> holder;
  HRESULT hr = CreateMemoryMessage(holder.put());
  if (FAILED(hr)) return hr;
  if (!values.empty() && FAILED(hr = holder->SetProps(static_cast<ULONG>(values.size()),
                                                      const_cast<LPSPropValue>(values.data()), nullptr)))
    return hr;
  return holder->GetProps(tags, flags, count, props);
}

// Lists the tags in the order of values, without removing repeats.
HRESULT AnswerPropList(const std::vector<SPropValue>& values, ULONG, LPSPropTagArray* tags) {
  if (tags == nullptr) return MAPI_E_INVALID_PARAMETER;
  TagArray out;
  HRESULT hr = AllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(values.size())), out);
  if (FAILED(hr)) return hr;
  for (const SPropValue& v : values) out->aulPropTag[out->cValues++] = v.ulPropTag;
  *tags = out.release();
  return S_OK;
}

}  // namespace zel::mapi::storeobj
