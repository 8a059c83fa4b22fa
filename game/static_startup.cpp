#include "game/static_startup.h"

#include "base/random_table.h"
#include "characters/character_instance.h"
#include "game/frame_loop.h"
#include "game/level_script.h"
#include "gamerender/draw_globals.h"
#include "geometry/model.h"
#include "net/net_session.h"
#include "netgame/lobby.h"
#include "netgame/netgame_dispatch.h"
#include "physics/physics_world.h"
#include "render/renderer_services.h"
#include "render/renderer_state.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "script/script.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/timed_items.h"

namespace {

void construct_bodies(PhysicsBody *bodies)
{
    for (int i = 0; i < WO_BODY_COUNT; ++i)
        phys_body_init(&bodies[i]);
}

// Last to first, as they were made.
void release_bodies(PhysicsBody *bodies)
{
    for (int i = WO_BODY_COUNT - 1; i >= 0; --i)
        phys_body_release(&bodies[i]);
}

void snapshot_bodies_init() { construct_bodies(wo_bodies_snapshot); }
void snapshot_bodies_release() { release_bodies(wo_bodies_snapshot); }
void bodies_init() { construct_bodies(wo_bodies); }
void bodies_release() { release_bodies(wo_bodies); }

void renderer_init()
{
    r3d_install_services();
    r3d_static_init();
}
void renderer_release() { r3d_globals_destroy(&renderer_state); }

void particle_object_system_init()
{
    particle_system_init(&particle_object_system, PARTICLE_OBJECT_CAPACITY, &renderer_state);
}
void particle_object_system_release() { particle_system_release(&particle_object_system); }
void particle_character_system_init()
{
    particle_system_init(&particle_character_system, PARTICLE_CHARACTER_CAPACITY, &renderer_state);
}
void particle_character_system_release() { particle_system_release(&particle_character_system); }
// The blood and burst sparks; the game textures make their slot.
void particle_global_init()
{
    particle_system_init(&particle_global, PARTICLE_GLOBAL_CAPACITY, &renderer_state);
    particle_global.texture_key = TEX_SLOT_BLOOD;
}
void particle_global_release() { particle_system_release(&particle_global); }

void scene_init() { scene_record_construct(); }
void scene_release() { scene_record_destroy(&scene); }

void level_mesh_init() { mesh_init(&level_mesh); }
void level_mesh_release() { phys_body_release(&level_mesh.body); }
void bolt_strip_mesh_init() { mesh_init(&bolt_strip_mesh); }
void bolt_strip_mesh_release()
{
    bolt_release();
    phys_body_release(&bolt_strip_mesh.body);
}

// Every template empty: no model objects, materials or textures.
void pickable_items_init()
{
    for (Model &model : pickable_items)
        model = Model();
}

void level_program_init() { script_program_init(&level_program); }

void draw_lists_init()
{
    for (DrawList &list : draw_lists)
        list_init(&list.objects);
}
// A level frees its compiled unit when it ends; what is left (a run that ends
// inside a level, and always the struct type names) goes here.
void level_program_release()
{
    script_free_program(&level_program);
    script_program_free_struct_names(&level_program);
}

// The network game's per-player lists: the changes of the world to send to
// each player with its next answers.
void netgame_player_changes_init()
{
    for (std::vector<NetgameChange> &list : netgame_player_changes)
        list.clear();
}
// The session's receive slots free and the socket library not started.
void net_receive_slots_init()
{
    net_winsock_started = 0;
    for (ReceiveSlot &slot : net_session.receive_slots) {
        slot.connection = -1;
        slot.stop = 0;
        slot.id = -1;
    }
}
void net_error_init() { net_error = 0; }

// The triangulation's tolerances (1e-5 and 0.001) are compile-time constants
// of the geometry code; the row keeps its place in the order.
void triangulation_tolerances_init() {}

} // namespace

const StaticArrayRow game_static_rows[] = {
    {"physics_world_static", phys_static_world_startup, phys_static_world_shutdown},
    {"char_snapshots", char_snapshots_init, char_snapshots_release},
    {"wo_bodies_snapshot", snapshot_bodies_init, snapshot_bodies_release},
    {"netgame_player_changes", netgame_player_changes_init, nullptr},
    {"renderer_state", renderer_init, renderer_release},
    {"wo_bodies", bodies_init, bodies_release},
    {"particle_object_system", particle_object_system_init, particle_object_system_release},
    {"particle_character_system", particle_character_system_init, particle_character_system_release},
    {"scene", scene_init, scene_release},
    {"level_mesh", level_mesh_init, level_mesh_release},
    {"particle_global", particle_global_init, particle_global_release},
    {"pickable_items", pickable_items_init, nullptr},
    {"level_program", level_program_init, level_program_release},
    {"draw_lists", draw_lists_init, nullptr},
    {"timed_items", timed_items_init, nullptr},
    {"bolt_strip_mesh", bolt_strip_mesh_init, bolt_strip_mesh_release},
    {"random_table", random_table_init, random_table_release},
    {"triangulation_tolerances", triangulation_tolerances_init, nullptr},
    {"net_receive_slots", net_receive_slots_init, nullptr},
    {"net_error", net_error_init, nullptr},
    {"lobby_client", lobby_client_init, nullptr},
    {nullptr, nullptr, nullptr},
};

void game_static_startup()
{
    for (const StaticArrayRow *row = game_static_rows; row->name; ++row)
        row->construct();
}

void game_static_shutdown()
{
    int count = 0;
    while (game_static_rows[count].name)
        ++count;
    for (int i = count - 1; i >= 0; --i)
        if (game_static_rows[i].release)
            game_static_rows[i].release();
}
