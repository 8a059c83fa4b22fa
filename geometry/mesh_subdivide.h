// Finer copies of a mesh: new vertices at the middle of face edges and the
// faces split around them. Each returns a new mesh owned by the caller with
// every face's group and part 0; none recomputes normals. Splitting only some
// faces can leave T-junctions against their unsplit neighbours.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

// Every face into four.
Mesh *mesh_subdivide(Mesh *mesh);
// Only faces of the given group into four.
Mesh *mesh_subdivide_group(Mesh *mesh, int32_t group);
// Every face into four, each new vertex pushed out along the averaged normal by
// 0.05 x its edge's length; morph frames are carried. Uses the source's vertex
// marks as scratch.
Mesh *mesh_subdivide_smooth(Mesh *mesh);
// Faces with an edge longer than 2.0 into four; a mesh of more than 2048 faces
// is copied unsplit. Uses the source's face parts as scratch.
Mesh *mesh_tessellate_long_edges(Mesh *mesh);
// Faces with an edge longer than length: into four when no edge is shorter,
// else into three around the (last) short edge. Carries morph frames. Uses the
// source's face parts as scratch.
Mesh *mesh_tessellate_edges_longer_than(Mesh *mesh, float length);
