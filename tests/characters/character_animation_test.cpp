// The morph streams of a character's model object on a real device: which
// slots are rewritten on an advance, the blend weight, the model-less
// character, and the uploads after a device reset.
#include "characters/character_animation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "tests/render/renderer_fixture.h"

namespace {

constexpr uint32_t MODEL_FORMAT = 0x8008D;  // the characters' morph-object format
constexpr float SENTINEL = -777.0f;

class CharacterStreams : public RendererTest {
protected:
    Mesh *model = nullptr;
    CharacterInstance *c = nullptr;

    void SetUp() override
    {
        RendererTest::SetUp();
        // Three frames of a triangle; vertex i of frame k lies at x = 10 k + i.
        model = mesh_new();
        mesh_alloc(model, 3, 1);
        model->faces[0].v[0] = 0, model->faces[0].v[1] = 1, model->faces[0].v[2] = 2;
        model->frame_count = 3;
        for (int k = 0; k < 3; k++) {
            mesh_alloc_frame(model, k);
            for (int i = 0; i < 3; i++) {
                float *v = model->frames[k] + 6 * i;
                v[0] = static_cast<float>(10 * k + i), v[1] = static_cast<float>(i == 2), v[2] = 0;
                v[5] = -1;
            }
        }
        c = char_instance_new();
        c->model = model;
        c->kind = CHAR_KIND_NON_PLAYER;
        char_low_detail = 1;
        RenderObject *o = &c->render_objects[CHAR_ROBJ_MODEL];
        robj_set_renderer(o, s);
        robj_from_mesh(o, MODEL_FORMAT, model);
        // As after creation.
        c->anim_frame = 0;
        c->uploaded_a = c->uploaded_b = c->uploaded_counter = -1;
        c->frame_a = 0, c->frame_b = 1;
        c->blend_direction = 0;
    }
    void TearDown() override
    {
        robj_release(&c->render_objects[CHAR_ROBJ_MODEL]);
        c->model = nullptr;
        c->kind = CHAR_KIND_NO_MODEL;  // its objects are released here
        char_free_instance(c);
        mesh_destroy(model);
        char_low_detail = 0;
        character_instances[0] = nullptr;
        character_count = 0;
        RendererTest::TearDown();
    }
    RenderObject *object() { return &c->render_objects[CHAR_ROBJ_MODEL]; }
    // x of vertex 1 in stream 0 (main buffer) or 1 (frame buffer).
    float stream_x(int stream)
    {
        RenderObject *o = object();
        if (!(stream == 0 ? robj_lock_vertices(o) : robj_lock_frame(o, 0)))
            return SENTINEL - 1;
        float x;
        memcpy(&x, o->locked_vertices + o->stride, sizeof x);
        stream == 0 ? robj_unlock_vertices(o) : robj_unlock_frame(o);
        return x;
    }
    void spoil(int stream)
    {
        RenderObject *o = object();
        ASSERT_TRUE(stream == 0 ? robj_lock_vertices(o) : robj_lock_frame(o, 0));
        memcpy(o->locked_vertices + o->stride, &SENTINEL, sizeof SENTINEL);
        stream == 0 ? robj_unlock_vertices(o) : robj_unlock_frame(o);
    }
};

TEST_F(CharacterStreams, TheFirstUpdateFillsBothAndAnAdvanceRewritesOnlyTheChangedSlot)
{
    char_update_animation(c);
    EXPECT_EQ(stream_x(0), 1.0f);
    EXPECT_EQ(stream_x(1), 11.0f);
    EXPECT_EQ(c->uploaded_counter, 0);
    EXPECT_EQ(c->anim_seen_counter, 0);

    // Nothing is copied while the counter stays.
    spoil(0);
    spoil(1);
    char_update_animation(c);
    EXPECT_EQ(stream_x(0), SENTINEL);
    EXPECT_EQ(stream_x(1), SENTINEL);

    // The counter advances and slot A takes the next frame: only stream 0.
    c->anim_frame = 1;
    c->frame_a = 2;
    char_update_animation(c);
    EXPECT_EQ(stream_x(0), 21.0f);
    EXPECT_EQ(stream_x(1), SENTINEL);
    EXPECT_EQ(c->uploaded_a, 2);
    EXPECT_EQ(c->uploaded_b, 1);
}

TEST_F(CharacterStreams, TheBlendWeightFollowsTheLeadingSlot)
{
    struct Case {
        uint8_t direction;
        float phase, expected;
    };
    const Case cases[] = {{0, 0.25f, 0.25f}, {1, 0.25f, 0.75f}, {255, 0.4f, 0.4f}, {1, 1.0f, 0.0f}};
    for (const Case &k : cases) {
        c->blend_direction = k.direction;
        c->anim_phase = k.phase;
        char_update_animation(c);
        EXPECT_FLOAT_EQ(object()->tween_factor, k.expected);
        EXPECT_FLOAT_EQ(c->render_objects[CHAR_ROBJ_SHADOW].tween_factor, k.expected);
    }
}

TEST_F(CharacterStreams, AModelLessCharacterGetsNothing)
{
    c->kind = CHAR_KIND_NO_MODEL;
    c->anim_phase = 0.5f;
    char_update_animation(c);
    c->visible = 1;
    char_animate_visible(c, 1);
    EXPECT_EQ(object()->tween_factor, 0.0f);
    EXPECT_EQ(c->uploaded_counter, -1);
    c->kind = CHAR_KIND_NON_PLAYER;
}

TEST_F(CharacterStreams, AfterADeviceResetTheNextPassUploadsBothSlots)
{
    c->visible = c->updated = 1;
    character_instances[0] = c;
    character_count = 1;
    char_animation_pass();
    EXPECT_EQ(stream_x(1), 11.0f);
    spoil(0);
    spoil(1);
    char_forget_uploads();
    char_animation_pass();
    EXPECT_EQ(stream_x(0), 1.0f);
    EXPECT_EQ(stream_x(1), 11.0f);

    // An invisible character is left alone.
    spoil(0);
    char_forget_uploads();
    c->visible = 0;
    char_animation_pass();
    EXPECT_EQ(stream_x(0), SENTINEL);
}

}  // namespace
