// Sphere-tree pair tests and their contact routines.
#include "physics/physics_sphere_trees.h"

using namespace geo;

// A missing tree or an index out of range yields null, which the tree tests in this file treat as
// no touch.
const SphereNode *phys_sphere_node(const PhysicsBody *body, int32_t i) {
    const SphereTree *tree = body->sphere_tree;
    if (!tree || !tree->nodes || i < 0 || i >= tree->node_count) return nullptr;
    return &tree->nodes[i];
}

// The -1 of an empty tree can be passed on as a node index, because phys_sphere_node turns it into
// null.
int32_t phys_sphere_root(const PhysicsBody *body) {
    const SphereTree *tree = body->sphere_tree;
    return tree && tree->nodes && tree->node_count > 0 ? tree->node_count - 1 : -1;
}

int phys_sphere_pair_contact(PhysicsWorld *world, int32_t other, float x1, float y1, float z1, float r1, float x2,
                             float y2, float z2, float r2, int record) {
    Vec3 c1 = {x1, y1, z1}, c2 = {x2, y2, z2};
    Vec3 d = sub(c2, c1);
    if (!(2.0f * r2 > length(d))) return 0;
    // The touch result is the same with or without recording; contacts are appended only when
    // record is exactly 1.
    if (record == 1) {
        Vec3 toward = phys_unit_or_down(d);
        phys_append_contact(world, phys_neg(toward), add(c1, scale(toward, r1)), PHYS_CONTACT_BODY, other);
    }
    return 1;
}

// With the body at the origin, radius 2, and a sphere of radius 1.5 at (3, 0, 0), 3.5 > 3 is a
// touch: the contact is at (2, 0, 0) with normal (-1, 0, 0). An exact tangency does not count.
int phys_body_sphere_contact(int32_t index, PhysicsWorld *world, int32_t other, float sx, float sy, float sz,
                             float sr, int record) {
    const PhysicsBody *body = world->bodies[index];
    Vec3 s = {sx, sy, sz};
    Vec3 d = sub(s, body->position);
    if (!(body->radius + sr > length(d))) return 0;
    if (record == 1) {
        Vec3 toward = phys_unit_or_down(d);
        phys_append_contact(world, phys_neg(toward), add(body->position, scale(toward, body->radius)),
                            PHYS_CONTACT_BODY, other);
    }
    return 1;
}

// The mirror case: the same two spheres now give a contact at (1.5, 0, 0), on the passed sphere,
// with normal (1, 0, 0) pointing away from the body.
int phys_sphere_body_contact(PhysicsWorld *world, int32_t index, float sr, float sx, float sy, float sz, int record) {
    const PhysicsBody *body = world->bodies[index];
    Vec3 s = {sx, sy, sz};
    Vec3 d = sub(body->position, s);
    if (!(body->radius + sr > length(d))) return 0;
    if (record == 1) {
        Vec3 toward = phys_unit_or_down(d);
        phys_append_contact(world, phys_neg(toward), add(s, scale(toward, sr)), PHYS_CONTACT_BODY, index);
    }
    return 1;
}

namespace {

// Body `sphere` against node i of body `tree`'s sphere tree; tree_first says
// which of the two is the body under test.
int sphere_vs_tree(PhysicsWorld *world, int32_t sphere, int32_t tree, int32_t i, int record, bool tree_first) {
    const PhysicsBody *tb = world->bodies[tree];
    const PhysicsBody *sb = world->bodies[sphere];
    const SphereNode *node = phys_sphere_node(tb, i);
    if (!node) return 0;
    Vec3 c = phys_xform_point(tb->world_matrix, node->centre);
    // Descent stops at the first node under the limit, which stands for everything beneath it. A
    // node at or over the limit makes no contact itself, so one without children reports no touch.
    if (node->level < world->tree_depth_limit) {
        // The choice of routine puts the contact on the body under test, turns the normal toward
        // it and names the other body.
        if (tree_first) return phys_sphere_body_contact(world, sphere, node->radius, c.x, c.y, c.z, record);
        return phys_body_sphere_contact(sphere, world, tree, c.x, c.y, c.z, node->radius, record);
    }
    // Skipping the whole subtree relies on a node's sphere enclosing its children.
    if (sb->radius + node->radius <= distance(sb->position, c)) return 0;
    int result = 0;
    // No early exit after a hit, so each touching child can record its own contact.
    for (int16_t child : node->children)
        if (child != -1 && sphere_vs_tree(world, sphere, tree, child, record, tree_first) == 1) result = 1;
    return result;
}

}  // namespace

int phys_collide_sphere_spheretree(PhysicsWorld *world, int32_t a, int32_t b, int32_t node, int record) {
    return sphere_vs_tree(world, a, b, node, record, false);
}

int phys_collide_spheretree_sphere(PhysicsWorld *world, int32_t a, int32_t b, int32_t node, int record) {
    return sphere_vs_tree(world, b, a, node, record, true);
}

int phys_collide_spheretree_pair(PhysicsWorld *world, int32_t a, int32_t b, int32_t na, int32_t nb, int record,
                                 int depth) {
    // Outside callers start at depth 0; the recursion passes depth + 1, so nested calls leave
    // separation_depth alone.
    if (depth == 0) world->separation_depth = 0.0f;
    const PhysicsBody *ba = world->bodies[a];
    const PhysicsBody *bb = world->bodies[b];
    const SphereNode *pa = phys_sphere_node(ba, na);
    const SphereNode *pb = phys_sphere_node(bb, nb);
    if (!pa || !pb) return 0;
    Vec3 ca = phys_xform_point(ba->world_matrix, pa->centre);
    Vec3 cb = phys_xform_point(bb->world_matrix, pb->centre);
    const int limit = world->tree_depth_limit;
    bool a_whole = pa->level < limit, b_whole = pb->level < limit;
    if (a_whole && b_whole)
        return phys_sphere_pair_contact(world, b, ca.x, ca.y, ca.z, pa->radius, cb.x, cb.y, cb.z, pb->radius, record);
    if (2.0f * pb->radius <= distance(ca, cb)) return 0;
    // Even depths open a's node and odd depths b's, unless that node is already whole, in which
    // case the other is opened. At depth 0 with a whole, b is opened; both being whole was handled
    // above, so a whole node is never opened.
    bool open_a = (depth % 2 == 0) ? !a_whole : b_whole;
    int result = 0;
    const SphereNode *opened = open_a ? pa : pb;
    for (int16_t child : opened->children) {
        if (child == -1) continue;
        // Only the opened side moves down to a child; the other node stays and is tested against
        // each child in turn.
        int r = open_a ? phys_collide_spheretree_pair(world, a, b, child, nb, record, depth + 1)
                       : phys_collide_spheretree_pair(world, a, b, na, child, record, depth + 1);
        if (r == 1) result = 1;
    }
    return result;
}
