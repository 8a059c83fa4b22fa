// The frame's dynamic lights from lit world objects, fireballs and lightning
// arcs, and the fire and charge particles of the characters.
#include "characters/character_dynamic_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/crt_rand.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "render/renderer_state.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/fireballs.h"
#include "world/particles.h"

namespace {

// Drives draw_collect_dynamic_lights and char_emit_effect_particles with small hand-built worlds
// and reads back what they wrote. Input and output both go through global arrays and counts
// (scene, fireballs, bolt_arcs, dynamic_lights, particle_character_system), so each fixture sets
// up its own part of that state and clears it afterwards, or one test would leak into the next. A
// light test appends objects, fireballs or arcs, calls the collector once per scenario and checks
// the list's length, order and fields. A particle test sets the fields of one character, calls the
// emitter and sorts the particles by colour.
class DynamicLights : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Setting the counts to zero is what empties these lists; old entries stay in the arrays
        // and are overwritten as tests append.
        fireball_count = 0;
        bolt_arcs.count = 0;
        // Lit objects are measured from the camera, fireballs and arcs from the view target. With
        // both at the origin, the x given to a helper is also the distance.
        for (int k = 0; k < 3; k++)
            camera_position[k] = view_target[k] = 0.0f;
        // Both rooms go into the first set. Only their mark differs, and that decides whether
        // objects in them may give light.
        room = add_room(1);
        dark_room = add_room(0);
    }
    void TearDown() override
    {
        // The whole capacity is walked, not just the counts. Clearing each pointer keeps the next
        // TearDown from destroying the same mesh twice.
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
            mesh_destroy(scene.first_set[i]);
            mesh_destroy(scene.second_set[i]);
            scene.first_set[i] = scene.second_set[i] = nullptr;
        }
        scene.first_count = scene.second_count = 0;
        fireball_count = 0;
        bolt_arcs.count = 0;
    }
    // Returns the new room's index in the first set, which is the value objects carry in their
    // zone. The mesh belongs to the scene arrays until TearDown.
    static int32_t add_room(int32_t mark)
    {
        Mesh *m = mesh_new();
        m->mark = mark;
        scene.first_set[scene.first_count] = m;
        return scene.first_count++;
    }
    // A lit object whose body stands at (x, 0, 0) and whose light sits 1 above
    // its centre.
    static int32_t add_lit_object(int32_t zone, float x, float range)
    {
        Mesh *m = mesh_new();
        m->zone = zone;
        // Negative y is up here. The body matrix is an identity with a shift along x, so the light
        // ends up at (x, -1, 0) in the world.
        m->light_position = {0, -1, 0};
        m->light_colour = {0.5f, 0.25f, 1};
        m->light_range = range;
        // This value and the flags below are arbitrary but distinct, so the record's intensity (7)
        // and flag (3) show that each was copied from the right field.
        m->draw_param = 7;
        m->light_flags = 3;
        mat4_identity(&m->body.world_matrix);
        // Element 12 is the x translation of the matrix.
        m->body.world_matrix.m[12] = x;
        scene.second_set[scene.second_count] = m;
        return scene.second_count++;
    }
    static void add_fireball(float x, int32_t kind)
    {
        // The initialiser is positional, so a change in the field order of the fireball struct has
        // to be followed here and in the tie test below.
        fireballs[fireball_count++] = {{x, 0, 0}, {1, 0, 0}, 1.0f, -1, kind};
    }
    int32_t room = 0, dark_room = 0;
};

TEST_F(DynamicLights, NothingNearGivesAnEmptyList)
{
    // A stale count shows that the collector starts a fresh list instead of appending to the last
    // one.
    dynamic_light_count = 5;
    // 20 is past the reach of 13 for objects, and the fireball at 11.5 is just past the reach of
    // 11 for fireballs.
    add_lit_object(room, 20, 2);
    add_fireball(11.5f, 0);
    draw_collect_dynamic_lights();
    EXPECT_EQ(dynamic_light_count, 0);
    EXPECT_TRUE(char_lit_object_reachable());  // far from the camera, but lit and reachable
}

