// The scene record: start-up values, options, the per-level hook and the
// release of the visibility matrix and shadow grid.
#include "scene/scene_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "render/render_object.h"
#include "tests/render/mock_effect.h"

namespace {

// The record is one global object, and s points to it in every test. Constructing it again in
// SetUp is what separates the tests. There is no TearDown, so a test that stores a pointer to its
// own memory must take care of it.
class SceneRecordTest : public ::testing::Test {
protected:
    void SetUp() override { s = scene_record_construct(); }
    SceneRecord *s = nullptr;
};

TEST_F(SceneRecordTest, FreshRecordHasItsStartUpValues) {
    EXPECT_EQ(s, &scene);
    EXPECT_EQ(s->first_count, 0);
    EXPECT_EQ(s->second_count, 0);
    EXPECT_STREQ(s->swap_path, "");
    EXPECT_EQ(s->swap_state, 1);
    EXPECT_EQ(s->grid_nx, -1);
    EXPECT_EQ(s->grid_ny, -1);
    EXPECT_EQ(s->grid_nz, -1);
    // Only the length and two signs are checked: the direction is a unit vector with x positive
    // and z negative.
    Vec3 d = s->sun_direction;
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-6f);
    EXPECT_GT(d.x, 0.0f);
    EXPECT_LT(d.z, 0.0f);
    EXPECT_EQ(s->lightmap_size, 16);
    EXPECT_EQ(s->shadow_texture_base, 1200);
    EXPECT_EQ(s->shadow_texture_quality, 0);
    EXPECT_EQ(s->texture_alpha[0], 100);
    EXPECT_EQ(s->texture_alpha[127], 100);
    EXPECT_EQ(s->lit_state[0], -1);
    EXPECT_EQ(s->lit_state[2], 0);
    EXPECT_EQ(s->file_block.b, -512);
    EXPECT_EQ(s->file_block.c, 500000.0f);
    // The second ambient colour starts equal to the first.
    EXPECT_EQ(s->ambient_colour_b[0], s->ambient_colour_a[0]);
    EXPECT_EQ(s->draw_hook_on, 0);
    EXPECT_EQ(s->draw_hook_index_a[0], -1);
    EXPECT_EQ(s->draw_hook_index_b[1], -1);
    EXPECT_EQ(s->work_builder.vertex_capacity, MESH_BUILDER_LARGE_VERTICES);
    EXPECT_EQ(s->work_builder.face_capacity, MESH_BUILDER_LARGE_FACES);
    EXPECT_NE(s->scratch, nullptr);
    EXPECT_EQ(s->view_matrix.m[0], 1.0f);
    EXPECT_EQ(s->view_matrix.m[15], 1.0f);
    EXPECT_EQ(s->object_links.cached_index, -1);
    EXPECT_EQ(s->high_precision, 0);
    // The weld epsilon is a global outside the record, yet it must have this value once the record
    // is constructed.
    EXPECT_FLOAT_EQ(mesh_weld_epsilon, 1e-5f);
    EXPECT_EQ(s->sun_volume.scale, 1.0f);
}

TEST_F(SceneRecordTest, ConstructStartsBlankAndDestroyFrees) {
    s->first_count = 5;
    s->header.version = 3;
    s->ambient_colour_a[0] = 0.9f;
    s->work_builder.vertex_count = 10;
    // The address is kept so that the test can tell reused working space from a new allocation.
    MeshVertex *vertices = s->work_builder.vertices;
    scene_record_construct();
    EXPECT_EQ(s->first_count, 0);
    EXPECT_EQ(s->header.version, 0);
    EXPECT_EQ(s->ambient_colour_a[0], 0.1f);
    EXPECT_EQ(s->work_builder.vertices, vertices);  // the working space is kept
    EXPECT_EQ(s->work_builder.vertex_count, 0);
    // Destroy must null the pointers it frees, because the next construct reuses working space it
    // finds and has to allocate here instead.
    scene_record_destroy(s);
    EXPECT_EQ(s->scratch, nullptr);
    EXPECT_EQ(s->work_builder.vertices, nullptr);
    scene_record_construct();
    EXPECT_NE(s->scratch, nullptr);
    EXPECT_EQ(s->work_builder.vertex_capacity, MESH_BUILDER_LARGE_VERTICES);
}

