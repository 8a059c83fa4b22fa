// The renderer state's start-up values and its named options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/render_states.h"
#include "render/renderer_state.h"

// Checks the renderer's shared global state without creating a device. r3d_globals_init fills it
// with start-up values and a linked list of named options, and r3d_globals_destroy empties it;
// SetUp and TearDown put this pair around each test, so changes don't leak into the next. The
// tests look up, add, change and clear options, and compare the cached options with the list after
// each step. One test calls destroy itself, so destroy must also cope with a state that is already
// empty.
class RendererStateTest : public ::testing::Test {
  protected:
    RendererState *s = &renderer_state;
    void SetUp() override { r3d_globals_init(s); }
    void TearDown() override { r3d_globals_destroy(s); }

    // Walks the list from its first node and copies the names, so the result shows list order and
    // stays valid when the options change.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (ListNode<OptionRecord> *n = s->options.first; n; n = n->next)
            out.push_back(n->value.name);
        return out;
    }
};

TEST_F(RendererStateTest, StartUpHoldsTheDefaultOptionsInOrder) {
    const std::vector<std::string> expected = {"f", "B", "H", "I", "J", "K", "L", "Q", "M", "N", "O",
                                               "P", "R", "T", "S", "U", "W", "X", "Y", "Z", "D", "a",
                                               "c", "b", "E", "G", "F", "d", "e", "V", "A", "Pixel Shaders 2.0"};
    // Runs parallel to the names above, so both must be edited together: index 4 is J with 20, and
    // index 20 is D with 256.
    const int32_t values[] = {1, 1, 1, 0, 20, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0,
                              0, 0, 0, 0, 256, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0};
    // Stops the test on a difference, since the loop below pairs names and values by position.
    ASSERT_EQ(names(), expected);
    EXPECT_EQ(s->options.count, 32);
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(r3d_option_value(s, expected[i].c_str()), values[i]) << expected[i];
    // R3D_ABSENT tells a missing option from one that holds 0, such as I.
    for (const char *absent : {"T32", "S2", "Stencil : Replace at End"})
        EXPECT_EQ(r3d_option_value(s, absent), R3D_ABSENT) << absent;
    EXPECT_EQ(r3d_option_value(s, "J"), 20);
}

