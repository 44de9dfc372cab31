// Reading a message's selected properties, recipients and attachments into
// TNEF content, and writing decoded content into a message.
#include <cstring>

#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/tnef_bridge.h"

namespace zel::mapi::tnef {
namespace {

// Copies messages to and from Content by recursion: a message reads or writes its attachments, and
// an attachment holding a message goes back through the same message function one level deeper.
// Reading lists an object's tags, filters them, fetches the values and then attaches names;
// writing maps names to the target's identifiers before it sets values. Trouble with a single
// property is usually added to the shared problem list and the work goes on, while a failed
// HRESULT ends the whole run. Writing saves embedded messages and attachments, but leaves saving
// the outermost message to the caller.
constexpr std::string_view kCompoundFileSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The attribute field stays 0, since the problems recorded here belong to a property. The
// component is an attachment number or TNEF_COMPONENT_MESSAGE.
void Problem(Problems& problems, ULONG component, ULONG tag, SCODE scode) {
  problems.push_back(STnefProblem{component, 0, tag, scode});
}

// Reads a value too large for GetProps through a stream on the property.
HRESULT ReadLargeValue(IMAPIProp* object, ULONG tag, std::string& bytes) {
  ComPtr<IUnknown> unknown;
  HRESULT hr = object->OpenProperty(tag, &IID_IStream, 0, 0, unknown.put());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = unknown->QueryInterface(IID_IStream, stream.put_void());
  if (FAILED(hr)) return hr;
  char buffer[65536];
  for (;;) {
    ULONG n = 0;
    hr = stream->Read(buffer, sizeof buffer, &n);
    if (FAILED(hr)) return hr;
    // A short read is not the end of the stream; only a successful read of zero bytes is. After a
    // failure `bytes` may hold part of the value, so the caller must discard it.
    if (n == 0) return S_OK;
    bytes.append(buffer, n);
  }
}

// Names of the named properties in `props`, from `namesFrom`. Properties
// whose name cannot be had are dropped with a problem: a named property
// without its name means nothing to the reader.
HRESULT AttachNames(IMAPIProp* namesFrom, ULONG component, PropList& props, Problems& problems) {
  // Holds positions in `props`, not copies. They stay valid because nothing is removed from the
  // list until the names have been dealt with.
  std::vector<size_t> named;
  for (size_t i = 0; i < props.size(); ++i)
    if (PROP_ID(props[i].tag) >= 0x8000) named.push_back(i);
  if (named.empty()) return S_OK;
  MapiBuffer<SPropTagArray> tags;
  if (HRESULT hr = AllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(named.size())), tags); FAILED(hr)) return hr;
  tags->cValues = static_cast<ULONG>(named.size());
  for (size_t i = 0; i < named.size(); ++i) tags->aulPropTag[i] = props[named[i]].tag;
  // GetNamesFromIDs wants the address of a tag array pointer, so it gets a local copy while `tags`
  // keeps ownership.
  LPSPropTagArray tagPointer = tags.get();
  ULONG count = 0;
  LPMAPINAMEID* names = nullptr;
  HRESULT hr = namesFrom->GetNamesFromIDs(&tagPointer, nullptr, 0, &count, &names);
  MapiBuffer<LPMAPINAMEID> owner(names);
  std::vector<bool> drop(props.size(), false);
  for (size_t i = 0; i < named.size(); ++i) {
    // A failed call does not fail this function; it counts as having no name for any property.
    // With three named properties and a returned count of 2, the third is dropped as well.
    LPMAPINAMEID n = SUCCEEDED(hr) && names && i < count ? names[i] : nullptr;
    if (!n || !n->lpguid || (n->ulKind == MNID_STRING && !n->Kind.lpwstrName)) {
      drop[named[i]] = true;
      Problem(problems, component, props[named[i]].tag, MAPI_E_NOT_FOUND);
      continue;
    }
    PropName& name = props[named[i]].name.emplace();
    name.guid = *n->lpguid;
    name.kind = n->ulKind;
    if (n->ulKind == MNID_ID)
      name.id = static_cast<ULONG>(n->Kind.lID);
    else
      name.name = n->Kind.lpwstrName;
  }
  // Building a second list keeps the order of the survivors and avoids shifting the positions that
  // `drop` refers to.
  PropList kept;
  for (size_t i = 0; i < props.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(props[i]));
  props = std::move(kept);
  return S_OK;
}