TEST_F(DynamicLights, ALitObjectInAReachableRoomNearTheCamera)
{
    // Each rejected object fails exactly one condition, so a dropped check shows up as an extra
    // light.
    add_lit_object(dark_room, 1, 2);   // room not marked
    add_lit_object(room, 2, 0);        // no range
    add_lit_object(-1, 2, 2);          // no room
    // 12.9 and 13.2 lie on either side of the limit. Measured to the light instead of the body,
    // the first is still only about 12.94 away.
    const int32_t lit = add_lit_object(room, 12.9f, 2);
    add_lit_object(room, 13.2f, 2);    // beyond 13
    draw_collect_dynamic_lights();
    ASSERT_EQ(dynamic_light_count, 1);
    const DynamicLight &d = dynamic_lights[0];
    EXPECT_FLOAT_EQ(d.x, 12.9f);
    EXPECT_FLOAT_EQ(d.y, -1.0f);
    EXPECT_EQ(d.g, 0.25f);
    EXPECT_EQ(d.range, 2.0f);
    EXPECT_EQ(d.intensity, 7.0f);
    EXPECT_EQ(d.room, room);
    // The record holds the object's index in the second set, here 3 because three rejected objects
    // come before it, and not its place in the light list.
    EXPECT_EQ(d.object, lit);
    EXPECT_EQ(d.flag, 3);
    EXPECT_TRUE(char_lit_object_reachable());
}

TEST_F(DynamicLights, FireballsAndArcsNearTheViewTarget)
{
    // The two points are 200 apart, so a distance wrongly taken from the camera would reject every
    // fireball and arc that should be lit here.
    view_target[0] = 100;
    camera_position[0] = -100;
    // 105 and 90 are 5 and 10 from the view target and each get a light of their own; 120 is 20
    // away.
    add_fireball(105, 0);
    add_fireball(120, 0);  // beyond 11
    add_fireball(90, 0);
    // Kind 1 gives one light at the mean position: (40 + 60) / 2 = 50, although that point is
    // itself 50 away from the view target. The kind 2 fireball gives none.
    add_fireball(40, 1);   // the sprays merge wherever they are
    add_fireball(60, 1);
    add_fireball(0, 2);
    // Arcs are judged by their middle, and those in reach share one light at the mean of the
    // middles: (100, 1, 0) and (104, 0, 2) give (102, 0.5, 1). Counting the third arc would pull x
    // up to 118.
    bolt_arcs.arcs[0] = {{98, 0, 0}, {102, 2, 0}, 1.0f, 0, 1.0f, 0};   // middle (100, 1, 0)
    bolt_arcs.arcs[1] = {{104, 0, 0}, {104, 0, 4}, 1.0f, 0, 1.0f, 0};  // middle (104, 0, 2)
    bolt_arcs.arcs[2] = {{150, 0, 0}, {150, 0, 0}, 1.0f, 0, 1.0f, 0};  // far
    bolt_arcs.count = 3;
    draw_collect_dynamic_lights();
    // Two single fireballs, one merged spray and one merged arc light, in that order.
    ASSERT_EQ(dynamic_light_count, 4);
    EXPECT_EQ(dynamic_lights[0].x, 105.0f);
    EXPECT_EQ(dynamic_lights[1].x, 90.0f);
    EXPECT_EQ(dynamic_lights[2].x, 50.0f);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(dynamic_lights[i].range, 0.45f);
        EXPECT_EQ(dynamic_lights[i].intensity, 20.0f);
        EXPECT_EQ(dynamic_lights[i].r, 1.0f);
        // Lights that don't come from a scene object carry -1 for both room and object.
        EXPECT_EQ(dynamic_lights[i].room, -1);
        EXPECT_EQ(dynamic_lights[i].object, -1);
    }
    const DynamicLight &arc = dynamic_lights[3];
    EXPECT_FLOAT_EQ(arc.x, 102.0f);
    EXPECT_FLOAT_EQ(arc.y, 0.5f);
    EXPECT_FLOAT_EQ(arc.z, 1.0f);
    EXPECT_EQ(arc.b, 0.8f);
    EXPECT_EQ(arc.range, 0.4f);

    // Only ordinary fireballs: no merged record.
    fireball_count = 0;
    // The arcs must go too, or their merged light would be counted along with the single fireball.
    bolt_arcs.count = 0;
    add_fireball(100, 0);
    draw_collect_dynamic_lights();
    EXPECT_EQ(dynamic_light_count, 1);
}

