// Render objects: vertex kinds and layouts, attribute setters, buffers in copy
// and managed mode, release, the object list and device-loss recovery.
#include "render/render_object.h"

#include <cmath>

#include "effects/fx_context.h"
#include "mock_effect.h"
#include "renderer_fixture.h"

namespace {

// A coloured object with one coordinate pair taken from the vertices (kind 3),
// and a lit one with normals (kind 5).
constexpr uint32_t k_textured = ROBJ_POSITION | ROBJ_COLOUR | ROBJ_UV0 | ROBJ_UV_FROM_VERTICES;
constexpr uint32_t k_lit = ROBJ_POSITION | ROBJ_UV0 | ROBJ_NORMAL | ROBJ_UV_FROM_VERTICES;

// Makes render objects on the fixture's device and reads their buffers back, either as bytes or by
// drawing a triangle and sampling a pixel. Objects have two lists: one owns the memory, the other
// says what to release while the device still exists. Tests choose between copy and managed mode
// by setting hw_vertex_processing before they create an object.
class RenderObjectTest : public RendererTest {
  protected:
    // Objects are released first, while the renderer and its device still exist. Their memory
    // stays in objects until the fixture itself goes away, so the pointers remain valid here.
    void TearDown() override {
        for (RenderObject *o : made)
            robj_release(o);
        made.clear();
        r3d_state_resources_destroy(s);
        RendererTest::TearDown();
    }

    // A new object of the fixture's device, released at the end of the test.
    RenderObject *object(uint32_t flags, int32_t vertices = 4, int32_t indices = 6, int32_t frames = 0) {
        objects.emplace_back(new RenderObject());
        RenderObject *o = robj_init(objects.back().get());
        robj_set_renderer(o, s);
        // The flags must be set before the buffers are created, because the vertex kind and with
        // it the stride are derived from them.
        o->flags = flags;
        robj_create_buffers(o, vertices, indices, frames);
        made.push_back(o);
        return o;
    }

    // Bytes of vertex i as the main buffer holds them.
    std::vector<uint8_t> vertex_bytes(RenderObject *o, int32_t i) {
        // Returns a copy, so the bytes can be checked after the unlock. An empty result means that
        // the lock failed.
        std::vector<uint8_t> out;
        if (robj_lock_vertices(o)) {
            out.assign(o->locked_vertices + (size_t)i * o->stride, o->locked_vertices + (size_t)(i + 1) * o->stride);
            robj_unlock_vertices(o);
        }
        return out;
    }

    // Copying the bytes avoids reading a float through a pointer of another type.
    static float float_at(const std::vector<uint8_t> &v, size_t offset) {
        float f;
        memcpy(&f, &v[offset], 4);
        return f;
    }
    static uint32_t word_at(const std::vector<uint8_t> &v, size_t offset) {
        uint32_t w;
        memcpy(&w, &v[offset], 4);
        return w;
    }

    // A coloured triangle covering the whole target, kind 2, indices 0 1 2.
    RenderObject *screen_triangle(uint32_t extra_flags) {
        RenderObject *o = object(ROBJ_COLOUR | extra_flags, 3, 3);
        // The long side runs along x + y = 2 and touches the corner (1, 1), so the triangle covers
        // the whole square from -1 to 1.
        const float corners[3][3] = {{-1, -1, 0.5f}, {-1, 3, 0.5f}, {3, -1, 0.5f}};
        EXPECT_TRUE(robj_lock_vertices(o));
        for (int i = 0; i < 3; i++) {
            memcpy(o->locked_vertices + i * o->stride, corners[i], 12);
            robj_set_vertex_colour_rgb(o, i, 1.0f, 0.0f, 0.0f);
        }
        robj_unlock_vertices(o);
        EXPECT_TRUE(robj_lock_indices(o));
        for (uint32_t i = 0; i < 3; i++)
            o->locked_indices[i] = i;
        robj_unlock_indices(o);
        return o;
    }

