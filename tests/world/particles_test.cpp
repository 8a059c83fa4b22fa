// Particle systems without drawing: the emitters and what they do with a full
// system, the update of each kind with its swap-removal, the room emitters and
// the grass cover test.
#include "base/app_state.h"
#include "particle_systems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/crt_rand.h"

namespace {

Particle particle(int32_t kind, float life) {
    Particle p{};
    p.kind = kind;
    p.life = life;
    return p;
}

// The systems the level set-up would make, made here and released after each test.
class ParticleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        particle_static_init();
        particle_white_system = particle_system_new(PARTICLE_WHITE_CAPACITY, nullptr);
        particle_sky_system = particle_system_new(PARTICLE_SKY_CAPACITY, nullptr);
        crt_srand(1);
    }
    void TearDown() override {
        particle_system_delete(particle_white_system);
        particle_system_delete(particle_sky_system);
        particle_white_system = particle_sky_system = nullptr;
        particle_static_release();
        particle_release_room_emitters();
        level.clear();
    }
    // Fills a system to capacity with kind-1 particles of the given lives, in
    // slot order; the remaining slots get 500.
    static void fill(ParticleSystem *system, const std::vector<float> &lives) {
        for (int32_t i = 0; i < system->capacity; i++)
            system->items[i] = particle(PARTICLE_EFFECT, i < (int32_t)lives.size() ? lives[i] : 500.0f);
        system->count = system->capacity;
    }
    LevelBuilder level;
};

TEST_F(ParticleTest, StaticSystemsHaveTheirCapacitiesAndTheBloodKey) {
    EXPECT_EQ(particle_global.capacity, 128);
    EXPECT_EQ(particle_object_system.capacity, 512);
    EXPECT_EQ(particle_character_system.capacity, 128);
    EXPECT_EQ(particle_global.texture_key, 1021);
    EXPECT_EQ(particle_global.rise_limit, -100.0f);
    // A second start-up makes them empty again without leaking.
    particle_emit_kind1(&particle_object_system, 0, 0, 0, 1, 1, 1, 5);
    particle_static_init();
    EXPECT_EQ(particle_object_system.count, 0);
}

