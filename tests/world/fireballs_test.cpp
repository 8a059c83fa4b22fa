// The fireball list (adding, the hit test against characters) and the flight
// (steps per frame time, wall hits and smoke, removal, pushes on objects).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/vec3.h"
#include "geometry/mesh_contact.h"
#include "geometry/mesh_primitives.h"
#include "tests/world/wo_fixture.h"
#include "world/fireballs.h"
#include "world/particles.h"
#include "world/wo_chains.h"

namespace {

// A repeatable sequence of numbers from -1 to 1.
struct UnitSequence {
    uint32_t seed;
    float operator()()
    {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) % 2001) / 1000.0f - 1.0f;
    }
};

class FireballsTest : public WorldObjectTest {
protected:
    void SetUp() override
    {
        WorldObjectTest::SetUp();
        fireball_count = 0;
        particle_system_init(&particle_object_system, 512, nullptr);
    }
    void TearDown() override
    {
        fireball_count = 0;
        particle_system_release(&particle_object_system);
        WorldObjectTest::TearDown();
    }
    static Fireball &add(Vec3 at, Vec3 along, int32_t owner = -1)
    {
        const float p[3] = {at.x, at.y, at.z}, d[3] = {along.x, along.y, along.z};
        game_fireball_add_free(p, d);
        Fireball &f = fireballs[fireball_count - 1];
        f.owner = owner;
        return f;
    }
    // A body of mass 10 turned by the angles, free to move: a hit pushes it.
    static void loose_body(PhysicsBody &b, Vec3 angles)
    {
        phys_body_set_euler(&b, angles.x, angles.y, angles.z);
        phys_body_world_matrix(&b, &b.world_matrix);
        phys_body_rotation_matrix(&b, &b.rotation_matrix);
        b.mass = 10.0f;
        b.at_rest = 0;
    }
    // The first of the objects the path crosses, testing in their order only
    // those within 6.0 of its start, as a fireball does; -1 if none.
    int32_t first_crossed(const std::vector<int32_t> &objects, const float start[3], const float end[3])
    {
        for (int32_t o : objects) {
            Mesh *m = s->second_set[o];
            PhysicsBody &b = wo_bodies[o];
            if (vec3::distance(b.position, vec3::from(start)) >= 6.0f) continue;
            mesh_transform(&b.rotation_matrix, &b.world_matrix, m);
            if (mesh_segment_hit(m, start, end, start)) return o;
        }
        return -1;
    }
};

TEST_F(FireballsTest, CastingUsesACharge)
{
    CharacterInstance *c = add_character({0, 0, 0});
    c->slot_index = 4;
    const float at[3] = {1, 2, 3}, along[3] = {0, 3, 4};
    game_fireball_add(c, at, along);
    EXPECT_EQ(fireball_count, 0);  // no charges
    c->fireball_charges = 3;
    game_fireball_add(c, at, along);
    EXPECT_EQ(c->fireball_charges, 2);
    ASSERT_EQ(fireball_count, 1);
    const Fireball &f = fireballs[0];
    EXPECT_EQ(f.owner, 4);
    EXPECT_FLOAT_EQ(f.direction[1], 0.6f);
    EXPECT_FLOAT_EQ(f.direction[2], 0.8f);
    EXPECT_EQ(f.strength, 10.0f);
    EXPECT_EQ(f.kind, 0);
    game_fireball_add(nullptr, at, along);
    EXPECT_EQ(fireballs[1].owner, -1);
    const float none[3] = {0, 0, 0};
    game_fireball_add_free(at, none);  // no direction: nothing to fly
    EXPECT_EQ(fireball_count, 2);
    for (int k = 0; k < FIREBALL_CAPACITY; ++k) game_fireball_add_free(at, along);
    EXPECT_EQ(fireball_count, FIREBALL_CAPACITY);
}

