// A level's plant shadows on a real renderer: the shadow texture per plant,
// the decal object per zone (which zones get one, how far a plant reaches),
// the sun-lit copies, the shared decal effect, and the renderer and
// tolerance state left as found.
#include "scene/plant_shadow_textures.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crt_rand.h"
#include "base/random_table.h"
#include "render/render_object.h"
#include "render/texture_manager.h"
#include "scene/plant_entries.h"
#include "scene/plant_generate.h"
#include "scene/plant_records.h"
#include "scene/scene_textures.h"
#include "scene_render_fixture.h"
#include "tests/scene/plant_fixture.h"

namespace {

constexpr int32_t kLeafTexture = 14;  // textures[4] of plant_test_params
constexpr int32_t kFloorTexture = 3;

// Builds a small scene by hand: images go straight into the scene's texture slots, plants into its
// entries, and boxes serve as zones. A test adds plants and zones, calls scene_plants_grow if
// there are plants, and then scene_build_shadow_textures.
class PlantShadowTextures : public SceneRenderTest {
protected:
    void SetUp() override {
        SceneRenderTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would use a scene that may not exist.
        if (HasFatalFailure()) return;
        crt_srand(1);
        random_table_init();
        sc->sun_direction = {0.3f, 1.0f, 0.2f};
        sc->sunlit_textures = 1;
        sc->vertex_buffer_mode = 1;
        image(kFloorTexture, 255);
        // Starts fully transparent; the loop then makes columns 0 to 3 opaque. Texel 9 is in
        // column 1 and becomes opaque, texel 13 is in column 5 and stays clear.
        image(kLeafTexture, 0);
        // Leaves: the left half of the leaf image is opaque.
        for (int32_t p = 0; p < 8 * 8; p++) sc->textures[kLeafTexture].pixels[4 * p + 3] = (p % 8) < 4 ? 255 : 0;
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no scene. Plants are released
        // before the shared plant effects that their level objects borrow.
        if (sc) {
            scene_release_shadow_data(sc);
            for (int32_t i = 0; i < sc->plant_count; i++) scene_plant_entry_release(sc, i);
            sc->plant_count = 0;
            for (int32_t k : {kFloorTexture, kLeafTexture}) scene_texture_slot_clear(&sc->textures[k]);
        }
        plant_effects_release();
        random_table_release();
        SceneRenderTest::TearDown();
    }
    void image(int32_t k, uint8_t alpha) {
        TextureImage &t = sc->textures[k];
        t.used = 1;
        t.width = t.height = 8;
        // Allocated with malloc and handed to the slot; the fixture leaves its release to
        // scene_texture_slot_clear.
        t.pixels = static_cast<uint8_t *>(malloc(8 * 8 * 4));
        for (int32_t p = 0; p < 8 * 8; p++) t.pixels[4 * p] = 200, t.pixels[4 * p + 1] = 180, t.pixels[4 * p + 2] = 90, t.pixels[4 * p + 3] = alpha;
    }
    // Returns the entry index, which also selects the plant's shadow pixels and texture slot. The
    // plant still has to be grown.
    int32_t plant(float x, float z, float leaf_size = 0.35f) {
        PlantParams p = plant_test_params();
        p.leaf_size = leaf_size;
        const float at[3] = {x, 0.0f, z};
        const int32_t i = sc->plant_count++;
        scene_plant_entry_set(sc, i, p, at, 0);
        return i;
    }
    // A room whose floor (y = 0, up is -y) spans x and z from -10 to 10.
    int32_t zone(const char *name, int32_t kind = 2) {
        Mesh *m = box({-10, -10, -10}, {10, 0, 10}, kind, kFloorTexture);
        std::strncpy(m->name, name, sizeof m->name - 1);
        return add_first(m);
    }
    // Gives null both when the renderer has no texture table and when the slot is empty, so tests
    // can check for a missing texture directly.
    const TextureSlot *slot(int32_t n) const { return s->textures->table ? s->textures->table[n] : nullptr; }
};

TEST(PlantShadowTextureSide, ByQualityAndPlantSize) {
    const struct {
        int32_t quality;
        float size;
        int32_t side;
    } cases[] = {{1, 3.5f, 128}, {1, 3.0f, 64}, {0, 3.5f, 64}, {0, 3.0f, 32}, {-1, 4.0f, 32}, {-1, 1.0f, 16}, {2, 9.0f, 64}, {2, 1.0f, 64}};
    for (const auto &c : cases) EXPECT_EQ(plant_shadow_texture_side(c.quality, c.size), c.side) << c.quality << " " << c.size;
}

TEST_F(PlantShadowTextures, DecalsFallOnTheZonesThePlantsReach) {
    for (int32_t mode : {SCENE_PLANT_SHADOW_SILHOUETTE, 0}) {
        SCOPED_TRACE(mode);
        sc->plant_shadow_mode = mode;
        const int32_t lit = plant(0, 0);
        const int32_t bare = plant(2, 2, 0.0f);  // no leaves: no shadow
        scene_plants_grow(sc);
        // The name is compared as a whole: UNDERWATER gets no decal, but UNDERWATER_POOL, which
        // only begins with it, does.
        const int32_t room = zone("ROOM"), water = zone("UNDERWATER"), pool = zone("UNDERWATER_POOL");
        const int32_t wall = zone("WALL", 0);
        // Floors under the plant whose boxes the plant is exactly 60 units
        // beyond (not reached) or just within 60 units of (reached).
        const int32_t beyond = zone("BEYOND"), within = zone("WITHIN");
        // Only the stored box moves; the mesh keeps its floor under the plant, so the distance
        // test alone decides. The bare plant at x = 2 is just 58 units from this box, so a plant
        // without a shadow must not count.
        sc->first_set[beyond]->box[0] = 60.0f;
        sc->first_set[within]->box[0] = 59.9f;
        Mesh *far = box({200, -10, 200}, {220, 0, 220}, 2, kFloorTexture);
        const int32_t away = add_first(far);
        // From here to the build call the test sets up state that the build has to leave as found:
        // precision, tolerances, light count and the renderer's projection object.
        sc->high_precision = 1;
        mesh_set_fine_tolerances();
        s->light_count = 3;
        RenderObject *own = s->projection_object;

        scene_build_shadow_textures(sc);

        EXPECT_EQ(sc->plant_shadow_size[lit], 32);  // quality 0, size 3
        ASSERT_NE(sc->plant_shadow_pixels[lit], nullptr);
        int32_t covered = 0;
        for (int32_t t = 0; t < 32 * 32; t++) covered += sc->plant_shadow_pixels[lit][t] > 0;
        // Both limits matter: an empty map would mean that no leaves were drawn, and a full one
        // that the transparent half of the leaf image was ignored.
        EXPECT_GT(covered, 20);
        EXPECT_LT(covered, 32 * 32);
        const TextureSlot *texture = slot(sc->shadow_texture_base + lit);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, 32);
        EXPECT_EQ(sc->plant_shadow_pixels[bare], nullptr);
        EXPECT_EQ(slot(sc->shadow_texture_base + bare), nullptr);

        for (int32_t z : {room, pool, within}) {
            SCOPED_TRACE(sc->first_set[z]->name);
            RenderObject *decal = sc->first_robj_decal[z];
            ASSERT_NE(decal, nullptr);
            EXPECT_EQ(decal->flags, 0x2100C7u);
            EXPECT_GT(decal->index_count, 0);
            EXPECT_LE(decal->vertex_count, 12000);
        }
        for (int32_t z : {water, wall, beyond, away}) EXPECT_EQ(sc->first_robj_decal[z], nullptr) << sc->first_set[z]->name;

        ASSERT_NE(sc->builtin_effects[SCENE_EFFECT_DECAL], nullptr);
        EXPECT_NE(sc->builtin_effects[SCENE_EFFECT_DECAL]->effect, nullptr);
        EXPECT_NE(slot(kFloorTexture + SCENE_SUNLIT_OFFSET), nullptr);  // no height map: lit as flat
        // Compares the pointer, so an equal replacement object would not do.
        EXPECT_EQ(s->projection_object, own);
        EXPECT_EQ(s->light_count, 3);
        EXPECT_EQ(sc->high_precision, 1);
        EXPECT_FLOAT_EQ(mesh_coincident_distance, 1e-6f);
        EXPECT_TRUE(sc->plants[lit][0]->bounds_done);

        // Everything is released here so that the second mode starts with no plants, zones or
        // decals. The tolerances are global and would otherwise stay fine for later tests.
        scene_release_shadow_data(sc);
        for (int32_t i = 0; i < sc->plant_count; i++) scene_plant_entry_release(sc, i);
        sc->plant_count = 0;
        scene_release_all_objects(sc);
        mesh_set_normal_tolerances();
    }
}

TEST_F(PlantShadowTextures, ALevelWithoutPlantsOnlyPassesThroughTheTolerances) {
    zone("ROOM");
    const struct {
        int32_t high;
        float coincident;
    } cases[] = {{1, 1e-6f}, {0, 0.001f}};
    // Both cases enter with fine tolerances, but the build leaves those that high_precision asks
    // for: 1e-6 with it on, 0.001 with it off. The case with it off comes last, so the test ends
    // on the normal values.
    for (const auto &c : cases) {
        sc->high_precision = c.high;
        mesh_set_fine_tolerances();
        scene_build_shadow_textures(sc);
        EXPECT_EQ(sc->high_precision, c.high);
        EXPECT_FLOAT_EQ(mesh_coincident_distance, c.coincident);
    }
    EXPECT_EQ(sc->first_robj_decal[0], nullptr);
    EXPECT_EQ(sc->builtin_effects[SCENE_EFFECT_DECAL], nullptr);
    // Sun-lit copies are enabled in SetUp, yet without plants not even the floor's copy is made.
    EXPECT_EQ(slot(kFloorTexture + SCENE_SUNLIT_OFFSET), nullptr);
}

}  // namespace
