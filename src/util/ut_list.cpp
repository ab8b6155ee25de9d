/*
 * Maintains the links of a doubly linked list whose head and tail pointers belong to the caller
 * and are passed by reference. Both are null or both are set when a call returns, so the
 * insertions test only head for emptiness. Removal by value finds the node and lets the two pop
 * functions handle the ends.
 */
#include "src/util/ut_list.h"

#include "src/util/ut_alloc.h"

namespace {

UtListNode* newNode(void* data) {
    auto* node = ut_detail::allocOne<UtListNode>("can't alloc list node");
    // The links stay null from the member initializers, so a caller sets only those that join the
    // node to a neighbour.
    if (node) node->data = data;
    return node;
}

}  // namespace

void UtListAppend(UtListNode*& head, UtListNode*& tail, void* data) {
    UtListNode* node = newNode(data);
    if (!node) return;
    if (!head) {
        head = tail = node;
        return;
    }
    tail->next = node;
    node->prev = tail;
    tail = node;
}

void UtListPrepend(UtListNode*& head, UtListNode*& tail, void* data) {
    UtListNode* node = newNode(data);
    if (!node) return;
    if (!head) {
        head = tail = node;
        return;
    }
    head->prev = node;
    node->next = head;
    head = node;
}

void UtListPopFront(UtListNode*& head, UtListNode*& tail) {
    if (!head) return;
    UtListNode* old = head;
    head = old->next;
    if (head) {
        head->prev = nullptr;
    } else {
        // The last node went, so tail would otherwise point at freed memory.
        tail = nullptr;
    }
    delete old;
}

void UtListPopBack(UtListNode*& head, UtListNode*& tail) {
    if (!tail) return;
    UtListNode* old = tail;
    tail = old->prev;
    if (tail) {
        tail->next = nullptr;
    } else {
        head = nullptr;
    }
    delete old;
}

void UtListRemove(UtListNode*& head, UtListNode*& tail, void* data) {
    UtListNode* node = head;
    while (node && node->data != data) node = node->next;
    if (!node) return;
    if (node == head) {
        UtListPopFront(head, tail);
        return;
    }
    if (node == tail) {
        UtListPopBack(head, tail);
        return;
    }
    // Neither head nor tail, so both neighbours exist.
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
}
