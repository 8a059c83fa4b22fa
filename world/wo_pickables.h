// Pickables and bubbles (small added objects standing for carried items),
// collecting and picking them up, removing objects, and the pushes that
// characters, projectiles and peers give to movable objects.
#pragma once
#include <cstdint>

#include "scene/scene_record.h"
#include "world/static_arrays.h"

struct CharacterInstance;
struct Mesh;

// The scene texture slot of each OBJECTS type's TEXTURE image.
extern int32_t pickable_texture_slots[PICKABLE_TEMPLATE_COUNT];
// The added objects made by bubbles; an entry becomes -1 once collected.
extern int32_t bubble_objects[SCENE_MAX_OBJECTS];
extern int32_t bubble_count;

// Appends mesh m as the next added object and returns its index; at the
// object limit the mesh is destroyed, a message logged and -1 returned.
int32_t wo_append_object(Mesh *m);

void wo_spawn_pickable(int32_t type, const float position[3], int32_t value);
void wo_spawn_bubble(int32_t type, float x, float y, float z);
// The current character collects resting pickable i; the last object moves
// into its slot, or, when the last object is a chain bone, every later object
// moves down by one (a chain's bones stay in consecutive slots). Joints,
// chain heads, owner links, link records and the other holders of an object
// index follow every move.
//
// In a network game every machine must hold the same objects in the same
// slots, and a collection made on one machine alone would not: there the
// current character asks the host for the object instead, as a pick-up
// (once: the object is marked WO_TAKEN), and every machine collects it
// (wo_collect_for) when the host's pick-up reaches it.
void wo_collect(int32_t i);
// The collection itself, counted for the character (null: for nobody).
void wo_collect_for(int32_t i, CharacterInstance *character);

// The pickables that a network game's drops spawned, by the character whose
// drop it was (or by nobody once that character's player has left the
// game); every machine marks its own spawns of the same drops, so the marks
// agree wherever the world objects do. The marks follow the objects through
// every move and go with them.
constexpr int32_t WO_DROPPED_BY_NOBODY = -2;
void wo_mark_dropped(int32_t i, int32_t character);
// Object i's mark: the character (or WO_DROPPED_BY_NOBODY), -1 for an
// object no drop spawned or that is no longer a pickable.
int32_t wo_dropped_mark(int32_t i);
// The live pickables that the character's drops spawned; all drops' for -1,
// those of nobody for WO_DROPPED_BY_NOBODY.
int32_t wo_dropped_count(int32_t character);
// The character's marks become nobody's (its player left the game).
void wo_orphan_dropped(int32_t character);
// Forgets every mark (a network game's start: nothing has been dropped yet).
void wo_clear_dropped_marks();
// The marks: 0 for an object no drop spawned, 1 for nobody's, the character
// plus 2 otherwise.
extern int32_t wo_dropped_by[SCENE_MAX_OBJECTS];
// The character picks up resting pickable i; later objects move down by one.
// The message naming the item is the level's message (level_message_text),
// which the frame loop shows in its box until Enter or Space; `tell` false
// leaves the message and the keys alone (a pick-up that another machine's
// player made).
void wo_pick_up(int32_t i, CharacterInstance *character, bool tell = true);
// Removes resting object i; every later object moves down by one.
void wo_remove_object(int32_t i);
// Removes object i whether it rests or not; every later object moves down.
void wo_discard_object(int32_t i);
// Pushes object i with `push` at `point` (both behave identically).
int32_t wo_apply_push(int32_t i, const float push[3], const float point[3]);
int32_t wo_apply_push_2(int32_t i, const float push[3], const float point[3]);
// In a network game, copies every body into the send thread's snapshot;
// the copies leave out the shape data, which the live bodies own.
void wo_refresh_body_snapshot();
// The copies made so far (main thread): each costs every body's copy.
extern int64_t wo_body_snapshot_copies;

// In a network game each spawn copies every body into the snapshot, which
// for a drop of many items would copy all the bodies once per item. Spawns
// made while a batch is open copy nothing; the end of the outermost batch
// copies once when something was spawned, which leaves the snapshot as the
// last spawn's copy would have (main thread).
void wo_begin_spawns();
void wo_end_spawns();
// A batch for the length of a scope.
struct WoSpawnBatch {
    WoSpawnBatch() { wo_begin_spawns(); }
    ~WoSpawnBatch() { wo_end_spawns(); }
    WoSpawnBatch(const WoSpawnBatch &) = delete;
    WoSpawnBatch &operator=(const WoSpawnBatch &) = delete;
};

// A network game's request that the character take pickable or bubble i
// (its pick-up by the character's native, its collection by touch): every
// machine takes it when the host's event of it comes. It is asked once: the
// object is marked WO_TAKEN while the request waits, and the network game
// takes the mark off again once the host is known to have refused it.
// Nothing is asked while no request reaches the host.
void wo_ask_to_take(int32_t i, CharacterInstance *character);
