// What the network game's fixtures share: the scene, snapshots and particles
// that the game runs over, the lock step stopped for a test to step by hand,
// characters without models, the globals of a game on 127.0.0.1, and a game
// hosted there on a free port. Every fixture puts back what it changed.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/app_state.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "net/net_session.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "tests/characters/character_fixtures.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/world_network.h"

namespace netgame_fixture {

// The records of one type waiting in the arrival list, in order.
template <typename Record> std::vector<Record> arrived()
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    std::vector<Record> found;
    for (const NetgameArrival &a : netgame_arrivals)
        if (const Record *r = std::get_if<Record>(&a.record))
            found.push_back(*r);
    return found;
}

// The scene record, the character snapshots and the particles made, the
// network game's state cleared, and no character.
inline void open_scene()
{
    scene_record_construct();
    char_snapshots_init();
    particle_static_init();
    netgame_state_reset();
    character_count = 0;
}

// What open_scene made, given back, and the network game's state cleared.
inline void close_scene()
{
    netgame_state_reset();
    particle_static_release();
    char_snapshots_release();
}

// The lock step as a test runs it by hand: no send thread, one frame unit an
// exchange, nothing counted yet.
inline void stop_lock_step()
{
    netgame_net_dt = 1.0f;
    netgame_thread_mode = -2;
    netgame_exchanges = 0;
    netgame_exchanges_sent = 0;
    netgame_frame_count = 0;
    netgame_snapshot_live_count = netgame_snapshot_object_count = 0;
}

// Every character in the list freed; none left.
inline void free_characters()
{
    for (int32_t i = 0; i < character_count; i++) {
        char_free_instance(character_instances[i]);
        character_instances[i] = nullptr;
    }
    character_count = 0;
}

// A world object of a bare mesh outside every room (so that nothing of the
// room physics runs), its body at p.
inline int32_t add_bare_object(Vec3 p, int32_t kind = 0)
{
    const int32_t i = scene.second_count++;
    Mesh *m = mesh_new();
    m->kind = kind;
    m->zone = -1;
    m->position = p;
    scene.second_set[i] = m;
    wo_bodies[i].position = p;
    wo_bodies[i].local_motion = -1.0f;
    return i;
}

// On a host whose world objects are the level's as it loaded: the players
// have asked for the game and have been answered (each knows the world as
// it is; the messages go to the transport in force).
inline void players_joined(std::initializer_list<int> players)
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    if (!netgame_history_table.faithful)
        netgame_history_start_locked();
    netgame_snapshot_object_count = std::min(scene.second_count, NETGAME_OBJECT_LIMIT);
    for (int p : players)
        netgame_answer_new_player_locked(p);
}

// A 1 x 1 x 1 box as the pickable template of carried kind `type`, so that a
// spawn of that kind makes an object.
inline void give_box_template(int32_t type)
{
    Mesh *m = mesh_new();
    meshgen_box(m, 1, 1, 1);
    model_object_set_mesh(model_object_append(&pickable_items[type].objects, 0), m);
}

// A live character at p, driven here (counted) or by the network, kept in
// `made` for the test to free.
inline CharacterInstance *add_character(std::vector<CharacterInstance *> &made, Vec3 p, bool counted)
{
    CharacterInstance *c = char_instance_new();
    made.push_back(c);
    c->slot_index = character_count;
    c->counted = counted ? 1 : 0;
    c->self.Coo = p;
    c->self.Ennemi = -1;
    character_instances[character_count++] = c;
    return c;
}

// The characters that add_character made freed, whether or not the list
// still holds them, and the list emptied.
inline void free_made_characters(std::vector<CharacterInstance *> &made)
{
    for (CharacterInstance *c : made)
        char_free_instance(c);
    made.clear();
    for (CharacterInstance *&c : character_instances)
        c = nullptr;
    character_count = 0;
}

// Characters without models (written by CharacterFiles) in an open scene;
// frame_time is put back as the test found it.
class CharacterScene : public character_test::CharacterFiles {
protected:
    void SetUp() override
    {
        CharacterFiles::SetUp();
        open_scene();
        frame_time_before_ = frame_time;
    }
    void TearDown() override
    {
        free_characters();
        close_scene();
        frame_time = frame_time_before_;
        char_release_shared_effects();
        CharacterFiles::TearDown();
    }

private:
    float frame_time_before_ = 0.0f;
};

// The globals of a network game on 127.0.0.1: the address to listen on, and
// the port and the start's time limit that a test sets, put back afterwards.
class LoopbackGame : public CharacterScene {
protected:
    void SetUp() override
    {
        CharacterScene::SetUp();
        start_timeout_before_ = netgame_start_timeout_ms;
        net_session.listen_host = "127.0.0.1";
    }
    void TearDown() override
    {
        netgame_port = NETGAME_DEFAULT_PORT;
        net_session.listen_host = nullptr;
        netgame_start_timeout_ms = start_timeout_before_;
        CharacterScene::TearDown();
    }

private:
    int32_t start_timeout_before_ = 0;
};

// A network game hosted on a free loopback port, its own hero (of a type
// without a model, at type_path) at index 0.
class HostedGame : public LoopbackGame {
public:
    std::string type_path;
    CharacterInstance *hero = nullptr;

protected:
    void SetUp() override
    {
        LoopbackGame::SetUp();
        before_start();
        type_path = write_definition("wisp", "NON_PLAYER=666\n");
        ASSERT_TRUE(char_load_type(type_path.c_str()));
        hero = char_instance_new();
        ASSERT_EQ(char_create_counted(type_path.c_str(), hero), 0);
        netgame_port = 0;   // a free port
        netgame_start_timeout_ms = 10000;
        ASSERT_TRUE(netgame_start(nullptr));
    }
    void TearDown() override
    {
        netgame_shutdown();
        LoopbackGame::TearDown();
    }
    // What a fixture sets before the game starts.
    virtual void before_start() {}

    // Plays the host's frames (the main thread's part) until the condition
    // holds or the limit passes.
    static bool play_until(const std::function<bool()> &condition, int limit_ms = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            netgame_snapshot();
            netgame_frame_sync(-1);
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

} // namespace netgame_fixture
