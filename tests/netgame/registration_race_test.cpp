// A client registers its hero and plays at once: the server's dispatcher
// takes what the hero does while its registration still waits for the main
// thread, and the main thread makes the hero before it applies that. Here a
// pick-up arrives in the same frame as the registration: the server makes the
// hero, the hero takes the key, and every client, the picker's own included,
// is told, so none keeps the key marked as being taken.
#include <gtest/gtest.h>

#include <string>

#include "base/app_state.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "netgame/netgame_loop.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "support/netgame_players.h"
#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/static_arrays.h"
#include "world/world_network.h"

namespace {

class RegistrationRace : public netgame_fixture::CharacterScene {
protected:
    char key_name[4] = "KEY";

    void SetUp() override
    {
        CharacterScene::SetUp();
        netgame_test_set_players(3);
        frame_time = 1.0f;
        object_type_count = 1;
        object_type_names[0] = key_name;
        netgame_fixture::give_box_template(0);
    }
    void TearDown() override
    {
        netgame_fixture::free_characters();
        object_type_names[0] = nullptr;
        object_type_count = 0;
        netgame_test_free_world_objects();
        netgame_test_set_players(0);
        game_network_mode = 0;
        CharacterScene::TearDown();
    }
    // A key lying in the world at p, resting: the level's pickable of kind 0.
    static int32_t add_key(Vec3 p)
    {
        const int32_t i = netgame_fixture::add_bare_object(p);
        scene.second_set[i]->class_id = 0;
        wo_bodies[i].at_rest = wo_bodies_snapshot[i].at_rest = 1;
        return i;
    }
    static void receive(const uint8_t *wire, size_t length, int32_t sender)
    {
        netgame_dispatch(wire, static_cast<int32_t>(length), sender, 3);
    }
};

TEST_F(RegistrationRace, APickUpThatComesWithTheRegistrationIsApplied)
{
    const std::string wisp = write_definition("wisp", "NON_PLAYER=666\n");
    ASSERT_TRUE(char_load_type(wisp.c_str()));
    netgame_is_server = 1;
    game_network_mode = 1;
    CharacterInstance *own = char_instance_new();
    ASSERT_EQ(char_create_counted(wisp.c_str(), own), 0);
    netgame_register_local_character(own, 0);
    const int32_t key = add_key({5, 0, 0});
    netgame_snapshot();
    // Players 1 and 2 have asked for the game: they are told every change.
    netgame_fixture::players_joined({1, 2});

    // Player 1's hero at index 1, and its pick-up of the key, in one frame.
    RegistrationRecord r;
    r.character = 1;
    std::snprintf(r.path, sizeof r.path, "%s", wisp.c_str());
    uint8_t registration[NETGAME_REGISTRATION_SIZE];
    receive(registration, netgame_write_registration(r, registration), 1);
    ObjectEventRecord pick;
    pick.kind = NETGAME_EVENT_PICK_UP;
    pick.object = static_cast<int16_t>(key);
    pick.character = 1;
    uint8_t event[NETGAME_OBJECT_EVENT_SIZE];
    receive(event, netgame_write_object_event(pick, event), 1);
    netgame_frame_sync(-1);

    ASSERT_EQ(character_count, 2);
    ASSERT_NE(character_instances[1], nullptr);
    EXPECT_EQ(scene.second_count, key) << "the key left the world";
    EXPECT_EQ(character_instances[1]->carried[0], 1) << "the hero holds it";
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    for (int p : {1, 2}) {
        // Player 2 is told of player 1's hero, then of the pick-up; player 1
        // of its pick-up.
        const std::vector<NetgameChange> &told = netgame_player_changes[p];
        ASSERT_FALSE(told.empty()) << "player " << p << " is told";
        const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&told.back().record);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->character, 1);
        EXPECT_EQ(told.size(), p == 2 ? 2u : 1u);
    }
}

} // namespace
