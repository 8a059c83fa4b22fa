// The game's global arrays: built in one fixed order before anything else runs
// and released in the reverse order; the random table takes values 1,501 to
// 2,500 of the shared sequence; timed items get their particle clouds.
#include "game/frame_loop.h"
#include "game/level_script.h"
#include "game/static_startup.h"
#include "gamerender/draw_globals.h"
#include "world/static_arrays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crt_rand.h"
#include "base/random_table.h"
#include "characters/character_instance.h"
#include "net/net_session.h"
#include "netgame/lobby.h"
#include "netgame/netgame_dispatch.h"
#include "physics/physics_world.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/particles.h"
#include "world/timed_items.h"

namespace {

// Walks game_static_rows up to the row whose name is null, which marks the end of the table, so a
// row added without a name would hide the rows after it. The names become strings so that the
// comparison goes by text and not by pointer.
std::vector<std::string> row_names()
{
    std::vector<std::string> names;
    for (const StaticArrayRow *row = game_static_rows; row->name; ++row)
        names.emplace_back(row->name);
    return names;
}

// Comparing the whole list makes a missing, extra or moved row fail alike. A new global array
// therefore needs its name added here, at the place where it is built.
TEST(StaticArrays, RowsRunInTheirOrderWithTheRendererBetweenTheFifthAndSixth)
{
    const std::vector<std::string> expected = {
        "physics_world_static", "char_snapshots", "wo_bodies_snapshot", "netgame_player_changes",
        "renderer_state", "wo_bodies", "particle_object_system", "particle_character_system",
        "scene", "level_mesh", "particle_global", "pickable_items", "level_program", "draw_lists",
        "timed_items", "bolt_strip_mesh", "random_table", "triangulation_tolerances", "net_receive_slots",
        "net_error", "lobby_client"};
    EXPECT_EQ(row_names(), expected);
}

// One whole run that never enters a level: every row built, every release run
// (AddressSanitizer checks the releases and the leak check what they miss; no
// graphics device is made, so the leak check runs here).
TEST(StaticArrays, StartupBuildsEveryRowAndShutdownReleasesInReverse)
{
    // The random table is compared further down with a newly made CrtRandom, so the shared
    // sequence must stand at its start here. A draw added between this line and
    // game_static_startup would shift the table's values.
    crt_srand(1);   // as at process start
    // Lists left as a frame might leave them: start-up makes them empty.
    for (DrawList &list : draw_lists) {
        // Neither value is the one expected after start-up: count must go from 3 to 0 and
        // cached_index from 2 to -1.
        list.objects.count = 3;
        list.objects.cached_index = 2;
    }
    // From here on, globals are moved off their starting values, so that a start-up which leaves
    // one alone is noticed: the port must become LOBBY_DEFAULT_PORT, the slot's id must go from 5
    // to -1 and net_error from 2 to 0.
    lobby_client.port = 0;
    // Two entries of different record kinds, under two different indexes, show that start-up
    // empties more than the first list.
    netgame_player_changes[3].push_back({1, DropRecord()});
    netgame_player_changes[7].push_back({2, ObjectEventRecord()});
    net_session.receive_slots[63].id = 5;
    net_winsock_started = 1;
    net_error = 2;
    game_static_startup();

    for (const DrawList &list : draw_lists) {
        ASSERT_EQ(list.objects.count, 0);
        ASSERT_EQ(list.objects.first, nullptr);
        ASSERT_EQ(list.objects.cached_index, -1);
    }
    EXPECT_TRUE(netgame_player_changes[3].empty());
    EXPECT_TRUE(netgame_player_changes[7].empty());
    EXPECT_EQ(net_session.receive_slots[63].id.load(), -1);
    EXPECT_EQ(net_winsock_started.load(), 0);
    EXPECT_EQ(net_error.load(), 0);

    EXPECT_NE(physics_world_static.work_buffer, nullptr);
    EXPECT_EQ(scene.scratch != nullptr, true);
    ASSERT_NE(character_snapshots, nullptr);
    // Each system is paired with its own capacity, because the object system holds 512 particles
    // and the other two hold 128.
    struct Particles { const ParticleSystem *system; int32_t capacity; };
    for (const Particles &p : {Particles{&particle_object_system, 512}, Particles{&particle_character_system, 128},
                               Particles{&particle_global, 128}}) {
        EXPECT_EQ(p.system->capacity, p.capacity);
        EXPECT_NE(p.system->items, nullptr);
        EXPECT_EQ(p.system->renderer, &renderer_state);
        EXPECT_EQ(p.system->mesh, nullptr);
    }
    EXPECT_EQ(particle_global.texture_key, TEX_SLOT_BLOOD);
    for (const TimedItem &item : timed_items) {
        ASSERT_EQ(item.type, 0);
        ASSERT_EQ(item.particles, nullptr);
    }
    for (const Model &model : pickable_items) {
        ASSERT_EQ(model.objects.count, 0);
        ASSERT_EQ(model.materials.cached_index, -1);
    }
    EXPECT_EQ(lobby_client.port, LOBBY_DEFAULT_PORT);
    EXPECT_EQ(lobby_client.socket, INVALID_SOCKET);
    EXPECT_EQ(level_mesh.vertices, nullptr);
    EXPECT_EQ(level_program.loop, nullptr);

    // The table is values 1,501 to 2,500 of a fresh sequence.
    ASSERT_EQ(random_table.count, RANDOM_TABLE_COUNT);
    CrtRandom fresh;
    // Drawing off the first 1,500 values leaves value 1,501 as the next one, which must equal
    // values[0]. The same generator carries on into the comparison loop, so nothing else may draw
    // from it in between.
    for (int i = 0; i < RANDOM_TABLE_DISCARDED; ++i)
        crt_rand_next(&fresh);
    for (int i = 0; i < RANDOM_TABLE_COUNT; ++i)
        ASSERT_EQ(random_table.values[static_cast<size_t>(i)], crt_rand_next(&fresh)) << i;
    EXPECT_EQ(random_table.next, 0);

    // The checks after this call look at the state left behind: counts back at 0 and pointers back
    // at null, so a release must clear its fields as well as free what they held.
    game_static_shutdown();
    EXPECT_EQ(random_table.count, 0);
    EXPECT_EQ(character_snapshots, nullptr);
    EXPECT_EQ(particle_object_system.items, nullptr);
    EXPECT_EQ(particle_character_system.items, nullptr);
    EXPECT_EQ(particle_global.items, nullptr);
    EXPECT_EQ(scene.scratch, nullptr);
    EXPECT_EQ(physics_world_static.work_buffer, nullptr);
}

TEST(StaticArrays, TimedItemsGetACloudForTypesOneAndSevenToEleven)
{
    // The types lie on both sides of each limit: 0 and 2 around 1, then 6 and 7 at the lower end
    // of the range and 11 and 12 at the upper end, with 9 inside it.
    const struct {
        int32_t type;
        bool cloud;
    } cases[] = {{0, false}, {1, true}, {2, false}, {6, false}, {7, true}, {9, true}, {11, true}, {12, false}};
    for (const auto &c : cases) {
        TimedItem item;
        // The rotation and timer start with stale values, so the zeros expected below must come
        // from game_init_timed_item.
        item.rotation[1] = 2.5f;
        item.timer = 40.0f;
        const float position[3] = {1.0f, -2.0f, 3.5f};
        game_init_timed_item(&item, c.type, position);
        EXPECT_EQ(item.type, c.type);
        EXPECT_EQ(item.position[2], 3.5f);
        EXPECT_EQ(item.rotation[1], 0.0f);
        EXPECT_EQ(item.timer, 0.0f);
        // The message gives the type because the same line runs for each of the cases.
        ASSERT_EQ(item.particles != nullptr, c.cloud) << "type " << c.type;
        if (item.particles) {
            EXPECT_EQ(item.particles->capacity, 1024);
            EXPECT_EQ(item.particles->rise_limit, PARTICLE_NO_RISE_LIMIT);
            EXPECT_EQ(item.particles->renderer, &renderer_state);
            EXPECT_EQ(item.particles->mesh, nullptr);
        }
        // This runs for the types without a cloud too, so particle_system_delete is handed null
        // for 0, 2, 6 and 12.
        particle_system_delete(item.particles);
    }
}

} // namespace