// The selected properties of an object, PT_OBJECT ones left out.
HRESULT ReadProps(IMAPIProp* object, IMAPIProp* namesFrom, const std::function<bool(ULONG)>& select, ULONG component,
                  PropList& props, Problems& problems) {
  LPSPropTagArray list = nullptr;
  HRESULT hr = object->GetPropList(0, &list);
  MapiBuffer<SPropTagArray> listOwner(list);
  if (FAILED(hr)) return hr;
  if (!list || list->cValues == 0) return S_OK;
  MapiBuffer<SPropTagArray> wanted;
  // Sized for the full list, the most the filter can let through; cValues then counts the tags
  // really taken.
  if (HRESULT h = AllocateBuffer(CbNewSPropTagArray(list->cValues), wanted); FAILED(h)) return h;
  wanted->cValues = 0;
  for (ULONG i = 0; i < list->cValues; ++i) {
    ULONG tag = list->aulPropTag[i];
    // Objects cannot be fetched as plain values. ReadAttachment adds the embedded message itself,
    // under PR_ATTACH_DATA_OBJ.
    if (PROP_TYPE(tag) == PT_OBJECT || PROP_TYPE(tag) == PT_ERROR || !select(tag)) continue;
    wanted->aulPropTag[wanted->cValues++] = tag;
  }
  if (wanted->cValues == 0) return S_OK;
  ULONG count = 0;
  LPSPropValue values = nullptr;
  hr = object->GetProps(wanted.get(), 0, &count, &values);
  MapiBuffer<SPropValue> valuesOwner(values);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < count && i < wanted->cValues; ++i) {
    // GetProps answers in the order of the request, so the same index gives the tag asked for.
    // That tag is needed below, because a failed value carries PT_ERROR in place of its real type.
    ULONG tag = wanted->aulPropTag[i];
    WireProp p;
    if (PROP_TYPE(values[i].ulPropTag) == PT_ERROR) {
      if (values[i].Value.err != MAPI_E_NOT_ENOUGH_MEMORY) continue;  // gone since the list was made
      ULONG type = PROP_TYPE(tag);
      // Only binary and string values are retried through a stream; other types with this error
      // are left out without a problem entry.
      if (type != PT_BINARY && type != PT_STRING8 && type != PT_UNICODE) continue;
      std::string bytes;
      if (HRESULT h = ReadLargeValue(object, tag, bytes); FAILED(h)) {
        Problem(problems, component, tag, h);
        continue;
      }
      // The stream holds the value's bytes; a string gets its NUL here.
      if (type == PT_STRING8 && (bytes.empty() || bytes.back() != '\0')) bytes.push_back('\0');
      // A UTF-16 terminator is two zero bytes, so looking at the last byte alone would mislead:
      // the stream 41 00 ends in a zero that belongs to the letter A, and becomes 41 00 00 00.
      if (type == PT_UNICODE && (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, std::string(2, '\0')) != 0))
        bytes.append(2, '\0');
      p.tag = tag;
      p.values.push_back(std::move(bytes));
    } else if (!ValueToWire(values[i], p)) {
      Problem(problems, component, tag, MAPI_E_INVALID_TYPE);
      continue;
    }
    props.push_back(std::move(p));
  }
  return AttachNames(namesFrom, component, props, problems);
}

