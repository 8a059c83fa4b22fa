// Shape selection, the probe box node and the inertia of each shape.
#include "physics/physics_shapes.h"

#include <cmath>

#include "base/log.h"
#include "physics/physics_body.h"

namespace {

// The probe box is always this high either side of its centre.
constexpr float kProbeHalfHeight = 0.85f;

// Starts from the identity, so the entries off the diagonal are 0 whatever the matrix held before.
void set_diagonal(Matrix4 *m, float xx, float yy, float zz) {
    mat4_identity(m);
    m->m[0] = xx;
    m->m[5] = yy;
    m->m[10] = zz;
}

// The solid box of half extents h: its tensor, and the half diagonal.
float box_inertia(PhysicsBody *body, Vec3 h) {
    // Half extents are doubled to full edges first, and 0.083333336 is the 1/12 of the solid-box
    // formula. Mass 12 with h = (1, 2, 3) gives squared edges 4, 16, 36, a diagonal of 52, 40, 20
    // and a returned half diagonal of about 3.74.
    const float m = body->mass;
    const float x2 = (2.0f * h.x) * (2.0f * h.x);
    const float y2 = (2.0f * h.y) * (2.0f * h.y);
    const float z2 = (2.0f * h.z) * (2.0f * h.z);
    set_diagonal(&body->inertia, (y2 + z2) * m * 0.083333336f, (x2 + z2) * m * 0.083333336f,
                 (x2 + y2) * m * 0.083333336f);
    return sqrtf(h.x * h.x + h.y * h.y + h.z * h.z);
}

// The radius is an input here, so it must be set before the inertia is computed. Mass 5 and radius
// 2 give 8 on the whole diagonal.
void sphere_inertia(PhysicsBody *body) {
    const float r = body->radius;
    const float i = body->mass * 2.0f * (r * r) * 0.2f;
    set_diagonal(&body->inertia, i, i, i);
}

void cylinder_inertia(PhysicsBody *body) {
    const float r2 = body->radius * body->radius;
    const float l2 = body->length * body->length;
    // This is m(3r² + l²)/12 rearranged: mass 12, radius 1 and length 3 give 12 across the axis
    // and 6 along it.
    const float side = (l2 * 0.33333334f + r2) * body->mass * 0.25f;
    set_diagonal(&body->inertia, side, side, r2 * body->mass * 0.5f);
}

// The root box of a tree shape, or null (with a message) when the body has
// no tree to take it from.
const ObbNode *root_box(const PhysicsBody *body) {
    if (!body->shape_tree)
        log_message("physics", "phys_body_compute_inertia: shape %d has no shape tree; inertia left as it was",
                    body->shape_type);
    return body->shape_tree;
}

}  // namespace

// Clearing tree_as_sphere makes phys_body_compute_inertia use the tree's root box rather than the
// sphere formula.
void phys_body_set_shape6(PhysicsBody *body) {
    body->shape_type = PHYS_SHAPE_MESH_BOX_TREE;
    body->mesh_collision = 1;
    body->tree_as_sphere = 0;
}

void phys_body_set_shape6_plain(PhysicsBody *body) {
    body->shape_type = PHYS_SHAPE_MESH_BOX_TREE;
    body->mesh_collision = 0;
    body->tree_as_sphere = 0;
}

void phys_body_set_shape3(PhysicsBody *body) {
    body->shape_type = PHYS_SHAPE_BOX_TREE;
    body->mesh_collision = 0;
    body->attached_mesh = nullptr;
}

// Leaves shape_type alone, so the shape is chosen separately. The length check avoids a division
// by zero; (3, 0, 4) becomes (0.6, 0, 0.8).
void phys_body_set_axis(PhysicsBody *body, float radius, float ax, float ay, float az) {
    body->radius = radius;
    const float length = sqrtf(ax * ax + ay * ay + az * az);
    if (length > 0.0f) body->axis = {ax / length, ay / length, az / length};
    else body->axis = {ax, ay, az};
    body->length = 1.0f;
}

// Run again after a change to mass, shape or dimensions, since both tensors are stored results.
void phys_body_compute_inertia(PhysicsBody *body) {
    switch (body->shape_type) {
    case PHYS_SHAPE_BOX:
        body->radius = box_inertia(body, body->half_extents);
        break;
    case PHYS_SHAPE_MESH_BOX_TREE:
        if (body->tree_as_sphere) {
            sphere_inertia(body);
            break;
        }
        [[fallthrough]];
    case PHYS_SHAPE_BOX_TREE:
        if (const ObbNode *root = root_box(body)) body->radius = box_inertia(body, root->half_extents);
        break;
    case PHYS_SHAPE_SPHERE_TREE:
        // The returned half diagonal is dropped on purpose of the tensor alone: a sphere tree
        // keeps the radius it already has.
        if (const ObbNode *root = root_box(body)) box_inertia(body, root->half_extents);
        break;
    case PHYS_SHAPE_SPHERE:
        sphere_inertia(body);
        break;
    case PHYS_SHAPE_CYLINDER:
        cylinder_inertia(body);
        break;
    default:
        break;
    }
    const Matrix4 &i = body->inertia;
    // Inverting entry by entry is a full inverse only because the tensor is diagonal; each entry
    // must be nonzero for a finite result.
    set_diagonal(&body->inverse_inertia, 1.0f / i.m[0], 1.0f / i.m[5], 1.0f / i.m[10]);
}

void phys_world_reset_bodies(PhysicsWorld *world) {
    for (int32_t i = 0; i < world->body_count && i < PHYS_MAX_BODIES; i++) {
        PhysicsBody *body = world->bodies[i];
        phys_body_clear_motion(body);
        phys_body_compute_inertia(body);
    }
}

void phys_obb_box_init(ObbNode *node, float width, float depth) {
    node->kind = OBB_NODE_LEAF;
    node->centre = {0.0f, 0.0f, 0.0f};
    node->axes[0] = {1.0f, 0.0f, 0.0f};
    node->axes[1] = {0.0f, 1.0f, 0.0f};
    node->axes[2] = {0.0f, 0.0f, 1.0f};
    // Width 0.6 and depth 0.4 give half extents (0.3, 0.85, 0.2). The negated copy below must
    // change along with them.
    node->half_extents = {width * 0.5f, kProbeHalfHeight, depth * 0.5f};
    node->neg_half_extents = {-node->half_extents.x, -kProbeHalfHeight, -node->half_extents.z};
    node->child1 = nullptr;
    node->child2 = nullptr;
}
