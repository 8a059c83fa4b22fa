// First-set render objects on a real device, as a table of cases: which
// arrays an object gets, in which vertex format and with which shared
// built-in effect, for lit, unlit, all-wave, skeleton and zone objects and
// the shadow volumes.
#include "scene/scene_first_set_objects.h"

#include <string>
#include <vector>

#include "geometry/mesh_copy.h"
#include "geometry/mesh_flags.h"
#include "render/lightmap_atlas.h"
#include "render/r3d_log.h"
#include "render/render_object.h"
#include "scene_render_fixture.h"

namespace {

// The log hook is a plain function and cannot reach the fixture, so capture finds the running
// test's lines through this pointer. It is null between tests, and capture then drops what it is
// given.
std::vector<std::string> *log_lines = nullptr;
void capture(const char *line) {
    if (log_lines) log_lines->push_back(line);
}

class FirstSetTest : public SceneRenderTest {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before s and sc are used. The pointer is set before the hook is installed, so no line
    // logged through the hook is lost.
    void SetUp() override {
        SceneRenderTest::SetUp();
        if (HasFatalFailure()) return;
        const float white[3] = {1, 1, 1};
        r3d_lightmaps_reset_colours(s, white, white, white);
        sc->plant_mode = 1;  // as the game sets it
        log_lines = &lines;
        r3d_log_set_hook(capture);
    }
    // The hook goes first, then the pointer, because lines dies with the fixture and a later log
    // line must not be written into it.
    void TearDown() override {
        r3d_log_set_hook(nullptr);
        log_lines = nullptr;
        // Tests mark texture records as used by hand, without giving them an image; the marks are
        // taken back before the base class tears the scene down.
        for (TextureImage &t : sc->textures) t.used = 0;
        SceneRenderTest::TearDown();
    }
    // Object i: a box and its lighting geometry, texture t on every face.
    int32_t object(int32_t kind, int32_t t = 3) {
        Mesh *o = box({0, 0, 0}, {4, 4, 4}, kind, t);
        int32_t i = add_first(o);
        // The clone is a separate mesh. Whatever a test changes in first_set after this call
        // reaches first_split only if the test repeats it there or the build copies it.
        sc->first_split[i] = mesh_clone(o);
        return i;
    }
    const RenderObject *builtin(int32_t slot) const { return sc->builtin_effects[slot]; }
    std::vector<std::string> lines;
};

TEST_F(FirstSetTest, LitObjectGetsItsMainObjectUnlitCopyAndLayer) {
    // copy says whether both the inverted object and first_robj_c are expected; copy_kind is
    // compared only when it is true, so the 0 in the last row is just a filler.
    struct Case {
        const char *what;
        int32_t plant_mode, single_layer;
        bool copy;
        int32_t copy_kind;
    };
    const Case cases[] = {
        {"two layers", 1, 0, true, ROBJ_KIND_COLOURED_TEXTURED},
        {"single layer", 1, 1, true, ROBJ_KIND_LIT},
        {"plant mode 0: no unlit copy", 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sc->plant_mode = c.plant_mode;
        sc->single_layer = c.single_layer;
        // Each row starts with an empty log, so the message from an earlier row cannot satisfy the
        // search below.
        lines.clear();
        int32_t i = object(MESH_KIND_ORDINARY);
        scene_build_first_set_objects(sc, 0);
        ASSERT_NE(sc->first_robj[i], nullptr);
        EXPECT_EQ(sc->first_robj[i]->kind, ROBJ_KIND_LIGHTMAP_BUMP);  // 0x200687
        // The layer entry is the same object as the main one, not a second object with equal
        // contents, hence the pointer comparison.
        EXPECT_EQ(sc->first_robj_layer[i], sc->first_robj[i]);        // no mirror plane
        EXPECT_EQ(sc->first_robj_b[i], nullptr);
        EXPECT_EQ(sc->first_robj_d[i], nullptr);  // no 0x200 flag
        EXPECT_EQ(sc->first_robj_inverted[i] != nullptr, c.copy);
        EXPECT_EQ(sc->first_robj_c[i] != nullptr, c.copy);
        if (c.copy) {
            // The copy borrows the built-in effect: the pointer is the same as in slot 10, and
            // effect_shared records that it is not the copy's own.
            EXPECT_EQ(sc->first_robj_inverted[i]->effect, builtin(10)->effect);
            EXPECT_EQ(sc->first_robj_inverted[i]->effect_shared, 1);
            EXPECT_EQ(sc->first_robj_c[i]->kind, c.copy_kind);
        }
        const bool logged = std::find(lines.begin(), lines.end(), "create vb for single layer method") != lines.end();
        // The message belongs to the single-layer copy alone: the first row makes a copy with two
        // layers and logs nothing, the second logs it, and the third makes no copy.
        EXPECT_EQ(logged, c.copy && c.single_layer);
        // The lighting geometry is white with the scene's view scale as alpha.
        EXPECT_EQ(sc->first_split[i]->vertices[0].colour[3], sc->view_scale);
        scene_release_all_objects(sc);
    }
}

TEST_F(FirstSetTest, LightmapSkipDrawsUnlitWithNormalsByGroupAndFlipsTheGeometry) {
    int32_t i = object(MESH_KIND_ORDINARY);
    sc->lightmap_skip[i] = 1;
    // The corner is read before the build because the flip rewrites the face in place: the index
    // that stood at corner 1 must turn up at corner 2, which reverses the winding.
    const int32_t corner1 = sc->first_split[i]->faces[0].v[1];
    scene_build_first_set_objects(sc, 0);
    ASSERT_NE(sc->first_robj[i], nullptr);
    EXPECT_EQ(sc->first_robj[i]->kind, ROBJ_KIND_LIT);  // 0x20008D
    EXPECT_EQ(sc->first_split[i]->faces[0].v[2], corner1);
}

TEST_F(FirstSetTest, AllWaveObjectGetsOnlyAWaveSurface) {
    // A used texture of kind 1 makes the faces that carry it wave faces. Here every face has
    // texture 7, so nothing is left for a main object.
    sc->textures[7].used = 1;
    sc->textures[7].kind = 1;
    int32_t i = object(MESH_KIND_ORDINARY, 7);
    scene_build_first_set_objects(sc, 0);
    EXPECT_EQ(sc->first_robj[i], nullptr);
    EXPECT_EQ(sc->first_robj_layer[i], nullptr);
    RenderObject *wave = sc->first_robj_b[i];
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->kind, ROBJ_KIND_COLOURED_TEXTURED);  // 0x200087
    EXPECT_NE(wave->effect, nullptr);
    EXPECT_STREQ(wave->texture_names[1], "Tex");
    EXPECT_GT(wave->vertex_count, 0);
}

TEST_F(FirstSetTest, MixedObjectKeepsItsOtherFacesInTheMainObject) {
    sc->textures[7].used = 1;
    sc->textures[7].kind = 1;
    int32_t i = object(MESH_KIND_ORDINARY, 3);
    // The first two faces carry the wave texture, in both meshes.
    for (Mesh *m : {sc->first_set[i], sc->first_split[i]})
        for (int32_t f = 0; f < 2; f++) m->faces[f].texture = 7;
    const int32_t faces = sc->first_set[i]->face_count;
    scene_build_first_set_objects(sc, 0);
    ASSERT_NE(sc->first_robj[i], nullptr);
    // Three indices per remaining face: a mesh of 12 faces with two wave faces would give 3 * 10 =
    // 30.
    EXPECT_EQ(sc->first_robj[i]->index_count, 3 * (faces - 2));
    EXPECT_EQ(sc->first_robj_layer[i], sc->first_robj[i]);
    EXPECT_NE(sc->first_robj_b[i], nullptr);
}

TEST_F(FirstSetTest, PlantModeZeroMakesNoWaveSurface) {
    sc->plant_mode = 0;
    sc->textures[7].used = 1;
    sc->textures[7].kind = 1;
    int32_t i = object(MESH_KIND_ZONE, 7);
    // The zone kind, the marked faces and both load flags meet the other conditions for a flipped
    // group and a shadow volume, so plant mode 0 is what holds them back. The main object is still
    // made although every face has the wave texture.
    for (int32_t f = 0; f < sc->first_split[i]->face_count; f++) sc->first_split[i]->faces[f].group = 1;
    scene_build_first_set_objects(sc, SCENE_LOAD_FLIPPED_GROUP | SCENE_LOAD_SHADOW_VOLUMES);
    EXPECT_NE(sc->first_robj[i], nullptr);
    EXPECT_EQ(sc->first_robj_b[i], nullptr);
    EXPECT_EQ(sc->first_robj_flipped[i], nullptr);
    EXPECT_EQ(sc->first_robj_inverted[i], nullptr);
    EXPECT_EQ(sc->first_robj_d[i], nullptr);
}

TEST_F(FirstSetTest, ShadowVolumesByKindAndFaceCount) {
    struct Case {
        const char *what;
        int32_t kind;
        int32_t faces;  // 0: the box's own
        bool volume;
    };
    const Case cases[] = {
        {"kind 0: double-sided and tessellated", MESH_KIND_ORDINARY, 0, true},
        {"kind 2: from the object itself", MESH_KIND_ZONE, 0, true},
        {"kind 2 at the face limit", MESH_KIND_ZONE, SCENE_SHADOW_VOLUME_FACE_LIMIT, false},
        {"kind 2 below the face limit", MESH_KIND_ZONE, SCENE_SHADOW_VOLUME_FACE_LIMIT - 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t i = object(c.kind);
        Mesh *o = sc->first_set[i];
        // Builds a mesh with exactly the wanted face count by repeating the box's faces in turn
        // over the same vertices. first_split keeps the small box, so it is the count in first_set
        // that meets the limit. The limit itself is already too many; one less still gets a
        // volume.
        if (c.faces) {
            Mesh *big = mesh_new();
            mesh_alloc(big, o->vertex_count, c.faces);
            std::copy(o->vertices, o->vertices + o->vertex_count, big->vertices);
            for (int32_t f = 0; f < c.faces; f++) big->faces[f] = o->faces[f % o->face_count];
            big->kind = o->kind;
            mesh_link_faces(big);
            // The old mesh can go only now, since its vertices, faces and kind were read for the
            // new one.
            mesh_destroy(o);
            sc->first_set[i] = big;
        }
        scene_build_first_set_objects(sc, SCENE_LOAD_SHADOW_VOLUMES);
        RenderObject *d = sc->first_robj_d[i];
        EXPECT_EQ(d != nullptr, c.volume);
        if (d) {
            EXPECT_GT(d->vertex_count, 0);
            EXPECT_EQ(d->effect, builtin(21)->effect);
            EXPECT_EQ(d->effect_shared, 1);
        }
        // The bound is 72 + 36 = 108 vertices. The null check above does not stop the test, so d
        // is tested again before use.
        if (c.kind == MESH_KIND_ORDINARY && d) {
            // Double-sided: more cap triangles than the box's own faces.
            EXPECT_GT(d->vertex_count, 4 * 18 + 3 * 12);
        }
        scene_release_all_objects(sc);
    }
}

TEST_F(FirstSetTest, FlippedGroupNeedsAZoneTheFlagAndMarkedFaces) {
    struct Case {
        const char *what;
        int32_t kind, flags, marked;
        bool flipped;
    };
    const Case cases[] = {
        {"zone with marked faces and the flag", MESH_KIND_ZONE, SCENE_LOAD_FLIPPED_GROUP, 2, true},
        {"zone without marked faces", MESH_KIND_ZONE, SCENE_LOAD_FLIPPED_GROUP, 0, false},
        {"zone without the flag", MESH_KIND_ZONE, 0, 2, false},
        {"flag 0x02 turns it off", MESH_KIND_ZONE, SCENE_LOAD_FLIPPED_GROUP | SCENE_LOAD_NO_FLIPPED_GROUP, 2, false},
        {"not a zone", MESH_KIND_ORDINARY, SCENE_LOAD_FLIPPED_GROUP, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t i = object(c.kind);
        // Set after the clone was taken, so first_split can hold 11 only if the build copied the
        // slots across.
        sc->first_set[i]->slots[0] = 11;
        // Only first_split is marked, so the flipped object takes its faces from there: two marked
        // faces give 6 indices.
        for (int32_t f = 0; f < c.marked; f++) sc->first_split[i]->faces[f].group = 3;
        scene_build_first_set_objects(sc, c.flags);
        RenderObject *flipped = sc->first_robj_flipped[i];
        EXPECT_EQ(flipped != nullptr, c.flipped);
        if (flipped) {
            EXPECT_EQ(flipped->index_count, 3 * c.marked);
        }
        // The slots are expected in every row without the 0x02 flag, even where no flipped object
        // is made; with that flag nothing is claimed about them.
        if (!(c.flags & SCENE_LOAD_NO_FLIPPED_GROUP)) {
            EXPECT_EQ(sc->first_split[i]->slots[0], 11);
        }
        scene_release_all_objects(sc);
    }
}

TEST_F(FirstSetTest, SkeletonObjectsOnlyTakeTheirPlanes) {
    int32_t i = object(MESH_KIND_ORDINARY);
    // The plane is added to first_set after cloning, so finding it in first_split shows that the
    // build carried it over.
    sc->first_set[i]->plane_count = 1;
    sc->first_set[i]->planes[0][1] = 1.0f;
    // Plant mode 1 and the volume flag would give an ordinary object a main object, an inverted
    // copy and a shadow volume; a non-null skeleton entry alone is enough to suppress all three.
    sc->object_skeleton[i] = new Skeleton;
    scene_build_first_set_objects(sc, SCENE_LOAD_SHADOW_VOLUMES);
    EXPECT_EQ(sc->first_split[i]->plane_count, 1);
    EXPECT_EQ(sc->first_split[i]->planes[0][1], 1.0f);
    EXPECT_EQ(sc->first_robj[i], nullptr);
    EXPECT_EQ(sc->first_robj_inverted[i], nullptr);
    EXPECT_EQ(sc->first_robj_d[i], nullptr);
}

}  // namespace
