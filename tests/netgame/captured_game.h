// A network game on one machine with every message captured instead of sent:
// world objects made of bare meshes (outside every room, so that nothing of
// the room physics runs), characters without models, the network game's
// send hooks installed, and a counted number of players.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "geometry/model.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"
#include "netgame/netgame_senders.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/world_network.h"

namespace captured_game {

// A message that left this machine: to a player, or to everyone (-1).
struct Sent {
    int player;
    NetgameMessage message;
};

inline std::vector<Sent> &sent()
{
    static std::vector<Sent> messages;
    return messages;
}
inline std::mutex &sent_lock()
{
    static std::mutex lock;
    return lock;
}
inline int &player_count()
{
    static int players = 2;
    return players;
}

inline void record(int player, const void *data, int length)
{
    NetgameMessage m;
    if (!netgame_read_message(static_cast<const uint8_t *>(data), static_cast<size_t>(length), &m, nullptr))
        return;
    std::lock_guard<std::mutex> g(sent_lock());
    sent().push_back({player, m});
}

inline NetgameTransport capture()
{
    return {[](int player, const void *data, int length) { record(player, data, length); },
            [](const void *data, int length) { record(-1, data, length); }, [] { return player_count(); },
            [](int, const void *) {}};
}

// The ids of what went to the player, in order.
inline std::vector<int32_t> ids_sent_to(int player)
{
    std::lock_guard<std::mutex> g(sent_lock());
    std::vector<int32_t> ids;
    for (const Sent &s : sent())
        if (s.player == player)
            ids.push_back(s.message.id);
    return ids;
}

inline std::vector<ObjectEventRecord> events_sent_to(int player)
{
    std::lock_guard<std::mutex> g(sent_lock());
    std::vector<ObjectEventRecord> events;
    for (const Sent &s : sent())
        if (s.player == player && s.message.id == CS_ID_OBJECT_UPDATE)
            events.push_back(s.message.object_event);
    return events;
}

class CapturedGame : public ::testing::Test {
protected:
    std::vector<CharacterInstance *> made;
    char type_names[3][8] = {"KEY", "GOLD", "GEM"};
    float frame_time_before = 0.0f;

    void SetUp() override
    {
        netgame_fixture::open_scene();
        netgame_transport = capture();
        netgame_install_world_hooks();
        sent().clear();
        player_count() = 2;
        frame_time_before = frame_time;
        frame_time = 1.0f;
        netgame_fixture::stop_lock_step();
        level_message_shown = 0;
        for (int t = 0; t < 3; t++) {
            object_type_names[t] = type_names[t];
            netgame_fixture::give_box_template(t);
        }
        object_type_count = 3;
    }
    void TearDown() override
    {
        netgame_state_reset();
        netgame_remove_world_hooks();
        netgame_transport = netgame_session_transport();
        netgame_fixture::free_made_characters(made);
        current_character = nullptr;
        netgame_test_free_world_objects();
        for (int t = 0; t < 3; t++)
            object_type_names[t] = nullptr;
        object_type_count = 0;
        level_message_shown = 0;
        game_network_mode = 0;
        netgame_thread_mode = -2;
        frame_time = frame_time_before;
        netgame_fixture::close_scene();
    }

    // A world object whose body rests at p.
    static int32_t add_object(Vec3 p, int32_t kind = 0)
    {
        const int32_t i = netgame_fixture::add_bare_object(p, kind);
        wo_bodies[i].at_rest = 1;
        return i;
    }
    // A resting pickable item of carried kind `type` at p.
    static int32_t add_item(Vec3 p, int32_t type)
    {
        const int32_t i = add_object(p, WO_WORD_PICKABLE_ITEM);
        scene.second_set[i]->class_id = type;
        return i;
    }
    // A live character at p, driven here (counted) or by the network.
    CharacterInstance *add_character(Vec3 p, bool counted)
    {
        CharacterInstance *c = netgame_fixture::add_character(made, p, counted);
        character_snapshots[c->slot_index].slot_index = c->slot_index;
        character_snapshots[c->slot_index].self.Coo = p;
        return c;
    }
    // On the server: the character is the hero that the player registered.
    static void register_hero(int16_t character, int16_t player)
    {
        RegistrationRecord r;
        r.character = character;
        r.sender = player;
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_registrations.push_back(r);
    }
    // A message from the player, as the session hands it to the game; true
    // when it goes on to the other players.
    static bool receive(const uint8_t *bytes, size_t length, int32_t sender)
    {
        return netgame_receive(bytes, static_cast<int32_t>(length), sender, player_count(), NETGAME_FROM_SENDER);
    }
    static bool receive_event(const ObjectEventRecord &e, int32_t sender)
    {
        uint8_t wire[NETGAME_OBJECT_EVENT_SIZE];
        return receive(wire, netgame_write_object_event(e, wire), sender);
    }
    static bool receive_id(int32_t id, int32_t sender)
    {
        uint8_t wire[NETGAME_ID_ONLY_SIZE];
        return receive(wire, netgame_write_id(id, wire), sender);
    }
    static ObjectEventRecord pick_up(int32_t object, int32_t character)
    {
        ObjectEventRecord e;
        e.kind = NETGAME_EVENT_PICK_UP;
        e.object = static_cast<int16_t>(object);
        e.character = static_cast<int16_t>(character);
        return e;
    }
    static ObjectEventRecord break_of(int32_t object, int32_t character = -1)
    {
        ObjectEventRecord e;
        e.kind = NETGAME_EVENT_BREAK;
        e.object = static_cast<int16_t>(object);
        e.character = static_cast<int16_t>(character);
        return e;
    }
    // The objects in slot order, by their carried kind (-1 for others).
    static std::vector<int32_t> kinds_of_objects()
    {
        std::vector<int32_t> kinds;
        for (int32_t i = 0; i < scene.second_count; i++)
            kinds.push_back(scene.second_set[i] ? scene.second_set[i]->class_id : -2);
        return kinds;
    }
};

} // namespace captured_game
