// Emptying the scene on a real renderer: the full release frees every object,
// render object, skeleton, bone and side vector and leaves the counts at 0;
// the switches choose the parts; one movable slot; the shadow data; the reset
// that frees nothing.
#include "scene/scene_release.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/render_object.h"
#include "render/shadow_volume.h"
#include "render/texture_manager.h"
#include "scene/scene_bump_maps.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_first_set_objects.h"
#include "scene/scene_lightmaps.h"
#include "scene/scene_mesh_instance.h"
#include "scene_render_fixture.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"

namespace {

// Fills slots with heap objects whose only owner is the record, so a release can be checked by
// null pointers and by the count of live render objects. The base TearDown releases the objects
// again, so a test may leave slots filled.
class SceneReleaseTest : public SceneRenderTest {
protected:
    // Builds a render object without needing a mesh or texture. The caller stores it in a slot of
    // the record, which then owns it.
    RenderObject *placeholder() {
        RenderObject *o = robj_init(new RenderObject);
        robj_set_renderer(o, s);
        robj_create_placeholder(o);
        return o;
    }
    // A first-set object with every array of its slot filled; the layer is
    // the main object itself when `layer_is_main`.
    int32_t full_first(bool layer_is_main) {
        // The index comes from first_count before it is raised, so successive calls fill slots 0,
        // 1 and so on.
        int32_t i = add_first(box({0, 0, 0}, {4, 4, 4}));
        sc->first_split[i] = box({0, 0, 0}, {4, 4, 4});
        sc->first_parts[i] = box({0, 0, 0}, {1, 1, 1});
        sc->zone_collision[i] = box({0, 0, 0}, {1, 1, 1});
        sc->first_robj[i] = placeholder();
        // With layer_is_main two slots hold one pointer, so the release has to notice the alias or
        // it would delete the same object twice.
        sc->first_robj_layer[i] = layer_is_main ? sc->first_robj[i] : placeholder();
        sc->first_robj_b[i] = placeholder();
        sc->first_robj_c[i] = placeholder();
        sc->first_robj_d[i] = placeholder();
        sc->first_robj_inverted[i] = placeholder();
        sc->first_robj_flipped[i] = placeholder();
        sc->first_robj_decal[i] = placeholder();
        sc->lightmap_skip[i] = 1;
        Skeleton *skeleton = new Skeleton;
        // The root has a child, so the release has to walk the tree. These bones are separate from
        // the ones put in object_bones below, and no bone has two owners.
        skeleton->root = skel_bone_new(0);
        skel_add_child(skeleton->root, skel_bone_new(1));
        sc->object_skeleton[i] = skeleton;
        sc->object_bones[i][0] = skel_bone_new(0);
        // Entries 1 to 4 are not filled although the count is 6, so a release has to pass over the
        // gap and still reach entry 5.
        sc->object_bones[i][5] = skel_bone_new(5);
        sc->object_bone_count[i] = 6;
        return i;
    }
    int32_t full_second() {
        int32_t i = add_second(box({0, 0, 0}, {1, 1, 1}));
        // The mesh must already be in second_set, because the instance is built from the index
        // alone. Building it can also create built-in effects, which scene_objects() leaves out.
        scene_build_mesh_instance(sc, i);
        sc->second_buffers[i][0] = new SideVectors();
        sc->second_buffers[i][3] = new SideVectors();
        sc->second_flag[i] = 1;
        return i;
    }
    // Render objects alive besides the built-in effects.
    int32_t scene_objects() const {
        int32_t builtin = 0;
        // Built-in effects appear on demand and outlive a scene release, so they are subtracted.
        // With 12 objects in the list and 2 non-null effects the result is 10; a null entry adds
        // 0.
        for (RenderObject *o : sc->builtin_effects) builtin += o != nullptr;
        return render_object_list.count - builtin;
    }
};

TEST_F(SceneReleaseTest, FullReleaseFreesEveryObjectAndEmptiesTheRecord) {
    // This raw count is taken before full_second() can create effects, which is why it can be
    // compared with scene_objects() at the end.
    const int32_t before = render_object_list.count;
    full_first(false);
    full_first(true);
    full_second();
    // These fields get values that differ from the expected ones, so the checks below prove that
    // the release wrote them.
    sc->list_section_count = 3;
    sc->list_sections[1].count = 9;
    sc->list_sections[1].list_id = 4;
    sc->lightmap_size = 64;
    sc->light_count = 5;
    // The record and the renderer each keep a light count, and the full release has to clear both.
    s->light_count = 5;
    for (int32_t &v : sc->lit_state) v = 7;
    scene_release_all(sc, 0);
    // Only the built-in effects the movable instance created are left.
    EXPECT_EQ(scene_objects(), before);
    // Only slots 0 and 1 of the first set and slot 0 of the second were filled; the range also
    // covers slots that were empty from the start.
    for (int32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sc->first_set[i], nullptr);
        EXPECT_EQ(sc->first_split[i], nullptr);
        EXPECT_EQ(sc->first_parts[i], nullptr);
        EXPECT_EQ(sc->zone_collision[i], nullptr);
        EXPECT_EQ(sc->first_robj[i], nullptr);
        EXPECT_EQ(sc->first_robj_layer[i], nullptr);
        EXPECT_EQ(sc->first_robj_decal[i], nullptr);
        EXPECT_EQ(sc->object_skeleton[i], nullptr);
        EXPECT_EQ(sc->object_bones[i][5], nullptr);
        EXPECT_EQ(sc->object_bone_count[i], 0);
        EXPECT_EQ(sc->lightmap_skip[i], 0);
        EXPECT_EQ(sc->second_set[i], nullptr);
        EXPECT_EQ(sc->second_robj_lit[i], nullptr);
        EXPECT_EQ(sc->second_robj_volume[i], nullptr);
        EXPECT_EQ(sc->second_buffers[i][3], nullptr);
        EXPECT_EQ(sc->second_flag[i], 0);
    }
    EXPECT_EQ(sc->first_count, 0);
    EXPECT_EQ(sc->second_count, 0);
    EXPECT_EQ(sc->light_count, 0);
    EXPECT_EQ(s->light_count, 0);
    EXPECT_EQ(sc->list_section_count, 0);
    EXPECT_EQ(sc->list_sections[1].count, 0);
    EXPECT_EQ(sc->list_sections[1].list_id, 0);
    // The lightmap size goes from 64 back to 16, not to 0 like the counts.
    EXPECT_EQ(sc->lightmap_size, 16);
    const int32_t lit[5] = {-1, -1, 0, 0, 0};
    for (int k = 0; k < 5; k++) EXPECT_EQ(sc->lit_state[k], lit[k]) << k;
}

