// Segment crossings and contact between meshes. All tests read the transformed
// data (vertex tpos, face tnormal), so the caller transforms the mesh first; the
// last crossing is left in the mesh's hit_face, hit_point, hit_fraction and
// hit_normal.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

// True when the segment p0-p1 crosses face `face` (its ends strictly on
// opposite sides of the plane; points on an edge count as inside).
bool mesh_face_segment_hit(int32_t face, Mesh *mesh, const float p0[3], const float p1[3]);
// The same, accepting crossings slightly outside the edges.
bool mesh_face_segment_hit_margin(int32_t face, Mesh *mesh, const float p0[3], const float p1[3]);
// True when a crossing lies strictly farther from p0 than target does. The first
// such face in array order ends the search: it need not be the nearest crossing.
bool mesh_segment_hit(Mesh *mesh, const float p0[3], const float p1[3], const float target[3]);
bool mesh_segment_hit_margin(Mesh *mesh, const float p0[3], const float p1[3], const float target[3]);
// True when a vertex of a lies closer than 0.1 to a vertex of b.
bool mesh_touches(const Mesh *a, const Mesh *b);
// The bounds of the mesh's transformed vertices (min x, max x, min y, max y,
// min z, max z), and mesh_touches given them for both meshes: callers that
// test every pair of a set compute each mesh's bounds once.
void mesh_tpos_bounds(const Mesh *mesh, float out[6]);
bool mesh_touches_within(const Mesh *a, const float bounds_a[6], const Mesh *b, const float bounds_b[6]);