TEST_F(FireballsTest, WhoIsHit)
{
    CharacterInstance *player = add_character({0, 0, 0});
    player->kind = CHAR_KIND_PLAYER;
    player->slot_index = 0;
    CharacterInstance *bot = add_character({10, 0, 0});
    bot->kind = CHAR_KIND_NON_PLAYER;
    bot->slot_index = 1;
    CharacterInstance *ghost = add_character({20, 0, 0});
    ghost->kind = CHAR_KIND_NO_MODEL;
    ghost->slot_index = 2;
    const struct {
        const char *name;
        Vec3 fireball;
        int32_t owner;
        int32_t target;
        int32_t attacking;
        bool hit;
    } cases[] = {
        {"the player's fireball 1.99 from a bot", {11.99f, 0, 0}, 0, 1, 0, true},
        {"an emitter's fireball near a bot", {11.99f, 0, 0}, -1, 1, 0, false},
        {"exactly 2.0 away", {12, 0, 0}, 0, 1, 0, false},
        {"an emitter's fireball near the player", {1, 0, 0}, -1, 0, 0, true},
        {"an attacking player", {1, 0, 0}, -1, 0, 1, false},
        {"its own fireball", {1, 0, 0}, 0, 0, 0, false},
        {"a character of kind 666", {20, 0, 0}, 0, 2, 0, false},
    };
    for (const auto &c : cases) {
        fireball_count = 0;
        add(c.fireball, {1, 0, 0}, c.owner);
        CharacterInstance *t = character_instances[c.target];
        t->attacking = c.attacking;
        EXPECT_EQ(game_fireball_hits_character(t->self.Coo.x, t->self.Coo.y, t->self.Coo.z, c.target), c.hit)
            << c.name;
        t->attacking = 0;
    }
}

TEST_F(FireballsTest, FlightStepsAndStrengthByFrameTime)
{
    add({0, 0, 0}, {1, 0, 0});
    frame_time = 3.4f;
    EXPECT_FALSE(game_fireballs_update());
    ASSERT_EQ(fireball_count, 1);
    EXPECT_NEAR(fireballs[0].position[0], 3 * 0.15f + 0.4f * 0.075f, 1e-5f);
    EXPECT_NEAR(fireballs[0].strength, 10.0f - 0.34f, 1e-5f);
    EXPECT_GT(particle_object_system.count, 0);

    fireballs[0].kind = 1;  // a spray shakes the camera
    frame_time = 1.0f;
    EXPECT_TRUE(game_fireballs_update());
}

TEST_F(FireballsTest, AFireballAtExactlyZeroStrengthGoesTheSameFrame)
{
    add({0, 0, 0}, {1, 0, 0}).strength = 0.1f;
    frame_time = 1.0f;
    game_fireballs_update();
    EXPECT_EQ(fireball_count, 0);
}

TEST_F(FireballsTest, TheLastFireballFillsTheHoleAndFliesInTheSameCall)
{
    for (int k = 0; k < 5; ++k) add({0, float(k), 0}, {1, 0, 0});
    fireballs[2].strength = 0.05f;
    frame_time = 1.0f;
    game_fireballs_update();
    ASSERT_EQ(fireball_count, 4);
    EXPECT_EQ(fireballs[2].position[1], 4.0f);
    EXPECT_NEAR(fireballs[2].position[0], 0.15f, 1e-6f);  // advanced once
    EXPECT_NEAR(fireballs[3].position[0], 0.15f, 1e-6f);
}

TEST_F(FireballsTest, AWallStopsTheFireballWhichSmokesUntilSpent)
{
    // A closed room whose wall at x = 1 faces inwards.
    const int32_t room = add_box(MESH_KIND_ORDINARY, {-1, -1, -1}, {1, 1, 1});
    Mesh *m = s->first_set[room];
    mesh_flip_faces(m);
    mesh_apply_own_transform(m);
    Fireball &f = add({0.95f, 0, 0}, {1, 0, 0});
    f.strength = 0.25f;
    frame_time = 1.0f;
    game_fireballs_update();
    ASSERT_EQ(fireball_count, 1);
    EXPECT_NEAR(fireballs[0].position[0], 0.7f, 1e-5f);  // 0.25 behind where the frame began
    EXPECT_EQ(fireballs[0].direction[0], 0.0f);
    EXPECT_NEAR(fireballs[0].position[1], -0.005f, 1e-6f);  // the smoke rises
    game_fireballs_update();
    EXPECT_NEAR(fireballs[0].position[0], 0.7f, 1e-5f);
    EXPECT_NEAR(fireballs[0].position[1], -0.01f, 1e-6f);
    game_fireballs_update();
    EXPECT_EQ(fireball_count, 0);
}