// The generated bank and level, read with their lightmaps, given their bump
// maps and every render object: the full release leaves none of them.
TEST_F(SceneReleaseTest, FullReleaseOfAGeneratedLevelLeavesNothingLive) {
    const int32_t renderer_own = scene_objects();  // the renderer's built-in objects
    // Declared outside the loop because the sink is built from its address and serves both reads.
    // The bank and the level go into the same record, one after the other.
    SceneRendererUpload upload;
    upload.scene = sc;
    SceneFileSink sink = scene_renderer_sink(&upload);
    for (const SceneFileDescription &d : {scene_sample_bank(), scene_sample_level(false)}) {
        const std::vector<uint8_t> bytes = scene_write_file(d);
        ASSERT_TRUE(scene_read_file(sc, bytes.data(), bytes.size(), 0, &sink));
    }
    // Without these guards an empty level would pass the checks after the release without testing
    // anything.
    ASSERT_GT(sc->first_count, 0);
    ASSERT_GT(sc->second_count, 0);
    sc->plant_mode = 1;
    sc->bump_mode = 1;
    scene_build_all_bump_maps(sc);
    scene_build_first_set_objects(sc, SCENE_LOAD_SHADOW_VOLUMES | SCENE_LOAD_FLIPPED_GROUP);
    for (int32_t i = 0; i < sc->second_count; i++) scene_build_mesh_instance(sc, i);
    int32_t texture_slots = 0;
    // The table may still be null here, so it is tested first; each used slot adds 1.
    for (int32_t n = 0; n < 1024; n++) texture_slots += s->textures->table && s->textures->table[n];
    ASSERT_GT(texture_slots, 0);
    ASSERT_GT(scene_objects(), renderer_own);

    scene_release_all(sc, 1);
    EXPECT_EQ(scene_objects(), renderer_own);
    // The table is read without a null test: the count above proved that it exists, and the
    // release is expected to clear its entries but keep the table itself.
    for (int32_t n = 0; n < 1024; n++) EXPECT_EQ(s->textures->table[n], nullptr) << n;
    // Every slot is visited, not just those below the counts. ASSERT stops at the first slot still
    // filled.
    for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
        ASSERT_EQ(sc->first_set[i], nullptr);
        ASSERT_EQ(sc->first_split[i], nullptr);
        ASSERT_EQ(sc->second_set[i], nullptr);
        ASSERT_EQ(sc->first_robj[i], nullptr);
    }
    for (int32_t k = 0; k < SCENE_TEXTURE_SLOTS; k++) {
        EXPECT_EQ(sc->textures[k].used, 0) << k;
        EXPECT_EQ(sc->textures[k].pixels, nullptr) << k;
    }
}

TEST_F(SceneReleaseTest, ReleaseOfAnEmptySceneLeavesTheRecordAsConstructed) {
    // The snapshot is compared byte for byte, padding included, so the release may not change even
    // one field of an empty scene. Two releases in a row also show that repeating one is harmless.
    std::vector<uint8_t> constructed(sizeof(SceneRecord));
    std::memcpy(constructed.data(), sc, sizeof(SceneRecord));
    scene_release_all(sc, 1);
    scene_release_all_default(sc);
    EXPECT_EQ(std::memcmp(constructed.data(), sc, sizeof(SceneRecord)), 0);
}

