// What the load derives from the level's values (light colours, fog, far
// distances) and the particle systems it places from the rand() sequence.
#include "tests/game/level_play_fixture.h"
#include "world/camera.h"

#include "base/crt_rand.h"
#include "game/game_textures.h"
#include "gamerender/view_state.h"
#include "scene/scene_record.h"
#include "world/particles.h"

namespace {

// The colours a case expects after all rules have been applied.
struct Colours {
    float ambient[3];
    float interior[3];
    float daylight[3];
};

// Zeroed values with the colours and the grass set to -1, which stands for "not given". Plain
// zeros would not do, because a colour of 0 is a valid one, black.
LevelValues plain_values()
{
    LevelValues v = {};
    v.grass = -1;
    for (int32_t k = 0; k < 3; ++k)
        v.ambient[k] = v.interior[k] = v.daylight[k] = -1.0f;
    return v;
}

}  // namespace

TEST(LevelLightColours, NightWinsOverRainAndExplicitColoursWinOverBoth)
{
    // One number per colour serves all three channels, with -1 for "not given". The night row also
    // sets rain, so it shows which of the two wins, and the last row sets both as well as its own
    // colours.
    struct Case {
        const char *name;
        int32_t night, rain;
        float ambient_r, interior_r, daylight_r;
        Colours expected;
    };
    const Case cases[] = {
        {"plain", 0, 0, -1, -1, -1, {{0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}, {1, 1, 1}}},
        {"rain", 0, 1, -1, -1, -1, {{0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f}}},
        {"night and rain", 1, 1, -1, -1, -1, {{0.08f, 0.08f, 0.1f}, {0.08f, 0.08f, 0.1f}, {0.08f, 0.08f, 0.2f}}},
        {"explicit", 1, 1, 0.3f, 0.6f, 0.9f, {{0.3f, 0.3f, 0.3f}, {0.6f, 0.6f, 0.6f}, {0.9f, 0.9f, 0.9f}}},
    };
    for (const Case &c : cases) {
        LevelValues v = plain_values();
        v.night = c.night;
        v.rain = c.rain;
        for (int32_t k = 0; k < 3; ++k) {
            // A negative entry leaves the -1 from plain_values() in place, so the colour is
            // derived from night and rain.
            if (c.ambient_r >= 0)
                v.ambient[k] = c.ambient_r;
            if (c.interior_r >= 0)
                v.interior[k] = c.interior_r;
            if (c.daylight_r >= 0)
                v.daylight[k] = c.daylight_r;
        }
        level_set_light_colours(v);
        for (int32_t k = 0; k < 3; ++k) {
            // The ambient colour is stored twice, and both copies must agree. The daylight colour
            // ends up as the colour of the sun.
            EXPECT_FLOAT_EQ(scene.ambient_colour_a[k], c.expected.ambient[k]) << c.name;
            EXPECT_FLOAT_EQ(scene.ambient_colour_b[k], c.expected.ambient[k]) << c.name;
            EXPECT_FLOAT_EQ(level_interior_colour[k], c.expected.interior[k]) << c.name;
            EXPECT_FLOAT_EQ(scene.sun_colour[k], c.expected.daylight[k]) << c.name;
        }
    }
}

TEST(LevelStoredValues, FogAndFarDistances)
{
    LevelValues v = plain_values();
    v.fog_r = 10, v.fog_g = 20, v.fog_b = 30;
    // Only red is negative. Mixing by channel would give 10, 200, 7; the expected result is 10,
    // 20, 30.
    v.interior_fog_r = -1, v.interior_fog_g = 200, v.interior_fog_b = 7;
    v.zfar = 80.0f;
    // Zero is kept as it stands, unlike -1, which the second half uses to get the outdoor distance
    // of 80.
    v.zfar_interior = 0.0f;
    level_store_values(v);
    EXPECT_EQ(level_interior_fog[0], 10);
    EXPECT_EQ(level_interior_fog[1], 20) << "a negative red takes the outdoor colour whole";
    EXPECT_EQ(level_interior_fog[2], 30);
    EXPECT_FLOAT_EQ(level_far_outdoor, 80.0f);
    EXPECT_FLOAT_EQ(view_far_distance, 80.0f);
    EXPECT_FLOAT_EQ(level_far_indoor, 0.0f) << "only a negative ZFARINT falls back";
    v.zfar_interior = -1.0f;
    // With red no longer negative the indoor colour is used, so green becomes its own 200 instead
    // of the outdoor 20.
    v.interior_fog_r = 5;
    level_store_values(v);
    EXPECT_FLOAT_EQ(level_far_indoor, 80.0f);
    EXPECT_EQ(level_interior_fog[1], 200);
}

