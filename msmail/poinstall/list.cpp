// Doubly linked list over memory-manager blocks.
#include "msmail/poinstall/list.h"

#include <new>

#include "msmail/poinstall/memory.h"

namespace mlinst {

// Keeps a doubly linked list in which a node and its data share one memory-manager block, so
// freeing the node frees the data too. LL_Add takes a block from LL_AllocNode and links it at
// either end; LL_Remove and LL_Destroy give blocks back through MM_free. Both ends of the head are
// null exactly when the list is empty, which the adding and removing code relies on.
void LL_Init(ListHead* head) {
  if (head == nullptr) return;
  head->first = nullptr;
  head->last = nullptr;
}

ListNode* LL_AllocNode(std::uint16_t dataSize) {
  // Keeps the cast below from wrapping: with 8-byte pointers a node takes 16 bytes, so 65520 data
  // bytes would otherwise become a request for 0.
  if (dataSize > 0xFFFF - sizeof(ListNode)) return nullptr;
  void* block = MM_alloc(static_cast<std::uint16_t>(sizeof(ListNode) + dataSize));
  if (block == nullptr) return nullptr;
  return new (block) ListNode{nullptr, nullptr};
}

ListNode* LL_Add(ListHead* head, std::uint16_t dataSize, int atHead) {
  if (head == nullptr) return nullptr;
  ListNode* node = LL_AllocNode(dataSize);
  if (node == nullptr) return nullptr;
  if (atHead) {
    node->next = head->first;
    if (head->first) head->first->prev = node;
    head->first = node;
    if (head->last == nullptr) head->last = node;
  } else {
    node->prev = head->last;
    if (head->last) head->last->next = node;
    head->last = node;
    if (head->first == nullptr) head->first = node;
  }
  return node;
}

int LL_IsMember(const ListHead* head, const ListNode* node) {
  if (head == nullptr || node == nullptr) return 0;
  for (const ListNode* n = head->first; n; n = n->next)
    if (n == node) return 1;
  return 0;
}

int LL_Remove(ListHead* head, ListNode* node) {
  // The search compares addresses without reading through node, so a node of another list changes
  // nothing here.
  if (!LL_IsMember(head, node)) return 0;
  if (node->prev)
    node->prev->next = node->next;
  else
    head->first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    head->last = node->prev;
  MM_free(node);
  return 1;
}

void LL_Destroy(ListHead* head) {
  if (head == nullptr) return;
  ListNode* n = head->first;
  while (n) {
    // Read before the free, because the link lies inside the block being released.
    ListNode* next = n->next;
    MM_free(n);
    n = next;
  }
  head->first = nullptr;
  head->last = nullptr;
}

ListNode* LL_Find(ListHead* head, ListNode* start, const void* key, ListCompare compare) {
  if (head == nullptr || compare == nullptr) return nullptr;
  ListNode* n = start ? start : head->first;
  while (n) {
    int c = compare(LL_Data(n), key);
    if (c == 0) return n;
    n = c < 0 ? n->prev : n->next;
  }
  return nullptr;
}

ListNode* LL_First(const ListHead* head) { return head ? head->first : nullptr; }
ListNode* LL_Last(const ListHead* head) { return head ? head->last : nullptr; }
ListNode* LL_Next(const ListNode* node) { return node ? node->next : nullptr; }
ListNode* LL_Prev(const ListNode* node) { return node ? node->prev : nullptr; }
void* LL_Data(ListNode* node) { return node ? static_cast<void*>(node + 1) : nullptr; }

}  // namespace mlinst
