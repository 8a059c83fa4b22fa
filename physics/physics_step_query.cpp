// The step-length query over the shapes and their trees.
#include "physics/physics_step_query.h"

#include <cmath>

#include "physics/physics_sphere_trees.h"

// Answers, as 1 or 0, whether a distance x is longer than the small sizes of a collision shape;
// one half extent shorter than x is enough. phys_body_step_query turns a velocity and a scale into
// x and picks the test by shape type, and the two tree walks combine the answers of the nodes they
// reach. The comparisons are strict, so an equal size answers 0, as do a missing node and an
// unlisted shape.
static bool exceeds_any(float x, Vec3 e) { return x > e.x || x > e.y || x > e.z; }

uint8_t phys_point_query_boxtree(PhysicsWorld *world, int32_t body, const ObbNode *node, float x, Vec3 vector,
                                 Vec3 second) {
    if (!node) return 0;
    switch (node->kind) {
    case OBB_NODE_LEAF:
        return exceeds_any(x, node->half_extents) ? 1 : 0;
    case OBB_NODE_LEAF_CONTINUED:
        // This kind is tested itself and then followed through child1 too.
        return (exceeds_any(x, node->half_extents) ||
                phys_point_query_boxtree(world, body, node->child1, x, vector, second))
                   ? 1
                   : 0;
    case OBB_NODE_PASS:
        return phys_point_query_boxtree(world, body, node->child1, x, vector, second);
    case OBB_NODE_INNER:
        return (phys_point_query_boxtree(world, body, node->child1, x, vector, second) |
                phys_point_query_boxtree(world, body, node->child2, x, vector, second));
    default:
        return 0;
    }
}

uint8_t phys_point_query_spheretree(PhysicsWorld *world, int32_t body, int32_t i, float x, Vec3 vector,
                                    Vec3 second) {
    const SphereNode *node = phys_sphere_node(world->bodies[body], i);
    if (!node) return 0;
    // Levels below 2 end the walk; a child of -1 is an empty place.
    if (node->level < 2) return node->radius < x ? 1 : 0;
    uint8_t result = 0;
    for (int16_t child : node->children)
        if (child != -1) result |= phys_point_query_spheretree(world, body, child, x, vector, second);
    return result;
}

uint8_t phys_body_step_query(PhysicsWorld *world, int32_t index, float vx, float vy, float vz, Vec3 second,
                             float scale) {
    const PhysicsBody *body = world->bodies[index];
    const Vec3 v = {vx, vy, vz};
    // At speed 5 and scale 0.01 the motion is 0.05, which exceeds a radius of 0.04.
    const float x = sqrtf(vx * vx + vy * vy + vz * vz) * scale;
    switch (body->shape_type) {
    case PHYS_SHAPE_SPHERE:
    case PHYS_SHAPE_CYLINDER:
        return body->radius < x ? 1 : 0;
    case PHYS_SHAPE_SPHERE_TREE:
        return phys_point_query_spheretree(world, index, phys_sphere_root(body), x, v, second);
    case PHYS_SHAPE_BOX_TREE:
        return phys_point_query_boxtree(world, index, body->shape_tree, x, v, second);
    case PHYS_SHAPE_MESH_BOX_TREE:
        return body->shape_tree && exceeds_any(x, body->shape_tree->half_extents) ? 1 : 0;
    default:
        return 0;
    }
}
