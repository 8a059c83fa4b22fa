// Particles: every small moving sprite of the game (sparks, flames, drops, the
// glowing fog of some rooms, white motes, grass blades, clouds and the sparks
// behind the menu screens). A system is a fixed-capacity array with its live
// particles packed at the front; emitters add particles of one kind each and
// one update advances a system by the frame time. The draws
// (gamerender/particle_draw.h) bake a system into a quad mesh or draw it
// quad by quad.
#pragma once
#include <cstdint>

#include "base/list.h"

struct RendererState;
struct RenderObject;

// Kinds of particle. Motion and fading per update are given with
// particle_update; the emitters name the kind they make.
enum : int32_t {
    PARTICLE_BURST = 0,    // particle_spawn_burst: falls, fades in 50 units
    PARTICLE_EFFECT = 1,   // particle_emit_kind1: rises slowly, 200 units
    PARTICLE_FOG = 2,      // particle_emit_kind2: room fog, 230 units
    PARTICLE_MOTE = 3,     // particle_emit_kind3: white motes, never advanced
    PARTICLE_GRASS = 4,    // particle_emit_kind4: tall quad standing on its point
    PARTICLE_CLOUD = 5,    // particle_emit_kind5: sky clouds
};

// Capacities of the systems the game keeps.
enum : int32_t {
    PARTICLE_GLOBAL_CAPACITY = 128,
    PARTICLE_OBJECT_CAPACITY = 512,
    PARTICLE_CHARACTER_CAPACITY = 128,
    PARTICLE_MENU_CAPACITY = 1024,
    PARTICLE_ROOM_CAPACITY = 256,
    PARTICLE_WHITE_CAPACITY = 666,
    PARTICLE_SKY_CAPACITY = 4096,
};

// Vertex format flags of a system's quad mesh: position, colour and two
// coordinate pairs (the corner sign and the extent of the billboard).
constexpr uint32_t PARTICLE_MESH_FLAGS = 71;
// Rise limit of a new system: far above any level (the up axis is -Y).
constexpr float PARTICLE_NO_RISE_LIMIT = -100.0f;

struct Particle {
    float colour[3];        // current colour
    float end_colour[3];    // at the end of life
    float start_colour[3];  // at birth
    float position[3];
    float velocity[3];      // units per step unit (frame time x 0.035)
    float size;
    float start_size;
    float life;             // remaining life in frame-time units
    int32_t u_orientation;  // 1: u from 0 to 1; 0: mirrored
    int32_t v_orientation;
    int32_t texture_key;    // general texture slot
    int32_t kind;           // PARTICLE_*
};

struct ParticleSystem {
    int32_t capacity = 0;
    int32_t count = 0;                 // live particles, packed at the front
    Particle *items = nullptr;         // capacity slots, zeroed when made
    RendererState *renderer = nullptr;
    int32_t texture_key = 0;           // the burst emitter's key
    // A particle whose y falls below this (it has risen above it) is removed
    // by the update.
    float rise_limit = PARTICLE_NO_RISE_LIMIT;
    float box[6] = {};                 // min x, y, z, max x, y, z of the last quad drawing
    RenderObject *mesh = nullptr;      // the quad mesh, null until built
    Particle spare = {};               // work slot of the mesh builder's sort
    RenderObject *effect_a = nullptr;  // billboard effect of particle_draw's mesh path
    RenderObject *effect_b = nullptr;  // billboard effect of particle_draw_white's mesh path
    int32_t has_kind4 = 0;             // the mesh holds grass
    uint8_t box_flag = 0;              // the quad drawing records the box
};

// ---- Systems ----------------------------------------------------------------

// Fills a system record: capacity zeroed slots, count 0, rise limit -100, no
// mesh. False (and capacity 0) when the slots cannot be allocated.
bool particle_system_init(ParticleSystem *system, int32_t capacity, RendererState *renderer);
// Frees the slots and the mesh (not the effect objects, which the level set-up
// attaches and owns) and leaves an empty record.
void particle_system_release(ParticleSystem *system);
// A new system on the heap, or null when it cannot be made.
ParticleSystem *particle_system_new(int32_t capacity, RendererState *renderer);
// Releases and deletes; null is ignored.
void particle_system_delete(ParticleSystem *system);
// Releases the system's quad mesh, if any.
void particle_release_mesh(ParticleSystem *system);

// The three systems that live for the whole run: the blood and burst sparks,
// the world objects' effect particles and the characters' effect particles.
extern ParticleSystem particle_global;
extern ParticleSystem particle_object_system;
extern ParticleSystem particle_character_system;
// Start-up: allocates the three static systems (128, 512 and 128 slots) for the
// game's renderer; particle_global's key is the blood texture. Calling it again
// re-makes them empty.
void particle_static_init();
// Exit: frees the three static systems.
void particle_static_release();

// The screens' background sparks, made once by particle_create_system (null
// when it could not be allocated, and before).
extern ParticleSystem *particle_menu_system;
// Level systems the level set-up makes, fills and meshes: the white motes and
// the sky clouds. Null outside a level that has them.
extern ParticleSystem *particle_white_system;
extern ParticleSystem *particle_sky_system;

// Makes particle_menu_system (1024 slots) for the game's renderer; null when it
// cannot be allocated.
void particle_create_system();

// ---- Emitters -----------------------------------------------------------------

// Kinds 1-3 replace the particle with the least life (below 10,000) when their
// system is full; the burst and kinds 4 and 5 drop the new particle.
void particle_spawn_burst(float x, float y, float z);
void particle_emit_kind1(ParticleSystem *system, float x, float y, float z, float r, float g, float b,
                         int32_t texture_key);
void particle_emit_kind2(ParticleSystem *system, float x, float y, float z, float r, float g, float b);
void particle_emit_kind3(float x, float y, float z, float size);
void particle_emit_kind4(ParticleSystem *system, float x, float y, float z, float r, float g, float b,
                         int32_t texture_key);
void particle_emit_kind5(float x, float z, float r, float g, float b);

// A series of emissions into one system: between begin and end its emitters
// find the particle a new one replaces in an order kept from one emission to
// the next, instead of looking through the whole system each time; the
// choice is the same. Many emissions into a full system then cost little
// each. Between the two, nothing but the emitters and particle_update may
// change the system's particles (particle_update makes the order be taken
// again). One series at a time; beginning another ends the first.
void particle_series_begin(ParticleSystem *system);
void particle_series_end();

// Advances a system by frame time t (1/60-second units). Motes, grass and
// clouds are left as they are.
void particle_update(ParticleSystem *system, float t);

// ---- Room emitters and the menu sparks ----------------------------------------

// Per zone of the current level: its fog system (null when the zone has no
// emitter face), its emitter faces and its emission countdown. Sized by the
// level's zone count at level start.
extern ParticleSystem **particle_room_systems;
extern IntList **particle_room_faces;  // null entry: no emitter face
extern int32_t *particle_room_countdown;
extern int32_t particle_room_count;

// Level start: frees the previous level's room systems and builds one for each
// zone with faces whose texture emits.
void particle_build_room_emitters();
// Each frame: visible rooms emit fog every 8 frames and advance their systems.
void particle_update_room_emitters();
// Level end: frees the room systems and face lists.
void particle_release_room_emitters();

void screen_update_menu_particles(float t);

// True when a face of another zone (whose box holds x and z) lies just above the
// point, within 2 units, with a texture other than `texture`.
bool particle_point_covered(int32_t zone, float x, float y, float z, int32_t texture);
