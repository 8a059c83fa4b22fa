// What an honest player puts in flight: the generated heroine in the sample
// yard, played through the game's own level load and frame loop, takes 25
// charges with the C key and casts fireballs, then thunderbolts, as fast as
// her keys allow (the attack key pressed again every other frame). What she
// has in flight at once stays well below what the network game lets one
// character have in flight on another machine, and another machine takes all
// of it even when its own frames are slow.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "characters/character_create.h"
#include "gamedata/game_definitions.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_load.h"
#include "tests/game/level_play_fixture.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"
#include "world/fireballs.h"
#include "world/particles.h"

namespace {

class HonestCasting : public LevelPlay {
protected:
    void SetUp() override
    {
        LevelPlay::SetUp();
        if (HasFatalFailure())
            return;
        SampleOutput out;
        out.root = root;
        sample_write_levels(&out);
        sample_write_characters(&out);
        ASSERT_TRUE(out.ok);
        game_set_definition_defaults();
        game_read_definitions("data/defines.txt");
        scene_load(&scene, "data/vem/textures.bank", 4);
        std::snprintf(hero_type_name, sizeof hero_type_name, "%s", kSampleHeroFiles[0]);
        values = level_values_from_table(0);   // the yard
        values.music = nullptr;
        fireball_count = 0;
        bolt_arcs.count = 0;
    }
    void TearDown() override
    {
        fireball_count = 0;
        bolt_arcs.count = 0;
        last_key_code = 0;
        std::memset(key_states, 0, sizeof key_states);
        game_set_definition_defaults();
        LevelPlay::TearDown();
    }
};

struct Flight {
    int fireballs = 0, arcs = 0;         // the most in flight at once
    int fireball_casts = 0, thunder_casts = 0;
};
Flight flight;

int owned_fireballs(int32_t owner)
{
    int n = 0;
    for (int32_t k = 0; k < fireball_count; k++)
        n += fireballs[k].owner == owner;
    return n;
}

int owned_arcs(int32_t owner)
{
    int n = 0;
    for (int32_t k = 0; k < bolt_arcs.count; k++)
        n += bolt_arcs.arcs[k].owner == owner;
    return n;
}

constexpr int32_t kThundersFrom = 500;
constexpr int32_t kLastFrame = 1000;

TEST_F(HonestCasting, TheSampleHeroineCastingAsFastAsHerKeysAllowStaysWithinHerShare)
{
    flight = Flight();
    after_arrival([this] {
        const int32_t f = level_test::frame;
        CharacterInstance *h = hero();
        if (f == 2) {
            key_states[static_cast<int>('C')] = 1;
            return;
        }
        const int32_t fireball_charges = h->fireball_charges, thunder_charges = h->thunder_charges;
        // The attack's key (2 fireballs, 3 thunderbolts) and the action key,
        // pressed anew every other frame.
        last_key_code = '0' + (f < kThundersFrom ? 2 : 3);
        key_states[VK_SPACE] = f % 2;
        static int32_t charges_before[2];
        if (f > 3) {
            flight.fireball_casts += charges_before[0] - fireball_charges > 0;
            flight.thunder_casts += charges_before[1] - thunder_charges > 0;
        }
        charges_before[0] = fireball_charges;
        charges_before[1] = thunder_charges;
        flight.fireballs = std::max(flight.fireballs, owned_fireballs(h->slot_index));
        flight.arcs = std::max(flight.arcs, owned_arcs(h->slot_index));
        close_window_at(kLastFrame);
    });
    play();
    std::printf("in flight at most: %d fireballs of %d cast, %d arcs of %d thunder attacks\n", flight.fireballs,
                flight.fireball_casts, flight.arcs, flight.thunder_casts);
    // She did cast, again and again, with several in flight at once.
    EXPECT_GE(flight.fireball_casts, 5);
    EXPECT_GE(flight.thunder_casts, 5);
    EXPECT_GE(flight.fireballs, 2);
    EXPECT_GE(flight.arcs, 2 * 32);
    EXPECT_LT(flight.fireballs, NETGAME_FIREBALL_SHARE);
    EXPECT_LT(flight.arcs, NETGAME_ARC_SHARE);
}

// The heroine's fastest casting (a fireball, or a thunder attack of 32 arcs,
// every 40 frame units, as measured above) as a client receives it from the
// host, while its own frames take 1, 20 or 60 units (60 or 3 frames a second,
// or one): it takes every fireball and every arc.
class HonestCastingReceived : public character_test::CharacterFiles {
protected:
    float frame_time_before = 0.0f;
    void SetUp() override
    {
        CharacterFiles::SetUp();
        scene_record_construct();
        char_snapshots_init();
        particle_static_init();
        netgame_state_reset();
        character_count = 0;
        fireball_count = 0;
        bolt_arcs.count = 0;
        frame_time_before = frame_time;
    }
    void TearDown() override
    {
        for (int32_t i = 0; i < character_count; i++) {
            char_free_instance(character_instances[i]);
            character_instances[i] = nullptr;
        }
        character_count = 0;
        fireball_count = 0;
        bolt_arcs.count = 0;
        frame_time = frame_time_before;
        netgame_state_reset();
        particle_static_release();
        char_snapshots_release();
        char_release_shared_effects();
        CharacterFiles::TearDown();
    }
    static void receive(const uint8_t *wire, size_t length, NetgameRoute route)
    {
        netgame_receive(wire, static_cast<int32_t>(length), 0, 2, route);
    }
    // One frame of the client of the given length: the fireballs fly, the
    // arcs fade as their draw fades them, then the frame synchronisation.
    static void play_frame(float units)
    {
        frame_time = units;
        game_fireballs_update();
        for (int32_t k = 0; k < bolt_arcs.count;) {
            BoltArc &arc = bolt_arcs.arcs[k];
            arc.alpha -= frame_time * 0.01f;
            if (arc.alpha < 0.0f)
                arc = bolt_arcs.arcs[--bolt_arcs.count];
            else
                k++;
        }
        netgame_frame_sync(-1);
    }
};

TEST_F(HonestCastingReceived, AClientWithSlowFramesTakesEveryProjectileOfAnHonestCaster)
{
    // Player 1's hero, announced by the host, at index 0.
    RegistrationRecord r;
    r.character = 0;
    r.sender = 1;
    const std::string wisp = write_definition("wisp", "NON_PLAYER=666\n");
    ASSERT_TRUE(char_load_type(wisp.c_str()));
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    uint8_t registration[NETGAME_REGISTRATION_SIZE];
    receive(registration, netgame_write_registration(r, registration), NETGAME_FROM_SENDER);
    netgame_frame_sync(-1);
    ASSERT_NE(character_instances[0], nullptr);

    constexpr float kCastEvery = 40.0f;
    constexpr int32_t kArcsPerAttack = 32;
    for (float frame_units : {1.0f, 20.0f, 60.0f}) {
        SCOPED_TRACE(frame_units);
        fireball_count = 0;
        bolt_arcs.count = 0;
        netgame_frame_sync(-1);
        int sent = 0, taken = 0;
        float next_cast = 0.0f;
        for (float now = 0.0f; now < 2000.0f; now += frame_units) {
            for (; next_cast < now + frame_units; next_cast += kCastEvery) {
                ProjectileRecord p;
                p.caster = 0;
                p.end[0] = 1.0f;
                uint8_t wire[NETGAME_PROJECTILE_SIZE];
                for (int k = 0; k <= kArcsPerAttack; k++) {
                    p.id = k == 0 ? CS_ID_UPDATE_FIREBALLS : CS_ID_UPDATE_THUNDERS;
                    receive(wire, netgame_write_projectile(p, wire), NETGAME_RELAYED_BY_HOST);
                }
                sent += 1 + kArcsPerAttack;
            }
            {
                std::lock_guard<std::recursive_mutex> g(netgame_lock);
                taken += static_cast<int>(netgame_world_queue.fireballs.size() + netgame_world_queue.arcs.size());
            }
            play_frame(frame_units);
        }
        EXPECT_EQ(taken, sent);
        EXPECT_GT(owned_arcs(0), 0);
    }
}

} // namespace
