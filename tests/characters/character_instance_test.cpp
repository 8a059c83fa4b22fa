// The character record: construction, destruction by kind, the network
// copies, and removal from the list of loaded types.
#include "characters/character_instance.h"

#include <gtest/gtest.h>

#include <vector>

#include "characters/character_type.h"

namespace {

// Fields that hold an index or a slot start at -1, because 0 would already name a real entry,
// while flags and counts start at 0. The non-zero start values matter most here, since memory that
// was only cleared would not pass.
TEST(CharacterInstance, ConstructionGivesTheStartValues)
{
    CharacterInstance *c = char_instance_new();
    // In a 4 x 4 matrix kept as 16 floats the diagonal lies at elements 0, 5, 10 and 15, so the
    // multiples of 5 must be one and the rest zero.
    for (int k = 0; k < 16; k++) {
        const float identity = (k % 5 == 0) ? 1.0f : 0.0f;
        EXPECT_EQ(c->world_matrix.m[k], identity) << k;
        EXPECT_EQ(c->second_matrix.m[k], identity) << k;
    }
    EXPECT_EQ(c->blend_direction, 255);
    EXPECT_EQ(c->uploaded_a, -1);
    EXPECT_EQ(c->uploaded_b, -1);
    EXPECT_EQ(c->cast_mark, -1);
    EXPECT_EQ(c->previous_room, -1);
    EXPECT_EQ(c->hidden_by, -1);
    EXPECT_EQ(c->commanded, -1);
    EXPECT_EQ(c->recoil_time, -1.0f);
    EXPECT_EQ(c->zone_marks_stale, 1);
    EXPECT_EQ(c->counted, 0);
    EXPECT_EQ(c->self.Mode, 0);
    EXPECT_EQ(c->self.Bend, 0.0f);
    EXPECT_EQ(c->context_room_count, 0);
    for (int32_t owned : c->owned)
        EXPECT_EQ(owned, 0);
    EXPECT_EQ(c->name, nullptr);
    for (const RenderObject &object : c->render_objects)
        EXPECT_EQ(object.vertex_buffer, nullptr);
    // The script's THIS record is the start of the instance.
    EXPECT_EQ(static_cast<void *>(&c->self), static_cast<void *>(c));
    char_free_instance(c);
}

// Which render objects destruction releases: each released object leaves
// the renderer's object list.
TEST(CharacterInstance, DestructionReleasesTheObjectsOfItsKind)
{
    // The last member lists the indexes into render_objects that must leave the renderer's list;
    // the others set up the instance, its type and the global detail switch.
    struct Case {
        int32_t kind;
        int32_t has_weapon;
        uint8_t low_detail;
        std::vector<int> released;
    };
    const Case cases[] = {
        {CHAR_KIND_NO_MODEL, 1, 0, {}},
        {CHAR_KIND_NON_PLAYER, 0, 0, {CHAR_ROBJ_MODEL, CHAR_ROBJ_SMOOTH, CHAR_ROBJ_SHADOW}},
        {CHAR_KIND_PLAYER, 1, 0,
         {CHAR_ROBJ_MODEL, CHAR_ROBJ_SMOOTH, CHAR_ROBJ_SHADOW, CHAR_ROBJ_WEAPON, CHAR_ROBJ_WEAPON_SHADOW}},
        // The switch may have been set after the smoothed object was built.
        {CHAR_KIND_NON_PLAYER, 0, 1, {CHAR_ROBJ_MODEL, CHAR_ROBJ_SMOOTH, CHAR_ROBJ_SHADOW}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind);
        // The type is a local of the loop body, so the instance that points to it has to be freed
        // within the same pass.
        CharacterType type = {};
        type.has_weapon = k.has_weapon;
        CharacterInstance *c = char_instance_new();
        c->kind = k.kind;
        c->type = &type;
        // The addresses are saved before the free, because the render objects are part of the
        // instance and go with it. Afterwards they are only compared, never followed.
        std::vector<RenderObject *> objects;
        for (RenderObject &object : c->render_objects) {
            // Every object is listed, including those the kind does not use, so releasing one too
            // many shows up just as keeping one does.
            robj_list_add(&object);
            objects.push_back(&object);
        }
        // The switch is global: it is set only around the free and put back to 0 so that later
        // cases and tests start from the normal setting.
        char_low_detail = k.low_detail;
        char_free_instance(c);
        char_low_detail = 0;
        std::vector<bool> still_listed(CHAR_ROBJ_COUNT, false);
        for (ListNode<RenderObject *> *n = render_object_list.first; n; n = n->next)
            for (int i = 0; i < CHAR_ROBJ_COUNT; i++)
                if (n->value == objects[static_cast<size_t>(i)])
                    still_listed[static_cast<size_t>(i)] = true;
        // Both directions are checked. For a player with a weapon the five named objects must be
        // gone; for the kind without a model all of them must still be listed.
        for (int i = 0; i < CHAR_ROBJ_COUNT; i++) {
            bool released = false;
            for (int r : k.released)
                released |= r == i;
            EXPECT_EQ(still_listed[static_cast<size_t>(i)], !released) << "object " << i;
        }
        // The records are gone; drop what the list still names without touching it.
        list_clear(&render_object_list);
    }
}

TEST(CharacterInstance, SnapshotsAreBuiltOnceAndReleased)
{
    char_snapshots_init();
    ASSERT_NE(character_snapshots, nullptr);
    // The second call must keep the array. Building it again would change the address that other
    // code may already hold.
    CharacterInstance *first = character_snapshots;
    char_snapshots_init();
    EXPECT_EQ(character_snapshots, first);
    // The last record is examined to show that the start values reach the end of the array; 255
    // and -1.0f cannot come from zero-filled memory.
    EXPECT_EQ(character_snapshots[CHAR_SNAPSHOT_COUNT - 1].blend_direction, 255);
    EXPECT_EQ(character_snapshots[CHAR_SNAPSHOT_COUNT - 1].recoil_time, -1.0f);
    char_snapshots_release();
    EXPECT_EQ(character_snapshots, nullptr);
    // Releasing again when the pointer is already null must do nothing; the test passes by getting
    // past this call.
    char_snapshots_release();
}

// The list is global and its nodes point at the fixture's own types, so entries are told apart by
// address and the types need no contents.
class TypeListRemoval : public ::testing::Test {
protected:
    CharacterType types[4] = {};
    // Appends the first n types in order, so list position i holds types[i]. n may be at most 4,
    // the size of the array.
    void fill(int n)
    {
        for (int i = 0; i < n; i++)
            char_type_list_append(&types[i]);
    }
    std::vector<CharacterType *> contents()
    {
        std::vector<CharacterType *> out;
        for (ListNode<CharacterType *> *n = character_type_list.first; n; n = n->next)
            out.push_back(n->value);
        // The backward links agree with the forward ones.
        std::vector<CharacterType *> back;
        // Each value goes in at the front, which turns the backward walk into forward order for
        // the comparison.
        for (ListNode<CharacterType *> *n = character_type_list.last; n; n = n->prev)
            back.insert(back.begin(), n->value);
        EXPECT_EQ(out, back);
        EXPECT_EQ(static_cast<size_t>(character_type_list.count), out.size());
        return out;
    }
    // Runs even when an ASSERT leaves a test early; otherwise the global list would keep pointers
    // into a fixture that no longer exists.
    void TearDown() override { list_clear(&character_type_list); }
};

TEST_F(TypeListRemoval, RemovingTheCursorNodeKeepsTheListWhole)
{
    struct Case {
        int size;
        int cursor;  // index of the cursor node
        std::vector<int> left;
        int new_cursor;  // index into types, -1 none
    };
    const Case cases[] = {
        {3, 0, {1, 2}, 1},  // head: the new head becomes the cursor
        {3, 2, {0, 1}, -1}, // tail: no cursor afterwards
        {3, 1, {0, 2}, 2},  // middle: the next node
        {1, 0, {}, -1},     // the only node
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.cursor);
        fill(k.size);
        // The cursor is found by stepping from the head, so it is a real node of the list and not
        // just a position.
        ListNode<CharacterType *> *node = character_type_list.first;
        for (int i = 0; i < k.cursor; i++)
            node = node->next;
        character_type_list.cursor = node;
        ListNode<CharacterType *> *result = char_type_list_remove_current();
        std::vector<CharacterType *> expected;
        for (int i : k.left)
            expected.push_back(&types[i]);
        EXPECT_EQ(contents(), expected);
        // A removal shifts the positions behind it, so a remembered index could name the wrong
        // node and has to be dropped.
        EXPECT_EQ(character_type_list.cached_index, -1);
        if (k.new_cursor < 0) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->value, &types[k.new_cursor]);
        }
        // The returned node and the stored cursor must agree, which lets a caller go on from
        // either one.
        EXPECT_EQ(character_type_list.cursor, result);
        if (expected.empty()) {
            EXPECT_EQ(character_type_list.first, nullptr);
            EXPECT_EQ(character_type_list.last, nullptr);
        }
        list_clear(&character_type_list);
    }
}

TEST_F(TypeListRemoval, AnEmptyListGivesNothing)
{
    EXPECT_EQ(char_type_list_remove_current(), nullptr);
    // With nothing to remove, both calls must leave the count at 0 and not take it to -1.
    char_type_list_remove_first();
    char_type_list_remove_last();
    EXPECT_EQ(character_type_list.count, 0);
    fill(2);
    // The first removal leaves types[0] alone in the list, so the second takes a node that is head
    // and tail at once and must reset both ends.
    char_type_list_remove_last();
    char_type_list_remove_first();
    EXPECT_TRUE(contents().empty());
}

}  // namespace
