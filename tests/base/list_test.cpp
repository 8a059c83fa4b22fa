/*
 * Checks a doubly linked list whose header holds first, last, count, a cursor and a cached
 * position. Most tests build a list with make_list, apply one kind of change, then read it back
 * through values_of, which also checks the links. Cursor and cache are the shared state: a
 * successful intlist_get_at sets both, insertions and removals drop the cache, and the cursor
 * moves to a node inserted after it or goes null when its node is freed. Lists that still hold
 * nodes are emptied by hand at the end of a test.
 */
#include "base/list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Values front to back, after checking that the links agree in both directions
// and with first, last and count.
std::vector<int32_t> values_of(const IntList &list) {
    std::vector<int32_t> forward;
    // Trails n by one node, so the first node must have a null prev and, after the loop, last must
    // be the final node visited. For an empty list it stays null, which is what last must be too.
    const IntListNode *prev = nullptr;
    for (const IntListNode *n = list.first; n; n = n->next) {
        // EXPECT and not ASSERT: gtest's fatal checks return without a value, so they do not
        // compile in a function that returns one.
        EXPECT_EQ(n->prev, prev);
        forward.push_back(n->value);
        prev = n;
    }
    EXPECT_EQ(list.last, prev);
    EXPECT_EQ(static_cast<int32_t>(forward.size()), list.count);
    EXPECT_EQ(list.first == nullptr, list.count == 0);
    EXPECT_EQ(list.last == nullptr, list.count == 0);
    return forward;
}

// The caller takes over the nodes along with the header and has to clear the list.
IntList make_list(const std::vector<int32_t> &values) {
    IntList list;
    for (int32_t v : values) intlist_append(&list, v);
    return list;
}

using Values = std::vector<int32_t>;

TEST(IntList, AppendAndPrependKeepOrderAndDropTheCache) {
    IntList list;
    intlist_append(&list, 2);
    intlist_append(&list, 3);
    // Fills the cache so that the prepend has something to drop. Value 3 sits at index 1 here and
    // at index 2 afterwards, so a kept cache would be off by one.
    intlist_get_at(&list, 1);
    EXPECT_EQ(list.cached_index, 1);
    IntListNode *front = intlist_prepend(&list, 1);
    EXPECT_EQ(list.cached_index, -1);
    EXPECT_EQ(front, list.first);
    EXPECT_EQ(values_of(list), (Values{1, 2, 3}));
    intlist_clear(&list);
}

TEST(IntList, InsertAfterCursorOnEmptyListMakesOneNode) {
    IntList list;
    // With no node to follow, the new one has to become first, last and cursor at once.
    IntListNode *node = intlist_insert_after_cursor(&list, 7);
    EXPECT_EQ(values_of(list), (Values{7}));
    EXPECT_EQ(list.first, node);
    EXPECT_EQ(list.last, node);
    EXPECT_EQ(list.cursor, node);
    intlist_clear(&list);
}

TEST(IntList, RepeatedInsertionsAfterCursorKeepInsertionOrder) {
    struct Case {
        int32_t cursor_index;  // -1: no cursor
        Values expected;
    };
    const Case cases[] = {
        {-1, {10, 20, 30, 1, 2, 3}},  // no cursor: the first goes to the front
        {0, {1, 10, 20, 30, 2, 3}},
        {1, {1, 2, 10, 20, 30, 3}},
        {2, {1, 2, 3, 10, 20, 30}},  // cursor on the last node
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cursor_index);
        IntList list = make_list({1, 2, 3});
        // The null cursor is set directly, because intlist_get_at with a negative index leaves the
        // cursor of a filled list where it was.
        list.cursor = c.cursor_index < 0 ? nullptr : intlist_get_at(&list, c.cursor_index);
        intlist_insert_after_cursor(&list, 10);
        // Each insertion leaves the cursor on its new node, so 20 lands behind 10 and 30 behind
        // 20. A cursor that stayed put would give 1, 30, 20, 10, 2, 3 for cursor index 0.
        intlist_insert_after_cursor(&list, 20);
        IntListNode *third = intlist_insert_after_cursor(&list, 30);
        EXPECT_EQ(values_of(list), c.expected);
        EXPECT_EQ(list.cursor, third);
        EXPECT_EQ(third->value, 30);
        EXPECT_EQ(list.cached_index, -1);
        intlist_clear(&list);
    }
}

