// Walks over box trees and sphere trees.
#include "physics/physics_tree_walks.h"

#include "physics/physics_box_overlap.h"
#include "physics/physics_cores.h"
#include "physics/physics_polygon.h"
#include "physics/physics_sphere_trees.h"

using namespace geo;

// The result of two walks combined: the first when it is not 0, else 1 when
// the second is 1.
static int first_or_second(int first, int second) { return first != 0 ? first : (second == 1 ? 1 : 0); }

// Reduces the subtree to 1 or 0 when node i has level 2 or more, while a node below level 2 hands
// back the plane test's own result. The world matrix moves only the centre and the radius is used
// as stored, so the matrix must not scale the body.
int phys_walk_spheretree_world(PhysicsWorld *world, int32_t index, int32_t i, int32_t plane, int record) {
    const PhysicsBody *body = world->bodies[index];
    const SphereNode *node = phys_sphere_node(body, i);
    if (!node) return 0;
    Vec3 c = phys_xform_point(body->world_matrix, node->centre);
    if (node->level < 2) return phys_sphere_vs_world_plane(world, plane, c.x, c.y, c.z, node->radius, record);
    const float *pl = world->planes[plane];
    // The sphere is clear when its centre's signed distance is at least its radius. With plane (0,
    // 1, 0, -2) and centre (0, 5, 0) the distance is 3: radius 3 is pruned, radius 3.5 goes on to
    // the children. For any other plane index the children are visited whatever the distance.
    if (node->radius <= pl[0] * c.x + pl[1] * c.y + pl[2] * c.z + pl[3] && plane == 0) return 0;
    int sum = 0;
    // No early exit after a hit: each child has to run so that its contacts are recorded too.
    for (int16_t child : node->children)
        if (child != -1) sum += phys_walk_spheretree_world(world, index, child, plane, record);
    return sum > 0 ? 1 : 0;
}

int phys_walk_spheretree_polygon(PhysicsWorld *world, int32_t index, int32_t i, const MeshFace *face, int record) {
    const PhysicsBody *body = world->bodies[index];
    const SphereNode *node = phys_sphere_node(body, i);
    if (!node) return 0;
    Vec3 c = phys_xform_point(body->world_matrix, node->centre);
    if (node->level < 2) return phys_sphere_vs_polygon(world, face, c.x, c.y, c.z, node->radius, record);
    // The enclosing sphere is tested with record 0, so it adds no contact of its own. Only a
    // result of 0 prunes here, whereas the box walks prune on anything but 1.
    if (phys_sphere_vs_polygon(world, face, c.x, c.y, c.z, node->radius, 0) == 0) return 0;
    int sum = 0;
    for (int16_t child : node->children)
        if (child != -1) sum += phys_walk_spheretree_polygon(world, index, child, face, record);
    return sum > 0 ? 1 : 0;
}

