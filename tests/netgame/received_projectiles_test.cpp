// Projectiles as a client receives them, through its dispatcher and its frame
// synchronisation: it casts for the live characters that other machines
// play, a joiner's first cast included, never for its own hero or for nobody;
// and it takes all of an honest caster's projectiles even when its own frames
// are slow.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "scene/bolt_arcs.h"
#include "tests/netgame/netgame_fixture.h"
#include "world/fireballs.h"

namespace {

class ReceivedProjectiles : public netgame_fixture::CharacterScene {
protected:
    std::string wisp;

    void SetUp() override
    {
        CharacterScene::SetUp();
        fireball_count = 0;
        bolt_arcs.count = 0;
        frame_time = 1.0f;
        wisp = write_definition("wisp", "NON_PLAYER=666\n");
        ASSERT_TRUE(char_load_type(wisp.c_str()));
    }
    void TearDown() override
    {
        fireball_count = 0;
        bolt_arcs.count = 0;
        CharacterScene::TearDown();
    }
    // The host's registration of a character at index, as the player that
    // registered it (0: the host's own).
    void announce(int16_t index, int16_t player, int32_t id = CS_ID_PLAYER_REGISTRATION)
    {
        RegistrationRecord r;
        r.id = id;
        r.character = index;
        r.sender = player;
        std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
        uint8_t wire[NETGAME_REGISTRATION_SIZE];
        receive(wire, netgame_write_registration(r, wire), NETGAME_FROM_SENDER);
    }
    static void receive(const uint8_t *wire, size_t length, NetgameRoute route)
    {
        netgame_receive(wire, static_cast<int32_t>(length), 0, 3, route);
    }
    static void cast(int32_t id, int32_t caster, NetgameRoute route)
    {
        ProjectileRecord p;
        p.id = id;
        p.caster = caster;
        p.end[0] = 1.0f;
        uint8_t wire[NETGAME_PROJECTILE_SIZE];
        receive(wire, netgame_write_projectile(p, wire), route);
    }
    static std::vector<int32_t> fireball_owners()
    {
        std::vector<int32_t> owners;
        for (int32_t k = 0; k < fireball_count; k++)
            owners.push_back(fireballs[k].owner);
        return owners;
    }
    static std::vector<int32_t> arc_owners()
    {
        std::vector<int32_t> owners;
        for (int32_t k = 0; k < bolt_arcs.count; k++)
            owners.push_back(bolt_arcs.arcs[k].owner);
        return owners;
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

// This client plays the hero at 0; the host plays 1, player 1 the hero at 2.
TEST_F(ReceivedProjectiles, AClientCastsOnlyForLiveCharactersThatOtherMachinesPlay)
{
    CharacterInstance *own = char_instance_new();
    ASSERT_EQ(char_create_counted(wisp.c_str(), own), 0);
    announce(1, 0);
    announce(2, 1);
    netgame_frame_sync(0);
    ASSERT_EQ(character_count, 3);

    cast(CS_ID_UPDATE_FIREBALLS, 2, NETGAME_RELAYED_BY_HOST);
    cast(CS_ID_UPDATE_THUNDERS, 1, NETGAME_FROM_SENDER);
    cast(CS_ID_UPDATE_FIREBALLS, 0, NETGAME_RELAYED_BY_HOST);   // this client's own hero
    cast(CS_ID_UPDATE_THUNDERS, 0, NETGAME_FROM_SENDER);
    cast(CS_ID_UPDATE_FIREBALLS, 1, NETGAME_RELAYED_BY_HOST);   // the host's, as relayed
    cast(CS_ID_UPDATE_THUNDERS, 2, NETGAME_FROM_SENDER);        // player 1's, as the host's own
    cast(CS_ID_UPDATE_FIREBALLS, 9, NETGAME_RELAYED_BY_HOST);   // nobody
    netgame_frame_sync(0);
    EXPECT_EQ(fireball_owners(), std::vector<int32_t>{2});
    EXPECT_EQ(arc_owners(), std::vector<int32_t>{1});
}

// The host relays what a joining hero cast as soon as it takes it, which may
// be before the registration of that hero it relays from its next frame.
TEST_F(ReceivedProjectiles, AJoinersCastThatComesBeforeItsRegistrationFlies)
{
    CharacterInstance *own = char_instance_new();
    ASSERT_EQ(char_create_counted(wisp.c_str(), own), 0);
    cast(CS_ID_UPDATE_FIREBALLS, 1, NETGAME_RELAYED_BY_HOST);
    cast(CS_ID_UPDATE_THUNDERS, 1, NETGAME_RELAYED_BY_HOST);
    announce(1, 2, CS_ID_BOT_REGISTRATION);
    netgame_frame_sync(0);
    ASSERT_EQ(character_count, 2);
    EXPECT_EQ(fireball_owners(), std::vector<int32_t>{1});
    EXPECT_EQ(arc_owners(), std::vector<int32_t>{1});
}

// The heroine's fastest casting (a fireball, or a thunder attack of 32 arcs,
// every 40 frame units, as the honest casting test measures it) as a client
// receives it from the host, while its own frames take 1, 20 or 60 units (60,
// 3 or 1 a second): it takes every fireball and every arc.
TEST_F(ReceivedProjectiles, AClientWithSlowFramesTakesEveryProjectileOfAnHonestCaster)
{
    announce(0, 1);   // player 1's hero at index 0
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
                cast(CS_ID_UPDATE_FIREBALLS, 0, NETGAME_RELAYED_BY_HOST);
                for (int k = 0; k < kArcsPerAttack; k++)
                    cast(CS_ID_UPDATE_THUNDERS, 0, NETGAME_RELAYED_BY_HOST);
                sent += 1 + kArcsPerAttack;
            }
            {
                std::lock_guard<std::recursive_mutex> g(netgame_lock);
                taken += static_cast<int>(netgame_world_queue.fireballs.size() + netgame_world_queue.arcs.size());
            }
            play_frame(frame_units);
        }
        EXPECT_EQ(taken, sent);
        EXPECT_FALSE(arc_owners().empty());
    }
}

} // namespace
