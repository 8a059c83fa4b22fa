// Relations between the faces of a mesh: the neighbour across an edge (found by
// vertex index, not by position), floods that spread a group number over
// connected (nearly) parallel faces, markers that group every face of one plane,
// and the table of unique edges between welded vertices that the physics reads.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/face_bsp.h"
#include "geometry/mesh.h"

// Neighbour of face f across its edge from corner 0 to 1 (1 to 2, 2 to 0): the
// lowest-numbered other face that holds the same two vertex indices in the
// opposite direction, or -1.
int32_t mesh_find_edge_neighbour_01(const Mesh *mesh, int32_t f);
int32_t mesh_find_edge_neighbour_12(const Mesh *mesh, int32_t f);
int32_t mesh_find_edge_neighbour_20(const Mesh *mesh, int32_t f);

// Gives group g to every face connected to f (through neighbours) whose normal
// is nearly parallel to that of reference face r; faces with a non-zero group
// stop the flood. A face with a degenerate normal joins any group.
void mesh_flood_face_group(Mesh *mesh, int32_t f, int32_t r, int32_t g);
// The same, spreading only over faces with r's texture, lightmap block and attr
// and a stricter parallel test.
void mesh_flood_smooth_group(Mesh *mesh, int32_t f, int32_t r, int32_t g);

// Gives group g (part p) to every face in the plane of face f, connected or not.
void mesh_mark_coplanar_faces(Mesh *mesh, int32_t f, int32_t g);
void mesh_mark_coplanar_parts(Mesh *mesh, int32_t f, int32_t p);

// Replaces the mesh's edge table by the unique edges between welded vertices;
// sets every face's radius and per-edge nb flags.
void mesh_build_edge_table(Mesh *mesh);
// Index of the first of `count` entries holding a, b in either order, or -1.
int32_t mesh_edge_find(const EdgeEntry *entries, int32_t count, int32_t a, int32_t b);

// The three neighbours of every face, found at once (entry 3f + e for edge e of
// face f: 0 for 0-1, 1 for 1-2, 2 for 2-0). A flood that grows large builds
// one for itself; callers that flood many regions of one mesh build it once
// and pass it to the _with variants (the face BSP builder does).
struct MeshFaceNeighbours {
    std::vector<int32_t> across;
};
void mesh_face_neighbours_build(const Mesh *mesh, MeshFaceNeighbours *out);
void mesh_flood_face_group_with(Mesh *mesh, const MeshFaceNeighbours &nb, int32_t f, int32_t r, int32_t g);
void mesh_flood_smooth_group_with(Mesh *mesh, const MeshFaceNeighbours &nb, int32_t f, int32_t r, int32_t g);

// The boundary of a set of faces (corners must be valid): their directed edges
// 0-1, 1-2, 2-0 face by face, less every edge that a later reverse edge
// cancelled, in the order they were added. An edge cancels the earliest
// pending reverse edge.
std::vector<MeshEdgePair> mesh_face_set_boundary(const Mesh *mesh, const std::vector<int32_t> &faces);
