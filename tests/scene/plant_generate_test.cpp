// Growth of procedural plants: determinism, the branching rule, empty leaf
// levels, sway weights, sharing between equal plants and hostile records.
#include <cmath>
#include <cstring>

#include "effects/fx_effect.h"
#include "render/render_object.h"
#include "scene/plant_entries.h"
#include "scene/scene_record.h"
#include "tests/scene/plant_fixture.h"

namespace {

using PlantGenerate = PlantTest;

// Exact float comparison is intended: equal parameters must repeat the same arithmetic in the same
// order, so a rounding difference in a single vertex fails the test.
TEST_F(PlantGenerate, SameParametersGrowTheSameMeshes) {
    const PlantParams p = plant_test_params();
    // Both plants get their own growth record and the run-time sequence is not reseeded between
    // them, so the near form must not depend on how far that sequence has advanced.
    PlantInstance *a = grow(p, 0), *b = grow(p, 0);
    for (int32_t l = 0; l <= p.top_level; l++) {
        SCOPED_TRACE(l);
        ASSERT_NE(a->level_meshes[l], nullptr);
        EXPECT_GT(a->level_meshes[l]->face_count, 0);
        EXPECT_EQ(plant_level_positions(a, l), plant_level_positions(b, l));
        ASSERT_NE(a->level_objects[l], nullptr);
        EXPECT_NE(a->level_objects[l]->effect, nullptr) << "each level shares a compiled plant effect";
    }
    EXPECT_GT(a->vertex_total, 0);
    EXPECT_EQ(a->vertex_total, b->vertex_total);
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(messages.empty()) << messages.front();

    // The far form's trunk also draws from the shared run-time sequence.
    crt_srand(7);
    // Growing c advances the run-time sequence, so d needs the same seed again; without the second
    // call their trunks could differ.
    PlantInstance *c = grow(p, 1);
    crt_srand(7);
    PlantInstance *d = grow(p, 1);
    for (int32_t l = 0; l <= p.top_level; l++) EXPECT_EQ(plant_level_positions(c, l), plant_level_positions(d, l));
    // With top_level 4 this is level 3. The mesh exists but holds no faces, so code that walks the
    // levels has to accept an empty mesh in the middle.
    EXPECT_EQ(c->level_meshes[p.top_level - 1]->face_count, 0) << "the far form leaves level N - 1 bare";
    EXPECT_LT(c->vertex_total, a->vertex_total);
}

// Two plants with the same parameters, one still and one swaying, show that the effect and vertex
// format follow from the form and from the level's side of cluster_level. With cluster_level 3,
// levels 0 and 2 use the branch effect, and levels 3 and 4 the leaf effect.
TEST_F(PlantGenerate, LevelsShareThePlantEffectsByForm) {
    PlantParams p = plant_test_params();
    p.cluster_level = 3;
    PlantInstance *still = grow(p, 0), *sway = grow(p, 0, true);
    struct Case {
        PlantInstance *instance;
        int32_t level;
        PlantEffect effect;
        uint32_t format;
    } cases[] = {
        {still, 0, PLANT_EFFECT_BRANCH, PLANT_FORMAT_STILL},
        {still, 2, PLANT_EFFECT_BRANCH, PLANT_FORMAT_STILL},
        {still, 3, PLANT_EFFECT_LEAF, PLANT_FORMAT_STILL},
        {still, 4, PLANT_EFFECT_LEAF, PLANT_FORMAT_STILL},
        {sway, 0, PLANT_EFFECT_BRANCH_SWAY, PLANT_FORMAT_SWAY},
        {sway, 4, PLANT_EFFECT_LEAF_SWAY, PLANT_FORMAT_SWAY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        const RenderObject *o = c.instance->level_objects[c.level];
        ASSERT_NE(o, nullptr);
        // Compares the effect pointers themselves: a level that compiled an equal effect of its
        // own would fail here.
        EXPECT_EQ(o->effect, plant_effect_object(c.effect)->effect);
        EXPECT_EQ(o->effect_shared, 1);
        // ROBJ_OWN_EFFECT is set although the effect is borrowed, so effect_shared is what tells a
        // borrowed effect from one the object has to release.
        EXPECT_EQ(o->flags, c.format | ROBJ_OWN_EFFECT);
    }
    // Releasing the levels leaves the shared effects alive.
    plant_free_instance_all(still);
    // The holder object and its effect are checked separately, because releasing a borrowed effect
    // could leave the holder in place with nothing in it. The swaying plant still needs its own
    // two.
    ASSERT_NE(plant_effect_object(PLANT_EFFECT_LEAF), nullptr);
    EXPECT_NE(plant_effect_object(PLANT_EFFECT_LEAF)->effect, nullptr);
}

TEST_F(PlantGenerate, FailedEffectsAreLoggedOnce) {
    // This must come before the first grow of the test, since the effects are made when a plant
    // first needs them and are then kept.
    fx_set_effect_layer(nullptr);  // no effect can be made
    PlantInstance *a = grow(plant_test_params());
    // The layer is put back before the second plant grows, so an attempt to make the effects again
    // could succeed. The unchanged message count and null effect at the end therefore prove that
    // no attempt was made.
    r3d_install_services();
    // The plant does not sway, yet four messages are expected: the still and swaying effects are
    // tried together. The assertion is fatal because messages[0] is read next.
    ASSERT_EQ(messages.size(), 4u) << "one message per plant effect";
    EXPECT_NE(messages[0].find("plant branch effect"), std::string::npos) << messages[0];
    for (const RenderObject *o : a->level_objects)
        if (o) {
            // Growth goes on without effects, so a level object may exist with a null effect, and
            // drawing code has to allow for that.
            EXPECT_EQ(o->effect, nullptr);
        }
    // The failed effects stay for this device: no new attempt, no new message.
    grow(plant_test_params());
    EXPECT_EQ(messages.size(), 4u);
    EXPECT_EQ(plant_effect_branch->effect, nullptr);
}

TEST_F(PlantGenerate, BranchingGivesTruncatedChildCounts) {
    // One generation of branches: the trunk's children are the level 1 tubes,
    // each 2 x 3 + 2 vertices in the near form.
    struct Case {
        float branching;
        int32_t children;
    } cases[] = {{0.19f, 1}, {0.2f, 2}, {0.0f, 1}, {0.39f, 2}, {0.4f, 3}, {-0.2f, 0}, {-5.0f, 0}};
    // The counts fit trunc(5 x branching) + 1, held at zero from below: 0.39 gives trunc(1.95) + 1
    // = 2, 0.4 gives 3, and -5 would give -24 but yields 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.branching);
        PlantParams p = plant_test_params();
        p.top_level = 2;
        p.cluster_level = 2;
        p.leaf_size = 0.0f;
        // The tube's side count depends on this value; 8 gives the three-sided tubes that the
        // factors 8 and 6 below rely on.
        p.side_base = 8.0f;
        p.branching = c.branching;
        PlantInstance *i = grow(p);
        // Three children make 24 vertices and 18 faces, two triangles per side. With no children
        // both counts are 0, but the mesh itself must still exist, as it is read without a null
        // check.
        EXPECT_EQ(i->level_meshes[1]->vertex_count, 8 * c.children);
        EXPECT_EQ(i->level_meshes[1]->face_count, 6 * c.children);
    }
}

TEST_F(PlantGenerate, NoLeavesLeaveTheLeafLevelWithoutObject) {
    PlantParams p = plant_test_params();
    p.leaf_size = 0.0f;
    PlantInstance *i = grow(p);
    ASSERT_NE(i->level_meshes[4], nullptr);
    // A level without faces keeps its mesh but gets no render object, so a non-null mesh does not
    // promise an object to draw.
    EXPECT_EQ(i->level_meshes[4]->face_count, 0);
    EXPECT_EQ(i->level_objects[4], nullptr);
    EXPECT_NE(i->level_objects[3], nullptr);
    // No leaf vertex lowers the starting minimum of 10000, so code that uses this box has to check
    // for leaves first.
    EXPECT_EQ(i->top_min[0], 10000.0f) << "an empty leaf level leaves the box open";
}

TEST_F(PlantGenerate, SwayWeightsRunFromTopToBase) {
    PlantInstance *i = grow(plant_test_params(), 0, true);
    // The extremes are taken over all levels together, because the weights run over the height of
    // the whole plant. Weights scaled per level would give the top of the trunk (0, 1) and fail
    // below.
    float y_min = INFINITY, y_max = -INFINITY;
    for (const Mesh *m : i->level_meshes)
        for (int32_t v = 0; m && v < m->vertex_count; v++) {
            y_min = std::fmin(y_min, m->vertices[v].pos.y);
            y_max = std::fmax(y_max, m->vertices[v].pos.y);
        }
    ASSERT_LT(y_min, y_max - 1.0f) << "the plant grows up, along -Y";
    int tops = 0, bases = 0;
    for (const Mesh *m : i->level_meshes)
        for (int32_t v = 0; m && v < m->vertex_count; v++) {
            const MeshVertex &x = m->vertices[v];
            // Fatal, so that one bad weight, NaN included, stops the test instead of reporting a
            // failure for every vertex.
            ASSERT_GE(x.weights[0], 0.0f);
            ASSERT_LE(x.weights[0], 1.0f);
            EXPECT_FLOAT_EQ(x.weights[0] + x.weights[1], 1.0f);
            // Exact comparison works because y_min was copied from one of these same vertices. Up
            // is -Y, so the smallest y is the top.
            if (x.pos.y == y_min) {
                EXPECT_EQ(x.weights[0], 0.0f);
                EXPECT_EQ(x.weights[1], 1.0f);
                tops++;
            }
            if (x.pos.y == y_max) {
                EXPECT_EQ(x.weights[0], 1.0f);
                EXPECT_EQ(x.weights[1], 0.0f);
                bases++;
            }
        }
    EXPECT_GT(tops, 0);
    EXPECT_GT(bases, 0);

    // A flat plant (size 0: every vertex at one height) gets (1, 0), not NaN.
    PlantParams flat = plant_test_params();
    // With no height range, a weight found by dividing by that range would be 0 / 0. Leaves are
    // switched off too, since they could add height of their own.
    flat.size = 0.0f;
    flat.leaf_size = 0.0f;
    PlantInstance *f = grow(flat, 0, true);
    // Ensures that there are vertices to check; with empty meshes the loop below would pass
    // without testing anything.
    ASSERT_GT(f->level_meshes[0]->vertex_count, 0);
    for (const Mesh *m : f->level_meshes)
        for (int32_t v = 0; m && v < m->vertex_count; v++) {
            EXPECT_EQ(m->vertices[v].weights[0], 1.0f);
            EXPECT_EQ(m->vertices[v].weights[1], 0.0f);
        }
}

TEST_F(PlantGenerate, HostileRecordsGrowWithoutFault) {
    struct Case {
        const char *why;
        // The lambdas capture nothing, so they convert to a plain function pointer.
        void (*edit)(PlantParams *);
        bool grown;
        bool far_grown;  // the far form's tubes have three sides whatever side_base says
    } cases[] = {
        {"spread 0", [](PlantParams *p) { p->spread = 0.0f; }, true, true},
        {"spread 4: tip modulus 0", [](PlantParams *p) { p->spread = 4.0f; }, true, true},
        {"spread -3", [](PlantParams *p) { p->spread = -3.0f; }, true, true},
        {"spread beyond int32", [](PlantParams *p) { p->spread = 1e30f; }, true, true},
        {"top level 10", [](PlantParams *p) { p->top_level = 10; }, false, false},
        {"top level -1", [](PlantParams *p) { p->top_level = -1; }, false, false},
        {"NaN size", [](PlantParams *p) { p->size = NAN; }, false, false},
        {"infinite branching", [](PlantParams *p) { p->branching = INFINITY; }, false, false},
        {"NaN leaf size", [](PlantParams *p) { p->leaf_size = NAN; }, false, false},
        // Two levels keep the filled builders (and the test) small.
        {"huge branching", [](PlantParams *p) {
             // By the rule for child counts this asks for about 5,000,000,001 children, beyond the
             // int32 range, so the number has to be limited before it is converted.
             p->branching = 1e9f;
             p->top_level = p->cluster_level = 2;
         }, true, true},
        {"huge branching, no leaves", [](PlantParams *p) {
             p->branching = 1e9f;
             p->leaf_size = 0.0f;
             p->top_level = p->cluster_level = 2;
         }, true, true},
        {"huge side base: no trunk fits", [](PlantParams *p) { p->side_base = 1e9f; }, false, true},
        {"cluster level from a file", [](PlantParams *p) { p->cluster_level = -2147483647 - 1; }, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh copy for each case, so that one edit does not carry over into the next.
        PlantParams p = plant_test_params();
        c.edit(&p);
        for (int32_t variant = 0; variant < 2; variant++) {
            // Cleared for each variant, because the check below expects exactly one message per
            // refused plant.
            messages.clear();
            PlantInstance *i = grow(p, variant);
            int32_t faces = 0;
            for (int32_t l = 0; l < PLANT_LEVELS; l++) {
                const Mesh *m = i->level_meshes[l];
                if (!m) continue;
                faces += m->face_count;
                EXPECT_LE(m->vertex_count, PLANT_BUILDER_VERTICES);
                EXPECT_LE(m->face_count, PLANT_BUILDER_FACES);
                // When a full builder cuts a plant, faces that refer to dropped vertices have to
                // go as well; a leftover index would read past the vertex array.
                for (int32_t f = 0; f < m->face_count; f++)
                    for (int k = 0; k < 3; k++) ASSERT_LT(m->faces[f].v[k], m->vertex_count);
            }
            // The forms differ only for the huge side base: the near trunk does not fit its
            // builder, while the three-sided far form still grows.
            EXPECT_EQ(faces > 0, variant == 0 ? c.grown : c.far_grown);
            EXPECT_EQ(faces, i->face_total);
            // The size reaches plant_generate as a separate argument, so a NaN there is tested
            // apart from the record's own validity.
            if (!plant_growth_valid(i->growth) || std::isnan(p.size)) {
                EXPECT_EQ(messages.size(), 1u);
            }
            // The instance stays in the fixture's list and TearDown frees its levels again, so
            // this call has to be repeatable. Freeing here keeps 26 plants, some with full
            // builders, from piling up.
            plant_free_instance_all(i);
        }
    }
}

TEST_F(PlantGenerate, CutPlantsKeepWhatFitsAndDoNotHang) {
    // 2,001 children per branch: every level above the first fills its
    // builder and the rest of the plant is cut.
    PlantParams p = plant_test_params();
    // Level 2 alone would need 2,001 x 2,001 = 4,004,001 branches, so growth has to stop once a
    // builder is full rather than walk the remaining branches.
    p.branching = 400.0f;
    p.top_level = p.cluster_level = 3;
    PlantInstance *i = grow(p);
    EXPECT_EQ(i->level_meshes[1]->vertex_count, 2001 * 10) << "the trunk's 2,001 children fit";
    for (int32_t l = 2; l <= p.top_level; l++) {
        SCOPED_TRACE(l);
        // The margin of 64 allows a level to end slightly short of full when the next shape no
        // longer fits.
        EXPECT_GT(i->level_meshes[l]->vertex_count, PLANT_BUILDER_VERTICES - 64);
        EXPECT_LE(i->level_meshes[l]->vertex_count, PLANT_BUILDER_VERTICES);
    }
}

// ---- Sharing through the scene's plant entries ----

class PlantSharing : public PlantTest {
  protected:
    void SetUp() override {
        PlantTest::SetUp();
        scene_record = scene_record_construct();
        scene_record->renderer = s;
    }
    void TearDown() override {
        // Covers all entries, including unused ones and one the test has already released. Entry 0
        // goes before its borrower, entry 2, so releasing a borrower must not read the meshes it
        // borrowed.
        for (int32_t i = 0; i < SCENE_MAX_PLANTS; i++) scene_plant_entry_release(scene_record, i);
        scene_record->plant_count = 0;
        PlantTest::TearDown();
    }
    // Only records the plant; nothing grows until scene_plants_grow, which lets a test set up all
    // entries first.
    void add(const PlantParams &p, float x) {
        const float position[3] = {x, 0.0f, 0.0f};
        scene_plant_entry_set(scene_record, scene_record->plant_count, p, position, 0);
        scene_record->plant_count++;
    }
    SceneRecord *scene_record = nullptr;
};

TEST_F(PlantSharing, EqualPlantsBorrowAndReleaseNothingOfTheFirst) {
    const PlantParams base = plant_test_params();
    PlantParams extra = base, taller = base, bigger = base;
    // The extra values do not affect the shape, so this plant still borrows, yet it must keep its
    // own record with the 99 in it.
    extra.extra[3] = 99;
    taller.top_level = 5;
    bigger.size = 4.0f;
    add(base, 0.0f);
    add(base, 10.0f);
    add(extra, 20.0f);
    add(taller, 30.0f);
    add(bigger, 40.0f);
    scene_plants_grow(scene_record);

    PlantInstance *(*plants)[2] = scene_record->plants;
    struct Case {
        int32_t entry;
        bool borrows;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        for (int32_t form = 0; form < 2; form++) {
            PlantInstance *i = plants[c.entry][form];
            EXPECT_EQ(i->shared, c.borrows ? 1 : 0);
            // Entry 0 is compared with itself and matches trivially. Entries 3 and 4 must have
            // different pointers, so a different top level or size prevents sharing.
            EXPECT_EQ(i->level_meshes[0] == plants[0][form]->level_meshes[0], c.entry == 0 || c.borrows);
            EXPECT_EQ(i->position[0], 10.0f * c.entry) << "each plant keeps its own position";
        }
    }
    EXPECT_EQ(plants[2][0]->growth->extra[3], 99);

    // Releasing a borrower frees nothing of the lender (AddressSanitizer
    // would report the reads below).
    scene_plant_entry_release(scene_record, 1);
    const Mesh *trunk = plants[0][0]->level_meshes[0];
    ASSERT_NE(trunk, nullptr);
    float sum = 0.0f;
    for (int32_t v = 0; v < trunk->vertex_count; v++) sum += trunk->vertices[v].pos.y;
    // Up is -Y, so a trunk that is still intact sums to a negative height.
    EXPECT_LT(sum, 0.0f);
    EXPECT_NE(plants[0][0]->level_objects[0]->vertex_buffer, nullptr);
}

}  // namespace
