// COM-style objects: IUnknown, interface identifiers, and owners.
//
// Interfaces are abstract classes with the platform's operation order.
// Objects count their references; the last Release deletes them.
// ComPtr<T> owns one reference; RefCounted<...> implements the IUnknown
// part of an object that answers for one or more interfaces.
#pragma once

#include <atomic>
#include <utility>

#include "platform/mapi/errors.h"
#include "platform/win32/types.h"

#define DEFINE_ZEL_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

DEFINE_ZEL_GUID(IID_IUnknown, 0x00000000, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
DEFINE_ZEL_GUID(IID_IStream, 0x0000000C, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMAPISession, 0x00020300, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMAPITable, 0x00020301, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMAPIAdviseSink, 0x00020302, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMAPIProp, 0x00020303, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IProfSect, 0x00020304, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMAPIStatus, 0x00020305, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMsgStore, 0x00020306, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMessage, 0x00020307, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IAttachment, 0x00020308, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IAddrBook, 0x00020309, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMailUser, 0x0002030A, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMAPIContainer, 0x0002030B, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMAPIFolder, 0x0002030C, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IABContainer, 0x0002030D, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IDistList, 0x0002030E, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_ITNEF, 0x00020319, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IProfAdmin, 0x0002031C, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
DEFINE_ZEL_GUID(IID_IMsgServiceAdmin, 0x0002031D, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, LPVOID* object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

namespace zel::mapi {

// Owner of one interface reference.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already holds.
  explicit ComPtr(T* p) : p_(p) {}
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* release() { return std::exchange(p_, nullptr); }
  // For out parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  // Adds a reference and returns the raw pointer (for handing out).
  T* share() const {
    if (p_) p_->AddRef();
    return p_;
  }
  // Wraps a borrowed pointer, adding a reference.
  static ComPtr Borrow(T* p) {
    if (p) p->AddRef();
    return ComPtr(p);
  }

 private:
  T* p_ = nullptr;
};

// Implements the IUnknown part of an object that derives from the
// interface I (and so from IUnknown). Derived classes list the further
// interface ids they answer through Answers().
template <typename I>
class RefCounted : public I {
 public:
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(REFIID iid, LPVOID* object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (iid == IID_IUnknown || Answers(iid)) {
      AddRef();
      *object = static_cast<I*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 protected:
  virtual bool Answers(REFIID iid) const = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace zel::mapi