// The particle systems need a renderer and rooms.
class LevelSky : public SceneRenderTest {
protected:
    // The systems are globals, so they are freed and set to null here, before the base class takes
    // the renderer down. The cloud map is blanked too, because one test fills it.
    void TearDown() override
    {
        particle_free_system(particle_white_system);
        particle_white_system = nullptr;
        particle_free_system(particle_sky_system);
        particle_sky_system = nullptr;
        for (ParticleSystem *&g : level_grass_systems) {
            particle_free_system(g);
            g = nullptr;
        }
        std::memset(cloud_height_map, 0, sizeof cloud_height_map);
        SceneRenderTest::TearDown();
    }
};

// Sky A draws u, v and w, then the size, for each of its 666 drops, placed in
// the box of all rooms.
TEST_F(LevelSky, SkyADrawsItsDropsInTheBoxOfAllRooms)
{
    // The two rooms together span x from -10 to 30, y from -4 to 2 and z from -10 to 10. Neither
    // room alone has these limits, so using just one of them would show in the positions.
    add_first(box({-10, -4, -10}, {10, 0, 10}));
    add_first(box({10, -2, -10}, {30, 2, 10}));
    crt_srand(7);
    level_build_sky_a();
    ASSERT_NE(particle_white_system, nullptr);
    EXPECT_EQ(particle_white_system->count, 666);
    // The same seed replays the sequence the build has just used, so the expected positions can be
    // worked out draw by draw.
    crt_srand(7);
    for (int32_t i = 0; i < 3; ++i) {
        // Each factor runs from 0 to 0.9999 and counts from the far side of the box: u = 0 gives x
        // = 30, and u = 0.25 gives 22.5 - 2.5 = 20.
        const float u = float(crt_rand() % 10000) * 0.0001f, v = float(crt_rand() % 10000) * 0.0001f,
                    w = float(crt_rand() % 10000) * 0.0001f;
        // Skips the draw for the drop's size. Without it the replay would be one number behind
        // from the second drop on.
        crt_rand();
        const Particle &p = particle_white_system->items[i];
        EXPECT_FLOAT_EQ(p.position[0], (1 - u) * 30.0f + u * -10.0f) << i;
        EXPECT_FLOAT_EQ(p.position[1], (1 - v) * 2.0f + v * -4.0f) << i;
        EXPECT_FLOAT_EQ(p.position[2], (1 - w) * 10.0f + w * -10.0f) << i;
    }
}

// A blank cloud map accepts nothing: the draws stop at their bound.
TEST_F(LevelSky, SkyBWithABlankCloudMapEnds)
{
    std::memset(cloud_height_map, 0, sizeof cloud_height_map);
    level_build_sky_b();
    ASSERT_NE(particle_sky_system, nullptr);
    EXPECT_EQ(particle_sky_system->count, 0);
    // Filled with 200 everywhere, the map gives the full count of 4096, so the empty result above
    // came from the map and not from the build.
    std::memset(cloud_height_map, 200, sizeof cloud_height_map);
    level_build_sky_b();
    EXPECT_EQ(particle_sky_system->count, 4096);
}

// Grass grows on the faces of the grass texture only; a room without such
// faces gets nothing (and no division by zero).
TEST_F(LevelSky, GrassGrowsOnlyWhereTheGrassTextureIs)
{
    // The last argument of box() is the texture of its faces: 3 for this room, 5 for the lawn.
    // Only 5 is passed to the build as the grass texture.
    const int32_t bare = add_first(box({-10, -4, -10}, {10, 0, 10}, 0, 3));
    const int32_t lawn = add_first(box({20, -4, -10}, {40, 0, 10}, 0, 5));
    level_build_grass(5);
    // A room without grass has no system at all, not an empty one, so users of the table have to
    // expect null.
    EXPECT_EQ(level_grass_systems[bare], nullptr);
    ASSERT_NE(level_grass_systems[lawn], nullptr);
    EXPECT_GT(level_grass_systems[lawn]->count, 0);
    EXPECT_EQ(level_grass_present, 1);
}
