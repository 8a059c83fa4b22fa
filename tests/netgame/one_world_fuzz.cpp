// libFuzzer target over random honest network games: the input's bytes are
// the game's choices (how many clients start, which machine plays its frame
// or its send thread's turn, which link delivers, who joins, leaves, picks
// up, breaks, drops or dies), read in order until they run out; then the
// traffic settles and every machine must hold the host's world and the host
// every item, or the target stops with the differences.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "characters/character_type.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "scene/scene_record.h"
#include "script/script.h"
#include "support/fuzz_seeds.h"
#include "tests/netgame/one_world_game.h"
#include "tests/netgame/one_world_level.h"
#include "world/particles.h"
#include "world/wo_setup.h"

namespace {

one_world::Level level;

FuzzSeeds make_seeds()
{
    FuzzSeeds seeds;
    for (uint32_t seed = 1; seed <= 4; seed++) {
        std::vector<uint8_t> bytes(200 + 100 * seed);
        uint32_t x = seed;
        for (uint8_t &b : bytes) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        seeds.push_back(bytes);
    }
    return seeds;
}

// The level every game is played on, with a character type of its own.
void make_level()
{
    scene_record_construct();
    char_snapshots_init();
    particle_static_init();
    netgame_state_reset();
    script_install_program_reader();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brimholt_one_world_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string type = (dir / "wisp.txt").string();
    std::ofstream(type) << "DATA\r\n{\r\nNON_PLAYER=666\r\n}\r\n";
    if (!char_load_type(type.c_str()))
        std::abort();
    one_world::open_level(&level, type);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_seed_corpus(argc, argv, make_seeds);
    make_level();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    one_world::Draws draws(data, size);
    netgame_changes_per_answer = draws.chance(50) ? 1 + draws.below(4) : NETGAME_EVENTS_PER_ANSWER;
    netgame_drop_room = draws.chance(50) ? 8 + draws.below(16) : NETGAME_DROPPED_IN_ALL;
    std::string problem;
    {
        one_world::RandomGame game(level, draws);
        game.host_picks_up = draws.chance(50);
        game.format_only_joiners = draws.chance(30) ? 33 : 0;
        game.draw_timing();
        game.start(1 + draws.below(3));
        for (int step = 0; step < 4000 && !draws.exhausted(); step++)
            game.step();
        problem = game.settled_report();
    }
    if (!problem.empty()) {
        std::fputs(problem.c_str(), stderr);
        std::abort();
    }
    return 0;
}
