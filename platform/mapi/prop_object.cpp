// Stored values of in-memory property objects and the IMAPIProp operations
// over them, including streams over one property.
#include "platform/mapi/prop_object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace zel::mapi {
namespace {

// Holds property values in memory and answers the IMAPIProp calls from them; values an object
// computes join in reads and lists but refuse writes. Lookup goes by property identifier, so a bag
// keeps one value per identifier whatever its type. GetProps and SetProps refuse a value larger
// than a process-wide threshold, and OpenProperty then offers a stream whose bytes return to the
// bag on Commit. Copying uses the target's own SetProps, with such a stream as fallback. Refusals
// of single properties collect in a ProblemList, while a failing HRESULT ends the call early.
std::atomic<ULONG> g_largeThreshold{std::numeric_limits<ULONG>::max()};

// The comparison is strict: with a threshold of 100, a value of 100 bytes passes and one of 101 is
// large. The starting threshold is the largest ULONG, so no value is large until
// SetLargePropertyThreshold lowers it.
bool IsLarge(const SPropValue& value) { return UlPropSize(const_cast<LPSPropValue>(&value)) > g_largeThreshold.load(); }

// These are the types that ValueBytes and PropertyBag::SetBytes can turn into bytes and back; a
// type added here needs a case in both.
bool IsStreamType(ULONG type) { return type == PT_BINARY || type == PT_STRING8 || type == PT_UNICODE; }

// A request for `wanted` is answered by a value stored as `stored` when the
// types agree or the request leaves the type open. Between PT_STRING8 and
// PT_UNICODE the platform would convert; without the code-page module such
// a request is answered as not found, like any other type that differs.
bool TypeAnswers(ULONG wanted, ULONG stored) { return wanted == PT_UNSPECIFIED || wanted == stored; }

// Keeps the identifier and replaces the type, so the caller can still tell which property failed:
// a request for 0x0037001E is answered under 0x0037000A.
SPropValue ErrorValue(ULONG tag, SCODE sc) {
  SPropValue v{};
  v.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
  v.Value.err = sc;
  return v;
}

// A stream over one property: the bytes live in a memory stream and become
// the property's value on Commit and, when written since, on the last
// Release. It keeps its object alive while it is open.
class PropertyStream final : public RefCounted<IStream> {
 public:
  PropertyStream(IMAPIProp* owner, PropObject* values, ULONG tag, bool writable, ComPtr<IStream> inner)
      : owner_(ComPtr<IMAPIProp>::Borrow(owner)),
        values_(values),
        tag_(tag),
        writable_(writable),
        inner_(std::move(inner)) {}
  // The destructor body runs before the members are destroyed, so Store can still reach the owner
  // and the memory stream.
  ~PropertyStream() override {
    // A stream cannot report from its destructor; Commit is how a caller
    // learns of a failed store.
    if (dirty_) (void)Store();
  }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override { return inner_->Read(buffer, count, read); }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    // Cleared first, so a refused write reports zero bytes.
    if (written) *written = 0;
    if (!writable_) return STG_E_ACCESSDENIED;
    // Marked before the write, so bytes that got in before a failure are stored on release too.
    dirty_ = true;
    return inner_->Write(buffer, count, written);
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    // A change of length alone counts as a change and is stored like written bytes.
    dirty_ = true;
    return inner_->SetSize(size);
  }
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return CopyStreamRange(this, target, count, read, written);
  }
  // Stores even if nothing was written, which is how a stream opened with MAPI_CREATE and left
  // empty produces an empty value. A failed store leaves dirty_ as it was, so written bytes are
  // tried once more on release. On a read-only stream there is nothing to store and the call
  // succeeds.
  HRESULT Commit(DWORD) override {
    if (!writable_) return S_OK;
    HRESULT hr = Store();
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
  }
  HRESULT Revert() override { return STG_E_INVALIDFUNCTION; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    HRESULT hr = inner_->Stat(stat, flags);
    // Access is decided by this wrapper and not by the memory stream, so the mode it reported is
    // overwritten.
    if (SUCCEEDED(hr)) stat->grfMode = writable_ ? STGM_READWRITE : STGM_READ;
    return hr;
  }
  HRESULT Clone(IStream** clone) override {
    if (clone) *clone = nullptr;
    return STG_E_INVALIDFUNCTION;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream || iid == IID_ISequentialStream; }

 private:
  // Passes a view of the bytes; PropertyBag::Set duplicates them before it returns. The
  // large-value threshold is not consulted on this path, which is what lets a stream deliver a
  // value that SetProps refuses.
  HRESULT Store() { return values_->StoreStreamBytes(tag_, MemoryStreamView(inner_.get())); }

  ComPtr<IMAPIProp> owner_;
  // Not counted: OpenPropertyImpl passes the same object as owner, and owner_ keeps that alive for
  // as long as this pointer is used.
  PropObject* values_;
  ULONG tag_;
  bool writable_;
  // Set by Write and SetSize, cleared by a successful Commit. A stream that was merely created
  // stays false, so releasing it without Commit leaves the property as it was.
  bool dirty_ = false;
  ComPtr<IStream> inner_;
};