TEST_F(FireballsTest, AnObjectHitIsPushedAlongThePath)
{
    const int32_t room = add_box(MESH_KIND_ZONE, {-20, -6, -20}, {20, 1, 20});
    const int32_t crate = add_object("", {2, 0, 0});
    s->second_set[crate]->zone = room;
    PhysicsBody &b = wo_bodies[crate];
    loose_body(b, {0, 0, 0});
    const float start[3] = {1.4f, 0, 0}, end[3] = {1.6f, 0, 0};
    EXPECT_TRUE(wo_projectile_hit_test(room, start, end));
    EXPECT_NEAR(b.impulse.x, 8.5f * 5.0f, 1e-4f);
    EXPECT_EQ(b.impulse_point.x, 1.4f);

    const float far_start[3] = {-1.4f, 0, 0}, far_end[3] = {-1.6f, 0, 0};
    EXPECT_FALSE(wo_projectile_hit_test(room, far_start, far_end));
}

// A path meets a room's wall where a test of every face of the room finds
// it (mesh_segment_hit), and leaves the same record of the hit in the room:
// paths of every length and direction inside a round room of many faces,
// some crossing its wall and some not, some starting on it.
TEST_F(FireballsTest, APathMeetsTheWallsATestOfEveryFaceFinds)
{
    const int32_t room = add_box(MESH_KIND_ZONE, {-3, -3, -3}, {3, 3, 3});
    Mesh *m = s->first_set[room];
    mesh_free_arrays(m);
    meshgen_sphere(m, 3.0f, 24);
    m->position = {0.5f, -0.25f, 1.0f};
    mesh_apply_own_transform(m);
    ASSERT_GT(m->face_count, 500);
    UnitSequence next{99u};
    int32_t crossings = 0, misses = 0;
    for (int32_t n = 0; n < 2000; ++n) {
        Vec3 at = {next(), next(), next()};
        const float r = 2.2f + float(n % 9) * 0.1f;  // 2.2 to 3.0 from the centre
        const float len = vec3::length(at);
        at = {m->position.x + at.x / len * r, m->position.y + at.y / len * r, m->position.z + at.z / len * r};
        const float step = 0.01f + float(n % 6) * 0.15f;
        const float start[3] = {at.x, at.y, at.z};
        const float end[3] = {at.x + next() * step, at.y + next() * step, at.z + next() * step};
        m->hit_face = -7;
        const bool expected = mesh_segment_hit(m, start, end, start);
        const int32_t face = m->hit_face;
        const Vec3 point = m->hit_point;
        m->hit_face = -7;
        ASSERT_EQ(wo_projectile_hit_test(room, start, end), expected) << "path " << n;
        ASSERT_EQ(m->hit_face, face) << "path " << n;
        ASSERT_EQ(std::memcmp(&m->hit_point, &point, sizeof point), 0) << "path " << n;
        (expected ? crossings : misses)++;
    }
    EXPECT_GT(crossings, 200);
    EXPECT_GT(misses, 200);
}

