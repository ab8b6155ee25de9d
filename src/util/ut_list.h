// A doubly linked list of untyped pointers. The owner keeps the head and tail pointers among
// its own members (both null for an empty list) and hands them to the functions below by
// reference. The list never inspects or frees the items themselves; walks go from the head
// along next. The owner frees the nodes that remain (UtListPopFront until empty) when it is
// done with the list.
//
// Removing during a walk is safe as long as the walk takes the next pointer of the node it is
// at before removing that node's item.
#pragma once

struct UtListNode {
    UtListNode* next = nullptr;  // toward the tail; null at the tail
    UtListNode* prev = nullptr;  // toward the head; null at the head
    void* data = nullptr;
};

struct UtList {
    UtListNode* head = nullptr;
    UtListNode* tail = nullptr;
};

// Appending or prepending gives up (leaving the list as it was) only when no node can be had
// even after the out-of-memory handler's retries.
void UtListAppend(UtListNode*& head, UtListNode*& tail, void* data);
void UtListPrepend(UtListNode*& head, UtListNode*& tail, void* data);
// Nothing on an empty list.
void UtListPopFront(UtListNode*& head, UtListNode*& tail);
void UtListPopBack(UtListNode*& head, UtListNode*& tail);
// Unlinks the first node, from the head, that holds exactly this pointer; nothing when none
// does.
void UtListRemove(UtListNode*& head, UtListNode*& tail, void* data);