// More fireballs near the view than an honest game keeps in flight: only the
// nearest give a light, in the list's order; up to that many, every one does.
TEST_F(DynamicLights, OfACrowdOfFireballsOnlyTheNearestGiveALight)
{
    struct Case {
        const char *name;
        int32_t near;  // fireballs within reach, at distances 0.3, 0.6, ... from the view target
        int32_t far;   // more beyond reach, which take no share
    };
    // The bound comes from DYNAMIC_FIREBALL_LIGHTS, so the cases follow it when it changes. In the
    // crowd the outermost fireball is 0.9 times the bound away, which stays within the reach of 11
    // for a bound of up to 12.
    const Case cases[] = {
        {"fewer than the bound", DYNAMIC_FIREBALL_LIGHTS - 1, 0},
        {"exactly the bound, and more beyond reach", DYNAMIC_FIREBALL_LIGHTS, 40},
        {"a crowd", 3 * DYNAMIC_FIREBALL_LIGHTS, 40},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // All cases run in one test, so SetUp doesn't clear the fireballs between them.
        fireball_count = 0;
        // Listed from the farthest to the nearest, with the far ones between.
        for (int32_t i = k.near; i >= 1; i--) {
            // Odd i goes to the positive side and even i to the negative: +0.3, -0.6, +0.9 and so
            // on. Choosing by signed x instead of by distance would therefore pick the wrong ones.
            add_fireball(0.3f * static_cast<float>(i) * (i % 2 ? 1.0f : -1.0f), 0);
            // The nearest of these is at 12.5, beyond the reach of 11. Mixing them in shows that a
            // rejected fireball neither takes a share nor disturbs the order.
            if (i <= k.far)
                add_fireball(11.5f + static_cast<float>(i), 0);
        }
        // Adds the far ones the loop above had no turn for, so there are k.far of them in total
        // whichever count is larger.
        for (int32_t i = k.near + 1; i <= k.far; i++)
            add_fireball(-11.5f - static_cast<float>(i), 0);
        draw_collect_dynamic_lights();
        // Every fireball in reach is lit until the bound is met, then just the bound.
        const int32_t lit = k.near < DYNAMIC_FIREBALL_LIGHTS ? k.near : DYNAMIC_FIREBALL_LIGHTS;
        // With 3 lit, the distances expected below are 0.9, 0.6 and 0.3: the selection is by
        // distance, but the output keeps the order of the list.
        ASSERT_EQ(dynamic_light_count, lit);
        // The nearest `lit`, farthest first as the list holds them.
        for (int32_t j = 0; j < lit; j++)
            EXPECT_NEAR(std::fabs(dynamic_lights[j].x), 0.3f * static_cast<float>(lit - j), 1e-4f) << j;
    }
}

TEST_F(DynamicLights, OfFireballsAsNearAsTheLastLitOneTheEarlierInTheListGiveALight)
{
    // All 2 from the view target, in a pattern of three places that shows
    // which of them were taken.
    const float places[3][3] = {{0, 2, 0}, {0, -2, 0}, {0, 0, 2}};
    // With the nearer one added below there are 5 candidates too many. If the last ties won
    // instead of the first, the lights would start at index 5, which is place 2 and not place 0,
    // so the pattern would give it away.
    for (int32_t i = 0; i < DYNAMIC_FIREBALL_LIGHTS + 4; i++) {
        const float *p = places[i % 3];
        // Written directly because add_fireball can only place along the x axis.
        fireballs[fireball_count++] = {{p[0], p[1], p[2]}, {1, 0, 0}, 1.0f, -1, 0};
    }
    add_fireball(1, 0);  // nearer than all of them, last in the list
    draw_collect_dynamic_lights();
    ASSERT_EQ(dynamic_light_count, DYNAMIC_FIREBALL_LIGHTS);
    // The nearest is sure of a light, yet comes last because the output follows the list and not
    // the distance.
    EXPECT_EQ(dynamic_lights[DYNAMIC_FIREBALL_LIGHTS - 1].x, 1.0f);
    // The remaining lights, one fewer than the bound, must be the first ties in the list.
    for (int32_t j = 0; j + 1 < DYNAMIC_FIREBALL_LIGHTS; j++) {
        EXPECT_EQ(dynamic_lights[j].y, places[j % 3][1]) << j;
        EXPECT_EQ(dynamic_lights[j].z, places[j % 3][2]) << j;
    }
}

TEST_F(DynamicLights, AFullListKeepsTheFirst128)
{
    // The objects stand at 0 to 1.29, all well within 13, so only the capacity can drop the last
    // two.
    for (int i = 0; i < 130; i++)
        add_lit_object(room, 0.01f * static_cast<float>(i), 1);
    draw_collect_dynamic_lights();
    ASSERT_EQ(dynamic_light_count, DYNAMIC_LIGHT_CAPACITY);
    // Entry 127 holding object 127 shows that the list was filled in scene order and that objects
    // 128 and 129 were left out, with nothing overwritten.
    EXPECT_EQ(dynamic_lights[127].object, 127);
}

// Sets up one visible, living character whose two-vertex model has known positions in frame 1, so
// the place of each particle can be checked exactly. The fixture owns both the model and the
// instance.
class EffectParticles : public ::testing::Test {
protected:
    Mesh *model = nullptr;
    CharacterInstance *c = nullptr;