TEST(IntList, GetAtWalksFromTheCachedNodeInBothDirections) {
    IntList list = make_list({0, 10, 20, 30, 40, 50});
    // The steps between lookups are +1, -2, +4, -5, +4 and 0, which covers both directions, both
    // ends and a repeated index.
    for (int32_t i : {2, 3, 1, 5, 0, 4, 4}) {
        IntListNode *node = intlist_get_at(&list, i);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, 10 * i);
        EXPECT_EQ(list.cursor, node);
        EXPECT_EQ(list.cached_index, i);
        EXPECT_EQ(list.cached_node, node);
    }
    // A stale cache would walk from the wrong node: any change drops it.
    intlist_remove_at(&list, 0);
    EXPECT_EQ(list.cached_index, -1);
    // Without the 0 the list is 10, 20, 30, 40, 50, so index 3 now means 40.
    EXPECT_EQ(intlist_get_at(&list, 3)->value, 40);
    // Even an append drops the cache, although it shifts no existing index.
    intlist_append(&list, 60);
    EXPECT_EQ(list.cached_index, -1);
    EXPECT_EQ(intlist_get_at(&list, 1)->value, 20);
    intlist_clear(&list);
}

TEST(IntList, GetAtOutsideTheListGivesNull) {
    IntList empty;
    // The header's address serves only as a non-null value. The lookup has to overwrite it without
    // following it as a node.
    empty.cursor = reinterpret_cast<IntListNode *>(&empty);  // stale value must go
    EXPECT_EQ(intlist_get_at(&empty, 0), nullptr);
    EXPECT_EQ(empty.cursor, nullptr);
    EXPECT_EQ(empty.cached_index, -1);

    IntList list = make_list({1, 2});
    IntListNode *cursor = intlist_get_at(&list, 1);
    // On a list with nodes a failed lookup drops the cache but keeps the cursor, unlike on the
    // empty list above.
    EXPECT_EQ(intlist_get_at(&list, 2), nullptr);
    EXPECT_EQ(intlist_get_at(&list, -1), nullptr);
    EXPECT_EQ(list.cached_index, -1);
    EXPECT_EQ(list.cursor, cursor);
    intlist_clear(&list);
}

TEST(IntList, GetAtOnAZeroFilledHeaderWalksFromTheFront) {
    // Headers in zeroed records have cached index 0 but no cached node.
    IntList list;
    memset(static_cast<void *>(&list), 0, sizeof list);
    intlist_append(&list, 5);
    intlist_append(&list, 6);
    // The appends set the cached index to -1, so the zeroed pair is put back by hand. A lookup
    // that went by the index alone would start walking from a null node.
    list.cached_index = 0;
    list.cached_node = nullptr;
    EXPECT_EQ(intlist_get_at(&list, 1)->value, 6);
    intlist_clear(&list);
}

TEST(IntList, RemoveAt) {
    struct Case {
        int32_t index;
        Values expected;
    };
    // Indexes 3 and -1 lie outside the list and must leave it as it was.
    const Case cases[] = {
        {0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}, {3, {1, 2, 3}}, {-1, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        IntList list = make_list({1, 2, 3});
        intlist_remove_at(&list, c.index);
        EXPECT_EQ(values_of(list), c.expected);
        intlist_clear(&list);
    }
    IntList single = make_list({1});
    intlist_remove_at(&single, 0);
    EXPECT_EQ(values_of(single), Values{});
    intlist_remove_at(&single, 0);  // empty: nothing happens
    EXPECT_EQ(single.count, 0);
}

TEST(IntList, RemovalsNullACursorOnTheFreedNodeOnly) {
    IntList list = make_list({1, 2, 3, 4});
    IntListNode *on_second = intlist_get_at(&list, 1);
    // Removing by index must not drag the cursor along to the node it looks up: value 3 goes while
    // the cursor stays on value 2.
    intlist_remove_at(&list, 2);
    EXPECT_EQ(list.cursor, on_second);
    intlist_remove_at(&list, 1);
    EXPECT_EQ(list.cursor, nullptr);

    intlist_get_at(&list, 0);
    list_remove_first(&list);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(values_of(list), (Values{4}));

    intlist_get_at(&list, 0);
    list_remove_last(&list);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(values_of(list), Values{});
    list_remove_last(&list);  // empty: nothing happens
    list_remove_first(&list);

    // The old header has no nodes left at this point, so overwriting it loses nothing.
    list = make_list({1, 2});
    intlist_get_at(&list, 1);
    intlist_clear(&list);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(list.cached_index, -1);
    EXPECT_EQ(values_of(list), Values{});
}

TEST(IntList, RemoveCurrent) {
    struct Case {
        int32_t cursor_index;
        Values expected;
        int32_t next_value;  // -1: null result and cursor
    };
    const Case cases[] = {
        {0, {2, 3}, 2},
        {1, {1, 3}, 3},
        {2, {1, 2}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cursor_index);
        IntList list = make_list({1, 2, 3});
        intlist_get_at(&list, c.cursor_index);
        IntListNode *next = list_remove_current(&list);
        EXPECT_EQ(values_of(list), c.expected);
        EXPECT_EQ(list.cursor, next);
        EXPECT_EQ(list.cached_index, -1);
        // -1 can mark the null case because the values in the lists are all positive.
        if (c.next_value < 0) {
            EXPECT_EQ(next, nullptr);
        } else {
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->value, c.next_value);
        }
        intlist_clear(&list);
    }

    IntList single = make_list({9});
    intlist_get_at(&single, 0);
    EXPECT_EQ(list_remove_current(&single), nullptr);
    EXPECT_EQ(values_of(single), Values{});
    EXPECT_EQ(list_remove_current(&single), nullptr);  // empty list
}

