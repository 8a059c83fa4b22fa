// Standard solids generated into an empty mesh (fresh from mesh_init; earlier
// arrays are not released), centred on the origin and named "OBJ". meshgen_box
// is declared with the mesh record.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

// Separate sides: 24 vertices, 12 faces.
void meshgen_cube(Mesh *mesh, float size_x, float size_y, float size_z);
// A square in the y = 0 plane: 4 vertices, 2 faces, texture coordinates +-10.
void meshgen_plane(Mesh *mesh, float half_side);
// n(n - 1) + 2 vertices, 2n(n - 1) faces; n must be at least 2.
void meshgen_sphere(Mesh *mesh, float radius, int32_t segments);
// Closed cylinder along z: 4n + 6 vertices, 4n faces; n at least 1.
void meshgen_cylinder(Mesh *mesh, float height, float radius, int32_t sides);
// Six-sided prism along y: 36 vertices, 20 faces.
void meshgen_hex_prism(Mesh *mesh, float height, float radius);
// Open tube along z: 2n + 2 vertices, 2n faces; not linked, no normals.
void meshgen_tube(Mesh *mesh, float length, float top_radius, float bottom_radius, int32_t sides);
// Open tube of three bands with a flared foot: 4n + 4 vertices, 6n faces; not
// linked, no normals.
void meshgen_flared_tube(Mesh *mesh, float length, float top_radius, float bottom_radius, int32_t sides);