// The objects a fireball's path meets are the ones a test of every object
// within 6.0 of its start finds: placing and testing every such mesh, in
// index order, the first one crossed is pushed. Paths pass at every distance
// from long, turned, stretched and small objects, and cross some of them.
TEST_F(FireballsTest, APathMeetsTheObjectsATestOfEveryNearObjectFinds)
{
    const int32_t room = add_box(MESH_KIND_ZONE, {-30, -10, -30}, {30, 10, 30});
    struct Shape {
        Vec3 at, size, angles;
        float stretch;  // a world matrix that scales the mesh
    } shapes[] = {
        {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 1.0f},       {{2.5f, 0, 0.5f}, {4, 0.2f, 0.2f}, {0, 45, 0}, 1.0f},
        {{-2, 0.5f, 1}, {0.3f, 0.3f, 0.3f}, {10, 20, 30}, 1.0f}, {{1, -1, -2}, {0.5f, 2, 0.5f}, {60, 0, 15}, 1.0f},
        {{-1.5f, 0, -1.5f}, {0.6f, 0.6f, 0.6f}, {0, 30, 0}, 2.5f}, {{0.5f, 0.3f, 2}, {3, 0.1f, 1}, {0, -70, 40}, 1.0f},
    };
    std::vector<int32_t> objects;
    for (const Shape &sh : shapes) {
        const int32_t o = add_object("", sh.at);
        Mesh *m = s->second_set[o];
        mesh_free_arrays(m);
        meshgen_box(m, sh.size.x, sh.size.y, sh.size.z);
        m->zone = room;
        PhysicsBody &b = wo_bodies[o];
        loose_body(b, sh.angles);
        for (int k = 0; k < 12; ++k) b.world_matrix.m[k] *= (k % 4 == 3) ? 1.0f : sh.stretch;
        objects.push_back(o);
    }
    UnitSequence next{12345u};
    int32_t crossings = 0, misses = 0;
    for (int32_t n = 0; n < 600; ++n) {
        const Shape &aim = shapes[n % std::size(shapes)];
        const float spread = float(n % 7) * 0.4f;
        const Vec3 mid = {aim.at.x + next() * spread, aim.at.y + next() * spread, aim.at.z + next() * spread};
        const Vec3 along = {next(), next(), next()};
        const float half = 0.05f + float(n % 5) * 0.2f;
        const float start[3] = {mid.x - along.x * half, mid.y - along.y * half, mid.z - along.z * half};
        const float end[3] = {mid.x + along.x * half, mid.y + along.y * half, mid.z + along.z * half};
        const int32_t expected = first_crossed(objects, start, end);
        for (int32_t o : objects) wo_bodies[o].impulse = {0, 0, 0};
        ASSERT_EQ(wo_projectile_hit_test(room, start, end), expected >= 0) << "path " << n;
        for (int32_t o : objects) {
            const Vec3 &i = wo_bodies[o].impulse;
            ASSERT_EQ(i.x != 0.0f || i.y != 0.0f || i.z != 0.0f, o == expected) << "path " << n << ", object " << o;
        }
        (expected >= 0 ? crossings : misses)++;
    }
    // Both outcomes came up often enough to matter.
    EXPECT_GT(crossings, 100);
    EXPECT_GT(misses, 100);
}