// Header and tags share one MAPI block that the caller frees. An empty list gives an array with
// cValues 0, not a null pointer, and *out is written only on success.
HRESULT AllocateTags(const std::vector<ULONG>& tags, LPSPropTagArray* out) {
  LPVOID block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(tags.size())), &block);
  if (FAILED(hr)) return hr;
  auto* array = static_cast<LPSPropTagArray>(block);
  array->cValues = static_cast<ULONG>(tags.size());
  std::copy(tags.begin(), tags.end(), array->aulPropTag);
  *out = array;
  return S_OK;
}

// Compares identifiers and ignores types. A null list contains nothing, so CopyTo without an
// exclude list excludes nothing.
bool ListHas(LPSPropTagArray tags, ULONG id) {
  if (tags == nullptr) return false;
  for (ULONG i = 0; i < tags->cValues; ++i)
    if (PROP_ID(tags->aulPropTag[i]) == id) return true;
  return false;
}

}  // namespace

// Returns the previous threshold so that a caller can put it back; the exchange is one atomic
// step. The new limit applies to the objects of the whole process.
ULONG SetLargePropertyThreshold(ULONG bytes) { return g_largeThreshold.exchange(bytes); }

// --- PropertyBag ---

const SPropValue* PropertyBag::Find(ULONG tag) const {
  // The value found may have another type than the tag asks for; callers that care compare the
  // types themselves. The pointer lasts until that value is replaced or removed.
  for (const PropArray& v : values_)
    if (PROP_ID(v->ulPropTag) == PROP_ID(tag)) return v.get();
  return nullptr;
}

HRESULT PropertyBag::Set(const SPropValue& value) {
  LPSPropValue copy = nullptr;
  // Duplicating comes before any change to the bag, so running out of memory leaves the old value
  // in place.
  HRESULT hr = ScDupPropset(1, const_cast<LPSPropValue>(&value), MAPIAllocateBuffer, &copy);
  if (FAILED(hr)) return hr;
  // From here the buffer has an owner, so a failed push_back below frees it.
  PropArray owned(copy);
  for (PropArray& v : values_) {
    if (PROP_ID(v->ulPropTag) == PROP_ID(value.ulPropTag)) {
      // Replacing keeps the position but takes the new type: setting 0x0037001F over a stored
      // 0x0037001E leaves one value, now PT_UNICODE.
      v = std::move(owned);
      return S_OK;
    }
  }
  try {
    values_.push_back(std::move(owned));
  } catch (const std::bad_alloc&) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  return S_OK;
}

HRESULT PropertyBag::SetBytes(ULONG tag, std::string_view bytes) {
  SPropValue v{};
  v.ulPropTag = tag;
  // Both buffers are declared outside the switch because the value points into them until Set has
  // made its copy.
  std::string text;
  std::u16string wide;
  switch (PROP_TYPE(tag)) {
    case PT_BINARY:
      v.Value.bin.cb = static_cast<ULONG>(bytes.size());
      v.Value.bin.lpb = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
      break;
    case PT_STRING8:
      // The view need not end in a zero; the string supplies the terminator that PT_STRING8 values
      // rely on.
      text.assign(bytes);
      v.Value.lpszA = text.data();
      break;
    // The low byte comes first, so the bytes AC 20 become the unit 0x20AC. The BYTE casts keep
    // 0xAC from being sign-extended where char is signed.
    case PT_UNICODE:
      // UTF-16LE units; an odd last byte is no character and is dropped.
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8)));
      v.Value.lpszW = wide.data();
      break;
    default:
      return MAPI_E_INVALID_TYPE;
  }
  return Set(v);
}

