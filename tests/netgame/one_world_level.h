// The level the random games of one_world_game.h play on, for the tests and
// the fuzz target alike: the carried types KEY, GOLD and GEM with a model
// each, a loaded character type without a model, one room, the lock step
// stepped by hand, and the machines' transport and the world's send hooks
// installed. close_level gives everything back.
#pragma once
#include <algorithm>
#include <string>

#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "scene/scene_record.h"
#include "tests/netgame/game_machines.h"
#include "tests/netgame/one_world_game.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/level_state.h"
#include "world/wo_setup.h"
#include "world/world_network.h"

namespace one_world {

inline char (&type_names())[3][8]
{
    static char names[3][8] = {"KEY", "GOLD", "GEM"};
    return names;
}

// The host's own clock, while the machines play on theirs.
inline double (*&kept_clock())()
{
    static double (*clock)() = nullptr;
    return clock;
}

// `character_type`: the path of a loaded character type.
inline void open_level(Level *level, const std::string &character_type)
{
    kept_clock() = netgame_clock_seconds;
    level->character_type = character_type;
    for (int t = 0; t < 3; t++) {
        object_type_names[t] = type_names()[t];
        Mesh *m = mesh_new();
        meshgen_box(m, 1, 1, 1);
        model_object_set_mesh(model_object_append(&pickable_items[t].objects, 0), m);
    }
    object_type_count = 3;
    Mesh *room = mesh_new();
    meshgen_box(room, kRoomSide, kRoomHeight, kRoomSide);
    scene.first_set[0] = room;
    scene.first_count = 1;
    frame_time = 1.0f;
    netgame_net_dt = 1.0f;
    netgame_thread_mode = -2;
    netgame_exchanges = 0;
    netgame_exchanges_sent = 0;
    netgame_frame_count = 0;
    // The harness levels name no object by its scene index.
    std::fill(std::begin(wo_index_map), std::end(wo_index_map), -1);
    netgame_transport = game_machines::Game::transport();
    netgame_install_world_hooks();
    netgame_clock_seconds = harness_clock;
}

inline void close_level()
{
    {
        // The caller's own character copies stay; the machines' pooled ones go.
        CharacterInstance *own = character_snapshots;
        game_machines::release_character_copies();
        character_snapshots = own;
    }
    netgame_changes_per_answer = NETGAME_EVENTS_PER_ANSWER;
    netgame_drop_room = NETGAME_DROPPED_IN_ALL;
    netgame_remove_world_hooks();
    netgame_transport = netgame_session_transport();
    netgame_clock_seconds = kept_clock();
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
}

} // namespace one_world
