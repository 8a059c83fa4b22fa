// New meshes made from an existing one without changing its shape much: full
// copies, inside-out and double-sided copies, a copy pushed onto a sphere, and
// the extraction of one group or one texture. Every copy is a new record that
// the caller owns (mesh_destroy). The source is not changed, except that the
// extractions use its vertex marks as scratch.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

// Fills the transformed slots from the mesh's own angles and position: points
// are rotated, then moved; normals only rotated.
void mesh_apply_own_transform(Mesh *mesh);
// Copies the placement shared by the copies: position, angles, slots, kind,
// has_reflection, zone, planes and plane_count (bump is up to the caller).
void mesh_copy_placement(Mesh *target, const Mesh *source);
// Gives target (which has none) a copy of the source's tag text: one string,
// or one per morph frame of the source.
void mesh_copy_tag_text(Mesh *target, const Mesh *source);

// Copies a face's surface (normal, group, textures, mode, lightmap and direction
// blocks, face colour and corner texture coordinates), not its corners or part.
void mesh_face_copy_surface(MeshFace *to, const MeshFace *from);
// Copies a vertex's position, normal, both texture-coordinate pairs and colour.
void mesh_vertex_copy_surface(MeshVertex *to, const MeshVertex *from);

Mesh *mesh_clone(const Mesh *mesh);
// Each face keeps corner 0 and exchanges corners 1 and 2 (with their texture
// coordinates and edge data); normals are negated.
Mesh *mesh_inverted_copy(const Mesh *mesh);
// Vertices and faces twice over: face 2k is face k, face 2k + 1 its reverse on
// the second copy of the vertices.
Mesh *mesh_double_sided_copy(const Mesh *mesh);
// Every vertex pushed onto the sphere of the mesh's bounding radius; a vertex at
// the origin stays where it is.
Mesh *mesh_spherified_copy(const Mesh *mesh);
// The faces of one group with the vertices they use, frames and tag text.
Mesh *mesh_extract_by_group(Mesh *mesh, int32_t group);
// The faces whose texture is t (t >= 0) or is not -1 - t (t < 0); the result
// carries no name, placement, frames or tag text.
Mesh *mesh_extract_by_texture(Mesh *mesh, int32_t t);
// Nothing to unpack: returns -1.
int32_t mesh_unpack(Mesh *mesh);
