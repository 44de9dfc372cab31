// The property part of the in-memory objects (messages, attachments):
// stored values, GetProps/SetProps/DeleteProps/GetPropList, streams over
// one property (OpenProperty with IID_IStream), CopyTo and CopyProps.
//
// Used by message.cpp only. `PropObject` holds the values and does the
// work; `MemoryPropObject<I>` puts it behind an interface I derived from
// IMAPIProp. Derived objects add computed values (PR_ATTACH_NUM), objects
// opened through OpenProperty (tables, embedded messages) and the contents
// CopyTo carries beyond plain values (recipients, attachments).
//
// Strings are never converted between PT_STRING8 and PT_UNICODE here: a
// request for the other string type is answered as not found until the
// code-page module provides the conversion.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/message.h"
#include "platform/mapi/util.h"

namespace zel::mapi {

// Values stored by one object, each in its own MAPI buffer, in the order
// they were first set.
class PropertyBag {
 public:
  // The stored value with the tag's identifier, or nullptr.
  const SPropValue* Find(ULONG tag) const;
  // Stores a copy (replacing any value with the same identifier).
  HRESULT Set(const SPropValue& value);
  // Stores bytes as a PT_BINARY, PT_STRING8 or PT_UNICODE value.
  HRESULT SetBytes(ULONG tag, std::string_view bytes);
  bool Remove(ULONG tag);
  void Clear() { values_.clear(); }
  std::vector<ULONG> Tags() const;
  std::vector<const SPropValue*> Values() const;

 private:
  std::vector<PropArray> values_;
};

// The value bytes a stream over a property shows: binary bytes, string
// characters without the terminator (UTF-16LE for PT_UNICODE).
std::string ValueBytes(const SPropValue& value);

// Builds a problem array (nullptr when there is none) for SetProps,
// DeleteProps, CopyTo and CopyProps.
class ProblemList {
 public:
  void Add(ULONG index, ULONG tag, SCODE sc) { problems_.push_back({index, tag, sc}); }
  bool empty() const { return problems_.empty(); }
  // Hands the problems out (or frees nothing and leaves *out null).
  HRESULT Hand(LPSPropProblemArray* out) const;

 private:
  std::vector<SPropProblem> problems_;
};

class PropObject {
 public:
  virtual ~PropObject() = default;

  HRESULT GetPropsImpl(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props);
  HRESULT GetPropListImpl(ULONG flags, LPSPropTagArray* tags);
  HRESULT OpenPropertyImpl(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* object);
  HRESULT SetPropsImpl(ULONG count, LPSPropValue props, LPSPropProblemArray* problems);
  HRESULT DeletePropsImpl(LPSPropTagArray tags, LPSPropProblemArray* problems);
  HRESULT CopyToImpl(LPSPropTagArray excludeProps, LPCIID iid, LPVOID destination, ULONG flags,
                     LPSPropProblemArray* problems);
  HRESULT CopyPropsImpl(LPSPropTagArray includeProps, LPCIID iid, LPVOID destination, ULONG flags,
                        LPSPropProblemArray* problems);

  // Called by a property stream when its bytes become the value.
  HRESULT StoreStreamBytes(ULONG tag, std::string_view bytes) { return bag_.SetBytes(tag, bytes); }

 protected:
  using Wanted = std::function<bool(ULONG id)>;

  virtual IMAPIProp* Self() = 0;
  // Values the object computes (they cannot be set or deleted).
  virtual void ComputedValues(std::vector<SPropValue>& out) { (void)out; }
  // OpenProperty for anything but a stream over a value.
  virtual HRESULT OpenObject(ULONG tag, LPCIID iid, ULONG flags, LPUNKNOWN* object) { return MAPI_E_NO_SUPPORT; }
  // Copies what is not a plain value (recipients, attachments, embedded
  // messages) whose identifier `wanted` accepts.
  virtual HRESULT CopyObjectsTo(IMAPIProp* target, const Wanted& wanted, ULONG flags, ProblemList& problems) {
    return S_OK;
  }

  PropertyBag bag_;

 private:
  bool IsComputed(ULONG tag);
  HRESULT CopyValuesTo(IMAPIProp* target, const std::vector<ULONG>& tags, ULONG flags, ProblemList& problems);
  HRESULT CopyCommon(const Wanted& wanted, const std::vector<ULONG>& tags, LPCIID iid, LPVOID destination, ULONG flags,
                     ProblemList& problems);
};

// The interface side of an in-memory property object.
template <typename I>
class MemoryPropObject : public RefCounted<I>, public PropObject {
 public:
  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  // Changes are visible at once; KEEP_OPEN_* and FORCE_SAVE change nothing.
  HRESULT SaveChanges(ULONG flags) override {
    if (flags & ~(KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS))
      return MAPI_E_UNKNOWN_FLAGS;
    return S_OK;
  }
  HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
    return GetPropsImpl(tags, flags, count, props);
  }
  HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) override { return GetPropListImpl(flags, tags); }
  HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* object) override {
    return OpenPropertyImpl(tag, iid, options, flags, object);
  }
  HRESULT SetProps(ULONG count, LPSPropValue props, LPSPropProblemArray* problems) override {
    return SetPropsImpl(count, props, problems);
  }
  HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
    return DeletePropsImpl(tags, problems);
  }
  HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray excludeProps, ULONG_PTR, LPMAPIPROGRESS, LPCIID iid, LPVOID destination,
                 ULONG flags, LPSPropProblemArray* problems) override {
    return CopyToImpl(excludeProps, iid, destination, flags, problems);
  }
  HRESULT CopyProps(LPSPropTagArray includeProps, ULONG_PTR, LPMAPIPROGRESS, LPCIID iid, LPVOID destination,
                    ULONG flags, LPSPropProblemArray* problems) override {
    return CopyPropsImpl(includeProps, iid, destination, flags, problems);
  }
  // Named properties are not kept by in-memory objects.
  HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG* count, LPMAPINAMEID** names) override {
    if (count) *count = 0;
    if (names) *names = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray* tags) override {
    if (tags) *tags = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

 protected:
  IMAPIProp* Self() override { return this; }
};

// The IMAPIProp behind an interface pointer passed with its identifier
// (CopyTo, CopyProps); nullptr for identifiers of no property object.
IMAPIProp* PropInterface(LPCIID iid, LPVOID object);

}  // namespace zel::mapi
