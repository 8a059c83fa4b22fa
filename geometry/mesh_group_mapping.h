// Face groups with a planar mapping each (the lightmap coordinates of a
// group's vertices come from a rectangle in the group's plane, aligned with one
// edge of its outline), and vertex normals smoothed within groups only.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

// The rectangle of one group.
struct FaceGroupMapping {
    float origin[3];      // corner of the rectangle (object space)
    float u_end[3];       // origin + U x N: end of the u side
    float v_end[3];       // origin + V x M: end of the v side
    float normal[3];      // the group's plane normal
    float uv_delta_a[2];  // uv of the base edge's first vertex minus uv of its second
    int32_t spare_a;
    float uv_delta_b[2];  // uv of the vertex after the base edge minus uv of the base edge's second vertex
    int32_t spare_b;
};

// Numbers the groups of connected, nearly parallel faces 1 .. G and writes the
// uv2 of every mapped group's vertices. Returns a table of G + 2 records (new[];
// the caller deletes it with delete[]), record g for group g; records 0, G + 1
// and groups without a mapping are zero. group_count, when given, receives G.
FaceGroupMapping *mesh_number_face_groups(Mesh *mesh, int32_t *group_count = nullptr);

// Normals of every morph frame, then vertex normals one face group at a time
// (groups in order of their first face).
void mesh_compute_frame_and_group_normals(Mesh *mesh);