TEST_F(RendererStateTest, StartUpValues) {
    EXPECT_EQ(s->target, 13);
    EXPECT_EQ(s->bump_slot_base, 1);
    EXPECT_EQ(s->specular_on, 1);
    EXPECT_EQ(s->adapter, -1);
    EXPECT_EQ(s->width, 1024);
    EXPECT_EQ(s->height, 768);
    EXPECT_FLOAT_EQ(s->aspect, 1.0f);
    EXPECT_FLOAT_EQ(s->focal, 768.0f);
    EXPECT_FLOAT_EQ(s->near_z, 0.1f);
    EXPECT_FLOAT_EQ(s->far_z, 3000.0f);
    EXPECT_EQ(s->target_size_base, 256);
    EXPECT_EQ(s->target_sizes[0], 128);
    EXPECT_EQ(s->target_sizes[9], 256);
    EXPECT_EQ(s->bound_slot0, -555);
    EXPECT_EQ(s->bound_slot1, -555);
    EXPECT_EQ(s->stage0_op, 4);
    EXPECT_EQ(s->target_count, 0);
    EXPECT_EQ(s->targets_on, 0);
    EXPECT_EQ(s->stencil, 0);
    EXPECT_EQ(s->quad_batch, nullptr);
    // All five matrices start as the identity: in a 4 x 4 array the indices divisible by 5, which
    // are 0, 5, 10 and 15, form the diagonal.
    for (const Matrix4 *m : {&s->view, &s->world, &s->projection, &s->screen, &s->world_base})
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(m->m[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(RendererStateTest, InitAgainResetsChangedValuesAndOptions) {
    r3d_set_option(s, "J", 19);
    r3d_set_option(s, "extra", 5);
    s->width = 5;
    // Runs on a filled state with no destroy before it, so it must drop the old list rather than
    // add to it; the count has to be 32 again, without the extra option.
    r3d_globals_init(s);
    EXPECT_EQ(r3d_option_value(s, "J"), 20);
    EXPECT_EQ(r3d_option_value(s, "extra"), R3D_ABSENT);
    EXPECT_EQ(s->options.count, 32);
    EXPECT_EQ(s->width, 1024);
}

TEST_F(RendererStateTest, NamesWithTheSameByteSumAreDistinct) {
    // The hash is the sum of the bytes, 97 + 98 = 195 for either order, so equal hashes don't
    // prove equal names and a lookup has to compare the text too.
    EXPECT_EQ(r3d_name_hash("ab"), r3d_name_hash("ba"));
    EXPECT_EQ(r3d_name_hash(""), 0);
    EXPECT_EQ(r3d_name_hash("\xff"), 255);  // bytes count as unsigned
    r3d_set_option(s, "ab", 1);
    r3d_set_option(s, "ba", 2);
    EXPECT_EQ(r3d_option_value(s, "ab"), 1);
    EXPECT_EQ(r3d_option_value(s, "ba"), 2);
}

TEST_F(RendererStateTest, ReferenceAddsAnAbsentOptionWithValueZero) {
    int32_t count = s->options.count;
    // The pointer leads to the value inside the list, not to a copy: a write through it is seen by
    // the next lookup, and a second call returns the same address.
    int32_t *value = r3d_option_ref(s, "new option");
    EXPECT_EQ(*value, 0);
    EXPECT_EQ(s->options.count, count + 1);
    *value = 42;
    EXPECT_EQ(r3d_option_value(s, "new option"), 42);
    EXPECT_EQ(r3d_option_ref(s, "new option"), value);
    EXPECT_EQ(s->options.count, count + 1);
    // Adding a name that is already present neither makes a second record nor resets the value of
    // 42.
    r3d_option_add("new option", s);
    EXPECT_EQ(s->options.count, count + 1);
    EXPECT_EQ(*value, 42);
}

TEST_F(RendererStateTest, LookupLeavesTheCursorAfterTheMatch) {
    // K follows J in the start-up order, so the cursor rests on K after J is found. A failed
    // search runs off the end and leaves it null.
    r3d_option_find("J", s);
    ASSERT_NE(s->options.cursor, nullptr);
    EXPECT_STREQ(s->options.cursor->value.name, "K");
    r3d_option_find("missing", s);
    EXPECT_EQ(s->options.cursor, nullptr);
}

TEST_F(RendererStateTest, LongNamesAreCutTo63Characters) {
    std::string long_name(100, 'x');
    r3d_set_option(s, long_name.c_str(), 7);
    // The lookup gets all 100 characters and still has to find the record, so the search name must
    // be cut in the same way as the stored one.
    OptionRecord *r = r3d_option_find(long_name.c_str(), s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(strlen(r->name), 63u);
    EXPECT_EQ(r->value, 7);
    // The same first 63 characters name the same option.
    EXPECT_EQ(r3d_option_value(s, std::string(63, 'x').c_str()), 7);
}

TEST_F(RendererStateTest, IndexedHooksOutsideOneToSixGoToTheFirstEntry) {
    // Only the addresses of these variables are compared, so they need no values.
    int a, b, c, d;
    r3d_set_indexed_int(&a, s, 3);
    EXPECT_EQ(s->draw_hooks[3], &a);
    r3d_set_indexed_int(&b, s, 7);
    EXPECT_EQ(s->draw_hooks[0], &b);
    // Entry 7 exists in the array, but index 7 must not reach it; like -1, it falls back to entry
    // 0 and replaces the pointer there.
    EXPECT_EQ(s->draw_hooks[7], nullptr);
    r3d_set_indexed_int(&c, s, -1);
    EXPECT_EQ(s->draw_hooks[0], &c);
    r3d_set_indexed_int(&d, s, 6);
    EXPECT_EQ(s->draw_hooks[6], &d);
}

TEST_F(RendererStateTest, DestroyEmptiesTheOptionsAndFreesTheBatches) {
    // Batching needs no device: one buffer parked, another in use.
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    // Parking sets the current buffer aside, so switching batching on again has to provide
    // another. This order is what gives destroy two buffers to free.
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_PARK);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    // Without these two checks the null tests after destroy could pass with nothing having been
    // freed.
    ASSERT_NE(s->quad_batch, nullptr);
    ASSERT_NE(s->quad_batch_parked, nullptr);
    r3d_globals_destroy(s);
    EXPECT_EQ(s->quad_batch, nullptr);
    EXPECT_EQ(s->quad_batch_parked, nullptr);
    EXPECT_EQ(s->options.count, 0);
    EXPECT_EQ(s->options.first, nullptr);
    EXPECT_EQ(r3d_option_value(s, "J"), R3D_ABSENT);
}

// The draw reads some options through the cache; it must agree with the list
// through every way an option comes, changes and goes.
TEST_F(RendererStateTest, CachedOptionsFollowTheList) {
    const struct {
        R3dCachedOption cached;
        const char *name;
    } options[] = {
        {R3D_CACHED_PASS_PRESET, "J"},      {R3D_CACHED_LAYERS, "d"},
        {R3D_CACHED_ENVIRONMENT_ONLY, "e"}, {R3D_CACHED_STENCIL_REPLACE_AT_END, "Stencil : Replace at End"},
        {R3D_CACHED_LIGHTMAP_LIGHTS, "b"},  {R3D_CACHED_EFFECT_AMBIENT, "K"},
        {R3D_CACHED_SHADOW_METHOD, "F"},    {R3D_CACHED_SHADOW_SKIP_TEST, "H"},
        {R3D_CACHED_MIP_LINEAR, "f"},
    };
    // Stops the build when the number of cached options changes and this table doesn't.
    static_assert(sizeof options / sizeof options[0] == R3D_CACHED_OPTIONS, "every cached option");
    // Compares each cached value with a lookup by name; the text in when shows which step failed.
    auto expect_agreement = [&](const char *when) {
        for (const auto &o : options)
            EXPECT_EQ(r3d_cached_option(s, o.cached), r3d_option_value(s, o.name)) << o.name << " " << when;
    };
    expect_agreement("at start");
    // An option that doesn't exist must read as absent through the cache as well, not as 0. Once
    // the OFF call below creates it, 0 is the right answer.
    EXPECT_EQ(r3d_cached_option(s, R3D_CACHED_STENCIL_REPLACE_AT_END), R3D_ABSENT);
    r3d_set_state(s, R3D_STATE_STENCIL_REPLACE, R3D_OFF);   // creates the option
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_PASS_SHADOW_VOLUME);
    r3d_set_state(s, R3D_STATE_LAYERS, R3D_LAYERS_TRANSPARENT);
    *r3d_option_ref(s, "e") = 7;
    // The 7 for option e was written straight through the pointer, with no setter call that could
    // update the cache, and the cache must show it all the same.
    expect_agreement("after changes");
    EXPECT_EQ(r3d_cached_option(s, R3D_CACHED_STENCIL_REPLACE_AT_END), 0);
    EXPECT_EQ(r3d_cached_option(s, R3D_CACHED_PASS_PRESET), 19);
    // Clearing removes the records, so the cache must report absent rather than the last values.
    r3d_options_clear(s);
    expect_agreement("after clearing");
    EXPECT_EQ(r3d_cached_option(s, R3D_CACHED_LAYERS), R3D_ABSENT);
    // With d added beforehand, the defaults meet an option that already exists, and it must still
    // end at its default of 1.
    r3d_option_add("d", s);
    r3d_options_defaults(s);
    expect_agreement("after the defaults again");
    EXPECT_EQ(r3d_cached_option(s, R3D_CACHED_LAYERS), 1);
}
