// STAND-INS, to be deleted when their owners land (see the header).
#include "game/startup_standins.h"

#include <cstdlib>
#include <cstring>

#include "render/render_object.h"
#include "render/renderer_state.h"

std::vector<std::string> startup_standin_calls;

namespace {

void record(const char *name) { startup_standin_calls.emplace_back(name); }

} // namespace

ParticleSystem particle_objects;
ParticleSystem particle_effects;
ParticleSystem particle_global;
DrawList draw_lists[DRAW_LIST_COUNT];

void particle_system_construct(ParticleSystem *system, int32_t capacity)
{
    *system = ParticleSystem();
    system->capacity = capacity;
    system->items = static_cast<Particle *>(std::calloc(static_cast<size_t>(capacity), sizeof(Particle)));
    system->renderer = &renderer_state;
    system->floor = -100.0f;
}

void particle_system_release(ParticleSystem *system)
{
    std::free(system->items);
    system->items = nullptr;
    system->count = 0;
    if (system->render_object) {
        robj_release(system->render_object);
        delete system->render_object;
        system->render_object = nullptr;
    }
}

ParticleSystem *particle_create_system()
{
    record("particle_create_system");
    ParticleSystem *system = new ParticleSystem();
    particle_system_construct(system, PARTICLE_SYSTEM_DEFAULT_CAPACITY);
    return system;
}

void particle_delete_system(ParticleSystem *system)
{
    if (!system)
        return;
    particle_system_release(system);
    delete system;
}

void particle_objects_init()
{
    record("particle_objects.init");
    particle_system_construct(&particle_objects, PARTICLE_OBJECTS_CAPACITY);
}
void particle_objects_release()
{
    record("particle_objects.release");
    particle_system_release(&particle_objects);
}
void particle_effects_init()
{
    record("particle_effects.init");
    particle_system_construct(&particle_effects, PARTICLE_EFFECTS_CAPACITY);
}
void particle_effects_release()
{
    record("particle_effects.release");
    particle_system_release(&particle_effects);
}
void particle_global_init()
{
    record("particle_global.init");
    particle_system_construct(&particle_global, PARTICLE_GLOBAL_CAPACITY);
}
void particle_global_release()
{
    record("particle_global.release");
    particle_system_release(&particle_global);
}
void draw_lists_init()
{
    record("draw_lists.init");
    for (DrawList &list : draw_lists)
        list_init(&list.objects);
}

void char_snapshots_init() { record("char_snapshots_init"); }
void char_snapshots_release() { record("char_snapshots_release"); }

List<void *> netgame_pending_added_objects[NETGAME_PLAYER_SLOTS];
List<void *> netgame_pending_updates[NETGAME_PLAYER_SLOTS];
NetReceiveSlot net_receive_slots[NET_RECEIVE_SLOTS];
int32_t net_winsock_started;
int32_t netgame_startup_error;
int32_t lobby_client_state[16];

void netgame_pending_added_objects_init()
{
    record("netgame_pending_added_objects.init");
    for (List<void *> &list : netgame_pending_added_objects)
        list_init(&list);
}
void netgame_pending_updates_init()
{
    record("netgame_pending_updates.init");
    for (List<void *> &list : netgame_pending_updates)
        list_init(&list);
}
void net_receive_slots_init()
{
    record("net_receive_slots.init");
    net_winsock_started = 0;
    for (NetReceiveSlot &slot : net_receive_slots)
        slot = NetReceiveSlot();
}
void netgame_startup_error_init()
{
    record("netgame_startup_error.init");
    netgame_startup_error = 0;
}
void lobby_client_init()
{
    record("lobby_client.init");
    std::memset(lobby_client_state, 0, sizeof lobby_client_state);
}
