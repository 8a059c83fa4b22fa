// The engine's one doubly linked list: nodes hold their element by value, and
// the header remembers a cursor node for the caller and the last node found by
// index, so that walking neighbouring indices costs one step each.
//
// Every collection type instantiates the template below. The named operations
// (intlist_*, list_edge_append, list_clear_node24) are the instances for the
// integer, edge and 16-byte element lists; other element types call the generic
// list_* functions, passing a release function when their element owns memory.
//
// Cursor rules:
//  - insertion after the cursor and lookup by index move the cursor onto the
//    node concerned; removal of the current node moves it to the node that
//    follows (or clears it when the last node was removed);
//  - removal by index, removal of the first or last node and clearing leave the
//    cursor alone unless they free its node, in which case it becomes null, so
//    the cursor never points at freed memory.
// Every operation that adds or removes a node drops the index cache.
#pragma once
#include <cstdint>
#include <type_traits>

template <typename T>
struct ListNode {
    T value;
    ListNode *next;
    ListNode *prev;
};

template <typename T>
struct List {
    ListNode<T> *first = nullptr;
    ListNode<T> *last = nullptr;
    ListNode<T> *cursor = nullptr;
    int32_t count = 0;
    int32_t cached_index = -1;           // -1: no cached node
    ListNode<T> *cached_node = nullptr;  // node found by the last index lookup
};

// Releases what an element owns (a text, an inner list) before its node is freed.
template <typename T>
using ListRelease = void (*)(T *element);

// Puts a header into the empty state (for headers in raw or reused memory).
template <typename T>
void list_init(List<T> *list) {
    list->first = nullptr;
    list->last = nullptr;
    list->cursor = nullptr;
    list->count = 0;
    list->cached_index = -1;
    list->cached_node = nullptr;
}

template <typename T>
void list_drop_cache(List<T> *list) {
    list->cached_index = -1;
    list->cached_node = nullptr;
}

template <typename T>
ListNode<T> *list_append(List<T> *list, const T &element) {
    list_drop_cache(list);
    ListNode<T> *node = new ListNode<T>{element, nullptr, list->last};
    if (list->last)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    list->count++;
    return node;
}

template <typename T>
ListNode<T> *list_prepend(List<T> *list, const T &element) {
    list_drop_cache(list);
    ListNode<T> *node = new ListNode<T>{element, list->first, nullptr};
    if (list->first)
        list->first->prev = node;
    else
        list->last = node;
    list->first = node;
    list->count++;
    return node;
}

// Inserts after the cursor and moves the cursor onto the new node, so repeated
// insertions keep their order. With no cursor the element goes to the front.
template <typename T>
ListNode<T> *list_insert_after_cursor(List<T> *list, const T &element) {
    list_drop_cache(list);
    ListNode<T> *cursor = list->cursor;
    if (!cursor) {
        list->cursor = list_prepend(list, element);
        return list->cursor;
    }
    if (cursor == list->last) {
        list->cursor = list_append(list, element);
        return list->cursor;
    }
    ListNode<T> *node = new ListNode<T>{element, cursor->next, cursor};
    cursor->next->prev = node;
    cursor->next = node;
    list->count++;
    list->cursor = node;
    return node;
}

// Node at index i (0 is the first), walking from the cached node when there is
// one. The node becomes the cursor and the cached node. Null on an empty list
// (which also clears the cursor) and for an index outside the list.
template <typename T>
ListNode<T> *list_get_at(List<T> *list, int32_t i) {
    if (list->count <= 0 || !list->first) {
        list_drop_cache(list);
        list->cursor = nullptr;
        return nullptr;
    }
    if (i < 0 || i >= list->count) {
        list_drop_cache(list);
        return nullptr;
    }
    ListNode<T> *node;
    if (list->cached_index < 0 || !list->cached_node) {
        node = list->first;
        for (int32_t k = 0; k < i && node; k++) node = node->next;
    } else {
        node = list->cached_node;
        for (int32_t k = list->cached_index; k < i && node; k++) node = node->next;
        for (int32_t k = list->cached_index; k > i && node; k--) node = node->prev;
    }
    if (!node) {  // a header whose count disagrees with its nodes
        list_drop_cache(list);
        return nullptr;
    }
    list->cached_index = i;
    list->cached_node = node;
    list->cursor = node;
    return node;
}