    // Draws with identity matrices, so vertex positions are already clip coordinates, and returns
    // the pixel in the middle of the target. A depth of 0.5 passes against the cleared 1.0.
    uint32_t draw_centre(RenderObject *o) {
        IDirect3DDevice9 *d = s->device;
        D3DMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            d->SetTransform(t, &identity);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        d->BeginScene();
        d->SetTexture(0, nullptr);
        d->SetFVF(r3d_vertex_kind_fvf(o->kind));
        d->SetStreamSource(0, o->vertex_buffer, 0, (UINT)o->stride);
        d->SetIndices(o->index_buffer);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
        // The device holds a reference to bound buffers. Unbinding them lets a later release
        // really free them, which a device reset requires for buffers in the default pool.
        d->SetStreamSource(0, nullptr, 0, 0);
        d->SetIndices(nullptr);
        d->EndScene();
        return pixel(size / 2, size / 2);
    }

    // Held by pointer so that growing the vector does not move an object; the global list and made
    // keep raw addresses.
    std::vector<std::unique_ptr<RenderObject>> objects;
    std::vector<RenderObject *> made;
};

// Blending adds 32 to a kind and 20 bytes to its stride, for four weights and one packed set of
// indices. Kind 5 with 32 bytes, for example, becomes kind 37 with 52.
TEST_F(RenderObjectTest, FlagsGiveKindStrideAndFvf) {
    struct Case {
        uint32_t flags;
        int32_t kind, stride;
        DWORD fvf;
    } cases[] = {
        {0x87, 3, 24, 0x142},       {0x8d, 5, 32, 0x112},         {0x808d, 37, 52, 0x111E},
        {0x2, 2, 16, 0x042},        {0x0, 0, 24, 0x142},          {0x40, 4, 32, 0x242},
        {0x200 | 0x4, 6, 32, 0x242}, {0x400 | 0x8 | 0x40000, 9, 60, 0x452}, {0x400 | 0x8, 7, 40, 0x342},
        {0x8002, 34, 36, 0x104E},   {0x8040, 36, 52, 0x124E},     {0x8400, 39, 60, 0x134E},
        {0x8000 | 0x400 | 0x8 | 0x40000, 41, 80, 0x145E},         {0x8004, 33, 44, 0x114E},
    };
    for (const Case &c : cases) {
        int32_t kind = robj_kind_from_flags(c.flags);
        EXPECT_EQ(kind, c.kind) << std::hex << c.flags;
        EXPECT_EQ(r3d_vertex_kind_stride(kind), c.stride) << kind;
        EXPECT_EQ(r3d_vertex_kind_fvf(kind), c.fvf) << kind;
    }
    // Gaps between the kinds and numbers outside the range have no layout and give a stride of 0.
    for (int32_t missing : {8, 10, 31, 40, 42, 64, -1})
        EXPECT_EQ(r3d_vertex_kind_stride(missing), 0) << missing;
    // Follows the same rule through a real object: 5 + 32 gives the kind and 32 + 20 the stride.
    RenderObject *o = object(k_lit | ROBJ_BLENDED);
    EXPECT_EQ(o->kind, ROBJ_KIND_LIT + ROBJ_KIND_BLENDED);
    EXPECT_EQ(o->stride, 52);
}

TEST_F(RenderObjectTest, FreshVerticesAreWhiteWithZeroBlendData) {
    RenderObject *plain = object(k_textured);
    // Vertex 3 is the last of the four, so this also shows that the fill reaches the end of the
    // buffer.
    EXPECT_EQ(word_at(vertex_bytes(plain, 3), 12), 0xFFFFFFFFu);
    RenderObject *skinned = object(ROBJ_BLENDED | ROBJ_COLOUR | ROBJ_UV0);
    std::vector<uint8_t> v = vertex_bytes(skinned, 2);
    // The position takes 12 bytes and the blend data 20, which puts the colour at byte 32 and
    // leaves bytes 12 to 31 to be zero.
    EXPECT_EQ(word_at(v, 32), 0xFFFFFFFFu);
    for (int b = 12; b < 32; b++)
        EXPECT_EQ(v[b], 0) << b;
}

// Calls each setter on vertex 1 and looks for the first byte that changed. A kind without room for
// an attribute must leave the buffer as it was.
TEST_F(RenderObjectTest, SettersWriteAtTheOffsetsOfTheirKind) {
    struct Case {
        uint32_t flags;
        int uv0, uv1, uv2, uv3, normal, colour;  // -1: not written
    } cases[] = {
        {0x87, 16, -1, -1, -1, -1, 12},         // kind 3: no room for a second set
        {0x2, -1, -1, -1, -1, -1, 12},          // kind 2
        {0x40, 16, 24, -1, -1, -1, 12},         // kind 4
        {0x8d, 24, 24, -1, -1, 12, -1},         // kind 5: uv1 lands on uv0's bytes
        {0x400, 16, 24, 32, -1, -1, 12},        // kind 7
        {0x40408, 28, 36, 44, 52, 12, 24},      // kind 9
        {0x808d, 44, 44, -1, -1, 32, -1},       // kind 37
        {0x48408, 48, 56, 64, 72, 32, 44},      // kind 41
    };
    for (const Case &c : cases) {
        RenderObject *o = object(c.flags, 3, 3);
        SCOPED_TRACE(o->kind);
        ASSERT_TRUE(robj_lock_vertices(o));
        std::vector<uint8_t> before(o->locked_vertices, o->locked_vertices + 3 * o->stride);
        robj_unlock_vertices(o);
        // Gives the position of the first changed byte, -1 when nothing changed and -2 when the
        // lock failed, a value that no expectation uses.
        auto changed = [&](auto set) -> int {
            if (!robj_lock_vertices(o))
                return -2;
            // Restores the starting bytes before each setter. In kind 5 the first two coordinate
            // setters write the same values to the same place, so without this the second would
            // seem to do nothing.
            memcpy(o->locked_vertices, before.data(), before.size());
            set();
            std::vector<uint8_t> after(o->locked_vertices, o->locked_vertices + 3 * o->stride);
            robj_unlock_vertices(o);
            int first = -1;
            for (int b = 0; b < 3 * o->stride; b++)
                if (after[b] != before[b]) {
                    first = b;
                    break;
                }
            return first;
        };
        // Offsets count from the start of vertex 1, so a setter that ignored its index would
        // report a smaller number. In kind 5 the first coordinates are expected at 32 + 24 = 56.
        int32_t base = o->stride;  // vertex 1
        // The test values have a low byte that is not zero, so the change shows at the very first
        // byte of the field. A 1.0 over zeroed bytes would show two bytes late.
        EXPECT_EQ(changed([&] { robj_set_vertex_uv(o, 1, 0.3f, 0.7f); }), c.uv0 < 0 ? -1 : base + c.uv0);
        EXPECT_EQ(changed([&] { robj_set_vertex_uv1(o, 1, 0.3f, 0.7f); }), c.uv1 < 0 ? -1 : base + c.uv1);
        EXPECT_EQ(changed([&] { robj_set_vertex_uv2(o, 1, 0.3f, 0.7f); }), c.uv2 < 0 ? -1 : base + c.uv2);
        EXPECT_EQ(changed([&] { robj_set_vertex_uv3(o, 1, 0.3f); }), c.uv3 < 0 ? -1 : base + c.uv3);
        EXPECT_EQ(changed([&] { robj_set_vertex_normal(o, 1, 0.3f, 0.7f, 0.1f); }),
                  c.normal < 0 ? -1 : base + c.normal);
        EXPECT_EQ(changed([&] { robj_set_vertex_colour(o, 1, 0.1f, 0.2f, 0.3f, 0.4f); }),
                  c.colour < 0 ? -1 : base + c.colour);
        // Vertices outside the buffer are never written.
        EXPECT_EQ(changed([&] { robj_set_vertex_uv(o, 3, 1, 1); robj_set_vertex_colour(o, -1, 0, 0, 0, 0); }), -1);
    }
}

TEST_F(RenderObjectTest, ColourPackingTruncatesAndUv3CarriesOne) {
    RenderObject *o = object(ROBJ_NORMAL | ROBJ_UV2 | ROBJ_UV3, 2, 3);
    ASSERT_TRUE(robj_lock_vertices(o));
    robj_set_vertex_colour(o, 0, 1.0f, 0.5f, 0.0f, 0.25f);
    robj_set_vertex_uv3(o, 0, 0.75f);
    robj_unlock_vertices(o);
    std::vector<uint8_t> v = vertex_bytes(o, 0);
    EXPECT_EQ(word_at(v, 24), 0x3FFF7F00u);
    EXPECT_EQ(float_at(v, 52), 0.75f);
    // The setter takes one number and writes 1 into the float after it, the same pair the mesh
    // conversion stores for its handedness sign.
    EXPECT_EQ(float_at(v, 56), 1.0f);
}

TEST_F(RenderObjectTest, CopyModeKeepsCopiesAndManagedModeDoesNot) {
    // Selects copy mode: buffers go to the default pool, whose contents do not survive a device
    // reset, and the object keeps its own copy to refill them.
    hw_vertex_processing = 1;
    RenderObject *copied = object(k_textured);
    ASSERT_NE(copied->vertex_copy, nullptr);
    ASSERT_NE(copied->index_copy, nullptr);
    D3DVERTEXBUFFER_DESC desc;
    copied->vertex_buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, (D3DPOOL)D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage, (DWORD)(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
    EXPECT_EQ(desc.FVF, 0x142u);
    EXPECT_EQ(desc.Size, 4u * 24u);
    // The object was made without ROBJ_STATIC, so it counts as dynamic and the buffer carries the
    // matching usage bit.
    EXPECT_EQ(copied->dynamic, 1);
    ASSERT_TRUE(robj_lock_vertices(copied));
    robj_set_vertex_uv(copied, 2, 3.0f, 4.0f);
    robj_unlock_vertices(copied);
    float u;
    // Vertex 2 starts at 2 * 24 and its coordinates 16 bytes further on. The setter wrote through
    // the lock, yet the value must be in the copy as well.
    memcpy(&u, copied->vertex_copy + 2 * 24 + 16, 4);
    EXPECT_EQ(u, 3.0f);

    // The mode is taken when an object is created, so this affects the next object and not the one
    // above. Direct3D keeps managed buffers backed by system memory, and no copy is needed.
    hw_vertex_processing = 0;
    RenderObject *managed = object(k_textured | ROBJ_STATIC);
    EXPECT_EQ(managed->vertex_copy, nullptr);
    EXPECT_EQ(managed->dynamic, 0);
    managed->vertex_buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, (D3DPOOL)D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, (DWORD)D3DUSAGE_WRITEONLY);
    EXPECT_EQ(render_object_list.count, 6);  // with the four built-in objects
}

// Draws the same triangle before and after a reset. The second picture can be red only if both
// vertices and indices were put back from the copies.
TEST_F(RenderObjectTest, CopyModeObjectSurvivesDeviceReset) {
    hw_vertex_processing = 1;
    RenderObject *tri = screen_triangle(ROBJ_STATIC);
    RenderObject *framed = object(ROBJ_COLOUR | ROBJ_FRAMES, 3, 3, 2);
    ASSERT_NE(framed->frame_buffers[1], nullptr);
    EXPECT_RGB(draw_centre(tri), 0xFF0000);

    d3d9_force_device_lost(s->device, 1);
    EXPECT_FALSE(r3d_begin_frame(s));  // lost
    EXPECT_FALSE(r3d_begin_frame(s));  // reset and rebuilt
    ASSERT_TRUE(r3d_begin_frame(s));
    // Closes the scene that the successful begin opened; draw_centre begins one of its own, and
    // scenes cannot be nested.
    s->device->EndScene();

    ASSERT_NE(tri->vertex_buffer, nullptr);
    EXPECT_RGB(draw_centre(tri), 0xFF0000);
    // Frame buffers and the renderer's built-in objects must be made again too, not just the main
    // buffers of the tests' objects.
    EXPECT_NE(framed->frame_buffers[0], nullptr);
    EXPECT_NE(s->builtin_objects[3]->vertex_buffer, nullptr);
}

// While a frame is locked the setters write to that frame buffer. Neither the main buffer nor its
// copy may pick up the value.
TEST_F(RenderObjectTest, FrameLocksWriteTheFrameNotTheCopy) {
    hw_vertex_processing = 1;
    RenderObject *o = object(ROBJ_COLOUR | ROBJ_UV0 | ROBJ_FRAMES, 2, 3, 2);
    EXPECT_EQ(o->frame_count, 2);
    // With two frames the valid numbers are 0 and 1, so both 2 and -1 must be refused.
    EXPECT_FALSE(robj_lock_frame(o, 2));
    EXPECT_FALSE(robj_lock_frame(o, -1));
    ASSERT_TRUE(robj_lock_frame(o, 1));
    EXPECT_EQ(o->locked_frame, 1);
    robj_set_vertex_uv(o, 0, 9.0f, 9.0f);
    robj_unlock_frame(o);
    EXPECT_EQ(o->locked_frame, -1);
    EXPECT_EQ(o->locked_vertices, nullptr);
    float u;
    // Offset 16 is the first coordinate of vertex 0, which would be 9 if the write had reached the
    // copy.
    memcpy(&u, o->vertex_copy + 16, 4);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(float_at(vertex_bytes(o, 0), 16), 0.0f);
}

TEST_F(RenderObjectTest, MissingBuffersFailLocksAndSettersWriteNothing) {
    hw_vertex_processing = 1;
    RenderObject *o = object(k_textured);
    // Frees the device buffers, as happens before a reset, while the object stays listed and keeps
    // its copy.
    robj_release_all_buffers(s->device);
    EXPECT_EQ(o->vertex_buffer, nullptr);
    EXPECT_FALSE(robj_lock_vertices(o));
    EXPECT_FALSE(robj_lock_indices(o));
    // There is no locked buffer to write to, but the copy still takes the value. It reaches the
    // new buffer when the buffers are made again, where the check below finds 1.
    robj_set_vertex_uv(o, 0, 1, 1);  // copy only
    // Callers may unlock even after a failed lock, so both calls must do nothing here.
    robj_unlock_vertices(o);
    robj_unlock_indices(o);
    // Objects of another device are left alone by the walks.
    robj_recreate_all_buffers(nullptr);
    EXPECT_EQ(o->vertex_buffer, nullptr);
    robj_recreate_all_buffers(s->device);
    ASSERT_NE(o->vertex_buffer, nullptr);
    EXPECT_EQ(float_at(vertex_bytes(o, 0), 16), 1.0f);
    // An object whose buffer cannot be made stays listed without buffers.
    RenderObject *empty = object(k_textured, 0, 0);
    EXPECT_EQ(empty->vertex_buffer, nullptr);
    robj_recreate_all_buffers(s->device);
    EXPECT_EQ(empty->vertex_buffer, nullptr);
    // Walks the list to look for this very object, since a count alone would not show which
    // objects are in it.
    bool listed = false;
    for (auto *n = render_object_list.first; n; n = n->next)
        listed |= n->value == empty;
    EXPECT_TRUE(listed);
}

// Several objects can use one effect, but device-loss calls and release must reach it through its
// owner alone.
TEST_F(RenderObjectTest, ReleaseOwnedAndSharedEffects) {
    MockEffect owned_effect({"T0"}), other({"T0"});
    RenderObject *owner = object(k_textured);
    owner->flags |= ROBJ_OWN_EFFECT;
    owner->effect = &owned_effect;
    owner->compiler = fx_context_new(new EffectCompiler);
    RenderObject *sharer = object(k_textured);
    robj_share_effect(sharer, owner);
    // Sharing copies the own-effect bit to the sharer, so the bit alone does not tell who owns the
    // effect. The single lost call below shows that the walk makes the distinction.
    EXPECT_TRUE(sharer->flags & ROBJ_OWN_EFFECT);
    RenderObject *unowned = object(k_textured);  // an effect without the own-effect bit
    unowned->effect = &other;

    robj_lose_all_effects(s->device);
    EXPECT_EQ(owned_effect.lost_calls, 1);  // once: the sharer does not own it
    EXPECT_EQ(other.lost_calls, 0);
    robj_reset_all_effects(s->device);
    EXPECT_EQ(owned_effect.reset_calls, 1);
    // The reset walk also selects a technique again, so the effect is ready for use.
    EXPECT_EQ(owned_effect.current, "T0");

    EffectCompiler *shared_compiler = owner->compiler;
    // The sharer goes first on purpose: its release must leave the owner's effect and compiler in
    // place.
    robj_release(sharer);
    EXPECT_EQ(owner->compiler, shared_compiler);
    EXPECT_EQ(owner->effect, &owned_effect);
    // A second name for the same slot replaces the first, and a slot number out of range is
    // ignored.
    robj_set_name(owner, 1, "Tex");
    robj_set_name(owner, 1, "Env");
    robj_set_name(owner, 9, "out of range");
    EXPECT_STREQ(owner->texture_names[1], "Env");
    DrawBatch batch{0, 6, 0, 4, 1, 2, 3, 4, 0, 7};
    list_draw_batch_append(&owner->batches, batch);
    // Takes away everything the object holds, namely effect, compiler, names, batches and buffers,
    // but keeps its kind so that it can be filled again.
    robj_release(owner);
    EXPECT_EQ(owner->effect, nullptr);
    EXPECT_EQ(owner->compiler, nullptr);
    EXPECT_EQ(owner->texture_names[1], nullptr);
    EXPECT_EQ(owner->batches.count, 0);
    EXPECT_EQ(owner->vertex_buffer, nullptr);
    EXPECT_EQ(owner->kind, ROBJ_KIND_COLOURED_TEXTURED);  // the shape survives release
    robj_release(owner);        // a second release is harmless
    robj_release(sharer);
    for (auto *n = render_object_list.first; n; n = n->next)
        EXPECT_TRUE(n->value != owner && n->value != sharer);
    // Filled again after release.
    robj_create_buffers(owner, 3, 3, 0);
    EXPECT_NE(owner->vertex_buffer, nullptr);
}

TEST_F(RenderObjectTest, ListAddIsIdempotentAndRemoveWorksAnywhere) {
    RenderObject *a = object(0x2), *b = object(0x2), *c = object(0x2);
    int32_t before = render_object_list.count;
    robj_list_add(b);
    EXPECT_EQ(render_object_list.count, before);
    robj_list_remove(b);
    robj_list_remove(c);
    robj_list_remove(a);
    // Removing an object that is no longer listed does nothing, so four calls take three entries
    // off.
    robj_list_remove(a);
    EXPECT_EQ(render_object_list.count, before - 3);
    for (auto *n = render_object_list.first; n; n = n->next)
        EXPECT_TRUE(n->value != a && n->value != b && n->value != c);
    // Added again: once, at the end; buffers made again keep it there.
    robj_list_add(b);
    robj_list_add(a);
    // Making buffers for an object that is already listed must not move it to the end, so the
    // order stays b, then a. The count is before - 3 + 2, as c stays out.
    robj_create_buffers(b, 4, 6, 0);
    EXPECT_EQ(render_object_list.count, before - 1);
    ASSERT_NE(render_object_list.last, nullptr);
    EXPECT_EQ(render_object_list.last->value, a);
    EXPECT_EQ(render_object_list.last->prev->value, b);
}

TEST_F(RenderObjectTest, InitLeavesAKnownState) {
    RenderObject o;
    // Puts values that are not the defaults into the fields first, so that init has to overwrite
    // them to pass.
    o.tween_factor = 5.0f;
    o.position[1] = 3.0f;
    o.shadow_length = 2.0f;
    o.flags = k_textured;
    robj_init(&o);
    EXPECT_EQ(o.tween_factor, 0.0f);
    EXPECT_EQ(o.position[1], 0.0f);
    EXPECT_EQ(o.shadow_length, 0.0f);
    EXPECT_EQ(o.shadow_light, -1);
    // Frame 0 is a real frame, so -1 marks that none is locked, the same value an unlock leaves
    // behind.
    EXPECT_EQ(o.locked_frame, -1);
    EXPECT_EQ(o.flags, 0x87u);
    EXPECT_EQ(o.batches.cached_index, -1);
    // The built-in objects got their shapes at device creation.
    const int32_t kinds[4] = {2, 2, 3, 7};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s->builtin_objects[i]->kind, kinds[i]) << i;
        EXPECT_EQ(s->builtin_objects[i]->vertex_capacity, 20000);
    }
    // The projection object is another name for the third built-in one, not a fifth object.
    EXPECT_EQ(s->projection_object, s->builtin_objects[2]);
}

} // namespace
