// One world on every machine: random honest network games (a host and up to
// four clients in one process, see one_world_game.h), and after the traffic
// settles every client's world-object and character tables equal the
// host's, and every dropped item is one a hero can pick up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_senders.h"
#include "scene/scene_record.h"
#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/one_world_game.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/world_network.h"
#include "world/wo_setup.h"

// Under the address sanitizer every game runs several times slower: fewer
// of them there, the same ones first.
#if defined(__SANITIZE_ADDRESS__)
#define ONE_WORLD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONE_WORLD_SANITIZED 1
#endif
#endif
#ifndef ONE_WORLD_SANITIZED
#define ONE_WORLD_SANITIZED 0
#endif

namespace {

constexpr uint32_t kGames = ONE_WORLD_SANITIZED ? 40 : 200;

class OneWorld : public netgame_fixture::CharacterScene {
protected:
    char type_names[3][8] = {"KEY", "GOLD", "GEM"};
    one_world::Level level;

    void SetUp() override
    {
        CharacterScene::SetUp();
        level.character_type = write_definition("wisp", "NON_PLAYER=666\n");
        ASSERT_TRUE(char_load_type(level.character_type.c_str()));
        for (int t = 0; t < 3; t++) {
            object_type_names[t] = type_names[t];
            netgame_fixture::give_box_template(t);
        }
        object_type_count = 3;
        // One room holds the level.
        Mesh *room = mesh_new();
        meshgen_box(room, 20, 6, 20);
        scene.first_set[0] = room;
        scene.first_count = 1;
        frame_time = 1.0f;
        netgame_fixture::stop_lock_step();
        // The harness levels name no object by its scene index.
        std::fill(std::begin(wo_index_map), std::end(wo_index_map), -1);
        netgame_transport = game_machines::Game::transport();
        netgame_install_world_hooks();
    }
    void TearDown() override
    {
        {
            // The fixture's own copies stay; the machines' pooled ones go.
            CharacterInstance *own = character_snapshots;
            game_machines::release_character_copies();
            character_snapshots = own;
        }
        netgame_changes_per_answer = NETGAME_EVENTS_PER_ANSWER;
        netgame_drop_room = NETGAME_DROPPED_IN_ALL;
        netgame_remove_world_hooks();
        netgame_transport = netgame_session_transport();
        netgame_test_free_world_objects();
        mesh_destroy(scene.first_set[0]);
        scene.first_set[0] = nullptr;
        scene.first_count = 0;
        netgame_take_level_box();
        for (int t = 0; t < 3; t++)
            object_type_names[t] = nullptr;
        object_type_count = 0;
        level_message_shown = 0;
        game_network_mode = 0;
        netgame_thread_mode = -2;
        CharacterScene::TearDown();
    }

    // Plays one seeded game; empty when every machine holds the host's world.
    std::string play(uint32_t seed, int steps)
    {
        one_world::Draws draws(seed);
        // A joiner's history in small parts, and a world whose room for
        // drops fills, in some of the games.
        netgame_changes_per_answer = draws.chance(50) ? 1 + draws.below(4) : NETGAME_EVENTS_PER_ANSWER;
        netgame_drop_room = draws.chance(50) ? 8 + draws.below(16) : NETGAME_DROPPED_IN_ALL;
        one_world::RandomGame game(level, draws);
        game.start(1 + draws.below(3));
        // Half way the traffic settles once and the machines are compared,
        // then the game goes on: a fault whose machine leaves later is seen.
        std::vector<std::string> found;
        for (int i = 0; i < steps; i++) {
            game.step();
            if (i == steps / 2 && found.empty()) {
                game.settle();
                found = game.disagreements();
            }
        }
        game.settle();
        if (found.empty())
            found = game.disagreements();
        if (found.empty())
            return std::string();
        std::string text = "seed " + std::to_string(seed) + ":\n";
        for (const std::string &f : found)
            text += f + "\n";
        return text + "what happened:\n" + game.story();
    }
};

// ONE_WORLD_SEED=n plays game n alone.
TEST_F(OneWorld, RandomHonestGamesEndWithTheHostsWorldOnEveryMachine)
{
    int failed = 0;
    const uint32_t first = std::getenv("ONE_WORLD_SEED") ? uint32_t(std::atoi(std::getenv("ONE_WORLD_SEED"))) : 1;
    const uint32_t last = std::getenv("ONE_WORLD_SEED") ? first : kGames;
    for (uint32_t seed = first; seed <= last && failed < 3; seed++) {
        const std::string problem = play(seed, 400);
        if (!problem.empty()) {
            ADD_FAILURE() << problem;
            failed++;
        }
    }
}

} // namespace