bool PropertyBag::Remove(ULONG tag) {
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&](const PropArray& v) { return PROP_ID(v->ulPropTag) == PROP_ID(tag); });
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

std::vector<ULONG> PropertyBag::Tags() const {
  std::vector<ULONG> tags;
  for (const PropArray& v : values_) tags.push_back(v->ulPropTag);
  return tags;
}

// The pointers are borrowed, in the same order as Tags(), and are good only until the bag changes.
std::vector<const SPropValue*> PropertyBag::Values() const {
  std::vector<const SPropValue*> values;
  for (const PropArray& v : values_) values.push_back(v.get());
  return values;
}

std::string ValueBytes(const SPropValue& value) {
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_BINARY:
      return std::string(reinterpret_cast<const char*>(value.Value.bin.lpb), value.Value.bin.cb);
    case PT_STRING8:
      return value.Value.lpszA ? std::string(value.Value.lpszA) : std::string();
    case PT_UNICODE: {
      std::string bytes;
      for (const char16_t* p = value.Value.lpszW; p && *p; ++p) {
        // Mirrors SetBytes with the low byte first: the unit 0x20AC is written as AC 20.
        bytes.push_back(static_cast<char>(*p & 0xFF));
        bytes.push_back(static_cast<char>(*p >> 8));
      }
      return bytes;
    }
    // OpenPropertyImpl and CopyValuesTo admit only stream types before they call, so they do not
    // depend on this empty answer.
    default:
      return {};
  }
}

// A null out means the caller did not ask for details: the problems are dropped and the result is
// still S_OK. Refused properties therefore show only in the array, not in the HRESULT.
HRESULT ProblemList::Hand(LPSPropProblemArray* out) const {
  if (out == nullptr) return S_OK;
  *out = nullptr;
  if (problems_.empty()) return S_OK;
  LPVOID block = nullptr;
  // Counts the header only up to aProblem, so an entry declared inside the struct is not counted
  // twice.
  ULONG size = static_cast<ULONG>(offsetof(SPropProblemArray, aProblem) + problems_.size() * sizeof(SPropProblem));
  HRESULT hr = MAPIAllocateBuffer(size, &block);
  if (FAILED(hr)) return hr;
  auto* array = static_cast<LPSPropProblemArray>(block);
  array->cProblem = static_cast<ULONG>(problems_.size());
  std::copy(problems_.begin(), problems_.end(), array->aProblem);
  *out = array;
  return S_OK;
}

// The object arrives as an untyped pointer, so the cast must first name the interface that iid
// stands for; only then can the compiler convert it to IMAPIProp. Nothing checks that the pointer
// really has that interface.
IMAPIProp* PropInterface(LPCIID iid, LPVOID object) {
  if (iid == nullptr || object == nullptr) return nullptr;
  if (*iid == IID_IMAPIProp) return static_cast<IMAPIProp*>(object);
  if (*iid == IID_IMessage) return static_cast<IMessage*>(object);
  if (*iid == IID_IAttachment) return static_cast<IAttach*>(object);
  return nullptr;
}

// --- PropObject ---

bool PropObject::IsComputed(ULONG tag) {
  // Recomputes the values at each call, so SetPropsImpl and DeletePropsImpl may run ComputedValues
  // once per property.
  std::vector<SPropValue> computed;
  ComputedValues(computed);
  return std::any_of(computed.begin(), computed.end(),
                     [&](const SPropValue& v) { return PROP_ID(v.ulPropTag) == PROP_ID(tag); });
}

