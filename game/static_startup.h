// The start-up pass of the game: every long-lived global array and record of
// every layer (the static physics world, the world's bodies and snapshots,
// the renderer, the scene record, the particle systems, the level program,
// the draw lists, the network game's lists, ...) built in one fixed order
// before anything else of the game runs, and released in the reverse order
// after the front end's work.
#pragma once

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