// Values handed in replace those read when the whole tag matches, type included. The same
// identifier with another type is appended beside the old entry.
void Override(PropList& props, const PropList& extra) {
  for (const WireProp& e : extra) {
    bool replaced = false;
    for (WireProp& p : props)
      if (p.tag == e.tag) {
        p = e;
        replaced = true;
      }
    if (!replaced) props.push_back(e);
  }
}

// Declared ahead because ReadMessage and ReadAttachment call each other.
HRESULT ReadMessage(IMessage* message, const EncodeSelection& selection, int depth, Content& content,
                    Problems& problems);

HRESULT ReadAttachment(IMessage* message, ULONG number, const EncodeSelection& selection, int depth,
                       Attachment& attachment, Problems& problems) {
  ComPtr<IAttach> attach;
  HRESULT hr = message->OpenAttach(number, nullptr, 0, attach.put());
  if (FAILED(hr)) return hr;
  auto select = [&](ULONG tag) { return selection.attachments || AnySelects(selection.attachment, tag); };
  hr = ReadProps(attach.get(), message, select, number, attachment.props, problems);
  if (FAILED(hr)) return hr;
  // Applied before the attach method is looked up, so a method handed in by the caller decides how
  // the attachment is treated below.
  for (const auto& [n, extra] : selection.extraAttachment)
    if (n == number) Override(attachment.props, extra);

  const WireProp* method = FindProp(attachment.props, PR_ATTACH_METHOD);
  // The value is a 4-byte little-endian number: 05 00 00 00 gives 5, ATTACH_EMBEDDED_MSG. If the
  // method was neither selected nor handed in, this is 0 and neither special case applies.
  ULONG how = method && !method->values.empty() ? static_cast<ULONG>(LoadLE(method->values[0], 4)) : 0;
  if (how == ATTACH_EMBEDDED_MSG && select(PR_ATTACH_DATA_OBJ)) {
    // The outermost message has depth 0. Nesting beyond the limit ends the whole encoding instead
    // of dropping just this attachment, and it also bounds the recursion.
    if (depth >= kMaxNesting) return MAPI_E_TOO_COMPLEX;
    ComPtr<IUnknown> unknown;
    hr = attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, unknown.put());
    // An embedded message that cannot be opened costs only the object: the attachment stays with
    // its other properties and a problem entry.
    if (FAILED(hr)) {
      Problem(problems, number, PR_ATTACH_DATA_OBJ, hr);
      return S_OK;
    }
    ComPtr<IMessage> embedded;
    if (FAILED(hr = unknown->QueryInterface(IID_IMessage, embedded.put_void()))) return hr;
    // An embedded message is read whole, whatever the outer selection says, and the caller's extra
    // values are not applied to it.
    EncodeSelection whole;
    whole.message.push_back(TagRule{});  // exclude nothing
    whole.recipients = whole.attachments = true;
    WireProp object;
    object.tag = PR_ATTACH_DATA_OBJ;
    object.iid = IID_IMessage;
    object.embedded = std::make_shared<Content>();
    // One empty value keeps the rule that a single-valued property has exactly one; the message
    // itself is in `embedded`.
    object.values.emplace_back();
    if (FAILED(hr = ReadMessage(embedded.get(), whole, depth + 1, *object.embedded, problems))) return hr;
    attachment.props.push_back(std::move(object));
  } else if (how == ATTACH_OLE) {
    // An OLE 2 object travels as PT_OBJECT with kIidStorage, as peers
    // write it; its compound file is what we keep in PR_ATTACH_DATA_BIN.
    for (WireProp& p : attachment.props) {
      // Only the tag and interface id change, the bytes stay. Data without the compound file
      // signature remains binary. WriteAttachment turns the object back into PR_ATTACH_DATA_BIN.
      if (p.tag == PR_ATTACH_DATA_BIN && p.values.size() == 1 && p.values[0].starts_with(kCompoundFileSignature)) {
        p.tag = PR_ATTACH_DATA_OBJ;
        p.iid = kIidStorage;
      }
    }
  }
  return S_OK;
}