// Result i answers requested tag i, with a PT_ERROR value in the slots that could not be filled.
// MAPI_W_ERRORS_RETURNED is a success code, so callers must look at the type of each slot before
// using it.
HRESULT PropObject::GetPropsImpl(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) {
  if (count == nullptr || props == nullptr) return MAPI_E_INVALID_PARAMETER;
  *count = 0;
  *props = nullptr;
  if (flags & ~MAPI_UNICODE) return MAPI_E_UNKNOWN_FLAGS;

  std::vector<SPropValue> computed;
  ComputedValues(computed);
  std::vector<const SPropValue*> all;
  // Computed values go in first and therefore win over a stored value with the same identifier.
  // The pointers stay valid because `computed` no longer grows.
  for (const SPropValue& v : computed) all.push_back(&v);
  for (const SPropValue* v : bag_.Values()) all.push_back(v);

  // A null list asks for every value, each with its stored type.
  std::vector<ULONG> wanted;
  if (tags == nullptr) {
    for (const SPropValue* v : all) wanted.push_back(v->ulPropTag);
  } else {
    wanted.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  }

  LPVOID block = nullptr;
  // Room for at least one slot, so an object without values still returns a real buffer with a
  // count of 0.
  HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(std::max<size_t>(1, wanted.size()) * sizeof(SPropValue)), &block);
  if (FAILED(hr)) return hr;
  PropArray result(static_cast<LPSPropValue>(block));
  bool errors = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    ULONG tag = wanted[i];
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const SPropValue* v) { return PROP_ID(v->ulPropTag) == PROP_ID(tag); });
    const SPropValue* found = it == all.end() ? nullptr : *it;
    // With 0x0037001E stored, a request for 0x00370000 gets the value under its stored tag, while
    // 0x0037001F gets MAPI_E_NOT_FOUND.
    if (found == nullptr || !TypeAnswers(PROP_TYPE(tag), PROP_TYPE(found->ulPropTag))) {
      result.get()[i] = ErrorValue(tag, MAPI_E_NOT_FOUND);
      errors = true;
    } else if (IsLarge(*found)) {
      // Too large for one read: the caller opens it as a stream.
      result.get()[i] = ErrorValue(tag, MAPI_E_NOT_ENOUGH_MEMORY);
      errors = true;
    } else {
      // Strings and bytes are allocated as additions to the block, so one MAPIFreeBuffer releases
      // everything. If this fails, `result` frees the block and the caller's outputs stay zero and
      // null.
      hr = PropCopyMore(&result.get()[i], const_cast<LPSPropValue>(found), MAPIAllocateMore, block);
      if (FAILED(hr)) return hr;
    }
  }
  *count = static_cast<ULONG>(wanted.size());
  *props = result.release();
  return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

HRESULT PropObject::GetPropListImpl(ULONG flags, LPSPropTagArray* tags) {
  if (tags == nullptr) return MAPI_E_INVALID_PARAMETER;
  *tags = nullptr;
  if (flags & ~MAPI_UNICODE) return MAPI_E_UNKNOWN_FLAGS;
  std::vector<SPropValue> computed;
  ComputedValues(computed);
  std::vector<ULONG> list;
  // Computed tags precede stored ones, the same order in which GetPropsImpl answers a null list.
  for (const SPropValue& v : computed) list.push_back(v.ulPropTag);
  for (ULONG tag : bag_.Tags()) list.push_back(tag);
  return AllocateTags(list, tags);
}

HRESULT PropObject::OpenPropertyImpl(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* object) {
  if (object == nullptr || iid == nullptr) return MAPI_E_INVALID_PARAMETER;
  *object = nullptr;
  if (flags & ~(MAPI_MODIFY | MAPI_CREATE | MAPI_DEFERRED_ERRORS | MAPI_UNICODE | MAPI_BEST_ACCESS))
    return MAPI_E_UNKNOWN_FLAGS;
  // Tables, embedded messages and other objects are left to the derived class; the base OpenObject
  // answers MAPI_E_NO_SUPPORT.
  if (*iid != IID_IStream && *iid != IID_ISequentialStream) return OpenObject(tag, iid, flags, object);

  ULONG type = PROP_TYPE(tag);
  if (!IsStreamType(type)) return MAPI_E_NO_SUPPORT;
  // Looks at stored values only: one that is merely computed cannot be opened for reading as a
  // stream.
  const SPropValue* found = bag_.Find(tag);
  // MAPI_CREATE lets a stored value of another type pass, because the later store replaces it
  // under the type in `tag`.
  if (found && PROP_TYPE(found->ulPropTag) != type && !(flags & MAPI_CREATE)) return MAPI_E_NOT_FOUND;
  bool writable = (flags & (MAPI_MODIFY | MAPI_CREATE)) || (options & (STGM_WRITE | STGM_READWRITE));
  std::string initial;
  if (flags & MAPI_CREATE) {
    // Creating truncates; the empty value is there once the stream commits.
  } else if (found == nullptr) {
    return MAPI_E_NOT_FOUND;
  } else {
    // The stream works on a copy, so later changes to the property do not show in it, and its
    // store replaces whatever value is there by then.
    initial = ValueBytes(*found);
  }
  ComPtr<IStream> inner;
  HRESULT hr = CreateMemoryStream(initial, inner.put());
  if (FAILED(hr)) return hr;
  auto* stream = new PropertyStream(Self(), this, tag, writable, std::move(inner));
  *object = stream;
  return S_OK;
}