    void SetUp() override
    {
        particle_system_init(&particle_character_system, 128, &renderer_state);
        model = mesh_new();
        mesh_alloc(model, 2, 0);
        // Makes 0 and 1 the valid frames. Only frame 1 is filled, and the invalid-frame test uses
        // 2 as the first index past the end.
        model->frame_count = 2;
        mesh_alloc_frame(model, 1);
        // A frame holds six floats per vertex with the position in the first three, so vertex 1
        // starts at f[6]. The other three aren't set because the test doesn't look at them.
        float *f = model->frames[1];
        f[0] = 1, f[1] = 2, f[2] = 3;  // vertex 0
        f[6] = 4, f[7] = 5, f[8] = 6;  // vertex 1
        c = char_instance_new();
        c->model = model;
        c->kind = CHAR_KIND_NON_PLAYER;
        c->frame_a = 1;
        c->visible = 1;
        c->self.Vie = 10;
        mat4_identity(&c->world_matrix);
        // Element 13 is the y translation. Particles must appear at (1, 102, 3) and (4, 105, 6);
        // without the world matrix they would stay at y 2 and 5.
        c->world_matrix.m[13] = 100;  // moved 100 along y
        character_instances[0] = c;
        character_count = 1;
        // A fixed seed makes any random choices drawn from crt_rand the same on every run.
        crt_srand(1);
    }
    void TearDown() override
    {
        // The global slot is cleared first so that nothing can reach the character once it is
        // freed.
        character_instances[0] = nullptr;
        character_count = 0;
        // The model is detached before the instance is freed because the fixture destroys the mesh
        // itself on the next line but one.
        c->model = nullptr;
        char_free_instance(c);
        mesh_destroy(model);
        particle_system_release(&particle_character_system);
    }
};

TEST_F(EffectParticles, BurningAndChargedCharactersEmitAtTheirVertices)
{
    // The fields are filled by position in the table below. The first five and vie are copied into
    // the character, and the last two are the results expected.
    struct Case {
        const char *name;
        int32_t fired, attacking, countdown, kind, visible;
        float vie;
        int32_t fire, charge;  // expected particles of each colour
    };
    // Fire needs a fired or attacking character with Vie above 0 and gives 6 particles. Charge
    // needs only a running countdown, so a dead character still gives its 6. Being invisible or of
    // the model-less kind stops both.
    const Case cases[] = {
        {"fired", 1, 0, 0, 1, 1, 10, 6, 0},
        {"attacking and charged", 0, 1, 5, 1, 1, 10, 6, 6},
        {"dead and charged", 1, 0, 5, 1, 1, 0, 0, 6},
        {"idle", 0, 0, 0, 1, 1, 10, 0, 0},
        {"not visible", 1, 0, 5, 1, 0, 10, 0, 0},
        {"model-less", 1, 0, 5, CHAR_KIND_NO_MODEL, 1, 10, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from an empty system, as the emitter adds to what is already there.
        particle_character_system.count = 0;
        c->fired = k.fired, c->attacking = k.attacking, c->effect_countdown = k.countdown;
        c->kind = k.kind, c->visible = k.visible, c->self.Vie = k.vie;
        char_emit_effect_particles();
        int32_t fire = 0, charge = 0;
        for (int32_t i = 0; i < particle_character_system.count; i++) {
            const Particle &p = particle_character_system.items[i];
            // Each comparison adds 0 or 1. Fire has full red and 0.3 blue and charge the reverse,
            // so no particle can count as both.
            fire += p.start_colour[0] == 1.0f && p.start_colour[2] == 0.3f;
            charge += p.start_colour[0] == 0.3f && p.start_colour[2] == 1.0f;
            // Exact comparison works because these sums of small whole numbers have no rounding in
            // float.
            const bool at_vertex = (p.position[0] == 1 && p.position[1] == 102 && p.position[2] == 3) ||
                                   (p.position[0] == 4 && p.position[1] == 105 && p.position[2] == 6);
            EXPECT_EQ(p.texture_key, TEX_SLOT_GLOW_NOISY);
            EXPECT_TRUE(at_vertex) << p.position[0] << " " << p.position[1] << " " << p.position[2];
        }
        EXPECT_EQ(fire, k.fire);
        EXPECT_EQ(charge, k.charge);
        // The total rules out particles of some third colour, which the two counters would miss.
        EXPECT_EQ(particle_character_system.count, k.fire + k.charge);
    }
}

TEST_F(EffectParticles, AnInvalidFrameEmitsNothing)
{
    // A fired, living character would emit 6 particles with a valid frame, so the empty result can
    // only come from the frame check.
    c->fired = 1;
    // 2 equals frame_count, the first index past the end, and -1 below is the first one before the
    // start. The count isn't reset in between, so the single check at the end covers both calls.
    c->frame_a = 2;
    char_emit_effect_particles();
    c->frame_a = -1;
    char_emit_effect_particles();
    EXPECT_EQ(particle_character_system.count, 0);
}

}  // namespace