int phys_walk_boxtree_polygon(PhysicsWorld *world, int32_t body, const ObbNode *node, const MeshFace *face,
                              int record) {
    if (!node) return 0;
    switch (node->kind) {
    // This node carries a box of its own as well as a subtree, so the child is walked even when
    // the own box misses. Nothing here relies on the box enclosing the child.
    case OBB_NODE_LEAF_CONTINUED: {
        int own = phys_box_node_vs_polygon(world, body, node, face, record);
        int child = phys_walk_boxtree_polygon(world, body, node->child1, face, record);
        return own + child > 0 ? 1 : 0;
    }
    case OBB_NODE_PASS:
        if (phys_box_node_vs_polygon(world, body, node, face, 0) != 1) return 0;
        return phys_walk_boxtree_polygon(world, body, node->child1, face, record);
    case OBB_NODE_LEAF:
        return phys_box_node_vs_polygon(world, body, node, face, record);
    // Both children are walked even if the first one hits, since stopping early would lose the
    // second one's contacts.
    case OBB_NODE_INNER: {
        if (phys_box_node_vs_polygon(world, body, node, face, 0) != 1) return 0;
        int first = phys_walk_boxtree_polygon(world, body, node->child1, face, record);
        int second = phys_walk_boxtree_polygon(world, body, node->child2, face, record);
        return first + second > 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

// Descends the sphere tree only; box_node stays the same through the recursion, and its own
// children are not visited here.
int phys_sphere_node_vs_box_node(PhysicsWorld *world, int32_t box_body, int32_t sphere_body, const ObbNode *box_node,
                                 int32_t sphere_node, int record) {
    const PhysicsBody *sb = world->bodies[sphere_body];
    const SphereNode *node = phys_sphere_node(sb, sphere_node);
    if (!node || !box_node) return 0;
    Vec3 c = phys_xform_point(sb->world_matrix, node->centre);
    if (node->level == 1)
        return phys_sphere_vs_box_node(world, box_body, sphere_body, box_node, c.x, c.y, c.z, node->radius, record);
    if (phys_sphere_vs_box_node(world, box_body, sphere_body, box_node, c.x, c.y, c.z, node->radius, 0) == 0) return 0;
    int result = 0;
    // A hit sets result but does not end the loop, so the remaining children can still record
    // contacts.
    for (int16_t child : node->children)
        if (child != -1 && phys_sphere_node_vs_box_node(world, box_body, sphere_body, box_node, child, record) == 1)
            result = 1;
    return result;
}

namespace {

typedef int (*BodyNodeCore)(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);

// The tree of `tree` against body `other`; the core always takes the tree body
// first. With turn set (the other body is the one under test) the recorded
// contacts are turned toward it and name the tree body.
int walk_body_tree(PhysicsWorld *world, int32_t tree, int32_t other, const ObbNode *node, int record,
                   BodyNodeCore core, bool turn) {
    if (!node) return 0;
    // Contacts recorded by this call start at this index. It must be read before the core runs, or
    // the new contacts could not be told from those already in the world.
    const int32_t entry = world->contact_count;
    auto turn_new = [&]() {
        if (turn && record == 1) phys_turn_contacts(world, entry, tree);
    };
    switch (node->kind) {
    case OBB_NODE_PASS:
        if (core(world, tree, other, node, 0) != 1) return 0;
        return walk_body_tree(world, tree, other, node->child1, record, core, turn);
    case OBB_NODE_LEAF_CONTINUED: {
        int own = core(world, tree, other, node, record);
        // Turn before descending, because the child call turns its own contacts. If the count is 5
        // on entry and the core adds 2, this turn starts at 5 and the child's at 7; turning after
        // the child would turn its contacts twice.
        turn_new();
        int child = walk_body_tree(world, tree, other, node->child1, record, core, turn);
        // The own result wins when it is not 0: own 2 and child 1 give 2. With own 0, a child
        // result other than 1 counts as 0.
        return first_or_second(own, child);
    }
    case OBB_NODE_LEAF: {
        int own = core(world, tree, other, node, record);
        turn_new();
        return own;
    }
    // No turning at this level: the box test records nothing, and the leaves below turn what they
    // add.
    case OBB_NODE_INNER: {
        if (core(world, tree, other, node, 0) != 1) return 0;
        int first = walk_body_tree(world, tree, other, node->child1, record, core, turn);
        int second = walk_body_tree(world, tree, other, node->child2, record, core, turn);
        return first_or_second(first, second);
    }
    default:
        return 0;
    }
}

}  // namespace

// The tree belongs to b, so b is passed first and turning is switched on to give contacts as seen
// from a.
int phys_walk_sphere_vs_boxtree(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record) {
    return walk_body_tree(world, b, a, node, record, phys_sphere_body_vs_box_node, true);
}

int phys_walk_box_vs_boxtree(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record) {
    return walk_body_tree(world, b, a, node, record, phys_box_body_vs_box_node, true);
}

int phys_walk_boxtree_vs_sphere(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record) {
    return walk_body_tree(world, a, b, node, record, phys_sphere_body_vs_box_node, false);
}

int phys_walk_boxtree_vs_box(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record) {
    return walk_body_tree(world, a, b, node, record, phys_box_body_vs_box_node, false);
}

// The enclosing boxes must overlap before either tree is descended. Callers choose the starting
// depth, and its parity decides which tree goes first.
int phys_walk_boxtree_pair(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *p, const ObbNode *q, int record,
                           int depth) {
    if (!p || !q) return 0;
    bool p_leaf = p->kind == OBB_NODE_LEAF, q_leaf = q->kind == OBB_NODE_LEAF;
    if (p_leaf && q_leaf) return phys_box_overlap(world, a, b, p, q, record);
    if (phys_box_overlap(world, a, b, p, q, 0) != 1) return 0;
    // The node chosen is never a leaf, since the case of two leaves has already returned. At depth
    // 0 with p inner, p is split; at depth 1, q is split unless it is a leaf, in which case p is
    // split again.
    bool descend_a = (depth % 2 == 0) ? !p_leaf : q_leaf;
    int first, second;
    if (descend_a) {
        first = phys_walk_boxtree_pair(world, a, b, p->child1, q, record, depth + 1);
        second = phys_walk_boxtree_pair(world, a, b, p->child2, q, record, depth + 1);
    } else {
        first = phys_walk_boxtree_pair(world, a, b, p, q->child1, record, depth + 1);
        second = phys_walk_boxtree_pair(world, a, b, p, q->child2, record, depth + 1);
    }
    return first_or_second(first, second);
}

namespace {

// The tree node t of one body against the chain headed by c of the other;
// chain_on_b says on which side the chain is (the overlap test always takes
// a's node first).
int tree_vs_chain(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *t, const ObbNode *c, int record,
                  bool chain_on_b) {
    // The chain head c stays fixed while t descends. Its box only prunes inner nodes of t; the
    // links tested against a leaf begin at c->child1.
    if (!t || !c || c->kind != OBB_NODE_PASS) return 0;
    auto overlap = [&](const ObbNode *tree_node, const ObbNode *chain_node, int rec) {
        return chain_on_b ? phys_box_overlap(world, a, b, tree_node, chain_node, rec)
                          : phys_box_overlap(world, a, b, chain_node, tree_node, rec);
    };
    if (t->kind == OBB_NODE_LEAF) {
        int result = 0;
        // Stops at the first link returning 1, or after a leaf link, whose child1 is not followed.
        // The result is that of the last link tested, and 0 if the head has no child.
        for (const ObbNode *link = c->child1; link; link = link->child1) {
            result = overlap(t, link, record);
            if (result == 1 || link->kind == OBB_NODE_LEAF) break;
        }
        return result;
    }
    if (t->kind == OBB_NODE_INNER && overlap(t, c, 0) == 1) {
        int first = tree_vs_chain(world, a, b, t->child1, c, record, chain_on_b);
        int second = tree_vs_chain(world, a, b, t->child2, c, record, chain_on_b);
        return first_or_second(first, second);
    }
    return 0;
}

}  // namespace

int phys_walk_boxtree_vs_chain(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *t, const ObbNode *c,
                               int record) {
    return tree_vs_chain(world, a, b, t, c, record, true);
}

int phys_walk_chain_vs_boxtree(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *c, const ObbNode *t,
                               int record) {
    return tree_vs_chain(world, a, b, t, c, record, false);
}

int phys_walk_chain_pair(const ObbNode *p, PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *q, int record) {
    if (!p || !q || q->kind != OBB_NODE_PASS) return 0;
    if (phys_box_overlap(world, a, b, p, q, 0) != 1) return 0;
    // Each link of p restarts q's chain from its first link, so 3 links against 2 cost up to 6
    // tests. The heads serve only for the unrecorded test above.
    for (const ObbNode *pa = p->child1; pa; pa = pa->child1) {
        for (const ObbNode *qb = q->child1; qb; qb = qb->child1) {
            if (phys_box_overlap(world, a, b, pa, qb, record) == 1) return 1;
            if (qb->kind == OBB_NODE_LEAF) break;
        }
        if (pa->kind == OBB_NODE_LEAF) break;
    }
    return 0;
}
