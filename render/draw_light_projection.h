// Projecting the texture bound to stage 0 from a light through a rectangle
// onto the faces of a collider's mesh, like a slide projector: each face
// group that turns to the light and lies beyond the rectangle receives the
// part of the rectangle it covers, cut by the wedge of planes through the
// light and the group's outline and laid onto its face's plane. The pieces go
// into the state's projection_object with texture coordinates 0..1 across the
// rectangle, and are drawn with a slope-scaled depth bias or left there as
// draw batches.
#pragma once
#include <cstdint>

#include "base/list.h"

struct MeshCollider;
struct RendererState;

// Flags of r3d_draw_light_projection.
enum : int32_t {
    R3D_PROJECT_FRESH = 1,        // start the scratch object afresh
    R3D_PROJECT_GROUPS = 2,       // one batch per group key, the faces' own texture as the first layer
    R3D_PROJECT_QUERY = 4,        // ask the face tree for candidates; the rectangle starts at the target
};

// Work room of one call: clipped vertices and pieces of one face.
constexpr int32_t R3D_PROJECTION_WORK_VERTICES = 50000;

// The items (positions in the face tree's found list) of one group key.
struct ProjectionGroup {
    int32_t key;
    IntList items;
};

// Appends an empty group with this key and returns it.
ProjectionGroup *list_append_record48(List<ProjectionGroup> *groups, int32_t key);
// Frees every group's item list and the groups.
void projection_groups_clear(List<ProjectionGroup> *groups);

// Projects from light `light_slot` through the rectangle of half sizes
// half_width x half_height around the target (flags: R3D_PROJECT_*). The
// caller has bound the texture (bound_slot0), set the draw's render states
// and brought the collider up to date. The collider's mesh gets new
// transformed positions and normals, its face tree a new found list, and the
// world transform is left as the identity. A call with R3D_PROJECT_GROUPS on
// an object without a second texture pair works as without it. Vertices and
// triangles beyond the object's room are dropped: what fits is still drawn.
// Main thread only (the work room is kept between calls).
void r3d_draw_light_projection(int32_t light_slot, RendererState *state, float target_x, float target_y,
                               float target_z, float half_width, float half_height, MeshCollider *collider,
                               int32_t flags);