TEST_F(SceneRecordTest, OptionsSetTheirWords) {
    struct Case {
        int32_t code;
        // A pointer to member lets one loop set and read a different word of the record for each
        // row.
        int32_t SceneRecord::*word;
        int32_t before;
        int32_t after;
    };
    // In every row the value before differs from the value after, so a code that was ignored would
    // fail. Some words have more than two settings: shadow_texture_quality takes 1, 0 and -1 from
    // codes 8, 9 and 12, and plant_shadow_mode takes 0, 666 and 1332 from 16, 17 and 20.
    const Case cases[] = {
        {0, &SceneRecord::single_light_pass, 0, 1},
        {2, &SceneRecord::random_occlusion, 1, 0},
        {3, &SceneRecord::random_occlusion, 0, 1},
        {4, &SceneRecord::face_lightmap_mark, 0, 1},
        {5, &SceneRecord::sunlit_textures, 0, 1},
        {8, &SceneRecord::shadow_texture_quality, 0, 1},
        {9, &SceneRecord::shadow_texture_quality, 1, 0},
        {12, &SceneRecord::shadow_texture_quality, 0, -1},
        {10, &SceneRecord::swap_mode, 0, 1},
        {11, &SceneRecord::swap_mode, 1, 0},
        {13, &SceneRecord::texture_alpha_override, 0, 1},
        {14, &SceneRecord::texture_alpha_override, 1, 0},
        {15, &SceneRecord::single_layer, 0, 1},
        {16, &SceneRecord::plant_shadow_mode, 5, 0},
        {17, &SceneRecord::plant_shadow_mode, 0, 666},
        {20, &SceneRecord::plant_shadow_mode, 0, 1332},
        {21, &SceneRecord::plant_point_test, 1, 0},
        {22, &SceneRecord::plant_point_test, 0, 1},
        {23, &SceneRecord::build_render_objects, 0, 1},
        {24, &SceneRecord::build_render_objects, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        s->*c.word = c.before;
        scene_set_option(s, c.code);
        EXPECT_EQ(s->*c.word, c.after);
    }
}

TEST_F(SceneRecordTest, OptionOneClearsBothWordsAndZeroSetsOne) {
    scene_set_option(s, 0);
    scene_set_option(s, 4);
    EXPECT_EQ(s->single_light_pass, 1);
    EXPECT_EQ(s->face_lightmap_mark, 1);
    scene_set_option(s, 1);
    EXPECT_EQ(s->single_light_pass, 0);
    EXPECT_EQ(s->face_lightmap_mark, 0);
    // Setting code 0 again brings back only its own word; the mark that code 4 had set stays
    // cleared.
    scene_set_option(s, 0);
    EXPECT_EQ(s->single_light_pass, 1);
    EXPECT_EQ(s->face_lightmap_mark, 0);
}

TEST_F(SceneRecordTest, CodesThatChangeNothing) {
    // The copy is raw bytes, padding included, so memcmp can compare whole records. Its pointers
    // are the same as the original's, so it is given back with plain free and nothing it points to
    // is released.
    SceneRecord *copy = static_cast<SceneRecord *>(malloc(sizeof(SceneRecord)));
    ASSERT_NE(copy, nullptr);
    memcpy(static_cast<void *>(copy), s, sizeof(SceneRecord));
    // The first four codes are gaps in the option table above, the others lie outside its range.
    for (int32_t code : {6, 7, 18, 19, 25, -1, 1000}) scene_set_option(s, code);
    EXPECT_EQ(memcmp(static_cast<void *>(copy), s, sizeof(SceneRecord)), 0);
    free(copy);
}

TEST_F(SceneRecordTest, InitStateInstallsTheDecalBinder) {
    // Used entries are put in first, so the checks show that the call clears the hook as well as
    // installing the binder. The second hook set must end up without a final hook.
    s->draw_hook.entry_count = 3;
    s->draw_hook.entries[0] = 7;
    s->draw_hook_index_a[0] = 4;
    scene_init_state(s);
    EXPECT_EQ(s->draw_hook_on, 1);
    EXPECT_EQ(s->draw_hook.final_hook, &draw_bind_shadow_decal);
    EXPECT_EQ(s->draw_hook.hook_a, nullptr);
    EXPECT_EQ(s->draw_hook.entry_count, 0);
    EXPECT_EQ(s->draw_hook.entries[0], 0);
    EXPECT_EQ(s->draw_hook_index_a[0], -1);
    EXPECT_EQ(s->draw_hook_b.final_hook, nullptr);
}

// Keeps the last value of each vector parameter.
class VectorRecorder : public MockEffect {
public:
    VectorRecorder() : MockEffect({"T0"}) {}
    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *v) override {
        // The vector is copied, since the caller's may be gone after the call. D3DXHANDLE is a
        // string pointer, so this key works for parameters set by name. The call then goes on to
        // the base class, which keeps the mock's usual behaviour.
        vectors[name] = *v;
        return MockEffect::SetVector(name, v);
    }
    std::map<std::string, D3DXVECTOR4> vectors;
};

