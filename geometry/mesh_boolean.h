// Solid boolean of two meshes: the surface of mesh A that lies outside (or,
// with B turned inside out, inside) the solid of mesh B. A union or a
// difference is assembled by the caller from two such calls.
#pragma once
#include <cstdint>

#include "geometry/bsp_tree.h"
#include "geometry/mesh.h"

// Room of the face array of one boolean. A cut that would go beyond it leaves
// the face whole (it is then classified by the coplanar-bias rule).
constexpr int32_t MESH_BOOLEAN_CAPACITY = 250000;

// An entry of the per-plane edge table: the two vertex indices of an edge as
// first met.
struct CsgEdge {
    int32_t a;
    int32_t b;
    int32_t value;  // 0
    int32_t spare;
};

// The pieces of A outside B (sign 1) or inside B (sign -1), as a new mesh owned
// by the caller with A's placement; null when no piece is kept though some are
// (A swallowed by B). A copy of A (welded and merged) when B does not reach it.
// Faces of A lying in a plane of B go to that plane's back with coplanar_bias
// > 0 and to its front otherwise. Both meshes are placed by their own position
// and angles. A and B keep their geometry (vertex marks and transformed slots
// are scratch); the workspace is left empty.
Mesh *mesh_boolean(Mesh *a, BspWorkspace *ws, Mesh *b, float sign, float coplanar_bias);

// Appends to ws->planes the distinct planes of the tree below node (node,
// front subtree, back subtree), normalised in double precision. A plane equal
// to one already there, facing either way, is skipped.
void bsp_collect_split_planes(BspWorkspace *ws, const BspNode *node);

// Cuts faces[0 .. count - 1] by planes k, k + 1, ... of ws->planes (distances
// from the transformed positions), appending the pieces to the array (which
// holds `capacity` records) and cut vertices to ws->vertices; the faces that
// share an edge share its cut vertex. Finally ws->split holds all faces in
// array order. Callers pass k = 0 and side_bias -1 (unused by the cut).
void bsp_split_faces_by_planes(BspWorkspace *ws, int32_t k, CsgFace *faces, int32_t count, int32_t capacity,
                               float side_bias);

// Drops each face of the list down the tree below node, appending it to
// ws->inside at back leaves and to ws->outside at front leaves.
void bsp_classify_faces(BspWorkspace *ws, const BspNode *node, const List<CsgFace> *faces, float coplanar_bias);
