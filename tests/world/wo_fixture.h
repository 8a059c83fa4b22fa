// Added world objects with tag texts on the synthetic box scene, and a clean
// slate of the world-object globals around each test.
#pragma once
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh_flags.h"
#include "geometry/model.h"
#include "netgame/netgame_dispatch.h"
#include "physics/physics_body.h"
#include "physics/physics_records.h"
#include "support/netgame_players.h"
#include "tests/scene/scene_box_fixture.h"
#include "world/camera.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/static_arrays.h"
#include "world/timed_items.h"
#include "world/wo_motions.h"
#include "world/wo_physics.h"
#include "world/wo_pickables.h"
#include "world/wo_setup.h"
#include "world/wo_tags.h"
#include "world/wo_triggers.h"
#include "world/world_network.h"

// Gives the world-object tests a scene to add objects to and the same global state before and
// after each test. An object has one index throughout: its mesh in second_set, its body in
// wo_bodies and its stored poses in second_buffers. The helpers fill these tables directly, and
// TearDown frees what they put there. A derived fixture calls this SetUp before its own work and
// this TearDown after its own, since the scene must exist in between.
class WorldObjectTest : public SceneBoxTest {
public:
    void SetUp() override
    {
        SceneBoxTest::SetUp();
        reset_globals();
        for (PhysicsBody &b : wo_bodies) {
            // Release comes before the assignment, which would otherwise overwrite the pointers to
            // whatever the body still holds.
            phys_body_release(&b);
            b = PhysicsBody();
            phys_body_init(&b);
        }
    }
    void TearDown() override
    {
        // The rooms' worlds and their joints point into wo_bodies, so they go before the bodies
        // are released and reset.
        wo_free_room_physics();
        for (Model &model : pickable_items) model_free_objects(&model);
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; ++i) {
            phys_body_release(&wo_bodies[i]);
            for (SideVectors *&v : s->second_buffers[i]) {
                delete v;
                v = nullptr;
            }
            wo_bodies[i] = PhysicsBody();
            phys_body_init(&wo_bodies[i]);
        }
        // This array owns the characters. character_instances holds the same pointers, so it is
        // only set to null below and never deleted from.
        for (CharacterInstance *&c : characters) {
            delete c;
            c = nullptr;
        }
        for (int32_t k = 0; k < CHAR_MAX_LIVE; ++k) character_instances[k] = nullptr;
        character_count = 0;
        game_free_timed_items();
        reset_globals();
        SceneBoxTest::TearDown();
    }

    static void reset_globals()
    {
        wo_free_motions_and_triggers();
        targets_reached = level_end_code = level_config = camera_shake_frames = 0;
        game_network_mode = 0;
        netgame_test_set_players(0);
        frame_time = 1.0f;
        // The listener of the blood sound that COLLISION_BOT plays.
        camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
        sound_on = 0;
        object_type_count = 0;
        // Set to null without freeing, because set_types stores the caller's own strings.
        for (char *&name : object_type_names) name = nullptr;
        for (int32_t &u : object_type_unlimited) u = 0;
        stuff_count = 0;
        bubble_count = 0;
        level_message_shown = 0;
        for (uint8_t &stage : wo_break_stage) stage = 0;
        // By default a number in a tag text names the object of that index; a test changes single
        // entries to tell the two apart.
        for (int32_t k = 0; k < WO_INDEX_MAP_SIZE; ++k) wo_index_map[k] = k;
    }

    // OBJECTS types by name, with their UNLIMITED values.
    void set_types(std::initializer_list<std::pair<const char *, int32_t>> types)
    {
        object_type_count = 0;
        for (const auto &t : types) {
            // The pointer is kept, not the text, so the name must outlive the test, as a string
            // literal does.
            object_type_names[object_type_count] = const_cast<char *>(t.first);
            object_type_unlimited[object_type_count++] = t.second;
        }
    }

    // An added object at p with its body there, named `name`, carrying `text`.
    int32_t add_object(const char *text, Vec3 p = {0, 0, 0}, const char *name = "OBJ", int32_t kind = 0)
    {
        // A unit box centred on p: p = (0, 0, 0) gives corners at -0.5 and 0.5.
        const int32_t i = add_second({p.x - 0.5f, p.y - 0.5f, p.z - 0.5f}, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f});
        Mesh *m = s->second_set[i];
        snprintf(m->name, sizeof m->name, "%s", name);
        m->tag_text = text ? strdup(text) : nullptr;
        m->kind = kind;
        wo_bodies[i].position = p;
        return i;
    }
    void store_pose(int32_t i, int32_t n, Vec3 p, Vec3 angles = {0, 0, 0})
    {
        // Poses count from 1 and slots from 0, so POS2 goes in slot 1. Storing the same pose again
        // deletes the older one.
        SideVectors *v = new SideVectors();
        v->v[0] = p;
        v->v[1] = angles;
        delete s->second_buffers[i][n - 1];
        s->second_buffers[i][n - 1] = v;
    }
    CharacterInstance *add_character(Vec3 at, float life = 100.0f)
    {
        CharacterInstance *c = new CharacterInstance();
        memset(static_cast<void *>(c), 0, sizeof *c);
        c->self.Coo = at;
        c->self.Vie = life;
        c->max_life = 100.0f;
        // After the memset this would be 0, which is a real object; -1 stands on none.
        c->object_underfoot = -1;
        // Both arrays use character_count as their index, so a test can add at most CHAR_MAX_LIVE
        // characters.
        characters[character_count] = c;
        character_instances[character_count++] = c;
        return c;
    }
    // A 1 x 1 x 1 box as the pickable template of OBJECTS type `type`.
    static void give_template(int32_t type)
    {
        Mesh *m = mesh_new();
        meshgen_box(m, 1, 1, 1);
        model_object_set_mesh(model_object_append(&pickable_items[type].objects, 0), m);
    }
    int32_t kind(int32_t i) const { return s->second_set[i]->kind; }
    // The objects whose bodies the joints of the rooms' worlds hold (null for
    // a body slot that holds no object).
    std::set<const Mesh *> jointed() const
    {
        std::set<const Mesh *> out;
        for (int32_t room = 0; room < s->first_count; ++room)
            for (const PhysicsWorld *w : {room_physics_worlds[room], room_linked_worlds[room]})
                for (int32_t c = 0; w && c < w->joint_chain_count; ++c)
                    for (const PhysicsJoint *j = w->joint_chains[c]; j; j = j->next)
                        for (const PhysicsBody *b : {j->body_a, j->body_b}) {
                            // Joints can also hold bodies outside wo_bodies, for which the
                            // subtraction below would give no index.
                            if (b < wo_bodies || b >= wo_bodies + WO_BODY_COUNT) continue;  // an anchor
                            const int32_t k = int32_t(b - wo_bodies);
                            out.insert(k < s->second_count ? s->second_set[k] : nullptr);
                        }
        return out;
    }

    CharacterInstance *characters[CHAR_MAX_LIVE] = {};
};