// A plant's shadow decal moves with the plant's sway phase, away from the sun
// on each axis; a slot that is no plant's shadow does not move.
TEST_F(SceneRecordTest, TheDecalBinderSwaysEachShadowByItsPlantsPhase) {
    VectorRecorder effect;
    RenderObject decal;
    decal.effect = &effect;
    s->plant_count = 2;
    // Plant 1 owns shadow slot 1201, the start-up base of 1200 plus its index.
    s->plant_sway_phases[1] = 0.3f;
    const struct {
        Vec3 sun;
        int32_t slot;
        float u, v;
    } cases[] = {
        {{0.5f, 1.0f, -0.2f}, 1201, -0.01f * std::sin(0.45f), 0.01f * std::sin(1.05f)},
        {{-0.5f, 1.0f, 0.2f}, 1201, 0.01f * std::sin(0.45f), -0.01f * std::sin(1.05f)},
        {{0.5f, 1.0f, 0.2f}, 1202, 0.0f, 0.0f},
    };
    for (const auto &c : cases) {
        s->sun_direction = c.sun;
        // The binder is not given a record. It finds the plants and the sun set through s because
        // s is the global scene. For the last row it has to write zeros, since the recorder still
        // holds the vector of the row before.
        draw_bind_shadow_decal(&decal, 3, c.slot, 0);
        ASSERT_EQ(effect.vectors.count("Decal"), 1u);
        const D3DXVECTOR4 d = effect.vectors["Decal"];
        EXPECT_FLOAT_EQ(d.x, c.u) << c.slot;
        EXPECT_FLOAT_EQ(d.y, c.v) << c.slot;
        EXPECT_EQ(d.z, 0.0f);
        EXPECT_EQ(d.w, 0.0f);
    }
    // The effect is a local of this test and not the decal's to release, so the pointer is cleared
    // before the decal is destroyed.
    decal.effect = nullptr;
}

TEST_F(SceneRecordTest, ReleasePvsGridTwiceOnAnEmptyRecord) {
    // The second pass shows that a release can follow a release: the pointers are null and the
    // sizes already -1.
    for (int pass = 0; pass < 2; pass++) {
        scene_release_pvs_grid(s);
        EXPECT_EQ(s->visibility, nullptr);
        EXPECT_EQ(s->shadow_grid, nullptr);
        EXPECT_EQ(s->grid_nx, -1);
        EXPECT_EQ(s->grid_nz, -1);
    }
}

TEST_F(SceneRecordTest, ReleasePvsGridFreesBothAndKeepsCellsPerUnit) {
    // The visibility matrix comes from new[] and the shadow grid from calloc. The release has to
    // use the matching call for each, so the two allocations here must not be exchanged.
    s->visibility = new uint8_t[16]();
    s->shadow_grid = static_cast<uint8_t *>(calloc(8, 1));
    s->grid_nx = s->grid_ny = s->grid_nz = 2;
    s->grid_min[1] = -3.0f;
    s->grid_max[2] = 4.0f;
    s->grid_cells_per_unit[0] = 0.5f;
    scene_release_pvs_grid(s);
    EXPECT_EQ(s->visibility, nullptr);
    EXPECT_EQ(s->shadow_grid, nullptr);
    EXPECT_EQ(s->grid_ny, -1);
    EXPECT_EQ(s->grid_min[1], 0.0f);
    EXPECT_EQ(s->grid_max[2], 0.0f);
    // The bounds go back to 0 and the sizes to -1, but the cells per unit survive the release.
    EXPECT_EQ(s->grid_cells_per_unit[0], 0.5f);
}

}  // namespace