// Entries are handled in order, and a refused one does not stop the rest. If bag_.Set fails, the
// call ends with the earlier entries already stored and no problem array.
HRESULT PropObject::SetPropsImpl(ULONG count, LPSPropValue props, LPSPropProblemArray* problems) {
  if (problems) *problems = nullptr;
  if (count > 0 && props == nullptr) return MAPI_E_INVALID_PARAMETER;
  ProblemList list;
  for (ULONG i = 0; i < count; ++i) {
    const SPropValue& v = props[i];
    ULONG type = PROP_TYPE(v.ulPropTag);
    ULONG id = PROP_ID(v.ulPropTag);
    // Needed only as an output argument: ScCountProps is called to learn whether it can measure
    // this type, before bag_.Set has to duplicate the value.
    ULONG size = 0;
    if (id == PROP_ID_NULL || id == PROP_ID_INVALID) {
      list.Add(i, v.ulPropTag, MAPI_E_INVALID_PARAMETER);
    } else if (type == PT_ERROR || type == PT_OBJECT || type == PT_NULL || type == PT_UNSPECIFIED ||
               FAILED(ScCountProps(1, const_cast<LPSPropValue>(&v), &size))) {
      list.Add(i, v.ulPropTag, MAPI_E_INVALID_TYPE);
    } else if (IsComputed(v.ulPropTag)) {
      list.Add(i, v.ulPropTag, MAPI_E_COMPUTED);
    } else if (IsLarge(v)) {
      // As a store does: too large for one write, to be written as a stream.
      list.Add(i, v.ulPropTag, MAPI_E_NOT_ENOUGH_MEMORY);
    } else {
      HRESULT hr = bag_.Set(v);
      if (FAILED(hr)) return hr;
    }
  }
  return list.Hand(problems);
}

HRESULT PropObject::DeletePropsImpl(LPSPropTagArray tags, LPSPropProblemArray* problems) {
  if (problems) *problems = nullptr;
  if (tags == nullptr) return MAPI_E_INVALID_PARAMETER;
  ProblemList list;
  // Each tag stands alone, so the others are still deleted when one is computed or absent. Removal
  // goes by identifier, and the type in the tag does not matter.
  for (ULONG i = 0; i < tags->cValues; ++i) {
    ULONG tag = tags->aulPropTag[i];
    if (IsComputed(tag)) {
      list.Add(i, tag, MAPI_E_COMPUTED);
    } else if (!bag_.Remove(tag)) {
      list.Add(i, tag, MAPI_E_NOT_FOUND);
    }
  }
  return list.Hand(problems);
}

// Offers the values one at a time, so a refusal concerns a single property and can be retried as a
// stream without sending the others again.
HRESULT PropObject::CopyValuesTo(IMAPIProp* target, const std::vector<ULONG>& tags, ULONG flags,
                                 ProblemList& problems) {
  for (size_t i = 0; i < tags.size(); ++i) {
    const SPropValue* value = bag_.Find(tags[i]);
    if (value == nullptr) continue;
    if (flags & MAPI_NOREPLACE) {
      // Asks with the type left open, so an existing value of another type also prevents the copy.
      LPSPropValue existing = nullptr;
      if (SUCCEEDED(HrGetOneProp(target, PROP_TAG(PT_UNSPECIFIED, PROP_ID(value->ulPropTag)), &existing))) {
        MAPIFreeBuffer(existing);
        continue;
      }
    }
    LPSPropProblemArray refused = nullptr;
    HRESULT hr = target->SetProps(1, const_cast<LPSPropValue>(value), &refused);
    if (FAILED(hr)) return hr;
    // Frees the target's problem array on each way out of this iteration.
    MapiBuffer<SPropProblemArray> owner(refused);
    if (refused == nullptr || refused->cProblem == 0) continue;
    SCODE sc = refused->aProblem[0].scode;
    if (sc == MAPI_E_NOT_ENOUGH_MEMORY && IsStreamType(PROP_TYPE(value->ulPropTag))) {
      // Too large for the target's SetProps: write it as a stream.
      ComPtr<IUnknown> unknown;
      // MAPI_CREATE starts from an empty stream, so no tail of a longer old value remains.
      sc = target->OpenProperty(value->ulPropTag, &IID_IStream, STGM_WRITE, MAPI_CREATE | MAPI_MODIFY, unknown.put());
      if (SUCCEEDED(sc)) {
        // The cast relies on having asked for IID_IStream just above.
        auto* stream = static_cast<IStream*>(unknown.get());
        sc = WriteAll(stream, ValueBytes(*value));
        // An explicit Commit brings back the error of a failed store, which releasing the stream
        // could not report.
        if (SUCCEEDED(sc)) sc = stream->Commit(0);
      }
      if (SUCCEEDED(sc)) continue;
    }
    // After a failed stream attempt, sc holds the stream's error instead of the original refusal.
    problems.Add(static_cast<ULONG>(i), value->ulPropTag, sc);
  }
  return S_OK;
}

