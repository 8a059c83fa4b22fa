// Lightning arcs: short-lived jagged strips between two points with a glow at
// each end, flickering from frame to frame and fading out. An arc is fully
// described by its end points and a seed into a table of random values filled
// at level start, so drawing it needs no state of its own beyond its age.
//
// Every bolt_* function runs on the main thread only. Arcs that other
// machines report arrive on the network's threads: the network code must
// queue them and add them in its main-thread frame synchronisation.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

enum : int32_t {
    BOLT_MAX_ARCS = 512,
    BOLT_RANDOM_COUNT = 1024,
    BOLT_STRIP_VERTICES = 64,
    BOLT_STRIP_FACES = 124,
    BOLT_POINTS = 34,
};

struct BoltArc {
    float start[3];
    float end[3];
    float alpha;     // 1.0 when added; the arc goes when it falls below 0
    int32_t seed;    // first random value of its shape, 0..1023
    float harmless;  // 1.0 from bolt_add, 0.0 from bolt_add_returning_offset
    int32_t owner;   // key of the character that cast it
};

struct BoltArcTable {
    BoltArc arcs[BOLT_MAX_ARCS];
    int32_t count;
};

extern BoltArcTable bolt_arcs;
// The level's random values and the running index into them.
extern int32_t bolt_random_table[BOLT_RANDOM_COUNT];
extern int32_t bolt_random_index;
// Scratch mesh holding the vertices of the arc being drawn: a record of the
// game's start-up (mesh_init there, its body released at shutdown), laid out
// by bolt_init.
extern Mesh bolt_strip_mesh;
// The centre line of the arc being drawn.
extern float bolt_points[BOLT_POINTS][3];

// Level start: 1,024 values of the shared crt_rand sequence and the strip's
// faces and texture coordinates. The table of arcs is left as it is.
void bolt_init();
// Frees the strip's arrays (the record stays).
void bolt_release();

// Appends a harmless arc; dropped when the table is full.
void bolt_add(const float start[3], const float end[3], int32_t owner);
// Appends a harmful arc and returns its slot, or -1 when the table is full.
int32_t bolt_add_returning_offset(const float start[3], const float end[3], int32_t owner);
// Whether a harmful arc of another owner than key ends closer than 1.5 to the point.
bool bolt_near_point(int32_t key, float x, float y, float z);

// Fills the centre line between indices a and b by midpoint displacement,
// two random values a step.
void bolt_displace_midpoint(int32_t a, int32_t b, const float point_a[3], const float point_b[3]);
// Builds the arc's strip into the scratch mesh from the running random index.
void bolt_build_strip(const float start[3], const float end[3], float alpha);
// Draws every arc with the renderer (`width`: pixel width of the surface),
// ages it by the frame time and removes those that faded out, drawing the arc
// moved into a freed slot in the same pass. Called once per frame.
void bolt_draw_all(float width);
