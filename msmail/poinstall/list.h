// MLINST's doubly linked list of variable-size nodes. A node is one
// memory-manager block: next and previous links, then the node's data
// (zero-filled). Every routine tolerates a null head or node by doing
// nothing and returning null or 0.
#pragma once

#include <cstdint>

namespace mlinst {

struct ListNode {
  ListNode* next;
  ListNode* prev;
};

struct ListHead {
  ListNode* first = nullptr;
  ListNode* last = nullptr;
};

// Compare routine of LL_Find: 0 found, negative walk back, positive walk on.
using ListCompare = int (*)(const void* data, const void* key);

void LL_Init(ListHead* head);
ListNode* LL_AllocNode(std::uint16_t dataSize);
ListNode* LL_Add(ListHead* head, std::uint16_t dataSize, int atHead);
int LL_IsMember(const ListHead* head, const ListNode* node);
int LL_Remove(ListHead* head, ListNode* node);
void LL_Destroy(ListHead* head);
ListNode* LL_Find(ListHead* head, ListNode* start, const void* key, ListCompare compare);
ListNode* LL_First(const ListHead* head);
ListNode* LL_Last(const ListHead* head);
ListNode* LL_Next(const ListNode* node);
ListNode* LL_Prev(const ListNode* node);
void* LL_Data(ListNode* node);

}  // namespace mlinst
