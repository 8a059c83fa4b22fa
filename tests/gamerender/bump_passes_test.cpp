// Projected bump lighting, traced through recording effects: the rings of
// rooms each pass lights, the effect parameters per pass, the name slots,
// the dynamic pass's casters, palette objects and characters, and the light
// pass with its switch off.
#include "characters/character_create.h"
#include "gamerender/bump_passes.h"
#include "world/camera.h"
#include "world/static_arrays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "characters/character_instance.h"
#include "gamerender/draw_globals.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"
#include "scene/scene_room_adjacency.h"
#include "tests/gamerender/level_builder.h"
#include "tests/gamerender/render_recorder.h"
#include "tests/gamerender/trace_effect.h"

namespace {

// Also notes which render object each draw drew.
class ObjectTraceEffect : public TraceEffect {
  public:
    // The log and the drawn list are shared by all the test's effects and are counted on to grow
    // in step, one entry of each per draw, so that drawn[k] is the object of log[k]. Neither is
    // owned, and both must outlive the effect.
    ObjectTraceEffect(std::string name, std::vector<PartDraw> *log, RecordingDevice *rec,
                      std::vector<RenderObject *> *drawn)
        : TraceEffect(std::move(name), log, rec), drawn(drawn) {}
    HRESULT Begin(UINT *passes, DWORD flags) override {
        drawn->push_back(renderer_state.current_object);
        return TraceEffect::Begin(passes, flags);
    }
    std::vector<RenderObject *> *drawn;
};

constexpr int32_t ROOMS = 5;
const float IDENTITY_VALUES[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Sets up five rooms, two lights and tracing effects in place of the built-in ones, so that a bump
// pass leaves a list of what it drew and with which parameters. Tests add objects, call record(),
// run a pass and then read log and drawn; both must be cleared together before a second pass is
// read on its own.
class BumpPassTest : public GameRenderTest {
  protected:
    std::vector<PartDraw> log;
    std::vector<RenderObject *> drawn;
    std::vector<ObjectTraceEffect *> effects;
    LevelBuilder level;
    RoomAdjacency adjacency[ROOMS] = {};
    RenderObject *zone_light[ROOMS] = {}, *zone_floor[ROOMS] = {};

    RenderObject *traced(const char *name) {
        effects.push_back(new ObjectTraceEffect(name, &log, &rec, &drawn));
        return effect_object(effects.back());
    }
    // A render object with no effect of its own: what the passes draw.
    RenderObject *geometry() {
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, s);
        o->device = s->device;
        made.push_back(o);
        return o;
    }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        // Rooms 0..4 in a row along x, each 10 wide, neighbours in a chain.
        for (int32_t k = 0; k < ROOMS; k++) {
            // Room k spans x from 10k to 10k + 10, so light 0 at x = 15 is in room 1 and the
            // camera's x of 25 falls in room 2.
            level.box_zone({10.0f * k, -10, -5}, {10.0f * k + 10, 0, 5}, 0);
            scene.first_set[k]->mark = 1;
            zone_light[k] = scene.first_robj_c[k] = geometry();
            scene.first_robj_flipped[k] = nullptr;
            // The end rooms get one neighbour and the others two, so from room 1 one link reaches
            // 0 and 2, and a second link reaches 3.
            if (k > 0)
                adjacency[k].rooms[adjacency[k].count++] = k - 1;
            if (k + 1 < ROOMS)
                adjacency[k].rooms[adjacency[k].count++] = k + 1;
        }
        // The global points into this fixture, so TearDown must set it back to null before the
        // fixture is gone.
        room_adjacency = adjacency;
        scene.builtin_effects[2] = traced("light");
        scene.builtin_effects[3] = traced("light_w");
        scene.builtin_effects[4] = traced("highlight");
        character_light_pass_effect = traced("character");
        draw_switch_light_bump = 1;
        draw_sphere_stencil_on = 0;
        camera_position[0] = 25, camera_position[1] = -5, camera_position[2] = -20;
        view_target[0] = 25, view_target[1] = -5, view_target[2] = 0;
        s->light_count = 2;
        light(0, {15, -5, 0}, {0.5f, 0.25f, 1.0f}, 4.0f);  // in room 1
        light(1, {15, 50, 0}, {1, 1, 1}, 2.0f);            // in no room
    }
    // Recording stops first, then the scene lets go of the render objects and of the adjacency
    // table before the base class tears down. The effects are deleted last, since render objects
    // made by traced() may refer to them until then.
    void TearDown() override {
        stop();
        for (int32_t k = 0; k < SCENE_MAX_OBJECTS; k++) {
            scene.first_robj_c[k] = scene.first_robj_flipped[k] = nullptr;
            scene.second_robj_plain[k] = scene.second_robj_alt[k] = scene.second_robj_volume[k] = nullptr;
        }
        for (int32_t k = 2; k <= 4; k++)
            scene.builtin_effects[k] = nullptr;
        character_light_pass_effect = nullptr;
        room_adjacency = nullptr;
        level.clear();
        s->light_count = 0;
        GameRenderTest::TearDown();
        for (ObjectTraceEffect *e : effects)
            delete e;
    }
    void light(int32_t slot, Vec3 p, Vec3 colour, float range) {
        r3d_light_define_point(s, slot, p.x, p.y, p.z, colour.x, colour.y, colour.z, 1.0f, range);
    }
    std::set<int32_t> marked() const {
        std::set<int32_t> out;
        for (int32_t k = 0; k < scene.first_count; k++)
            if (scene.first_set[k]->pass_mark)
                out.insert(k);
        return out;
    }
    // A world object in a room with its two bump objects; palette index `palette`.
    int32_t object(Vec3 at, int32_t room, int32_t palette = 0) {
        // Palette 0 gives an ordinary object, a positive one such as 20 a skinned object whose
        // bodies start at that index, and -1 one that is not drawn. Plain and alt get separate
        // render objects so that a test can tell which of them a pass drew.
        const int32_t i = level.world_object(at, {0.5f, 0.5f, 0.5f}, room);
        scene.second_set[i]->depth = palette;
        scene.second_set[i]->active = 1;
        scene.second_set[i]->mark = 1;
        scene.second_robj_plain[i] = geometry();
        scene.second_robj_alt[i] = geometry();
        return i;
    }
    // The draws of effect `name`, in order.
    std::vector<PartDraw> draws_of(const std::string &name) const {
        std::vector<PartDraw> out;
        for (const PartDraw &d : log)
            if (d.effect == name)
                out.push_back(d);
        return out;
    }
    std::vector<RenderObject *> objects_of(const std::string &name) const {
        std::vector<RenderObject *> out;
        for (size_t k = 0; k < log.size(); k++)
            if (log[k].effect == name)
                out.push_back(drawn[k]);
        return out;
    }
};

