// The two in-progress lists of the message flow: the full paths of inbound
// files and the hex record keys of MTS-OUT messages that a pool thread has
// taken up. Being listed is both the claim on a piece of work and, for
// work that failed, the memory that keeps it from being retried during
// this run; what is still listed at shutdown is archived.
//
// Keys compare without regard to case. Add, remove and free-all hold the
// list's lock for their whole work; find takes no lock (its callers hold
// it, or run when no pool thread does).
#pragma once

#include "platform/win32/sync.h"
#include "platform/win32/types.h"

struct InProgressItem {
  LPSTR key;  // chained to the item: freeing the item frees the key
  InProgressItem* next;
};

struct InProgressList {
  LPCRITICAL_SECTION lock;
  InProgressItem* head;  // newest first
};

// A new unlinked item with a copy of key; E_OUTOFMEMORY when the item
// cannot be allocated, E_FAIL when the key copy cannot.
HRESULT HrNewListItem(LPCSTR key, InProgressItem** item);
// S_OK and the item listed under key, or ZEL_E_NOT_FOUND.
HRESULT HrFindListItem(InProgressList* list, LPCSTR key, InProgressItem** item);
// ZEL_E_BUSY when key is listed already; else the new item at the head.
HRESULT HrAddListItem(InProgressList* list, LPCSTR key, InProgressItem** item);
// Unlinks item (S_OK) or finds it not listed (ZEL_E_NOT_FOUND); frees it
// in both cases.
HRESULT HrRemoveListItem(InProgressList* list, InProgressItem* item);
// Unlinks and frees every item.
HRESULT FreeListItems(InProgressList* list);

// The gateway's two lists (bound to their locks by HrGatewayInit).
InProgressList* GetInboundList();
InProgressList* GetOutboundList();