// Numbers of all attachments, in table order.
HRESULT AttachmentNumbers(IMessage* message, std::vector<ULONG>& numbers) {
  ComPtr<IMAPITable> table;
  HRESULT hr = message->GetAttachmentTable(0, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(1, columns) = {1, {PR_ATTACH_NUM}};
  if (FAILED(hr = table->SetColumns(LPSPropTagArrayOf(columns), 0))) return hr;
  for (;;) {
    LPSRowSet rows = nullptr;
    if (FAILED(hr = table->QueryRows(64, 0, &rows))) return hr;
    if (!rows) return S_OK;
    ULONG n = rows->cRows;
    for (ULONG i = 0; i < n; ++i) {
      const SRow& row = rows->aRow[i];
      // With one column set, the number can only be the first value. A row whose column came back
      // as an error has another tag and is skipped.
      if (row.cValues >= 1 && row.lpProps && row.lpProps[0].ulPropTag == PR_ATTACH_NUM)
        numbers.push_back(row.lpProps[0].Value.ul);
      // A row's values are an allocation of their own, so they are freed before the row set that
      // points to them.
      MAPIFreeBuffer(row.lpProps);
    }
    MAPIFreeBuffer(rows);
    // An empty batch marks the end of the table: 100 attachments arrive as 64, 36 and 0 rows, if
    // the table fills its batches.
    if (n == 0) return S_OK;
  }
}

HRESULT ReadMessage(IMessage* message, const EncodeSelection& selection, int depth, Content& content,
                    Problems& problems) {
  auto select = [&](ULONG tag) { return AnySelects(selection.message, tag); };
  HRESULT hr = ReadProps(message, message, select, TNEF_COMPONENT_MESSAGE, content.props, problems);
  if (FAILED(hr)) return hr;
  // Runs after the selection, so values handed in are kept even when no rule selects their tags.
  Override(content.props, selection.extraMessage);

  if (selection.recipientsFromTable) {
    // Set even when there are no rows, so that an empty recipient table differs from recipients
    // that were not asked for.
    content.hasRecipients = true;
    content.recipients = selection.recipientRows;
  } else if (selection.recipients) {
    ComPtr<IMAPITable> table;
    if (FAILED(hr = message->GetRecipientTable(0, table.put()))) return hr;
    content.hasRecipients = true;
    if (FAILED(hr = ReadRecipientRows(table.get(), message, content.recipients, problems))) return hr;
  }

  if (selection.attachments || !selection.attachment.empty()) {
    std::vector<ULONG> numbers;
    if (FAILED(hr = AttachmentNumbers(message, numbers))) return hr;
    for (ULONG number : numbers) {
      Attachment a;
      if (FAILED(hr = ReadAttachment(message, number, selection, depth, a, problems))) return hr;
      content.attachments.push_back(std::move(a));
    }
  }
  return S_OK;
}

}  // namespace

HRESULT ReadRecipientRows(IMAPITable* table, IMAPIProp* namesFrom, std::vector<PropList>& out, Problems& problems) {
  for (;;) {
    LPSRowSet rows = nullptr;
    HRESULT hr = table->QueryRows(64, 0, &rows);
    if (FAILED(hr)) return hr;
    if (!rows) return S_OK;
    ULONG n = rows->cRows;
    for (ULONG i = 0; i < n; ++i) {
      const SRow& row = rows->aRow[i];
      PropList props;
      for (ULONG k = 0; k < row.cValues; ++k) {
        WireProp p;
        // Columns that cannot be carried, such as PT_ERROR for a value the row lacks, are left out
        // without a problem entry.
        if (ValueToWire(row.lpProps[k], p)) props.push_back(std::move(p));
      }
      // After a failure the loop goes on without looking up names, because the remaining rows
      // still have to be freed. The error is returned once the row set is gone.
      if (SUCCEEDED(hr)) hr = AttachNames(namesFrom, TNEF_COMPONENT_MESSAGE, props, problems);
      out.push_back(std::move(props));
      MAPIFreeBuffer(row.lpProps);
    }
    MAPIFreeBuffer(rows);
    if (FAILED(hr)) return hr;
    if (n == 0) return S_OK;
  }
}