// The fourth component is not compared. The ASSERT leaves only this helper, not the calling test,
// but it keeps the loop from reading an empty vector.
void expect_splat(const std::vector<float> &v, float value, const char *what) {
    ASSERT_EQ(v.size(), 4u) << what;
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(v[(size_t)c], value, 1e-6f) << what << " " << c;
}

TEST_F(BumpPassTest, RingsOfRoomsPerPass) {
    const struct {
        int32_t room, links;
        std::set<int32_t> lit;
    } rings[] = {
        {1, 2, {0, 1, 2, 3}},
        {1, 1, {0, 1, 2}},
        {4, 2, {2, 3, 4}},
        {0, 0, {0}},
        {-1, 2, {}},  // a light in no room
        {ROOMS, 1, {}},
    };
    for (const auto &r : rings) {
        // Stale marks in every room show that the call clears them first, even when it is given no
        // valid room and returns false.
        for (int32_t k = 0; k < ROOMS; k++)
            scene.first_set[k]->pass_mark = 7;
        EXPECT_EQ(bump_mark_rings(r.room, r.links), r.room >= 0 && r.room < ROOMS) << r.room;
        EXPECT_EQ(marked(), r.lit) << r.room << " " << r.links;
    }

    // Through the passes: three rings of rooms for the light pass, two for the
    // dynamic pass. (The room lookup always finds the nearest room, so a light
    // in no room happens only in a level without rooms.)
    record();
    // Light 0 is in room 1. Two links give rooms 0 to 3 here, while the dynamic pass below goes
    // one link and gives 0 to 2.
    draw_light_bump_pass(0, 64, 64);
    EXPECT_EQ(marked(), (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(objects_of("highlight"), (std::vector<RenderObject *>{zone_light[0], zone_light[1], zone_light[2],
                                                                     zone_light[3]}));
    draw_dynamic_bump_pass(0, 0, 64, 64);
    EXPECT_EQ(marked(), (std::set<int32_t>{0, 1, 2}));
}

TEST_F(BumpPassTest, ParametersPerPass) {
    // With a direction of length 2 the sun would stand at y = -25 if it were not made unit; the
    // expected -5 - 10 = -15 holds only for a unit direction.
    scene.sun_direction = {0, 2, 0};  // straight down, not unit
    scene.sun_colour[0] = 0.2f, scene.sun_colour[1] = 0.4f, scene.sun_colour[2] = 0.6f;
    scene.first_set[2]->kind = MESH_KIND_ZONE;
    zone_floor[2] = scene.first_robj_flipped[2] = geometry();
    const int32_t open = object({25, -2, 0}, 2);
    object({5, -2, 0}, 0);  // in a room: no floor highlight
    record();
    draw_floor_bump_pass(64, 64);
    EXPECT_EQ(s->light_count, 2) << "the sun is a temporary light";
    EXPECT_NEAR(s->lights[2].position[1], -5.0f - 10.0f, 1e-5f) << "10 up-sun of the view target";
    const std::vector<PartDraw> floor = draws_of("highlight");
    ASSERT_EQ(floor.size(), 2u) << "the open zone's floor object and its world object";
    EXPECT_EQ(objects_of("highlight"), (std::vector<RenderObject *>{zone_floor[2], scene.second_robj_alt[open]}));
    for (const PartDraw &d : floor) {
        // Attenuation is one over the range and an object's Scale a tenth of it, so 10 and 0.01
        // both fit a range of 0.1.
        expect_splat(d.v("Attenuation"), 10.0f, "floor attenuation");
        expect_splat(d.v("Scale"), 0.01f, "floor scale");
        expect_splat(d.v("ScaleDir"), 0.1f, "scale dir");
        // The highlight colour is halfway from the light's colour to white: (1 + 0.2) / 2 = 0.6
        // and (1 + 0.6) / 2 = 0.8.
        EXPECT_NEAR(d.v("Color")[0], 0.6f, 1e-6f);
        EXPECT_NEAR(d.v("Color")[2], 0.8f, 1e-6f);
        EXPECT_EQ(d.v("Camera"), (std::vector<float>{25, -5, -20, 0}));
        EXPECT_EQ(d.m("VIEW").size(), 16u);
    }
    const std::vector<float> open_world = floor[1].m("WORLD");
    ASSERT_EQ(open_world.size(), 16u);
    EXPECT_NEAR(open_world[12], 25.0f, 1e-5f) << "the object's body matrix";

    // Light pass: zones with k 0.75, objects with k 0.1, highlight colours.
    log.clear(), drawn.clear();
    // Range 4 gives an attenuation of 0.25. The zones come first in the log, so lit[0] is a zone
    // with 4 x 0.75 = 3 and lit[4] the first object with 4 x 0.1 = 0.4.
    draw_light_bump_pass(0, 64, 64);
    const std::vector<PartDraw> lit = draws_of("highlight");
    ASSERT_EQ(lit.size(), 4u + 2u) << "four zones, then the objects in rooms 2 and 0";
    expect_splat(lit[0].v("Attenuation"), 0.25f, "light attenuation");
    expect_splat(lit[0].v("Scale"), 3.0f, "zones: range x 0.75");
    expect_splat(lit[4].v("Scale"), 0.4f, "objects: range x 0.1");
    EXPECT_NEAR(lit[0].v("Color")[1], 0.625f, 1e-6f);
    EXPECT_EQ(lit[0].v("Light"), (std::vector<float>{15, -5, 0, 0}));
    EXPECT_EQ(lit[0].v("MinW"), (std::vector<float>{0, 0, 0, 0}));

    // Dynamic pass: the stenciled light keeps the plain colour.
    log.clear(), drawn.clear();
    draw_dynamic_bump_pass(0, 0, 64, 64);
    const std::vector<PartDraw> plain = draws_of("light");
    ASSERT_EQ(plain.size(), 3u + 2u);
    EXPECT_EQ(plain[0].v("Color"), (std::vector<float>{0.5f, 0.25f, 1.0f, 0}));
    expect_splat(plain[0].v("Scale"), 0.4f, "dynamic zones: range x 0.1");
    EXPECT_TRUE(plain[0].v("Camera").empty()) << "only the highlight effect takes the camera";
    EXPECT_EQ(draws_of("highlight").size(), 3u + 2u);
    // Both overrides are globals; left set, they would still be in force for draws after the pass.
    EXPECT_EQ(character_effect_override, nullptr);
    EXPECT_EQ(s->force_object_effects, nullptr);
}

TEST_F(BumpPassTest, NameSlotsHoldTheFourTextureRoles) {
    RenderObject *highlight = scene.builtin_effects[4];
    // Slot 2 must end up empty and slot 1 hold Tex, so names left from before have to be both
    // removed and replaced.
    robj_set_name(highlight, 2, "Old");
    robj_set_name(highlight, 1, "Stale");
    draw_light_bump_pass(0, 64, 64);
    draw_light_bump_pass(0, 64, 64);  // rewritten again, the old copies freed
    draw_dynamic_bump_pass(0, 1, 64, 64);
    const char *want[8] = {nullptr, "Tex", nullptr, nullptr, nullptr, "Bump", "Diff", "Vects"};
    // The level has no world objects, so light_w must get its names though nothing is drawn with
    // it.
    for (int32_t k : {2, 3, 4})
        for (int n = 0; n < 8; n++) {
            const char *name = scene.builtin_effects[k]->texture_names[n];
            if (want[n])
                EXPECT_STREQ(name, want[n]) << k << " " << n;
            else
                EXPECT_EQ(name, nullptr) << k << " " << n;
        }
}

TEST_F(BumpPassTest, StenciledLightOfObjectsAndCharacters) {
    // One object for each way through the pass, all but the last in room 1 with the light. Room 4
    // is outside the lit rooms 0 to 2.
    const int32_t plain = object({12, -2, 0}, 1);
    const int32_t no_shadow = object({14, -2, 0}, 1);
    scene.second_set[no_shadow]->active = 0;
    const int32_t skinned = object({16, -2, 0}, 1, 20);
    const int32_t hidden = object({18, -2, 0}, 1, -1);
    const int32_t far_away = object({45, -2, 0}, 4);
    RenderObject *volume = scene.second_robj_volume[no_shadow] = traced("volume");
    // Each body is given its own index as x translation, so a palette entry shows which body it
    // came from.
    for (int32_t b = 20; b < 26; b++) {
        mat4_identity(&wo_bodies[b].spare_matrix_b);
        wo_bodies[b].spare_matrix_b.m[12] = (float)b;
    }
    CharacterInstance *c = level.character({15, 0, 0}, 1);
    c->visible = 1;
    c->self.Vie = 10;
    record();
    draw_dynamic_bump_pass(0, 1, 64, 64);
    EXPECT_TRUE(objects_of("volume").empty()) << "NO SHADOW casts nothing";
    (void)volume;
    const std::vector<RenderObject *> lit = objects_of("light");
    EXPECT_EQ(lit, (std::vector<RenderObject *>{zone_light[0], zone_light[1], zone_light[2], scene.second_robj_alt[plain],
                                                scene.second_robj_alt[no_shadow]}));
    // The palette object only in the stenciled light, through the skinned effect.
    const std::vector<PartDraw> w = draws_of("light_w");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(objects_of("light_w")[0], scene.second_robj_alt[skinned]);
    EXPECT_EQ(w[0].m("WORLD"), std::vector<float>(IDENTITY_VALUES, IDENTITY_VALUES + 16));
    // The object's own x of 16 is added to its body's: entry 0 gives 16 + 20 = 36 and entry 5
    // gives 41. The placement is already in the palette, which is why WORLD is identity.
    for (int k = 0; k < 6; k++) {
        const std::vector<float> p = w[0].m("PALETTE" + std::to_string(k));
        ASSERT_EQ(p.size(), 16u) << k;
        EXPECT_NEAR(p[12], 16.0f + 20.0f + k, 1e-5f) << "the body matrix, then body 20 + k's" << k;
    }
    for (const RenderObject *o : objects_of("highlight"))
        EXPECT_NE(o, scene.second_robj_alt[skinned]) << "no highlight on palette objects";
    for (int32_t i : {hidden, far_away})
        for (const RenderObject *o : drawn)
            EXPECT_NE(o, scene.second_robj_alt[i]) << i;
    EXPECT_EQ(scene.shadow_volume_length, 10.0f);
    EXPECT_EQ(character_effect_override, nullptr);
}

// More items than an honest game leaves lying about, in the rooms a dynamic
// light lights: its pass draws the nearest to the light (their shadows, their
// light and their highlight), and every other world object as before; up to
// that many items, it draws them all.
class BumpPassCrowdTest : public BumpPassTest {
  protected:
    // Ranks order the items by distance. Multiplying by 7 gives each rank once only if crowd is
    // not a multiple of 7; at 14 the ranks would be 0 and 7 over and over. No object may be added
    // before the items, because the loop over want_lit takes an item's number as its scene index
    // too.
    void check_crowd(int32_t crowd) {
        std::vector<int32_t> ranks;
        // In rooms 1 and 2, farther from the light (15, -5, 0) the later in
        // a shuffled order.
        for (int32_t k = 0; k < crowd; k++) {
            const int32_t rank = (k * 7) % crowd;
            // Rank 0 is at the light and each rank adds 0.2, so ranks under 25 are in room 1 and,
            // for instance, rank 30 at x = 21 is in room 2.
            const float x = 15.0f + 0.2f * (float)rank;
            const int32_t i = object({x, -5, 0}, x < 20.0f ? 1 : 2);
            scene.second_set[i]->kind = WO_WORD_PICKABLE_ITEM;
            scene.second_robj_volume[i] = traced("volume");
            ranks.push_back(rank);
        }
        // It is about 5.7 from the light, farther than the items of low rank, so it is drawn for
        // not being an item and not for being near.
        const int32_t crate = object({19, -5, 4}, 1);  // no item: always drawn
        scene.second_robj_volume[crate] = traced("volume");
        record();
        draw_dynamic_bump_pass(0, 1, 64, 64);
        std::set<RenderObject *> want_lit = {scene.second_robj_alt[crate]}, want_cast = {scene.second_robj_volume[crate]};
        for (int32_t i = 0; i < crowd; i++)
            if (ranks[(size_t)i] < BUMP_DYNAMIC_ITEMS) {
                want_lit.insert(scene.second_robj_alt[i]);
                want_cast.insert(scene.second_robj_volume[i]);
            }
        EXPECT_EQ(objects_drawn_by("light"), want_lit);
        EXPECT_EQ(objects_drawn_by("highlight"), want_lit);
        EXPECT_EQ(objects_drawn_by("volume"), want_cast);
        // A set hides an object drawn twice, so the count is checked as well.
        EXPECT_EQ(objects_of("light").size(), 3u + want_lit.size()) << "three rooms, each object once";
    }
    // The world objects an effect drew (the rooms left out).
    std::set<RenderObject *> objects_drawn_by(const std::string &effect) const {
        std::set<RenderObject *> out;
        for (RenderObject *o : objects_of(effect))
            if (o != zone_light[0] && o != zone_light[1] && o != zone_light[2])
                out.insert(o);
        return out;
    }
};

TEST_F(BumpPassCrowdTest, UpToTheBoundEveryItemIsDrawn) { check_crowd(BUMP_DYNAMIC_ITEMS); }

// The nine highest ranks, the farthest from the light, must be missing.
TEST_F(BumpPassCrowdTest, OfACrowdOnlyTheNearestToTheLightAreDrawn) { check_crowd(BUMP_DYNAMIC_ITEMS + 9); }

TEST_F(BumpPassTest, NearestCasterTakesTheEarlierOfEquals) {
    // Distances are from light 0 at (15, -5, 0): in the third row both are exactly 8, which is
    // already too far, and in the last a is at 7.9.
    const struct {
        Vec3 a, b;
        int expected;  // 0 a, 1 b, -1 none
    } cases[] = {
        {{15, -5, 3}, {15, -5, -3}, 0},  // equal distances: array order
        {{15, -5, 3}, {15, -5, 2}, 1},   // strictly nearer wins
        {{15, -5, 8}, {23, -5, 0}, -1},  // 8.0 or more casts nothing
        {{15, -5, 7.9f}, {30, -5, 0}, 0},
    };
    for (const auto &t : cases) {
        // Drops the fixture's rooms as well, so the answer rests on the characters and the light
        // alone.
        level.clear();
        CharacterInstance *a = level.character(t.a, 1), *b = level.character(t.b, 1);
        for (CharacterInstance *c : {a, b}) {
            c->visible = 1;
            c->self.Vie = 1;
        }
        CharacterInstance *want = t.expected == 0 ? a : t.expected == 1 ? b : nullptr;
        EXPECT_EQ(bump_nearest_caster(0), want) << t.a.z << " " << t.b.z;
        // Dead, hidden and model-less characters never cast.
        a->self.Vie = -1;
        b->visible = 0;
        EXPECT_EQ(bump_nearest_caster(0), nullptr);
    }
    EXPECT_EQ(bump_nearest_caster(-1), nullptr);
}

TEST_F(BumpPassTest, LightPassWithItsSwitchOffOnlyMarks) {
    object({12, -2, 0}, 1);
    draw_switch_light_bump = 0;
    record();
    draw_light_bump_pass(0, 64, 64);
    EXPECT_EQ(marked(), (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(log.empty());
    // The switch goes back on, so the sphere stencil alone accounts for the next empty log.
    draw_switch_light_bump = 1;
    draw_sphere_stencil_on = 1;
    draw_light_bump_pass(0, 64, 64);
    EXPECT_TRUE(log.empty()) << "nor inside the sphere stencil";
    draw_light_bump_pass(R3D_LIGHT_SLOTS, 64, 64);
    EXPECT_TRUE(log.empty());
    // TearDown does not set these two globals back, so the test does.
    draw_switch_light_bump = 1;
    draw_sphere_stencil_on = 0;
}

}  // namespace
