// In-memory messages and attachments: recipients, attachments, embedded
// messages and the tables over them.
#include "platform/mapi/message.h"

#include <map>

#include "platform/mapi/prop_object.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"

namespace zel::mapi {
namespace {

// Builds messages and attachments whose plain values sit in the MemoryPropObject base, while the
// classes here add what is not a plain value. A message owns its recipient rows and a map of
// attachments, and an attachment may own one embedded message, so the structure can nest. Copying
// follows that nesting: a message's CopyObjectsTo calls CopyTo on each attachment, and an
// attachment's CopyObjectsTo calls CopyTo on its embedded message. Moves are done as copies, and
// the source gives up its objects only once those copies have succeeded.
class MemoryMessage;

class MemoryAttach final : public MemoryPropObject<IAttach> {
 public:
  explicit MemoryAttach(ULONG number) : number_(number) {}
  ULONG number() const { return number_; }
  const PropertyBag& values() const { return bag_; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPIProp || iid == IID_IAttachment; }

  // The number comes from number_ and not from the bag, which is why GetAttachmentTable has to add
  // it to its rows itself.
  void ComputedValues(std::vector<SPropValue>& out) override {
    SPropValue v{};
    v.ulPropTag = PR_ATTACH_NUM;
    v.Value.l = static_cast<LONG>(number_);
    out.push_back(v);
  }

  HRESULT OpenObject(ULONG tag, LPCIID iid, ULONG flags, LPUNKNOWN* object) override;
  HRESULT CopyObjectsTo(IMAPIProp* target, const Wanted& wanted, ULONG flags, ProblemList& problems) override;

 private:
  ULONG number_;
  // Null until OpenObject is called with MAPI_CREATE, and null again after a move.
  ComPtr<IMessage> embedded_;
};

// rowId repeats the PR_ROWID value at the end of row, so that a lookup need not search the row's
// values.
struct Recipient {
  ULONG rowId;
  TableRow row;
};

class MemoryMessage final : public MemoryPropObject<IMessage> {
 public:
  HRESULT GetAttachmentTable(ULONG flags, LPMAPITABLE* table) override;
  HRESULT OpenAttach(ULONG number, LPCIID iid, ULONG flags, LPATTACH* attach) override;
  HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* number, LPATTACH* attach) override;
  HRESULT DeleteAttach(ULONG number, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override;
  HRESULT GetRecipientTable(ULONG flags, LPMAPITABLE* table) override;
  HRESULT ModifyRecipients(ULONG flags, LPADRLIST mods) override;
  // No transport behind an in-memory message.
  HRESULT SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetReadFlag(ULONG) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPIProp || iid == IID_IMessage; }
  HRESULT OpenObject(ULONG tag, LPCIID iid, ULONG flags, LPUNKNOWN* object) override;
  HRESULT CopyObjectsTo(IMAPIProp* target, const Wanted& wanted, ULONG flags, ProblemList& problems) override;

 private:
  // A recipient row from an address-list entry: its values without errors,
  // nulls, objects or a row id of its own, then PR_ROWID.
  static HRESULT RecipientRow(const ADRENTRY& entry, ULONG rowId, TableRow& row);
  HRESULT RecipientList(AdrList& out) const;