HRESULT ReadContent(IMessage* message, const EncodeSelection& selection, Content& content, Problems& problems) {
  return ReadMessage(message, selection, 0, content, problems);
}

// ---- Decoded content into a message ----

namespace {

// Builds the SPropValue array for `props` on `target`, mapping named
// properties through `namesTo`. Properties it cannot map are reported.
HRESULT BuildValues(IMAPIProp* namesTo, const PropList& props, ULONG component, MapiBuffer<SPropValue>& out,
                    ULONG& count, Problems& problems) {
  // Values are packed from the front, so `count` can be smaller than props.size() and an index
  // into `out` need not match one into `props`.
  count = 0;
  if (props.empty()) return S_OK;
  if (HRESULT hr = AllocateBuffer(static_cast<ULONG>(props.size() * sizeof(SPropValue)), out); FAILED(hr)) return hr;
  std::vector<ULONG> tags(props.size());
  for (size_t i = 0; i < props.size(); ++i) tags[i] = props[i].tag;

  std::vector<size_t> named;
  for (size_t i = 0; i < props.size(); ++i)
    if (props[i].name) named.push_back(i);
  if (!named.empty()) {
    // These arrays get their full size at once because `names` points into `guids` and `strings`,
    // and `pointers` into `names`. Growing them later could move the elements and leave those
    // pointers dangling.
    std::vector<MAPINAMEID> names(named.size());
    std::vector<GUID> guids(named.size());
    std::vector<std::u16string> strings(named.size());
    std::vector<LPMAPINAMEID> pointers(named.size());
    for (size_t k = 0; k < named.size(); ++k) {
      const PropName& n = *props[named[k]].name;
      guids[k] = n.guid;
      strings[k] = n.name;
      names[k].lpguid = &guids[k];
      names[k].ulKind = n.kind;
      if (n.kind == MNID_ID)
        names[k].Kind.lID = static_cast<LONG>(n.id);
      else
        names[k].Kind.lpwstrName = strings[k].data();
      pointers[k] = &names[k];
    }
    LPSPropTagArray mapped = nullptr;
    // MAPI_CREATE has the target assign identifiers to names it does not know yet. A failure is
    // not returned but reported for every named property, and the unnamed ones are still built.
    HRESULT hr = namesTo->GetIDsFromNames(static_cast<ULONG>(named.size()), pointers.data(), MAPI_CREATE, &mapped);
    MapiBuffer<SPropTagArray> owner(mapped);
    for (size_t k = 0; k < named.size(); ++k) {
      ULONG t = SUCCEEDED(hr) && mapped && k < mapped->cValues ? mapped->aulPropTag[k] : PR_NULL;
      if (PROP_TYPE(t) == PT_ERROR || PROP_ID(t) == 0) {
        Problem(problems, component, props[named[k]].tag, FAILED(hr) ? hr : MAPI_E_NOT_FOUND);
        tags[named[k]] = PR_NULL;
      } else {
        // The type comes from the stream and the identifier from the target: 0x8005001F mapped to
        // identifier 0x8123 becomes 0x8123001F.
        tags[named[k]] = PROP_TAG(PROP_TYPE(props[named[k]].tag), PROP_ID(t));
      }
    }
  }
  for (size_t i = 0; i < props.size(); ++i) {
    if (tags[i] == PR_NULL) continue;
    // Value data is allocated on the array, so freeing the array frees it too.
    HRESULT hr = WireToValue(props[i], tags[i], out.get(), out.get()[count]);
    if (FAILED(hr)) {
      // Running out of memory ends the build; any other failure costs just this property, and its
      // slot is reused by the next one.
      if (hr == MAPI_E_NOT_ENOUGH_MEMORY) return hr;
      Problem(problems, component, props[i].tag, hr);
      continue;
    }
    ++count;
  }
  return S_OK;
}

HRESULT WriteLargeValue(IMAPIProp* target, const SPropValue& value) {
  std::string bytes;
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_BINARY:
      if (value.Value.bin.cb) bytes.assign(reinterpret_cast<const char*>(value.Value.bin.lpb), value.Value.bin.cb);
      break;
    case PT_STRING8:
      // Strings are copied up to their NUL but without it, the counterpart of ReadProps, which
      // adds the terminator when reading a stream.
      bytes = value.Value.lpszA;
      break;
    case PT_UNICODE:
      for (LPCWSTR c = value.Value.lpszW; *c; ++c) {
        // Low byte first, whatever the byte order of the machine: 0x20AC is written as AC 20.
        bytes.push_back(static_cast<char>(*c & 0xFF));
        bytes.push_back(static_cast<char>(*c >> 8));
      }
      break;
    default:
      // Types that are not streamed hand back the error SetProps gave, so the caller reports it.
      return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  ComPtr<IUnknown> unknown;
  HRESULT hr =
      target->OpenProperty(value.ulPropTag, &IID_IStream, STGM_WRITE, MAPI_CREATE | MAPI_MODIFY, unknown.put());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  if (FAILED(hr = unknown->QueryInterface(IID_IStream, stream.put_void()))) return hr;
  if (FAILED(hr = WriteAll(stream.get(), bytes))) return hr;
  return stream->Commit(STGC_DEFAULT);
}

HRESULT SetValues(IMAPIProp* target, IMAPIProp* namesTo, const PropList& props, ULONG component, Problems& problems) {
  MapiBuffer<SPropValue> values;
  ULONG count = 0;
  HRESULT hr = BuildValues(namesTo, props, component, values, count, problems);
  if (FAILED(hr) || count == 0) return hr;
  LPSPropProblemArray setProblems = nullptr;
  hr = target->SetProps(count, values.get(), &setProblems);
  MapiBuffer<SPropProblemArray> owner(setProblems);
  if (FAILED(hr)) return hr;
  if (!setProblems) return S_OK;
  for (ULONG i = 0; i < setProblems->cProblem; ++i) {
    // ulIndex counts in the packed array passed to SetProps, so it is looked up in `values`, not
    // in `props`. The tag reported below is therefore the target's, while BuildValues reports the
    // stream's.
    const SPropProblem& sp = setProblems->aProblem[i];
    SCODE sc = sp.scode;
    // A value too large for SetProps goes in through a stream, as a store
    // takes large values.
    if (sc == MAPI_E_NOT_ENOUGH_MEMORY && sp.ulIndex < count) sc = WriteLargeValue(target, values.get()[sp.ulIndex]);
    if (FAILED(sc)) Problem(problems, component, sp.ulPropTag, sc);
  }
  return S_OK;
}

HRESULT AddRecipients(IMessage* message, const std::vector<PropList>& rows, Problems& problems) {
  if (rows.empty()) return S_OK;
  LPVOID p = nullptr;
  HRESULT hr = MAPIAllocateBuffer(CbNewADRLIST(static_cast<ULONG>(rows.size())), &p);
  if (FAILED(hr)) return hr;
  auto* list = static_cast<LPADRLIST>(p);
  // Counts finished entries only. `Free` relies on this on every return path, so it never touches
  // an entry that was not filled in.
  list->cEntries = 0;
  struct Free {
    LPADRLIST l;
    ~Free() {
      for (ULONG i = 0; i < l->cEntries; ++i) MAPIFreeBuffer(l->aEntries[i].rgPropVals);
      MAPIFreeBuffer(l);
    }
  } freeList{list};
  for (const PropList& row : rows) {
    MapiBuffer<SPropValue> values;
    ULONG count = 0;
    if (FAILED(hr = BuildValues(message, row, TNEF_COMPONENT_MESSAGE, values, count, problems))) return hr;
    // The entry is counted only after its values were built, and release() passes their ownership
    // to the list. A row without usable values still becomes an entry, with cValues 0.
    ADRENTRY& e = list->aEntries[list->cEntries++];
    e.ulReserved1 = 0;
    e.cValues = count;
    e.rgPropVals = values.release();
  }
  // Adds to the recipients the message already has. The list remains ours and is freed on return.
  return message->ModifyRecipients(MODRECIP_ADD, list);
}

HRESULT WriteMessage(const Content& content, IMessage* message, const DecodeSelection& selection, int depth,
                     Problems& problems);

HRESULT WriteAttachment(const Attachment& a, IMessage* message, int depth, Problems& problems) {
  ComPtr<IAttach> attach;
  ULONG number = 0;
  HRESULT hr = message->CreateAttach(nullptr, 0, &number, attach.put());
  if (FAILED(hr)) return hr;
  PropList plain;
  const WireProp* object = nullptr;
  for (const WireProp& p : a.props) {
    if (PROP_TYPE(p.tag) == PT_OBJECT) {
      // The object is set aside because SetProps cannot take it; objects under other identifiers
      // are dropped.
      if (PROP_ID(p.tag) == PROP_ID(PR_ATTACH_DATA_OBJ)) object = &p;
      continue;
    }
    // The attachment has its own number now; the stream's would collide.
    if (p.tag == PR_ATTACH_NUM) continue;
    plain.push_back(p);
  }
  if (object && !object->embedded && !object->values.empty()) {
    // An object other than a message (an OLE storage) keeps its bytes.
    WireProp data = MakeProp(PR_ATTACH_DATA_BIN, object->values[0]);
    plain.push_back(std::move(data));
  }
  // Named properties are mapped through the message, as they were on reading, and problems carry
  // the new attachment number, not the stream's.
  if (FAILED(hr = SetValues(attach.get(), message, plain, number, problems))) return hr;
  if (object && object->embedded) {
    ComPtr<IUnknown> unknown;
    hr = attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, unknown.put());
    if (FAILED(hr)) return hr;
    ComPtr<IMessage> embedded;
    if (FAILED(hr = unknown->QueryInterface(IID_IMessage, embedded.put_void()))) return hr;
    // The defaults take everything: a rule that excludes no tags, plus recipients and attachments.
    DecodeSelection all;
    if (FAILED(hr = WriteMessage(*object->embedded, embedded.get(), all, depth + 1, problems))) return hr;
    // The embedded message must be saved before its attachment, and the attachment before the
    // outer message; a level saved too early would miss the changes below it.
    if (FAILED(hr = embedded->SaveChanges(0))) return hr;
  }
  return attach->SaveChanges(0);
}

HRESULT WriteMessage(const Content& content, IMessage* message, const DecodeSelection& selection, int depth,
                     Problems& problems) {
  PropList selected;
  // Objects are passed over even when the rule selects them, as ReadProps does when reading.
  for (const WireProp& p : content.props)
    if (PROP_TYPE(p.tag) != PT_OBJECT && selection.message.Selects(p.tag)) selected.push_back(p);
  HRESULT hr = SetValues(message, message, selected, TNEF_COMPONENT_MESSAGE, problems);
  if (FAILED(hr)) return hr;
  if (selection.recipients && content.hasRecipients)
    if (FAILED(hr = AddRecipients(message, content.recipients, problems))) return hr;
  if (selection.attachments)
    for (const Attachment& a : content.attachments)
      if (FAILED(hr = WriteAttachment(a, message, depth, problems))) return hr;
  return S_OK;
}

}  // namespace

HRESULT WriteContent(const Content& content, IMessage* message, const DecodeSelection& selection, Problems& problems) {
  return WriteMessage(content, message, selection, 0, problems);
}

}  // namespace zel::mapi::tnef
