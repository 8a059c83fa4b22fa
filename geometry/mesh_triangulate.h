// Polygon triangulation: one planar polygon, given as closed loops of vertex
// indices (an outline and its holes), becomes triangles. Holes are bridged to
// the outline so that one loop remains; that loop is cut by ear clipping, and
// whatever the clipping cannot cut is fanned.
//
// Winding: seen from the side the polygon normal n points to, a loop runs
// clockwise, so the side vector n x (next - current) of every edge points out
// of the polygon, and every triangle's face normal (p2 - p0) x (p1 - p0)
// points along n.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "geometry/bsp_tree.h"
#include "geometry/mesh.h"

// One loop of a contour list.
struct Contour {
    IntList indices;            // vertex indices in loop order
    int32_t bridge_outer = -1;  // hole bridging: position of the best bridge end in the outline
    int32_t bridge_hole = -1;   // hole bridging: position of the best bridge end in this hole
};

// Where the triangulation writes: used vertices are copied (pos, uv, uv2) and
// triangles appended behind the counts. A call that would pass a capacity
// writes nothing more for the loop concerned.
struct TriangulationOutput {
    MeshVertex *vertices = nullptr;
    int32_t vertex_capacity = 0;
    int32_t vertex_count = 0;
    CsgFace *faces = nullptr;
    int32_t face_capacity = 0;
    int32_t face_count = 0;
};

// Raised when a fanned triangle faces against the polygon normal; never
// lowered here (the world-object splitter reads it after a coplanar merge).
extern uint8_t mesh_triangulation_flipped;

// ---- Contour lists ----

// Appends an empty contour and returns it.
Contour *list_of_lists_append(List<Contour> *list);
// Frees the contour at `index` (nothing past the end).
void list_of_lists_remove_at(int32_t index, List<Contour> *list);
void list_of_lists_clear(List<Contour> *list);
// Node n of an int list through its cached cursor.
inline IntListNode *intlist_get_at_b(int32_t n, IntList *list) { return intlist_get_at(list, n); }

// ---- Triangulation ----

// Triangulates the polygon and empties the contour list. Every face written
// carries texture, lightmap block and mode, code 0, and indices into the
// output vertices.
void mesh_triangulate_contours(const MeshVertex *vertices, List<Contour> *contours, Vec3 n,
                               TriangulationOutput *out, int32_t texture, int32_t lightmap_block, uint8_t mode);
// Ear-clips one loop (fans the rest when the clipping stalls).
void mesh_ear_clip_contour(const MeshVertex *vertices, IntList *loop, Vec3 n, TriangulationOutput *out,
                           int32_t texture, int32_t lightmap_block, uint8_t mode);

// ---- Tests the clipping and the bridging use (loops as index arrays) ----

// True when some loop vertex other than P, A, C lies inside or on the triangle.
bool mesh_triangle_holds_vertex(const int32_t *loop, int32_t count, const MeshVertex *vertices, Vec3 n,
                                int32_t p, int32_t a, int32_t c);
// True when the segment from vertex d to vertex e crosses an edge of the loop;
// the inclusive form also counts touching and overlapping.
bool mesh_segment_crosses_contour(const int32_t *loop, int32_t count, const MeshVertex *vertices, Vec3 n,
                                  int32_t d, int32_t e, bool inclusive = false);
// True when a loop vertex other than A and C lies beyond the line s . p + w = 0.
bool mesh_contour_beyond_edge(const int32_t *loop, int32_t count, const MeshVertex *vertices, Vec3 s, float w,
                              int32_t a, int32_t c);
// True when vertex a cannot end a bridge: it is repeated in the loop, or its
// two neighbours leave it in the same direction.
bool mesh_bridge_end_rejected(int32_t a, const int32_t *loop, int32_t count, const MeshVertex *vertices,
                              int32_t previous, int32_t next);