// Unlinks and frees one node of the list, keeping first, last and count right;
// a cursor on that node becomes null.
template <typename T>
void list_unlink_free(List<T> *list, ListNode<T> *node, ListRelease<T> release) {
    list_drop_cache(list);
    if (node->prev)
        node->prev->next = node->next;
    else
        list->first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->last = node->prev;
    if (list->cursor == node) list->cursor = nullptr;
    if (release) release(&node->value);
    delete node;
    list->count--;
    if (list->count <= 0) {
        list->count = 0;
        list->first = nullptr;
        list->last = nullptr;
    }
}

// Removes the node at index i; nothing when i is outside the list.
template <typename T>
void list_remove_at(List<T> *list, int32_t i, ListRelease<T> release = nullptr) {
    list_drop_cache(list);
    if (i < 0 || !list->first) return;
    ListNode<T> *node = list->first;
    for (int32_t k = 0; k < i && node; k++) node = node->next;
    if (node) list_unlink_free(list, node, release);
}

template <typename T>
void list_remove_first(List<T> *list, ListRelease<T> release = nullptr) {
    list_drop_cache(list);
    if (list->first) list_unlink_free(list, list->first, release);
}

template <typename T>
void list_remove_last(List<T> *list, ListRelease<T> release = nullptr) {
    list_drop_cache(list);
    if (list->last) list_unlink_free(list, list->last, release);
}

// Removes the cursor's node and returns the new cursor: the node that followed
// it, or null when the last node was removed. A loop that walks forward while
// removing nodes continues with the returned node.
template <typename T>
ListNode<T> *list_remove_current(List<T> *list, ListRelease<T> release = nullptr) {
    list_drop_cache(list);
    ListNode<T> *cursor = list->cursor;
    if (!list->first || !cursor) return nullptr;
    ListNode<T> *next = cursor->next;
    list_unlink_free(list, cursor, release);
    list->cursor = next;
    return next;
}

// Frees every node; the cursor becomes null with them.
template <typename T>
void list_clear(List<T> *list, ListRelease<T> release = nullptr) {
    ListNode<T> *node = list->first;
    while (node) {
        ListNode<T> *next = node->next;
        if (release) release(&node->value);
        delete node;
        node = next;
    }
    list_init(list);
}

// ---- The integer list ----

using IntList = List<int32_t>;
using IntListNode = ListNode<int32_t>;

IntListNode *intlist_append(IntList *list, int32_t value);
IntListNode *intlist_prepend(IntList *list, int32_t value);
IntListNode *intlist_insert_after_cursor(IntList *list, int32_t value);
IntListNode *intlist_get_at(IntList *list, int32_t i);
void intlist_remove_at(IntList *list, int32_t i);
void intlist_clear(IntList *list);

// ---- The edge list: 36-byte elements copied in as given ----

// Four 8-byte words and a float; the geometry code stores three corner points
// (nine floats) of a triangle in the same bytes.
struct ListEdgeElement {
    float values[9];
};
static_assert(sizeof(ListEdgeElement) == 36, "edge list elements are 36 bytes");

// Appends a copy of any 36-byte plain element to its list.
template <typename T>
ListNode<T> *list_edge_append(List<T> *list, const T &element) {
    static_assert(sizeof(T) == 36 && std::is_trivially_copyable<T>::value,
                  "the edge list holds 36-byte plain elements");
    return list_append(list, element);
}

// ---- The 16-byte element list (elements that own nothing) ----

struct ListWords16 {
    int32_t words[4];
};
static_assert(sizeof(ListWords16) == 16, "16-byte list elements");

template <typename T>
void list_clear_node24(List<T> *list) {
    static_assert(sizeof(T) == 16 && std::is_trivially_destructible<T>::value,
                  "the 16-byte list holds elements that own nothing");
    list_clear(list);
}
