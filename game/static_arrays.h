// The long-lived global arrays and records of the game, built once by one
// start-up function before anything else of the game runs and released, in
// the reverse order, by one shutdown after the front end's work. Levels fill
// and empty them; nothing resizes them.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "records/physics_body.h"
#include "scene/bolt_arcs.h"
#include "script/script.h"

struct RenderObject;

constexpr int WO_BODY_COUNT = 2048;
constexpr int PICKABLE_TEMPLATE_COUNT = 64;
constexpr int DRAW_LIST_COUNT = 128;

// The game-side body of world object n is element n.
extern PhysicsBody wo_bodies[WO_BODY_COUNT];
// The copy of wo_bodies that the network send thread reads.
extern PhysicsBody wo_bodies_snapshot[WO_BODY_COUNT];
// Work mesh of the level loop; the lightning strips' bolt_strip_mesh is the
// arcs' own (scene/bolt_arcs.h), constructed and released by the rows here.
extern Mesh level_mesh;
// One model per OBJECTS type, loaded from its MESH file at level load.
extern Model pickable_items[PICKABLE_TEMPLATE_COUNT];
// The level script.
extern ScriptProgram level_program;
// The game rendering's per-frame lists of render objects: built empty at
// start-up; a draw that uses one fills and empties it within its frame.
struct DrawList {
    List<RenderObject *> objects;
};
extern DrawList draw_lists[DRAW_LIST_COUNT];

// One start-up row: what it builds and, when it owns something, how it is
// released at shutdown.
struct StaticArrayRow {
    const char *name;
    void (*construct)();
    void (*release)();   // null: nothing to release
};

// The rows in construction order, ended by a row with a null name.
extern const StaticArrayRow game_static_rows[];

// Builds every row in order. Must run before anything draws from the shared
// rand() sequence (the random table takes its values 1,501 to 2,500).
void game_static_startup();
// Releases the rows in reverse order; only what exists is released.
void game_static_shutdown();