TEST_F(SceneReleaseTest, SwitchesChooseWhatTheDefaultReleaseEmpties) {
    full_first(false);
    int32_t j = full_second();
    sc->light_count = 4;
    // With both switches at 0 only the first set is emptied; the movable object and the light
    // count of 4 must survive.
    sc->release_second = 0;
    sc->release_misc = 0;
    scene_release_all_default(sc);
    EXPECT_EQ(sc->first_count, 0);
    EXPECT_EQ(sc->first_set[0], nullptr);
    EXPECT_EQ(sc->second_count, 1);
    EXPECT_NE(sc->second_set[j], nullptr);
    EXPECT_NE(sc->second_robj_lit[j], nullptr);
    EXPECT_NE(sc->second_buffers[j][0], nullptr);
    EXPECT_EQ(sc->light_count, 4);
    sc->release_second = 1;
    // The first set is already empty here, so this call also runs over released slots.
    scene_release_all_default(sc);
    EXPECT_EQ(sc->second_set[j], nullptr);
}

TEST_F(SceneReleaseTest, ObjectSlotReleaseKeepsTheCount) {
    scene_release_object_slot(7, sc);  // empty: nothing happens
    const int32_t before = scene_objects();
    int32_t i = full_second();
    scene_release_object_slot(i, sc);
    EXPECT_EQ(scene_objects(), before);
    EXPECT_EQ(sc->second_set[i], nullptr);
    EXPECT_EQ(sc->second_robj_lit[i], nullptr);
    EXPECT_EQ(sc->second_robj_plain[i], nullptr);
    EXPECT_EQ(sc->second_robj_alt[i], nullptr);
    EXPECT_EQ(sc->second_robj_volume[i], nullptr);
    EXPECT_EQ(sc->second_buffers[i][0], nullptr);
    // The slot is null but still counted, so loops up to second_count must expect null entries.
    EXPECT_EQ(sc->second_count, 1);
}

TEST_F(SceneReleaseTest, ShadowDataNeedsPlantsAndFreesTexturesAndDecals) {
    int32_t i = full_first(false);
    scene_release_shadow_data(sc);  // no plants: the decals stay
    EXPECT_NE(sc->first_robj_decal[i], nullptr);

    // Plant 0 gets no pixels, so the release meets an empty entry before the filled one.
    sc->plant_count = 2;
    sc->plant_shadow_pixels[1] = static_cast<uint8_t *>(malloc(64));
    sc->plant_shadow_size[1] = 4;
    const uint8_t white[4 * 4 * 4] = {255};
    // A plant's shadow texture sits at shadow_texture_base plus the plant's index, here 1.
    tex_set_from_pixels(s->textures, sc->shadow_texture_base + 1, 4, 4, white, 4, 4, 0);
    ASSERT_NE(s->textures->table[sc->shadow_texture_base + 1], nullptr);
    scene_release_shadow_data(sc);
    EXPECT_EQ(sc->plant_shadow_pixels[1], nullptr);
    EXPECT_EQ(sc->plant_shadow_size[1], 0);
    EXPECT_EQ(s->textures->table[sc->shadow_texture_base + 1], nullptr);
    EXPECT_EQ(sc->first_robj_decal[i], nullptr);
    // Only the decal goes; the object's main render object stays.
    EXPECT_NE(sc->first_robj[i], nullptr);
    sc->plant_count = 0;
}

TEST_F(SceneReleaseTest, ResetNullsSlotsWithoutFreeingAndKeepsSwappedPixels) {
    for (int32_t swap : {0, 1}) {
        SCOPED_TRACE(swap);
        // The pixel arrays live on the stack, so a reset that tried to free them would corrupt the
        // heap.
        uint8_t pixels[4], heights[4];
        Mesh *held = box({0, 0, 0}, {1, 1, 1});
        sc->swap_mode = swap;
        sc->textures[3].used = 1;
        sc->textures[3].pixels = pixels;
        sc->textures[3].state = 2;
        sc->textures[3 + SCENE_HEIGHT_MAP_BASE].used = 1;
        sc->textures[3 + SCENE_HEIGHT_MAP_BASE].pixels = heights;
        // first_count is still 0, so the reset has to clear slots whatever the count says.
        sc->first_set[2] = held;
        scene_reset_slots(sc);
        EXPECT_EQ(sc->first_set[2], nullptr);
        EXPECT_EQ(sc->textures[3].used, 0);
        EXPECT_EQ(sc->textures[3].state, 0);
        // Swap mode 1 keeps the pixel pointers of the texture and its height map, while used and
        // state are cleared in both modes.
        EXPECT_EQ(sc->textures[3].pixels, swap ? pixels : nullptr);
        EXPECT_EQ(sc->textures[3 + SCENE_HEIGHT_MAP_BASE].pixels, swap ? heights : nullptr);
        // The reset dropped the record's pointer without freeing the mesh, so the test destroys
        // it.
        mesh_destroy(held);
        // In swap mode these still point at arrays that end with this pass of the loop, so they
        // are cleared before the next pass or the teardown can see them.
        sc->textures[3].pixels = sc->textures[3 + SCENE_HEIGHT_MAP_BASE].pixels = nullptr;
    }
}

}  // namespace
