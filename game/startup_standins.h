// STAND-INS, to be deleted when their owners land. The start-up rows of
// records that belong to subsystems not built yet: the game rendering's
// particle systems and draw lists, the characters' network snapshots, and the
// network game's pending lists, receive slots, start-up error word and lobby
// state. Each holds the least the game flow relies on and records its calls,
// so the start-up order can be checked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/list.h"

struct RendererState;
struct RenderObject;

// Every stand-in call, in order, by name ("particle_objects.init", ...).
extern std::vector<std::string> startup_standin_calls;

// ---- Game rendering: particle systems and draw lists ----

struct Particle {
    float position[3];
    float velocity[3];
    float colour[3];
    float life;
    float size;
    int32_t kind;
    int32_t texture_key;
};

struct ParticleSystem {
    int32_t capacity = 0;
    int32_t count = 0;
    Particle *items = nullptr;
    RendererState *renderer = nullptr;
    float floor = 0.0f;
    int32_t texture = -1;
    RenderObject *render_object = nullptr;
};

constexpr int PARTICLE_OBJECTS_CAPACITY = 512;
constexpr int PARTICLE_EFFECTS_CAPACITY = 128;
constexpr int PARTICLE_GLOBAL_CAPACITY = 128;
constexpr int PARTICLE_SYSTEM_DEFAULT_CAPACITY = 1024;

extern ParticleSystem particle_objects;  // world objects' effects, fireball flight
extern ParticleSystem particle_effects;  // characters' burning and meteors
extern ParticleSystem particle_global;   // the game world's bursts

// Allocates `capacity` particles; no render object.
void particle_system_construct(ParticleSystem *system, int32_t capacity);
// Frees the particles, then the render object if one was made.
void particle_system_release(ParticleSystem *system);
// A new system of 1024 particles, floor -100, on `renderer_state`.
ParticleSystem *particle_create_system();
// particle_system_release, then the record; null is ignored.
void particle_delete_system(ParticleSystem *system);

constexpr int DRAW_LIST_COUNT = 128;
struct DrawList {
    List<RenderObject *> objects;
};
extern DrawList draw_lists[DRAW_LIST_COUNT];

void particle_objects_init();
void particle_objects_release();
void particle_effects_init();
void particle_effects_release();
void particle_global_init();
void particle_global_release();
void draw_lists_init();

// ---- Characters: the network game's 512 character snapshots ----

void char_snapshots_init();
void char_snapshots_release();

// ---- Network game ----

constexpr int NETGAME_PLAYER_SLOTS = 8;
constexpr int NET_RECEIVE_SLOTS = 64;

struct NetReceiveSlot {
    int32_t in_use = 0;
    int32_t connection_id = -1;
};

extern List<void *> netgame_pending_added_objects[NETGAME_PLAYER_SLOTS];
extern List<void *> netgame_pending_updates[NETGAME_PLAYER_SLOTS];
extern NetReceiveSlot net_receive_slots[NET_RECEIVE_SLOTS];
extern int32_t net_winsock_started;
extern int32_t netgame_startup_error;
extern int32_t lobby_client_state[16];

void netgame_pending_added_objects_init();
void netgame_pending_updates_init();
void net_receive_slots_init();
void netgame_startup_error_init();
void lobby_client_init();
