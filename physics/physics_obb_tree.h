// Oriented-box trees over the faces of a mesh, and the eigenvector routine
// that orients their boxes.
#pragma once
#include "physics/physics_records.h"

// State carried through one tree build.
struct ObbBuildContext {
    int32_t last_leaf_levels = 0;  // levels left when the last small group became a leaf
    int32_t leaf_count = 0;
};

// Builds an oriented-box tree over the faces whose group is g, in the mesh's
// base (body-frame) coordinates, and returns its root (the caller owns it and
// frees it with phys_free_shape_tree). Each node's box is aligned with the
// principal axes of its faces' corners. A node with levels left is split at its
// faces' centroid across its longest axis: the faces not wholly in front go to
// child1, those not wholly behind to child2 (a face crossing the plane goes to
// both); fewer than 8 faces wholly in front leaves the node a leaf. Levels 0
// gives one leaf box around the whole group.
//
// Working state: every vertex mark, and the face group g + 1 as the label of
// the faces handed to a child; every face carries its former group again on
// return. A call with g 0 counts the leaves into the root's leaf_count. A
// group without faces gives one leaf of zero extent at the origin. A mesh whose
// faces name vertices it does not have is refused with a message (null).
ObbNode *phys_obb_tree_build(ObbBuildContext *context, Mesh *mesh, int32_t g, int32_t levels);

// Eigenvectors of the symmetric upper-left 3 x 3 part of a (Jacobi rotations,
// at most 500): the rows of out. Returns out.
Matrix4 *phys_jacobi_eigen3(Matrix4 *out, const Matrix4 *a);