  std::vector<Recipient> recipients_;
  // The id for the next added row. Removing a row does not free its id: after adding 0, 1 and 2
  // and removing 1, the next is 3. Replacing the whole list starts again at 0.
  ULONG nextRowId_ = 0;
  // Ordered by attachment number, which is also creation order and so the row order of the
  // attachment table.
  std::map<ULONG, ComPtr<MemoryAttach>> attachments_;
  ULONG nextAttachNum_ = 0;
};

bool IsTableRequest(LPCIID iid) { return iid && *iid == IID_IMAPITable; }

// --- attachments ---

HRESULT MemoryAttach::OpenObject(ULONG tag, LPCIID iid, ULONG flags, LPUNKNOWN* object) {
  // Only the identifier of the tag is compared, so its type does not matter here.
  if (PROP_ID(tag) != PROP_ID(PR_ATTACH_DATA_OBJ) || *iid != IID_IMessage) return MAPI_E_NO_SUPPORT;
  if (flags & MAPI_CREATE) {
    // Creating discards an embedded message already there.
    ComPtr<IMessage> message;
    // Made in a local first, so that a failure leaves the present embedded message in place.
    HRESULT hr = CreateMemoryMessage(message.put());
    if (FAILED(hr)) return hr;
    embedded_ = message;
  } else if (!embedded_) {
    return MAPI_E_NOT_FOUND;
  }
  *object = embedded_.share();
  return S_OK;
}

HRESULT MemoryAttach::CopyObjectsTo(IMAPIProp* target, const Wanted& wanted, ULONG flags, ProblemList& problems) {
  if (!embedded_ || !wanted(PROP_ID(PR_ATTACH_DATA_OBJ))) return S_OK;
  ComPtr<IUnknown> unknown;
  // MAPI_CREATE makes the target start a fresh embedded message; a MemoryAttach target drops the
  // one it had.
  HRESULT hr = target->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, unknown.put());
  if (FAILED(hr)) {
    // A target that cannot open an embedded message is reported as a problem, and the rest of the
    // copy goes on.
    problems.Add(0, PR_ATTACH_DATA_OBJ, hr);
    return S_OK;
  }
  auto* copy = static_cast<IMessage*>(unknown.get());
  LPSPropProblemArray inner = nullptr;
  // MAPI_MOVE is masked out so that the source stays whole until the copy is saved; the move is
  // completed below by dropping embedded_.
  hr = embedded_->CopyTo(0, nullptr, nullptr, 0, nullptr, &IID_IMessage, copy, flags & ~MAPI_MOVE, &inner);
  MAPIFreeBuffer(inner);
  if (SUCCEEDED(hr)) hr = copy->SaveChanges(0);
  if (FAILED(hr)) return hr;
  if (flags & MAPI_MOVE) embedded_.reset();
  return S_OK;
}

// --- messages ---

HRESULT MemoryMessage::OpenObject(ULONG tag, LPCIID iid, ULONG flags, LPUNKNOWN* object) {
  if (IsTableRequest(iid) && tag == PR_MESSAGE_RECIPIENTS)
    return GetRecipientTable(0, reinterpret_cast<LPMAPITABLE*>(object));
  if (IsTableRequest(iid) && tag == PR_MESSAGE_ATTACHMENTS)
    return GetAttachmentTable(0, reinterpret_cast<LPMAPITABLE*>(object));
  return MAPI_E_NO_SUPPORT;
}