// The common end of CopyTo and CopyProps: `tags` lists the stored values to carry, `wanted` tells
// CopyObjectsTo which other contents to take. Arguments are checked before anything is copied, and
// removal for MAPI_MOVE comes last, so a failing HRESULT leaves this object's stored values in
// place even if the target has received some.
HRESULT PropObject::CopyCommon(const Wanted& wanted, const std::vector<ULONG>& tags, LPCIID iid, LPVOID destination,
                               ULONG flags, ProblemList& problems) {
  if (flags & ~(MAPI_MOVE | MAPI_NOREPLACE | MAPI_DIALOG | MAPI_DECLINE_OK)) return MAPI_E_UNKNOWN_FLAGS;
  if (iid == nullptr || destination == nullptr) return MAPI_E_INVALID_PARAMETER;
  IMAPIProp* target = PropInterface(iid, destination);
  if (target == nullptr) return MAPI_E_INTERFACE_NOT_SUPPORTED;
  // Both sides are IMAPIProp pointers here, which is what makes the comparison meaningful.
  if (target == Self()) return MAPI_E_NO_ACCESS;
  HRESULT hr = CopyValuesTo(target, tags, flags, problems);
  if (FAILED(hr)) return hr;
  hr = CopyObjectsTo(target, wanted, flags, problems);
  if (FAILED(hr)) return hr;
  if (flags & MAPI_MOVE)
    for (ULONG tag : tags) bag_.Remove(tag);
  return S_OK;
}

HRESULT PropObject::CopyToImpl(LPSPropTagArray excludeProps, LPCIID iid, LPVOID destination, ULONG flags,
                               LPSPropProblemArray* problems) {
  if (problems) *problems = nullptr;
  Wanted wanted = [excludeProps](ULONG id) { return !ListHas(excludeProps, id); };
  std::vector<ULONG> tags;
  // Only stored tags are gathered, so computed values are not copied.
  for (ULONG tag : bag_.Tags())
    if (wanted(PROP_ID(tag))) tags.push_back(tag);
  ProblemList list;
  HRESULT hr = CopyCommon(wanted, tags, iid, destination, flags, list);
  if (FAILED(hr)) return hr;
  return list.Hand(problems);
}

HRESULT PropObject::CopyPropsImpl(LPSPropTagArray includeProps, LPCIID iid, LPVOID destination, ULONG flags,
                                  LPSPropProblemArray* problems) {
  if (problems) *problems = nullptr;
  if (includeProps == nullptr) return MAPI_E_INVALID_PARAMETER;
  Wanted wanted = [includeProps](ULONG id) { return ListHas(includeProps, id); };
  std::vector<ULONG> tags;
  ProblemList list;
  for (ULONG i = 0; i < includeProps->cValues; ++i) {
    ULONG tag = includeProps->aulPropTag[i];
    // These are not in the bag and would be reported as not found. `wanted` still accepts their
    // identifiers, so CopyObjectsTo can handle them.
    if (PROP_TYPE(tag) == PT_OBJECT) continue;  // recipients, attachments, embedded messages
    if (bag_.Find(tag)) {
      tags.push_back(tag);
    } else {
      list.Add(i, tag, MAPI_E_NOT_FOUND);
    }
  }
  HRESULT hr = CopyCommon(wanted, tags, iid, destination, flags, list);
  if (FAILED(hr)) return hr;
  return list.Hand(problems);
}

}  // namespace zel::mapi
