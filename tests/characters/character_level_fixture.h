// A level built in memory for the movement, cast, native and attack tests:
// closed rooms as inward boxes (floor at the box's largest y, up is -Y), open
// rooms as outward boxes, added world objects as small boxes with their
// bodies, and live characters in character_instances.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/app_state.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_movement.h"
#include "characters/character_segment_casts.h"
#include "game/frame_loop.h"
#include "gamerender/view_state.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_flags.h"
#include "netgame/netgame_messages.h"
#include "netgame/netgame_senders.h"
#include "physics/physics_body.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/scene_room_adjacency.h"
#include "scene/scene_zone_links.h"
#include "support/netgame_players.h"
#include "world/camera.h"
#include "world/fireballs.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/static_arrays.h"
#include "world/wo_physics.h"
#include "world/wo_tags.h"

// While it lives, what the network senders send to the server (player 0),
// read back as messages; the transport in place is restored after.
struct SentToServer {
    SentToServer()
    {
        messages().clear();
        netgame_transport.send_to = [](int player, const void *data, int length) {
            NetgameMessage m;
            const char *why = nullptr;
            if (player == 0 && netgame_read_message(static_cast<const uint8_t *>(data), size_t(length), &m, &why))
                messages().push_back(m);
        };
    }
    ~SentToServer() { netgame_transport = saved; }
    static std::vector<NetgameMessage> &messages()
    {
        static std::vector<NetgameMessage> read;
        return read;
    }
    const NetgameTransport saved = netgame_transport;
};

class CharacterLevelTest : public ::testing::Test {
protected:
    // The room adjacency the AI reads, kept with the zone links by link().
    std::vector<RoomAdjacency> adjacency = std::vector<RoomAdjacency>(64);

    void SetUp() override
    {
        scene.first_count = scene.second_count = 0;
        zone_links_clear(&scene);
        for (RoomAdjacency &a : adjacency)
            a.count = 0;
        room_adjacency = adjacency.data();
        fireball_count = 0;
        mouse_x_previous = 0;
        netgame_test_set_players(0);
        FLY = 0;
        level_magic_carpet = 0;
        sound_on = 0;
        DT = 1.0f;
        move_along_dir_flag = move_side_flag = 0;
        cast_hit_point = {0.0f, 100000.0f, 0.0f};
    }
    void TearDown() override
    {
        for (int32_t k = 0; k < CHAR_MAX_LIVE; k++) {
            if (character_instances[k])
                char_free_instance(character_instances[k]);
            character_instances[k] = nullptr;
        }
        character_count = 0;
        current_character = nullptr;
        clear_objects();
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
            mesh_destroy(scene.first_set[i]);
            scene.first_set[i] = nullptr;
        }
        scene.first_count = 0;
        zone_links_clear(&scene);
        room_adjacency = nullptr;
        FLY = 0;
        level_magic_carpet = 0;
    }

    // Removes every added object with its body. A push makes an object
    // dynamic, which builds its shape and puts it in its room's world: both go.
    // A break builds its pieces' render objects and the scene's built-in
    // effects: they go too, before a later test empties the scene record.
    static void clear_objects()
    {
        wo_free_room_physics();
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
            scene_release_object_slot(i, &scene);
            phys_body_release(&wo_bodies[i]);
            wo_bodies[i] = PhysicsBody();
        }
        scene.second_count = 0;
        scene_release_builtin_effects(&scene);
    }

    static Mesh *box(Vec3 lo, Vec3 hi, bool inward)
    {
        Mesh *m = mesh_new();
        meshgen_box(m, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
        if (inward)
            mesh_flip_faces(m);
        m->position = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        mesh_apply_own_transform(m);
        float *b = m->box;
        b[0] = lo.x, b[1] = hi.x, b[2] = lo.y, b[3] = hi.y, b[4] = lo.z, b[5] = hi.z;
        return m;
    }
    // For a character driven by the player: keys and mouse released, one
    // frame-time unit per frame, the whole room within the view's reach, and
    // one closed hall of 40 x 10 x 40 around the origin.
    void open_hall()
    {
        for (int32_t &k : key_states)
            k = 0;
        mouse_x = mouse_x_previous = 0;
        mouse_left = mouse_right = 0;
        frame_time = 1.0f;
        view_far_distance = 100.0f;
        add_room({-20, -10, -20}, {20, 0, 20});
    }
    // A closed room (kind 0) from lo to hi, visible.
    int32_t add_room(Vec3 lo, Vec3 hi, int32_t kind = 0)
    {
        Mesh *m = box(lo, hi, kind == 0);
        m->kind = kind;
        m->mark = m->drawn = 1;
        m->slots[1] = m->slots[2] = m->slots[3] = -666;
        scene.first_set[scene.first_count] = m;
        return scene.first_count++;
    }
    void link(int32_t a, int32_t b)
    {
        ZoneLinkList &la = scene.zone_links[a], &lb = scene.zone_links[b];
        la.zone[la.count++] = b;
        lb.zone[lb.count++] = a;
        RoomAdjacency &x = adjacency[a], &y = adjacency[b];
        x.rooms[x.count++] = b;
        y.rooms[y.count++] = a;
    }
    // An added object: a box centred at p of the given size, resting in room.
    int32_t add_object(Vec3 p, Vec3 size, int32_t kind, int32_t room = 0)
    {
        const int32_t i = scene.second_count++;
        Mesh *m = box({p.x - size.x * 0.5f, p.y - size.y * 0.5f, p.z - size.z * 0.5f},
                      {p.x + size.x * 0.5f, p.y + size.y * 0.5f, p.z + size.z * 0.5f}, false);
        m->kind = kind;
        m->zone = room;
        float *b = m->box_b;
        b[0] = -size.x * 0.5f, b[1] = -size.y * 0.5f, b[2] = -size.z * 0.5f;
        b[3] = size.x * 0.5f, b[4] = size.y * 0.5f, b[5] = size.z * 0.5f;
        scene.second_set[i] = m;
        wo_bodies[i].position = p;
        wo_bodies[i].at_rest = 1;
        return i;
    }
    // A live character at its feet position, in room, made current.
    CharacterInstance *add_character(Vec3 at, int32_t kind = CHAR_KIND_NON_PLAYER, int32_t room = 0)
    {
        CharacterInstance *c = char_instance_new();
        c->kind = kind;
        c->room = room;
        c->self.Coo = at;
        c->self.Vie = 100.0f;
        c->object_underfoot = -1;
        // As every update starts: no enemy, no dead target, no object.
        c->self.Ennemi = c->self.Added = c->dead_target = -1;
        c->slot_index = character_count;
        character_instances[character_count++] = c;
        return c;
    }
    // Makes c the running character as its update does.
    static void run_as(CharacterInstance *c)
    {
        current_character = c;
        char_position = c->self.Coo;
        char_heading = c->self.Angle;
        Dir = c->move_dir;
        WO = c->room;
    }
};
