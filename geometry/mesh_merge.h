// Coplanar merge: every flat region of a mesh becomes one polygon, triangulated
// afresh. Faces of one orientation are flooded into groups, each group's
// outline is walked into closed contours, and the triangulation writes new
// vertices (one copy per region) and triangles.
#pragma once
#include "geometry/mesh.h"

// A new mesh owned by the caller. The source's face groups are overwritten
// (1, 2, ... per region) and its transformed slots refreshed; its geometry
// stays. Faces that no region reaches (normal not longer than 0.5) are not in
// the result.
Mesh *mesh_merge_coplanar(Mesh *mesh);
