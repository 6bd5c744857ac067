// Singly linked (pointer, key) lists. The head is a node like any other, so a
// position (the node before a match) can stand in for the rest of the list.
// The lists never touch the stored pointers.
#include <cstdint>

#include "kiv.h"

// The head is made with null data and key 0, and its data and key are never read by the lookups,
// which all start at head->next.
struct KivList {
  void* data;
  int32_t key;
  KivList* next;
};

namespace {

// Flag 1 zeroes the block, which is what leaves next null; null means the allocation failed.
KivList* new_node(void* data, int key) {
  auto* node = static_cast<KivList*>(KivMemoryAlloc(sizeof(KivList), 1));
  if (node == nullptr) return nullptr;
  node->data = data;
  node->key = key;
  return node;
}

// The node before the first node with `key` after `from`, or null.
KivList* before_key(KivList* from, int key) {
  // Starting at `from` itself means only nodes strictly after `from` can match. The predecessor is
  // returned so the caller can unlink the match.
  for (KivList* prev = from; prev->next != nullptr; prev = prev->next) {
    if (prev->next->key == key) return prev;
  }
  return nullptr;
}

// Needs prev->next non-null. Only the node is freed; its data pointer goes back to the caller.
void* unlink_after(KivList* prev) {
  KivList* node = prev->next;
  prev->next = node->next;
  void* data = node->data;
  KivMemoryFree(node);
  return data;
}

}  // namespace

extern "C" KivList* KivListCreate(void) { return new_node(nullptr, 0); }

// Frees every node, the head included, so the list handle is invalid afterwards.
extern "C" void KivListRelease(KivList* list) {
  while (list != nullptr) {
    KivList* next = list->next;
    KivMemoryFree(list);
    list = next;
  }
}

// Inserts right after the head, so pushing A then B reads head, B, A.
extern "C" int KivListPush(KivList* list, void* data, int key) {
  if (list == nullptr) return 0;
  KivList* node = new_node(data, key);
  if (node == nullptr) return 0;
  node->next = list->next;
  list->next = node;
  return 1;
}

// Walks the whole list to reach the tail, so appending costs O(n).
extern "C" int KivListPushLast(KivList* list, void* data, int key) {
  if (list == nullptr) return 0;
  KivList* node = new_node(data, key);
  if (node == nullptr) return 0;
  KivList* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = node;
  return 1;
}

extern "C" void* KivListPop(KivList* list, int key) {
  if (list == nullptr) return nullptr;
  KivList* prev = before_key(list, key);
  return prev != nullptr ? unlink_after(prev) : nullptr;
}

extern "C" void* KivListPopFirst(KivList* list) {
  if (list == nullptr || list->next == nullptr) return nullptr;
  return unlink_after(list);
}

// Matches by pointer identity, and only the first such node is removed.
extern "C" int KivListDelete(KivList* list, const void* data) {
  if (list == nullptr) return 0;
  for (KivList* prev = list; prev->next != nullptr; prev = prev->next) {
    if (prev->next->data == data) {
      unlink_after(prev);
      return 1;
    }
  }
  return 0;
}

// Returns a position, the node before the match, whose next is the match.
extern "C" KivList* KivListFind(KivList* list, int key) {
  return list != nullptr ? before_key(list, key) : nullptr;
}

extern "C" KivList* KivListFindNext(KivList* position) {
  if (position == nullptr || position->next == nullptr) return nullptr;
  KivList* match = position->next;
  // Searching from the current match skips it. With head, X(5), Y(5), a position of head gives X,
  // which is returned as the next position.
  return before_key(match, match->key);
}

// The index counts only nodes with this key: index 1 is the second match, and null comes back if
// there are fewer.
extern "C" void* KivListGetData(KivList* list, int key, uint32_t index) {
  if (list == nullptr) return nullptr;
  for (KivList* node = list->next; node != nullptr; node = node->next) {
    if (node->key != key) continue;
    if (index == 0) return node->data;
    --index;
  }
  return nullptr;
}

extern "C" int KivListGetDataCount(KivList* list, int key) {
  if (list == nullptr) return 0;
  int count = 0;
  for (KivList* node = list->next; node != nullptr; node = node->next) {
    if (node->key == key) ++count;
  }
  return count;
}
