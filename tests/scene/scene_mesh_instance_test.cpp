// Movable instances on a real device: the zone an object takes, its boxes and
// face textures, which render objects it gets with which effects, its shadow
// offset and volume, and a rebuild that leaves nothing behind.
#include "scene/scene_mesh_instance.h"

#include <cstring>

#include "geometry/mesh_flags.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "scene_render_fixture.h"

namespace {

// Each test puts a mesh into the second set and builds the instance for its slot. Results are then
// read in two places: the fields of the mesh itself, and the sc->second_robj_* arrays at the same
// slot index. Zones come from the first set, so a test that adds nothing there gets zone -1.
class MeshInstanceTest : public SceneRenderTest {
protected:
    // A small movable box centred at c.
    Mesh *movable(Vec3 c, int32_t kind = 0) {
        // The box reaches 0.25 to each side of c, so its edges are 0.5 long and its volume is
        // 0.125.
        return box({c.x - 0.25f, c.y - 0.25f, c.z - 0.25f}, {c.x + 0.25f, c.y + 0.25f, c.z + 0.25f}, kind);
    }
    int32_t build(Mesh *m) {
        // The mesh must be in its slot before the build, because scene_build_mesh_instance
        // receives only the scene and the index.
        int32_t i = add_second(m);
        scene_build_mesh_instance(sc, i);
        return i;
    }
};

TEST_F(MeshInstanceTest, ZoneIsTheFirstBoxHoldingThePositionElseTheNearestCentre) {
    struct Case {
        const char *what;
        Vec3 at;
        int32_t zone;
    };
    add_first(box({0, 0, 0}, {10, 10, 10}));     // 0
    add_first(box({5, 0, 0}, {20, 10, 10}));     // 1, overlaps 0
    add_first(box({40, 0, 0}, {50, 10, 10}));    // 2
    // The box centres lie at x 5, 12.5 and 45. From x 26 they are 21, 13.5 and 19 away, which
    // gives zone 1; from x 60 the last one is nearest, at 15.
    const Case cases[] = {
        {"inside the first box", {2, 5, 5}, 0},
        {"inside both: the first in slot order", {7, 5, 5}, 0},
        {"inside the second only", {15, 5, 5}, 1},
        {"on a face of a box: strict, so the nearest centre", {40, 5, 5}, 2},
        {"outside all: nearest centre", {26, 5, 5}, 1},
        {"outside all, far side", {60, 5, 5}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Objects of earlier cases stay in the second set. They do not affect later cases, since
        // the zone is an index into the first set.
        int32_t i = build(movable(c.at));
        EXPECT_EQ(sc->second_set[i]->zone, c.zone);
    }
}

TEST_F(MeshInstanceTest, EmptyFirstSetGivesNoZoneAndResetsBoxesAndDrawFields) {
    Mesh *m = movable({3, 4, 5});
    // These three values differ from what the build must write, so a field it left alone would
    // fail the checks below.
    m->draw_flag = 1;
    m->draw_param = 7.0f;
    m->zone = 12;
    int32_t i = build(m);
    EXPECT_EQ(m->zone, -1);
    EXPECT_EQ(m->draw_flag, 0);
    EXPECT_EQ(m->draw_param, -1.0f);
    // box holds a minimum and a maximum for each axis in turn, and here both equal the position.
    // box_b has another order, three values of 1000 and then three of -1000: a range turned inside
    // out, which holds no point.
    const float point[6] = {3, 3, 4, 4, 5, 5};
    const float empty[6] = {1000, 1000, 1000, -1000, -1000, -1000};
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(m->box[k], point[k]) << k;
        EXPECT_EQ(m->box_b[k], empty[k]) << k;
    }
    EXPECT_NEAR(m->volume, 0.125f, 1e-5f);
    EXPECT_GT(m->bound_radius, 0.0f);
    EXPECT_NE(sc->second_robj_lit[i], nullptr);
}

TEST_F(MeshInstanceTest, FaceTexturesByKindBumpAndName) {
    struct Case {
        const char *what;
        int32_t kind;
        uint8_t bump;
        const char *name;
        int16_t texture, texture2;
    };
    // The remaining 0x2345 is 9029, which fits a positive int16_t, so the table can compare it
    // with the face field directly.
    sc->builtin_effect_index = 0x12345;  // only the low 16 bits reach the faces
    // The rows fix a precedence. The name TAG wins over the kind and gives 1023 on both layers;
    // next, the reflective kind replaces the second layer even when bump is set; bump decides only
    // for what is left.
    const Case cases[] = {
        {"plain: the bump map of the texture", 0, 0, "BOX", 3, 131},
        {"bump-mapped: the second texture stays", 0, 1, "BOX", 3, 9},
        {"reflective: the environment map", 4, 0, "BOX", 3, 0x2345},
        {"reflective with world-object flags above the kind code", 4 | 0x100, 1, "BOX", 3, 0x2345},
        {"TAG on both layers", 0, 0, "TAG", 1023, 1023},
        {"TAG reflective", 4, 0, "TAG", 1023, 1023},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mesh *m = movable({0, 0, 0}, c.kind);
        m->bump = c.bump;
        std::strcpy(m->name, c.name);
        for (int32_t f = 0; f < m->face_count; f++) {
            // Both values are markers. The 9 may survive only in the bump-mapped row, and the 5
            // must become 0 in every row.
            m->faces[f].texture2 = 9;
            m->faces[f].group = 5;
        }
        build(m);
        for (int32_t f = 0; f < m->face_count; f++) {
            EXPECT_EQ(m->faces[f].texture, c.texture);
            EXPECT_EQ(m->faces[f].texture2, c.texture2);
            EXPECT_EQ(m->faces[f].group, 0);
        }
    }
}

TEST_F(MeshInstanceTest, ReflectiveObjectGetsOnlyTheLitObjectOnSlot5AndAVolume) {
    // The light mode changes only the shadow side: with 0 the mesh is its own shadow source and
    // gets a volume, with 8 it has neither.
    for (int32_t light_mode : {0, 8}) {
        SCOPED_TRACE(light_mode);
        Mesh *m = movable({0, 0, 0}, MESH_KIND_SHINY);
        m->light_mode = light_mode;
        int32_t i = build(m);
        RenderObject *lit = sc->second_robj_lit[i];
        ASSERT_NE(lit, nullptr);
        EXPECT_EQ(lit->effect, sc->builtin_effects[5]->effect);
        // The comparison above would also hold if the slot and the object both had a null effect,
        // so this line is needed to show that slot 5 really has one.
        EXPECT_NE(lit->effect, nullptr);
        EXPECT_EQ(lit->effect_shared, 1);
        EXPECT_EQ(lit->kind, ROBJ_KIND_LIT);
        EXPECT_EQ(lit->vertex_count, m->vertex_count);
        EXPECT_EQ(sc->second_robj_plain[i], nullptr);
        EXPECT_EQ(sc->second_robj_alt[i], nullptr);
        EXPECT_EQ(sc->second_robj_volume[i] != nullptr, light_mode == 0);
        EXPECT_EQ(m->shadow_source, light_mode == 0 ? m : nullptr);
    }
}

TEST_F(MeshInstanceTest, OtherKindsGetLitPlainAndWhiteObjectsWithTheirSlotsAndNames) {
    struct Case {
        const char *what;
        uint8_t bump;
        int32_t single_layer;
        int32_t slot;
        // Indexed by name slot; entries left out are null and are checked as null. The loop below
        // runs to ROBJ_NAME_SLOTS, so that constant must not exceed the 8 entries here.
        const char *names[8];
        int32_t alt_kind;
    };
    // Bump selects the effect slot and the texture names, while single_layer changes only the kind
    // of the alternative object. The bump row moves "Bump" from name slot 2 to 5 and puts "Env" in
    // its place.
    const Case cases[] = {
        {"plain, two layers", 0, 0, 6, {nullptr, "Tex", "Bump"}, ROBJ_KIND_COLOURED_TEXTURED},
        {"bump, two layers", 1, 0, 23, {nullptr, "Tex", "Env", nullptr, nullptr, "Bump"}, ROBJ_KIND_COLOURED_TEXTURED},
        {"plain, single layer", 0, 1, 6, {nullptr, "Tex", "Bump"}, ROBJ_KIND_LIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sc->single_layer = c.single_layer;
        Mesh *m = movable({0, 0, 0});
        m->bump = c.bump;
        // Any value other than 1 would do: it shows that the build itself whitened the vertices,
        // which stay white in the mesh afterwards.
        for (int32_t v = 0; v < m->vertex_count; v++) m->vertices[v].colour[1] = 0.25f;
        int32_t i = build(m);
        RenderObject *lit = sc->second_robj_lit[i];
        ASSERT_NE(lit, nullptr);
        EXPECT_EQ(lit->effect, sc->builtin_effects[c.slot]->effect);
        EXPECT_EQ(lit->compiler, sc->builtin_effects[c.slot]->compiler);
        EXPECT_TRUE(lit->flags & ROBJ_OWN_EFFECT);
        EXPECT_EQ(lit->kind, ROBJ_KIND_LIT);
        for (int n = 0; n < ROBJ_NAME_SLOTS; n++) {
            if (c.names[n])
                EXPECT_STREQ(lit->texture_names[n], c.names[n]) << n;
            else
                EXPECT_EQ(lit->texture_names[n], nullptr) << n;
        }
        ASSERT_NE(sc->second_robj_plain[i], nullptr);
        EXPECT_EQ(sc->second_robj_plain[i]->kind, ROBJ_KIND_LIT);
        EXPECT_EQ(sc->second_robj_plain[i]->effect, nullptr);
        ASSERT_NE(sc->second_robj_alt[i], nullptr);
        EXPECT_EQ(sc->second_robj_alt[i]->kind, c.alt_kind);
        // The white copy was made after every vertex colour became white.
        for (int32_t v = 0; v < m->vertex_count; v++) EXPECT_EQ(m->vertices[v].colour[1], 1.0f);
        ASSERT_NE(sc->second_robj_volume[i], nullptr);
        EXPECT_TRUE(sc->second_robj_volume[i]->flags & ROBJ_SHADOW_VOLUME);
    }
}

TEST_F(MeshInstanceTest, ZoneKindObjectInAKindZeroZoneGetsShadowOffsetMinusOne) {
    add_first(box({0, 0, 0}, {10, 10, 10}, MESH_KIND_ORDINARY));
    add_first(box({20, 0, 0}, {30, 10, 10}, MESH_KIND_ZONE));
    struct Case {
        const char *what;
        Vec3 at;
        int32_t kind;
        float offset;
    };
    // Minus one needs both conditions, a zone-kind object and a kind-0 zone around it. The second
    // and third rows each change one of them and get 0.
    const Case cases[] = {
        {"zone-kind object in a kind-0 zone", {5, 5, 5}, MESH_KIND_ZONE, -1.0f},
        {"zone-kind object in a zone-kind zone", {25, 5, 5}, MESH_KIND_ZONE, 0.0f},
        {"ordinary object in a kind-0 zone", {5, 5, 5}, MESH_KIND_ORDINARY, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mesh *m = movable(c.at, c.kind);
        // The marker makes an expected 0 mean that the build wrote it, not that the field was 0
        // already.
        m->shadow_offset = -666.0f;
        build(m);
        EXPECT_EQ(m->shadow_offset, c.offset);
    }
}

TEST_F(MeshInstanceTest, RebuildReleasesWhatTheSlotHeldAndKeepsTheMesh) {
    Mesh *m = movable({0, 0, 0});
    int32_t i = build(m);
    // The count is taken after the first build. A second build makes the same objects again, so
    // the list keeps its length only if the old ones were released first or replaced.
    const int32_t listed = render_object_list.count;
    scene_build_mesh_instance(sc, i);
    EXPECT_EQ(render_object_list.count, listed);
    EXPECT_EQ(sc->second_set[i], m);
    EXPECT_NE(sc->second_robj_lit[i], nullptr);
}

// A device where the reflection script does not compile: the reflective
// object is made without an effect rather than with a missing one.
class MeshInstanceSingleTest : public MeshInstanceTest {
protected:
    // Only the device profile differs; movable and build are inherited unchanged.
    D3D9CapsProfile profile() const override { return D3D9CapsProfile::SingleTexture; }
};

TEST_F(MeshInstanceSingleTest, SlotWithoutEffectLeavesTheObjectWithoutOne) {
    int32_t i = build(movable({0, 0, 0}, MESH_KIND_SHINY));
    RenderObject *lit = sc->second_robj_lit[i];
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->effect, nullptr);
    // The ownership flag must stay clear as well, so that the object does not claim an effect it
    // lacks.
    EXPECT_EQ(lit->flags & ROBJ_OWN_EFFECT, 0u);
}

}  // namespace
