// Small hand-made levels for the AI natives: rooms as boxes with inward faces
// (floors face up), a hand-made room adjacency, characters placed in the
// live array, and the exchange block loaded for the character whose native
// runs. Everything is cleared after each test.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "base/crt_rand.h"
#include "characters/ai_navigation.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "scene/scene_record.h"
#include "scene/scene_room_adjacency.h"
#include "scene/scene_zone_links.h"
#include "world/fireballs.h"

class AiTest : public ::testing::Test {
protected:
    std::vector<RoomAdjacency> adjacency = std::vector<RoomAdjacency>(64);
    std::vector<CharacterInstance *> characters;
    ScriptVariable args[3] = {};

    void SetUp() override
    {
        for (RoomAdjacency &a : adjacency)
            a.count = 0;
        room_adjacency = adjacency.data();
        crt_srand(1);
        DT = 1.0f;
        char_code_surf = CHAR_SURF;
        fireball_count = 0;
    }
    void TearDown() override
    {
        for (CharacterInstance *c : characters)
            char_free_instance(c);
        characters.clear();
        for (int32_t k = 0; k < CHAR_MAX_LIVE; k++)
            character_instances[k] = nullptr;
        character_count = 0;
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
            mesh_destroy(scene.first_set[i]);
            scene.first_set[i] = nullptr;
            mesh_destroy(scene.second_set[i]);
            scene.second_set[i] = nullptr;
        }
        scene.first_count = scene.second_count = 0;
        room_adjacency = nullptr;
        zone_links_clear(&scene);
        ai_free_room_next_hops();
        current_character = nullptr;
        char_recent_rooms = nullptr;
        fireball_count = 0;
    }

    // A box from lo to hi with its faces turned inwards; visible.
    static Mesh *box(int32_t kind, Vec3 lo, Vec3 hi)
    {
        Mesh *m = mesh_new();
        meshgen_box(m, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
        mesh_flip_faces(m);
        m->position = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        m->kind = kind;
        mesh_apply_own_transform(m);
        float *b = m->box;
        b[0] = lo.x, b[1] = hi.x, b[2] = lo.y, b[3] = hi.y, b[4] = lo.z, b[5] = hi.z;
        m->mark = m->drawn = 1;
        m->zone = -1;
        m->slots[1] = m->slots[2] = m->slots[3] = -666;
        return m;
    }
    int32_t add_room(Vec3 lo, Vec3 hi, int32_t kind = 0)
    {
        const int32_t i = scene.first_count++;
        scene.first_set[i] = box(kind, lo, hi);
        return i;
    }
    // A 4 x 3 x 4 room whose floor (y 0) is centred on (x, z).
    int32_t add_room_at(float x, float z, int32_t kind = 0)
    {
        return add_room({x - 2.0f, -3.0f, z - 2.0f}, {x + 2.0f, 0.0f, z + 2.0f}, kind);
    }
    // A chain of n rooms along x, each linked to the next.
    void add_chain(int32_t n, float spacing = 4.0f)
    {
        for (int32_t i = 0; i < n; i++) {
            add_room_at(static_cast<float>(i) * spacing, 0.0f);
            if (i > 0)
                link(i - 1, i);
        }
    }
    // Lists b among a's neighbours and a among b's.
    void link(int32_t a, int32_t b)
    {
        RoomAdjacency &x = adjacency[a];
        x.rooms[x.count++] = b;
        RoomAdjacency &y = adjacency[b];
        y.rooms[y.count++] = a;
        ZoneLinkList &za = scene.zone_links[a], &zb = scene.zone_links[b];
        za.zone[za.count++] = b;
        zb.zone[zb.count++] = a;
    }
    void set_neighbours(int32_t r, std::initializer_list<int32_t> rooms)
    {
        RoomAdjacency &x = adjacency[r];
        x.count = 0;
        for (int32_t e : rooms)
            x.rooms[x.count++] = e;
    }
    int32_t add_object(Vec3 lo, Vec3 hi, int32_t kind, int32_t room)
    {
        const int32_t i = scene.second_count++;
        Mesh *m = box(kind, lo, hi);
        m->zone = room;
        scene.second_set[i] = m;
        return i;
    }

    CharacterInstance *add_character(int32_t kind, Vec3 at, int32_t room = 0)
    {
        CharacterInstance *c = char_instance_new();
        c->kind = kind;
        c->self.Coo = at;
        c->self.Vie = 10.0f;
        c->self.Ennemi = c->self.Added = -1;
        c->self.prev1 = c->self.prev2 = c->self.prev3 = -1;
        c->room = c->next_room = room;
        c->dead_target = c->hero_index = -1;
        c->state_before_hurt = -1;  // as creation leaves it: the first blow hurts
        for (int32_t &r : c->recent_rooms)
            r = -1;
        c->slot_index = character_count;
        characters.push_back(c);
        character_instances[character_count++] = c;
        return c;
    }
    // Loads the exchange block for c as its update does before the script.
    void enter(CharacterInstance *c)
    {
        char_exchange_load(c);
        WO = c->room;
    }
    // Loads c and gives Dir.
    void enter(CharacterInstance *c, Vec3 dir)
    {
        enter(c);
        Dir = dir;
    }
};

// A seed whose first draws of crt_rand give the values asked for (each taken
// modulo its range, and within low..high, or exactly low), so a test can fix
// the rolls of a behaviour.
struct Roll {
    int32_t range;
    int32_t low;
    int32_t high = -1;
};
inline uint32_t seed_for(std::initializer_list<Roll> rolls)
{
    for (uint32_t seed = 1; seed < 10000000; seed++) {
        crt_srand(seed);
        bool ok = true;
        for (const Roll &r : rolls) {
            const int32_t v = crt_rand() % r.range;
            if (v < r.low || v > (r.high < 0 ? r.low : r.high)) {
                ok = false;
                break;
            }
        }
        if (ok)
            return seed;
    }
    return 0;
}