// Many fireballs flying in one update meet the objects each would meet alone
// (every object of their room within 6.0 placed and tested in index order),
// also after the objects moved between two updates: what one update measures
// of the objects does not outlive it.
TEST_F(FireballsTest, AFlightOfManyMeetsWhatEachWouldAlone)
{
    const int32_t elsewhere = add_box(MESH_KIND_ZONE, {100, -10, 100}, {110, 10, 110});
    const int32_t room = add_box(MESH_KIND_ZONE, {-30, -10, -30}, {30, 10, 30});
    const Vec3 sizes[] = {{1, 1, 1}, {3, 0.3f, 0.4f}, {0.5f, 2, 0.5f}, {0.8f, 0.8f, 0.2f}};
    // One box of each size in the room, of mass 10.
    const auto boxes_in = [&](int32_t zone) {
        std::vector<int32_t> made;
        for (const Vec3 &size : sizes) {
            const int32_t o = add_object("", {0, 0, 0});
            Mesh *m = s->second_set[o];
            mesh_free_arrays(m);
            meshgen_box(m, size.x, size.y, size.z);
            m->zone = zone;
            wo_bodies[o].mass = 10.0f;
            made.push_back(o);
        }
        return made;
    };
    // Twins of the objects, first in index order and in the first room, said
    // to stand where the objects do: a fireball meets only its own room's.
    const std::vector<int32_t> twins = boxes_in(elsewhere);
    const std::vector<int32_t> objects = boxes_in(room);
    const auto place = [&](int32_t round) {
        for (size_t n = 0; n < objects.size() * 2; ++n) {
            const size_t k = n % objects.size();  // a twin stands where its object does
            PhysicsBody &b = wo_bodies[n < objects.size() ? objects[k] : twins[k]];
            b.position = {float(k) * 1.5f - 2.0f + float(round), float(round) * 0.5f, float(k % 2) - float(round)};
            phys_body_set_euler(&b, float(round) * 40.0f, float(k) * 25.0f, float(round + k) * 10.0f);
            phys_body_world_matrix(&b, &b.world_matrix);
            phys_body_rotation_matrix(&b, &b.rotation_matrix);
            b.at_rest = 0;
            b.impulse = {0, 0, 0};
        }
    };
    UnitSequence next{4242u};
    frame_time = 1.0f;
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        place(round);
        fireball_count = 0;
        std::vector<int32_t> expected;
        for (int32_t n = 0; n < 250; ++n) {
            // Starts around an object, heading roughly at it.
            const PhysicsBody &aim = wo_bodies[objects[size_t(n) % objects.size()]];
            const float spread = 0.3f + float(n % 4) * 0.2f;
            const Vec3 off = {next() * spread, next() * spread, next() * spread};
            Fireball &f = add({aim.position.x + off.x, aim.position.y + off.y, aim.position.z + off.z},
                              {-off.x + next() * 0.3f, -off.y + next() * 0.3f, -off.z + next() * 0.3f});
            // The path of one update at frame time 1: two steps of 0.075.
            float end[3];
            for (int k = 0; k < 3; ++k) {
                end[k] = f.position[k];
                end[k] += f.direction[k] * 0.075f;
                end[k] += f.direction[k] * 0.075f;
            }
            expected.push_back(first_crossed(objects, f.position, end));
        }
        // Between updates other code may place the meshes elsewhere.
        Matrix4 identity;
        mat4_identity(&identity);
        for (int32_t o : objects) {
            wo_bodies[o].impulse = {0, 0, 0};
            mesh_transform(&identity, &identity, s->second_set[o]);
        }
        for (int32_t o : twins) {
            wo_bodies[o].impulse = {0, 0, 0};
            mesh_transform(&wo_bodies[o].rotation_matrix, &wo_bodies[o].world_matrix, s->second_set[o]);
        }
        game_fireballs_update();
        ASSERT_EQ(fireball_count, 250);
        int32_t stopped = 0;
        for (int32_t n = 0; n < fireball_count; ++n) {
            const bool was_stopped = fireballs[n].direction[0] == 0.0f && fireballs[n].direction[1] == 0.0f &&
                                     fireballs[n].direction[2] == 0.0f;
            EXPECT_EQ(was_stopped, expected[size_t(n)] >= 0) << "fireball " << n;
            stopped += was_stopped;
        }
        for (int32_t o : objects) {
            const Vec3 &i = wo_bodies[o].impulse;
            const bool pushed = i.x != 0.0f || i.y != 0.0f || i.z != 0.0f;
            const bool aimed = std::find(expected.begin(), expected.end(), o) != expected.end();
            EXPECT_EQ(pushed, aimed) << "object " << o;
        }
        for (int32_t o : twins) {
            const Vec3 &i = wo_bodies[o].impulse;
            EXPECT_TRUE(i.x == 0.0f && i.y == 0.0f && i.z == 0.0f) << "twin " << o;
        }
        // Both outcomes came up often enough to matter.
        EXPECT_GT(stopped, 15);
        EXPECT_LT(stopped, 235);
    }
}

TEST_F(FireballsTest, ABoneOfAChainIsPushedHarder)
{
    const int32_t room = add_box(MESH_KIND_ZONE, {-20, -6, -20}, {20, 1, 20});
    const int32_t o = add_object("", {0, -3, 0});
    Mesh *m = s->second_set[o];
    mesh_free_arrays(m);
    meshgen_box(m, 3, 2, 0.5f);
    m->tag_text = strdup("INIT:DYNAMIC");
    m->zone = room;
    wo_setup_chains_and_links(o);
    const int32_t bone = m->scene_index;
    ASSERT_GT(bone, 0);
    for (int32_t k = 0; k < 6; ++k) {
        PhysicsBody &b = wo_bodies[bone + k];
        phys_body_world_matrix(&b, &b.world_matrix);
        phys_body_rotation_matrix(&b, &b.rotation_matrix);
        s->second_set[bone + k]->zone = room;
    }
    const Vec3 p = wo_bodies[bone].position;
    const float start[3] = {p.x - 1.0f, p.y, p.z}, end[3] = {p.x - 0.2f, p.y, p.z};
    EXPECT_TRUE(wo_projectile_hit_test(room, start, end));
    // 16.0 along the path, times 0.2 and the bone's push factor 5.
    EXPECT_NEAR(wo_bodies[bone].impulse.x, 16.0f * 0.2f * 5.0f, 1e-4f);
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(wo_bodies[bone + k].at_rest, 0) << k;
    wo_release_links();
}

}  // namespace
