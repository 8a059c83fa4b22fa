// Clipping faces by a build-form BSP tree: every face held in a workspace is
// pushed down the tree, cut where it straddles a plane, and marked with the
// kind of leaf each piece reaches. bsp_clip_mesh wraps this for whole meshes.
#pragma once
#include <cstdint>

#include "geometry/bsp_tree.h"
#include "geometry/mesh.h"

// Room of the clipping arrays: ws->faces and ws->vertex_array must each hold
// this many records. A cut that would go beyond it leaves the face whole on
// the side of its centroid.
constexpr int32_t BSP_CLIP_CAPACITY = 50000;

// Face codes after the clipping.
constexpr int16_t BSP_CLIP_INSIDE = -1;   // ended in a back leaf
constexpr int16_t BSP_CLIP_OUTSIDE = -2;  // ended in a front leaf

// Pushes the faces of ws->faces whose code is 2 x depth + side down the tree
// below node, cutting them by the planes (distances from the vertices' `pos`).
// Callers pass side 0, depth 0, the root and side_bias -1; every face starts
// with code 0 and ends with BSP_CLIP_INSIDE or BSP_CLIP_OUTSIDE. Pieces and
// new vertices are appended and counted in face_count and vertex_count. A null
// node does nothing.
void bsp_clip_faces(BspWorkspace *ws, int32_t side, int32_t depth, const BspNode *node, float side_bias);

// The pieces of mesh a that lie inside (keep 1) or outside (any other keep)
// the solid of mesh b, both taken in their own untransformed coordinates, as a
// new mesh owned by the caller; null when nothing is kept. sign multiplies b's
// plane normals (-1 swaps inside and outside). b's face groups are left
// holding its coplanar groups, a's are set to 0. ws must have been set up with
// bsp_workspace_init; its tree and arrays are released before the return.
Mesh *bsp_clip_mesh(Mesh *a, BspWorkspace *ws, Mesh *b, int32_t keep, float sign);
