// Stencil shadow volumes built from meshes, their per-frame refresh, and the
// placeholder cube that carries an effect for other objects to share.
//
// A volume is not extruded here: every edge becomes a quad of four vertices
// carrying the normals of its two faces, every face a cap triangle with the
// negated face normal, and the shadow effects extrude it at draw time. In the
// first coordinate pair u = 0 marks the far side of an open edge and v = 1 the
// cap vertices.
#pragma once
#include <cstdint>

#include "render/render_object.h"

struct Mesh;

// Meshes below this many vertices match their edges through an n x n matrix;
// larger ones search the edge table.
constexpr int32_t SHADOW_MATRIX_LIMIT = 2048;

// Builds the volume of the mesh into a constructed object holding no buffers:
// 4E + 3F vertices, 6E + 3F indices, unlocked, listed, without batches, with
// its source_vertex and source_face arrays. Negative counts, or a face naming a
// vertex outside the mesh (printed), leave the object as it was.
void robj_build_shadow_volume(RenderObject *object, const Mesh *mesh, uint32_t flags);

// Refreshes a volume from the mesh's current positions and face normals, into
// the main vertex buffer (target 0) or frame buffer target - 1.
void robj_upload_mesh_frame(RenderObject *object, int32_t target, const Mesh *mesh);

// The lowest face whose corners walk the edge p -> q, or -1.
int32_t robj_find_edge_face(const Mesh *mesh, int32_t p, int32_t q);

// Fills the object with a unit cube (kind 3, 8 vertices, 36 indices, opaque
// white) and marks it as holding an effect of its own.
void robj_create_placeholder(RenderObject *object);