TEST(IntList, RemoveCurrentWhileWalkingForward) {
    IntList list = make_list({1, 2, 3, 4, 5, 6});
    IntListNode *node = intlist_get_at(&list, 0);
    while (node) {
        if (node->value % 2 == 0) {
            // The returned follower is already the cursor. Removing 6, the last node, returns null
            // and ends the loop.
            node = list_remove_current(&list);
        } else {
            node = node->next;
            // list_remove_current works on the cursor and not on node, so a plain step has to move
            // the cursor as well.
            list.cursor = node;
        }
    }
    EXPECT_EQ(values_of(list), (Values{1, 3, 5}));
    intlist_clear(&list);
}

// An element that owns memory, released by the list's remove and clear.
struct OwnedText {
    char *text;
};

int released_count = 0;

void release_owned_text(OwnedText *element) {
    free(element->text);
    element->text = nullptr;
    released_count++;
}

TEST(List, ReleasesOwnedElementsOnRemoveAndClear) {
    // The counter is global, so it starts from zero here even if the test is repeated in one
    // process.
    released_count = 0;
    List<OwnedText> list;
    // Each strdup copy is owned by its list element alone, and release_owned_text frees it exactly
    // once.
    for (const char *t : {"a", "b", "c", "d"}) list_append(&list, OwnedText{strdup(t)});
    list_remove_at(&list, 1, release_owned_text);
    // With "b" gone, the cursor goes to "a". Removing that leaves "c" in front and two releases
    // counted; the clear adds the last two.
    list_get_at(&list, 0);
    list_remove_current(&list, release_owned_text);
    EXPECT_EQ(released_count, 2);
    EXPECT_STREQ(list.first->value.text, "c");
    list_clear(&list, release_owned_text);
    EXPECT_EQ(released_count, 4);
    EXPECT_EQ(list.count, 0);
}

TEST(List, EdgeAndSixteenByteInstances) {
    List<ListEdgeElement> edges;
    ListEdgeElement e = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    ListNode<ListEdgeElement> *node = list_edge_append(&edges, e);
    e.values[0] = 100;  // the list holds its own copy
    EXPECT_EQ(node, edges.last);
    EXPECT_EQ(node->value.values[0], 1);
    EXPECT_EQ(node->value.values[8], 9);
    EXPECT_EQ(edges.cached_index, -1);
    list_clear(&edges);

    List<ListWords16> quads;
    for (int i = 0; i < 3; i++) list_append(&quads, ListWords16{{i, i, i, i}});
    // Sets cursor and cache, so that the clear below has something to reset.
    list_get_at(&quads, 1);
    list_clear_node24(&quads);
    EXPECT_EQ(quads.first, nullptr);
    EXPECT_EQ(quads.last, nullptr);
    EXPECT_EQ(quads.cursor, nullptr);
    EXPECT_EQ(quads.count, 0);
    EXPECT_EQ(quads.cached_index, -1);
}

}  // namespace