HRESULT MemoryMessage::GetAttachmentTable(ULONG flags, LPMAPITABLE* table) {
  if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  if (flags & ~(MAPI_UNICODE | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
  std::vector<TableRow> rows;
  for (const auto& [number, attach] : attachments_) {
    std::vector<SPropValue> values;
    SPropValue num{};
    num.ulPropTag = PR_ATTACH_NUM;
    num.Value.l = static_cast<LONG>(number);
    values.push_back(num);
    for (const SPropValue* v : attach->values().Values()) values.push_back(*v);
    TableRow row;
    HRESULT hr = MakeTableRow(values.data(), static_cast<ULONG>(values.size()), row);
    if (FAILED(hr)) return hr;
    rows.push_back(std::move(row));
  }
  return CreateMemoryTable(std::move(rows), table);
}

HRESULT MemoryMessage::OpenAttach(ULONG number, LPCIID iid, ULONG flags, LPATTACH* attach) {
  if (attach == nullptr) return MAPI_E_INVALID_PARAMETER;
  *attach = nullptr;
  if (iid && *iid != IID_IAttachment && *iid != IID_IMAPIProp) return MAPI_E_INTERFACE_NOT_SUPPORTED;
  auto it = attachments_.find(number);
  if (it == attachments_.end()) return MAPI_E_NOT_FOUND;
  *attach = it->second.share();
  return S_OK;
}

HRESULT MemoryMessage::CreateAttach(LPCIID iid, ULONG flags, ULONG* number, LPATTACH* attach) {
  if (attach == nullptr || number == nullptr) return MAPI_E_INVALID_PARAMETER;
  *attach = nullptr;
  if (iid && *iid != IID_IAttachment && *iid != IID_IMAPIProp) return MAPI_E_INTERFACE_NOT_SUPPORTED;
  // Numbers are not reused: with 0 and 1 created and 0 deleted, the next attachment is 2, so an
  // old number cannot come to mean a new attachment.
  ULONG n = nextAttachNum_++;
  ComPtr<MemoryAttach> created(new MemoryAttach(n));
  // The map and the caller each hold a reference, so the attachment is part of the message at
  // once, without waiting for SaveChanges.
  attachments_[n] = created;
  *number = n;
  *attach = created.share();
  return S_OK;
}

HRESULT MemoryMessage::DeleteAttach(ULONG number, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) {
  // An attachment still held by a caller lives on, detached from the message.
  return attachments_.erase(number) ? S_OK : MAPI_E_NOT_FOUND;
}

HRESULT MemoryMessage::RecipientRow(const ADRENTRY& entry, ULONG rowId, TableRow& row) {
  // An entry with no values may have a null array; its row then holds PR_ROWID alone.
  if (entry.cValues > 0 && entry.rgPropVals == nullptr) return MAPI_E_INVALID_PARAMETER;
  std::vector<SPropValue> values;
  for (ULONG i = 0; i < entry.cValues; ++i) {
    const SPropValue& v = entry.rgPropVals[i];
    ULONG type = PROP_TYPE(v.ulPropTag);
    // A row id sent by the caller is dropped whatever its type, so the one appended below is the
    // only one in the row.
    if (type == PT_ERROR || type == PT_NULL || type == PT_OBJECT || PROP_ID(v.ulPropTag) == PROP_ID(PR_ROWID)) continue;
    values.push_back(v);
  }
  SPropValue id{};
  id.ulPropTag = PR_ROWID;
  id.Value.l = static_cast<LONG>(rowId);
  values.push_back(id);
  return MakeTableRow(values.data(), static_cast<ULONG>(values.size()), row);
}

HRESULT MemoryMessage::ModifyRecipients(ULONG flags, LPADRLIST mods) {
  if (mods == nullptr) return MAPI_E_INVALID_PARAMETER;
  if (flags & ~(MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE)) return MAPI_E_UNKNOWN_FLAGS;
  // The three flags exclude each other: two known ones together pass the test above and are
  // refused here. 0 stands for replacing the list.
  if (flags != 0 && flags != MODRECIP_ADD && flags != MODRECIP_MODIFY && flags != MODRECIP_REMOVE)
    return MAPI_E_INVALID_PARAMETER;

  // The result points into recipients_ and is invalid once that vector shrinks or grows, so
  // callers look each entry up again instead of keeping it.
  auto find = [this](const ADRENTRY& entry) -> Recipient* {
    LPSPropValue id = PpropFindProp(entry.rgPropVals, entry.cValues, PR_ROWID);
    if (id == nullptr) return nullptr;
    for (Recipient& r : recipients_)
      if (r.rowId == static_cast<ULONG>(id->Value.l)) return &r;
    return nullptr;
  };

  // Everything is checked and built before anything changes, so that a
  // failed call leaves the recipients as they were.
  if (flags == MODRECIP_REMOVE || flags == MODRECIP_MODIFY) {
    for (ULONG i = 0; i < mods->cEntries; ++i)
      if (find(mods->aEntries[i]) == nullptr) return MAPI_E_NOT_FOUND;
  }
  if (flags == MODRECIP_REMOVE) {
    for (ULONG i = 0; i < mods->cEntries; ++i) {
      Recipient* r = find(mods->aEntries[i]);
      // An id listed twice passes the check above but is gone at its second turn, where r is null.
      // The pointer difference is the row's index.
      if (r) recipients_.erase(recipients_.begin() + (r - recipients_.data()));
    }
    return S_OK;
  }
  if (flags == MODRECIP_MODIFY) {
    std::vector<TableRow> rows(mods->cEntries);
    for (ULONG i = 0; i < mods->cEntries; ++i) {
      HRESULT hr = RecipientRow(mods->aEntries[i], find(mods->aEntries[i])->rowId, rows[i]);
      if (FAILED(hr)) return hr;
    }
    // Only the values change; the recipient keeps its id and its place. If an id is listed twice,
    // the later entry wins.
    for (ULONG i = 0; i < mods->cEntries; ++i) find(mods->aEntries[i])->row = std::move(rows[i]);
    return S_OK;
  }
  // Adding, or replacing all (flags 0): new rows with new row ids.
  ULONG next = flags == 0 ? 0 : nextRowId_;
  std::vector<Recipient> added;
  for (ULONG i = 0; i < mods->cEntries; ++i) {
    // Ids are counted in the local next, so a failed call uses none up. With nextRowId_ at 3,
    // adding two entries gives 3 and 4 and leaves 5; replacing with two gives 0 and 1 and leaves
    // 2.
    Recipient r{next++, {}};
    HRESULT hr = RecipientRow(mods->aEntries[i], r.rowId, r.row);
    if (FAILED(hr)) return hr;
    added.push_back(std::move(r));
  }
  // Reached only when every new row is built. An empty list with flags 0 therefore just removes
  // all recipients.
  if (flags == 0) recipients_.clear();
  for (Recipient& r : added) recipients_.push_back(std::move(r));
  nextRowId_ = next;
  return S_OK;
}

HRESULT MemoryMessage::GetRecipientTable(ULONG flags, LPMAPITABLE* table) {
  if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  if (flags & ~(MAPI_UNICODE | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
  std::vector<TableRow> rows;
  for (const Recipient& r : recipients_) {
    TableRow row;
    // The table gets rows built anew from the stored ones, so it can outlive later changes to the
    // recipients.
    HRESULT hr = MakeTableRow(r.row.props.get(), r.row.count, row);
    if (FAILED(hr)) return hr;
    rows.push_back(std::move(row));
  }
  return CreateMemoryTable(std::move(rows), table);
}

HRESULT MemoryMessage::RecipientList(AdrList& out) const {
  LPVOID block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(CbNewADRLIST(static_cast<ULONG>(recipients_.size())), &block);
  if (FAILED(hr)) return hr;
  // Handed to out at once, so the early returns below do not have to release the block.
  out.reset(static_cast<LPADRLIST>(block));
  for (const Recipient& r : recipients_) {
    ADRENTRY& entry = out->aEntries[out->cEntries];
    hr = ScDupPropset(static_cast<int>(r.row.count), r.row.props.get(), MAPIAllocateBuffer, &entry.rgPropVals);
    if (FAILED(hr)) return hr;
    entry.cValues = r.row.count;
    // Raised only after the entry's values are duplicated, so a failure leaves the unfinished
    // entry uncounted.
    ++out->cEntries;
  }
  return S_OK;
}

HRESULT MemoryMessage::CopyObjectsTo(IMAPIProp* target, const Wanted& wanted, ULONG flags, ProblemList& problems) {
  bool recipients = wanted(PROP_ID(PR_MESSAGE_RECIPIENTS));
  bool attachments = wanted(PROP_ID(PR_MESSAGE_ATTACHMENTS));
  if (!recipients && !attachments) return S_OK;
  // Recipients and attachments go only to a message.
  ComPtr<IMessage> message;
  // Another kind of target is no error: it simply receives no recipients or attachments.
  if (FAILED(target->QueryInterface(IID_IMessage, message.put_void()))) return S_OK;

  if (recipients) {
    bool replace = true;
    if (flags & MAPI_NOREPLACE) {
      ComPtr<IMAPITable> table;
      ULONG count = 0;
      // With MAPI_NOREPLACE, a target that already has a recipient keeps its list, and a move then
      // leaves the source's recipients where they are too.
      if (SUCCEEDED(message->GetRecipientTable(0, table.put())) && SUCCEEDED(table->GetRowCount(0, &count)))
        replace = count == 0;
    }
    if (replace) {
      AdrList list;
      HRESULT hr = RecipientList(list);
      // Flags 0 makes a MemoryMessage target number the rows afresh: source ids 0 and 2 become 0
      // and 1.
      if (SUCCEEDED(hr)) hr = message->ModifyRecipients(0, list.get());
      if (FAILED(hr)) return hr;
      if (flags & MAPI_MOVE) recipients_.clear();
    }
  }
  if (attachments) {
    for (const auto& [number, attach] : attachments_) {
      ULONG newNumber = 0;
      ComPtr<IAttach> copy;
      // The target chooses the number, so it can differ from the source's: attachment 4 copied to
      // a new MemoryMessage becomes 0.
      HRESULT hr = message->CreateAttach(nullptr, 0, &newNumber, copy.put());
      if (FAILED(hr)) return hr;
      LPSPropProblemArray inner = nullptr;
      // Copied without MAPI_MOVE, so that a failure partway leaves the source with all its
      // attachments; they are cleared together after the loop.
      hr = attach->CopyTo(0, nullptr, nullptr, 0, nullptr, &IID_IAttachment, copy.get(), flags & ~MAPI_MOVE, &inner);
      if (inner) {
        for (ULONG i = 0; i < inner->cProblem; ++i)
          problems.Add(inner->aProblem[i].ulIndex, inner->aProblem[i].ulPropTag, inner->aProblem[i].scode);
        MAPIFreeBuffer(inner);
      }
      if (SUCCEEDED(hr)) hr = copy->SaveChanges(0);
      if (FAILED(hr)) return hr;
    }
    if (flags & MAPI_MOVE) attachments_.clear();
  }
  return S_OK;
}

}  // namespace

HRESULT CreateMemoryMessage(IMessage** message) {
  if (message == nullptr) return MAPI_E_INVALID_PARAMETER;
  *message = new MemoryMessage();
  return S_OK;
}

}  // namespace zel::mapi