// Each emitter into a full system whose slots 1 and 2 share the least life:
// kinds 1-3 take slot 1 (the first of them), the others drop the particle.
TEST_F(ParticleTest, FullSystemReplacesTheLeastLifeOrDrops) {
    struct Case {
        const char *name;
        std::function<ParticleSystem *()> system;
        std::function<void()> emit;
        bool replaces;
        int32_t kind;
    } cases[] = {
        {"kind1", [] { return &particle_object_system; },
         [] { particle_emit_kind1(&particle_object_system, 1, 2, 3, 1, 1, 1, 7); }, true, PARTICLE_EFFECT},
        {"kind2", [] { return &particle_object_system; },
         [] { particle_emit_kind2(&particle_object_system, 1, 2, 3, 1, 1, 1); }, true, PARTICLE_FOG},
        {"kind3", [] { return particle_white_system; }, [] { particle_emit_kind3(1, 2, 3, 0.5f); }, true,
         PARTICLE_MOTE},
        {"burst", [] { return &particle_global; }, [] { particle_spawn_burst(1, 2, 3); }, false, PARTICLE_BURST},
        {"kind4", [] { return &particle_object_system; },
         [] { particle_emit_kind4(&particle_object_system, 1, 2, 3, 1, 1, 1, 7); }, false, PARTICLE_GRASS},
        {"kind5", [] { return particle_sky_system; }, [] { particle_emit_kind5(1, 3, 1, 1, 1); }, false,
         PARTICLE_CLOUD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem *system = c.system();
        fill(system, {300.0f, 40.0f, 40.0f, 90.0f});
        std::vector<Particle> before(system->items, system->items + system->capacity);
        c.emit();
        EXPECT_EQ(system->count, system->capacity);
        for (int32_t i = 0; i < system->capacity; i++) {
            if (c.replaces && i == 1) {
                EXPECT_EQ(system->items[i].kind, c.kind);
                EXPECT_EQ(system->items[i].position[0], 1.0f);
            } else {
                EXPECT_EQ(memcmp(&system->items[i], &before[i], sizeof(Particle)), 0) << "slot " << i;
            }
        }
    }
}

TEST_F(ParticleTest, OnlyParticlesBelowTenThousandLifeAreReplaced) {
    fill(&particle_object_system, {});
    for (int32_t i = 0; i < particle_object_system.capacity; i++)
        particle_object_system.items[i].life = 10000.0f;
    particle_emit_kind1(&particle_object_system, 6, 6, 6, 1, 1, 1, 7);
    for (int32_t i = 0; i < particle_object_system.capacity; i++)
        ASSERT_NE(particle_object_system.items[i].position[0], 6.0f) << "slot " << i;
    particle_object_system.items[7].life = 9999.0f;
    particle_emit_kind1(&particle_object_system, 5, 5, 5, 1, 1, 1, 7);
    EXPECT_EQ(particle_object_system.items[7].position[0], 5.0f);
}

// A series of emissions (particle_series_begin) must choose the particles to
// replace exactly as emitting one at a time does: the same slots end with the
// same particles. The fixture mixes tied lives, lives of 10,000 and more,
// kinds that replace and kinds that drop, updates in the middle and a system
// that first has room left.
TEST_F(ParticleTest, ASeriesOfEmissionsReplacesWhatSingleEmissionsDo) {
    const auto start = [](ParticleSystem *system, int32_t live) {
        for (int32_t i = 0; i < system->capacity; i++) {
            const float life = i % 7 == 3 ? 10000.0f + float(i) : float((i * 37) % 11) * 20.0f + 5.0f;
            system->items[i] = particle(i % 5 == 4 ? PARTICLE_MOTE : PARTICLE_EFFECT, life);
        }
        system->count = live;
    };
    const auto play = [](ParticleSystem *system, bool series) {
        crt_srand(7);
        if (series)
            particle_series_begin(system);
        for (int32_t step = 0; step < 700; step++) {
            const float x = float(step);
            switch (crt_rand() % 9) {
            case 0:
                particle_emit_kind2(system, x, 0, 0, 1, 1, 1);
                break;
            case 1:
                particle_emit_kind4(system, x, 0, 0, 1, 1, 1, 5);
                break;
            case 2:
                if (step % 3 == 0)
                    particle_update(system, float(crt_rand() % 30));
                break;
            case 3:
                if (system == particle_white_system)
                    particle_emit_kind3(x, 0, 0, 0.5f);
                break;
            default:
                particle_emit_kind1(system, x, 0, 0, 1, 0.85f, 0.3f, 991);
                break;
            }
        }
        if (series)
            particle_series_end();
    };
    struct Case {
        const char *name;
        ParticleSystem *(*system)();
        int32_t live;  // particles at the start; the rest is room
    } cases[] = {
        {"full", [] { return &particle_object_system; }, PARTICLE_OBJECT_CAPACITY},
        {"with room for 40", [] { return &particle_object_system; }, PARTICLE_OBJECT_CAPACITY - 40},
        {"the white motes", [] { return particle_white_system; }, PARTICLE_WHITE_CAPACITY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem *system = c.system();
        start(system, c.live);
        play(system, false);
        const std::vector<Particle> one_by_one(system->items, system->items + system->capacity);
        const int32_t count = system->count;
        start(system, c.live);
        play(system, true);
        EXPECT_EQ(system->count, count);
        for (int32_t i = 0; i < system->capacity; i++)
            ASSERT_EQ(memcmp(&system->items[i], &one_by_one[i], sizeof(Particle)), 0) << "slot " << i;
    }
}

TEST_F(ParticleTest, EmittersSetTheirKindsFields) {
    particle_emit_kind1(&particle_object_system, 1, 2, 3, 1.0f, 0.5f, 0.2f, 77);
    const Particle &a = particle_object_system.items[0];
    EXPECT_EQ(a.life, 200.0f);
    EXPECT_EQ(a.size, 4.0f);
    EXPECT_EQ(a.start_size, 4.0f);
    EXPECT_EQ(a.texture_key, 77);
    EXPECT_FLOAT_EQ(a.end_colour[0], 0.4f);
    EXPECT_FLOAT_EQ(a.end_colour[1], 0.05f);
    EXPECT_FLOAT_EQ(a.end_colour[2], 0.01f);
    EXPECT_EQ(a.u_orientation, 1);

    particle_emit_kind2(&particle_object_system, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(particle_object_system.items[1].life, 230.0f);
    EXPECT_EQ(particle_object_system.items[1].size, 20.0f);
    EXPECT_EQ(particle_object_system.items[1].texture_key, 1022);

    particle_emit_kind3(0, 0, 0, 0.7f);
    EXPECT_EQ(particle_white_system->items[0].start_size, 0.7f);
    EXPECT_EQ(particle_white_system->items[0].colour[2], 1.0f);

    // Kinds 4 and 5 keep the slot's life and are mirrored.
    particle_object_system.items[2].life = 12.5f;
    particle_emit_kind4(&particle_object_system, 1, 2, 3, 0.2f, 0.3f, 0.4f, 9);
    const Particle &g = particle_object_system.items[2];
    EXPECT_EQ(g.life, 12.5f);
    EXPECT_EQ(g.size, 1.3f);
    EXPECT_EQ(g.colour[1], 0.3f);
    EXPECT_EQ(g.start_colour[0], 1.0f);
    EXPECT_EQ(g.u_orientation, 0);
    particle_emit_kind5(4, 6, 1, 1, 1);
    const Particle &cloud = particle_sky_system->items[0];
    EXPECT_EQ(cloud.position[1], -60.0f);
    EXPECT_EQ(cloud.size, 35.0f);
    EXPECT_EQ(cloud.texture_key, 990);
}

// Four particles on one random direction, drawn once; each orientation is
// one more number of the sequence.
TEST_F(ParticleTest, BurstFollowsTheSharedRandomSequence) {
    CrtRandom r;
    const float vx = (float)(crt_rand_next(&r) % 100 - 50) * 0.06666667f;
    const float vy = -(float)(crt_rand_next(&r) % 50) * 0.125f;
    const float vz = (float)(crt_rand_next(&r) % 100 - 50) * 0.06666667f;
    particle_global.count = particle_global.capacity - 2;  // room for two
    particle_spawn_burst(10, 20, 30);
    EXPECT_EQ(particle_global.count, particle_global.capacity);
    for (int i = 0; i < 2; i++) {
        const Particle &p = particle_global.items[particle_global.capacity - 2 + i];
        EXPECT_EQ(p.kind, PARTICLE_BURST);
        EXPECT_FLOAT_EQ(p.position[0], 10 + 0.01f * i * vx);
        EXPECT_FLOAT_EQ(p.position[1], 20 + 0.01f * i * vy);
        EXPECT_FLOAT_EQ(p.position[2], 30 + 0.01f * i * vz);
        EXPECT_EQ(p.velocity[1], vy);
        EXPECT_EQ(p.u_orientation, crt_rand_next(&r) & 1);
        EXPECT_EQ(p.v_orientation, crt_rand_next(&r) & 1);
        EXPECT_EQ(p.texture_key, 1021);
        EXPECT_EQ(p.life, 50.0f);
    }
    // The sequence moved on by exactly the numbers the burst used.
    EXPECT_EQ(crt_rand(), crt_rand_next(&r));
}

// One step of t = 2 (s = 0.07) per kind, against values worked by hand.
TEST_F(ParticleTest, OneUpdateStepPerKind) {
    struct Case {
        int32_t kind;
        float life;
        float vy_after;  // from vy = 1
        float c;         // the blend factor
    } cases[] = {
        {PARTICLE_BURST, 25.0f, 1.0f + 0.07f * 9.81f, 0.5f},
        {PARTICLE_EFFECT, 100.0f, 1.0f - 0.07f * 0.1f, 0.5f},
        {PARTICLE_FOG, 46.0f, 1.0f - 0.07f * 0.1f, 0.8f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ParticleSystem system;
        ASSERT_TRUE(particle_system_init(&system, 4, nullptr));
        Particle &p = system.items[0];
        p = particle(c.kind, c.life);
        p.velocity[0] = 2.0f, p.velocity[1] = 1.0f;
        p.position[1] = 3.0f;
        p.start_size = 8.0f;
        p.start_colour[0] = 1.0f, p.end_colour[0] = 0.0f;
        p.start_colour[1] = 0.2f, p.end_colour[1] = 0.6f;
        system.count = 1;
        particle_update(&system, 2.0f);
        EXPECT_EQ(system.count, 1);
        EXPECT_NEAR(p.velocity[1], c.vy_after, 1e-6);
        EXPECT_NEAR(p.position[0], 2.0f * 0.07f, 1e-6);
        EXPECT_NEAR(p.position[1], 3.0f + c.vy_after * 0.07f, 1e-6);
        EXPECT_NEAR(p.colour[0], 1.0f - c.c, 1e-5);
        EXPECT_NEAR(p.colour[1], 0.2f + 0.4f * c.c, 1e-5);
        EXPECT_NEAR(p.size, 8.0f * 0.25f * (1.0f - c.c), 1e-5);
        EXPECT_EQ(p.life, c.life - 2.0f);
        particle_system_release(&system);
    }
}

TEST_F(ParticleTest, MotesGrassAndCloudsAreNotAdvanced) {
    ParticleSystem system;
    ASSERT_TRUE(particle_system_init(&system, 3, nullptr));
    for (int32_t k = 0; k < 3; k++) {
        system.items[k] = particle(PARTICLE_MOTE + k, 0.0f);  // no life at all
        system.items[k].velocity[1] = 5.0f;
        system.items[k].position[1] = -500.0f;  // above the rise limit
    }
    system.count = 3;
    std::vector<Particle> before(system.items, system.items + 3);
    particle_update(&system, 3.0f);
    ASSERT_EQ(system.count, 3);
    EXPECT_EQ(memcmp(system.items, before.data(), sizeof(Particle) * 3), 0);
    particle_system_release(&system);
}

// Slot 0 dies; the last particle moves into it and is advanced in the same
// pass, exactly once; so is the one in between.
TEST_F(ParticleTest, SwapRemovalAdvancesTheMovedParticleOnce) {
    ParticleSystem system;
    ASSERT_TRUE(particle_system_init(&system, 8, nullptr));
    system.items[0] = particle(PARTICLE_EFFECT, 1.0f);
    system.items[1] = particle(PARTICLE_EFFECT, 100.0f);
    system.items[2] = particle(PARTICLE_EFFECT, 150.0f);
    system.items[2].velocity[0] = 10.0f;
    system.count = 3;
    particle_update(&system, 2.0f);
    ASSERT_EQ(system.count, 2);
    EXPECT_EQ(system.items[0].life, 148.0f);
    EXPECT_NEAR(system.items[0].position[0], 0.7f, 1e-6);
    EXPECT_EQ(system.items[1].life, 98.0f);

    // Risen above the limit: removed whatever its life; a chain of removals
    // empties the system.
    system.rise_limit = -1.0f;
    for (int32_t i = 0; i < 2; i++)
        system.items[i].position[1] = -5.0f;
    particle_update(&system, 0.0f);
    EXPECT_EQ(system.count, 0);
    particle_system_release(&system);
}

TEST_F(ParticleTest, MenuSparksRiseFromTheSequence) {
    particle_create_system();
    ASSERT_NE(particle_menu_system, nullptr);
    EXPECT_EQ(particle_menu_system->capacity, 1024);
    CrtRandom r;
    const int32_t a = crt_rand_next(&r), b = crt_rand_next(&r), c = crt_rand_next(&r);
    screen_update_menu_particles(0.0f);
    EXPECT_EQ(particle_menu_system->count, 10);
    const Particle &p = particle_menu_system->items[0];
    EXPECT_FLOAT_EQ(p.position[0], (float)(a % 1000 - 500) * 0.002f);
    EXPECT_FLOAT_EQ(p.position[1], (float)(b % 1000 - 500) * 0.02f - 1.35f);
    EXPECT_FLOAT_EQ(p.position[2], (float)(c % 1000 - 500) * 0.002f);
    EXPECT_EQ(p.texture_key, 991);
    EXPECT_EQ(p.start_colour[1], 0.85f);
    particle_system_delete(particle_menu_system);
    particle_menu_system = nullptr;
    screen_update_menu_particles(1.0f);  // no system: nothing happens
}

// ---- Room emitters ----

TEST_F(ParticleTest, RoomEmittersFollowTheSequenceAndTheEmitterColour) {
    level.texture(3, 3, 0x0F42);  // emits: r = min(1, 2 x 0.5), g = 4 x 0.5 -> 1, b = 15 x 0.5 -> 1
    level.texture(4, 3, 0x0301);  // r 0.5, g 0, b 1
    level.texture(5, 0, 0x0FFF);  // does not emit
    const Vec3 v0 = {0, 0, 0}, v1 = {4, 0, 0}, v2 = {0, 0, 8};
    level.triangle_zone(v0, v1, v2, 5, {-1, -1, -1}, {9, 1, 9});  // no emitter face
    const int32_t room = level.triangle_zone(v0, v1, v2, 4, {-1, -1, -1}, {9, 1, 9});
    particle_build_room_emitters();
    ASSERT_EQ(particle_room_count, 2);
    EXPECT_EQ(particle_room_systems[0], nullptr);
    ASSERT_NE(particle_room_systems[room], nullptr);
    EXPECT_EQ(particle_room_systems[room]->capacity, 256);
    EXPECT_EQ(particle_room_systems[room]->box_flag, 1);
    EXPECT_EQ(particle_room_faces[room]->count, 1);
    EXPECT_EQ(particle_room_countdown[room], 8);

    // Hidden rooms do nothing; a visible one counts down 8 frames first.
    frame_time = 0.0f;
    particle_update_room_emitters();
    EXPECT_EQ(particle_room_countdown[room], 8);
    scene.first_set[room]->mark = 1;
    for (int i = 0; i < 8; i++)
        particle_update_room_emitters();
    EXPECT_EQ(particle_room_systems[room]->count, 0);
    EXPECT_EQ(particle_room_countdown[room], 0);

    crt_srand(1);
    CrtRandom r;
    particle_update_room_emitters();
    ParticleSystem *system = particle_room_systems[room];
    ASSERT_EQ(system->count, 4);
    EXPECT_EQ(particle_room_countdown[room], 8);
    for (int i = 0; i < 4; i++) {
        const float c = (float)(crt_rand_next(&r) % 100) * 0.01f;
        const float d = (float)(crt_rand_next(&r) % 100) * 0.01f;
        const float b = (float)(crt_rand_next(&r) % 100) * 0.01f;
        const Particle &p = system->items[i];
        EXPECT_FLOAT_EQ(p.position[0], (v1.x * c) * b) << i;
        EXPECT_FLOAT_EQ(p.position[2], (v2.z * d) * (1.0f - b)) << i;
        EXPECT_EQ(p.kind, PARTICLE_FOG);
        EXPECT_EQ(p.start_colour[0], 0.5f);
        EXPECT_EQ(p.start_colour[1], 0.0f);
        EXPECT_EQ(p.start_colour[2], 1.0f);
    }
    frame_time = 1.0f;
}

// The colour channels of the emitter value clamp at 1.
TEST_F(ParticleTest, EmitterColourChannelsClampAtOne) {
    level.texture(3, 3, 0x0F42);
    const int32_t room = level.triangle_zone({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 3, {-1, -1, -1}, {2, 1, 2});
    particle_build_room_emitters();
    scene.first_set[room]->mark = 1;
    particle_room_countdown[room] = 0;
    particle_update_room_emitters();
    ASSERT_GT(particle_room_systems[room]->count, 0);
    const Particle &p = particle_room_systems[room]->items[0];
    EXPECT_EQ(p.start_colour[0], 1.0f);
    EXPECT_EQ(p.start_colour[1], 1.0f);
    EXPECT_EQ(p.start_colour[2], 1.0f);
}

// A second level start frees the first level's systems and lists (the leak
// checker of the sanitizer build sees any that stay).
TEST_F(ParticleTest, ASecondLevelStartRebuildsTheTables) {
    level.texture(3, 3, 0x0111);
    level.triangle_zone({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 3, {-1, -1, -1}, {2, 1, 2});
    level.triangle_zone({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 3, {-1, -1, -1}, {2, 1, 2});
    particle_build_room_emitters();
    scene.first_set[1]->mark = 1;
    particle_room_countdown[1] = 0;
    particle_update_room_emitters();
    level.clear();
    level.texture(3, 3, 0x0111);
    level.triangle_zone({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 3, {-1, -1, -1}, {2, 1, 2});
    particle_build_room_emitters();
    EXPECT_EQ(particle_room_count, 1);
    EXPECT_EQ(particle_room_systems[0]->count, 0);
    particle_release_room_emitters();
    EXPECT_EQ(particle_room_count, 0);
    EXPECT_EQ(particle_room_systems, nullptr);
    particle_update_room_emitters();  // nothing to do, nothing read
}

// Grass at (x, y, z) in zone 0 is covered by another zone's face less than 2
// units above it (smaller y) whose texture differs.
TEST_F(ParticleTest, PointCoveredByAnotherZonesFaceAbove) {
    const int32_t ground = level.floor_zone(0.0f, -10, 10, -10, 10, 1);
    level.floor_zone(-1.0f, 0, 4, 0, 4, 2);   // a roof 1 unit above, x and z in 0..4
    level.floor_zone(1.0f, 5, 9, 5, 9, 2);    // a face 1 unit below, x and z in 5..9
    struct Case {
        float x, z;
        int32_t texture;
        bool covered;
    } cases[] = {
        {2, 2, 1, true},    // under the roof
        {2, 2, 2, false},   // the roof has the grass's own texture
        {6, 6, 1, false},   // the face lies below the point
        {-5, -5, 1, false}, // outside every other zone
        {0, 2, 1, false},   // on the roof box's edge: not strictly inside
    };
    for (const Case &c : cases)
        EXPECT_EQ(particle_point_covered(ground, c.x, 0.0f, c.z, c.texture), c.covered) << c.x << ", " << c.z;
    // The zone the grass grows in is never tested: seen from the roof's own
    // zone, the roof does not cover the point.
    EXPECT_FALSE(particle_point_covered(1, 2, 0.0f, 2, 1));
}

}  // namespace
