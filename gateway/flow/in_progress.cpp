// The in-progress lists. Every operation runs inside an exception frame: a
// damaged chain must stop the service, not take the pool thread down.
#include "gateway/flow/in_progress.h"

#include <strings.h>

#include <cstring>
#include <exception>

#include "gateway/service_control.h"
#include "platform/mapi/buffer.h"
#include "platform/win32/errors.h"

namespace {

InProgressList g_inbound{nullptr, nullptr};
InProgressList g_outbound{nullptr, nullptr};

// Runs inside the catch handlers of the list operations: it records an internal error as the exit
// code, signals the service to stop and returns E_FAIL, so the calling thread goes on with an
// ordinary failure.
HRESULT FatalInList() {
  SetLastError(ERROR_UNHANDLED_EXCEPTION);
  SetExitCodes(ERROR_INTERNAL_ERROR, 0);
  SignalStop();
  return E_FAIL;
}

// Leaves *item alone when nothing matches, so the caller has to null it first. The caller also
// keeps the chain from changing during the walk.
HRESULT FindUnlocked(InProgressList* list, LPCSTR key, InProgressItem** item) {
  for (InProgressItem* p = list->head; p != nullptr; p = p->next) {
    if (::strcasecmp(p->key, key) == 0) {
      *item = p;
      return S_OK;
    }
  }
  return ZEL_E_NOT_FOUND;
}

}  // namespace

InProgressList* GetInboundList() { return &g_inbound; }
InProgressList* GetOutboundList() { return &g_outbound; }

HRESULT HrNewListItem(LPCSTR key, InProgressItem** item) {
  *item = nullptr;
  LPVOID block = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(InProgressItem), &block))) return E_OUTOFMEMORY;
  auto* fresh = static_cast<InProgressItem*>(block);
  fresh->key = nullptr;
  fresh->next = nullptr;
  size_t size = std::strlen(key) + 1;
  LPVOID copy = nullptr;
  // The size counts the terminating zero, so a key of 5 characters copies 6 bytes.
  if (FAILED(MAPIAllocateMore(static_cast<ULONG>(size), fresh, &copy))) {
    MAPIFreeBuffer(fresh);
    return E_FAIL;
  }
  std::memcpy(copy, key, size);
  fresh->key = static_cast<LPSTR>(copy);
  *item = fresh;
  return S_OK;
}

HRESULT HrFindListItem(InProgressList* list, LPCSTR key, InProgressItem** item) {
  *item = nullptr;
  try {
    return FindUnlocked(list, key, item);
  } catch (...) {
    return FatalInList();
  }
}

HRESULT HrAddListItem(InProgressList* list, LPCSTR key, InProgressItem** item) {
  *item = nullptr;
  // One hold covers the search and the linking. If the lock were dropped between them, two threads
  // could both miss the same key and both claim it.
  zel::win32::CriticalSectionLock hold(list->lock);
  try {
    InProgressItem* found = nullptr;
    HRESULT hr = HrFindListItem(list, key, &found);
    // Also a failed search: the item counts as busy while the service stops.
    if (hr != ZEL_E_NOT_FOUND) return ZEL_E_BUSY;
    InProgressItem* fresh = nullptr;
    hr = HrNewListItem(key, &fresh);
    if (FAILED(hr)) return hr;
    fresh->next = list->head;
    list->head = fresh;
    *item = fresh;
    return S_OK;
  } catch (...) {
    return FatalInList();
  }
}

HRESULT HrRemoveListItem(InProgressList* list, InProgressItem* item) {
  zel::win32::CriticalSectionLock hold(list->lock);
  try {
    HRESULT hr = ZEL_E_NOT_FOUND;
    InProgressItem* previous = nullptr;
    for (InProgressItem* p = list->head; p != nullptr; previous = p, p = p->next) {
      // Matches by address, not by key.
      if (p != item) continue;
      (previous ? previous->next : list->head) = p->next;
      hr = S_OK;
      break;
    }
    // The item is gone after this call whatever the result, so the caller must not touch it again,
    // even on ZEL_E_NOT_FOUND.
    if (item) MAPIFreeBuffer(item);
    return hr;
  } catch (...) {
    return FatalInList();
  }
}

HRESULT FreeListItems(InProgressList* list) {
  zel::win32::CriticalSectionLock hold(list->lock);
  try {
    // The head moves on before the free, because the next pointer lies in the block being freed.
    while (InProgressItem* p = list->head) {
      list->head = p->next;
      MAPIFreeBuffer(p);
    }
    return S_OK;
  } catch (...) {
    return FatalInList();
  }
}
