// Vertex welding: a new mesh in which vertices at one place are one, and faces
// that collapse are dropped. mesh_weld_vertices keeps texture seams (vertices
// merge only when both texture-coordinate pairs agree too); mesh_weld_by_distance
// merges by position alone. Results are new meshes owned by the caller; the
// source's vertex marks are overwritten (1 kept, 0 merged).
#pragma once
#include "geometry/mesh.h"

Mesh *mesh_weld_vertices(Mesh *mesh);
// Merges vertices closer than mesh_weld_epsilon x factor; carries morph frames
// (normals recomputed per frame) and the tag text; per-corner uv are zeroed.
Mesh *mesh_weld_by_distance(Mesh *mesh, float factor);
// mesh_weld_vertices, then the coplanar merge of the welded copy.
Mesh *mesh_weld_and_merge_coplanar(Mesh *mesh);
