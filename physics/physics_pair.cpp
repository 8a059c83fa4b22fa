// The pair dispatcher, the sphere pair test and the game's touch question.
#include "physics/physics_pair.h"

#include <cmath>

#include "physics/physics_body.h"
#include "physics/physics_box_overlap.h"
#include "physics/physics_box_topology.h"
#include "physics/physics_cylinder.h"
#include "physics/physics_mesh_pair.h"
#include "physics/physics_shape_pairs.h"
#include "physics/physics_sphere_trees.h"
#include "physics/physics_tree_walks.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world.h"

using namespace geo;

// Decides whether two bodies touch by joining their shape numbers into a code and passing the pair
// to the matching test, which can also record contacts in the world. Bodies are named by their
// slot in the world's table, and the order of the two slots decides which body a contact names.
// Many pairs must first pass a bounding-sphere check. The touch question for two body pointers
// finds their slots in the static world, refreshes their matrices and runs the same dispatcher
// with recording off.
int phys_sphere_pair(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    const PhysicsBody *A = world->bodies[a];
    const PhysicsBody *B = world->bodies[b];
    Vec3 d = sub(B->position, A->position);
    // The margin makes near misses count: with radii 1 and 2, the spheres touch at any distance
    // below 3 plus the margin.
    if (!(A->radius + B->radius + phys_contact_margin > length(d))) return 0;
    if (record == 1) {
        Vec3 toward = phys_unit_or_down(d);  // coincident centres: (0, -1, 0)
        // The normal points from B back to A and the point lies on A's surface. With A at the
        // origin, radius 1, and B at (1.5, 0, 0), the normal is (-1, 0, 0) and the point (1, 0,
        // 0).
        phys_append_contact(world, phys_neg(toward), add(A->position, scale(toward, A->radius)), PHYS_CONTACT_BODY, b);
    }
    return 1;
}

namespace {

// The shape pair as one number, A's shape in the tens.
constexpr int pair_code(int a, int b) { return a * 10 + b; }

// Two mesh box trees: with polygons on both sides the polygon test decides,
// after the cheap box-tree test when the two are of similar size.
int mesh_tree_pair(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    const PhysicsBody *A = world->bodies[a];
    const PhysicsBody *B = world->bodies[b];
    if (A->mesh_collision && B->mesh_collision) {
        // Radii 5 and 2 go straight to the polygons, since 5 > 4; radii 4 and 2 take the box-tree
        // test first, since 4 > 4 fails.
        if (A->radius > 2.0f * B->radius || B->radius > 2.0f * A->radius)
            return phys_collide_obbtree_pair(world, a, b, record);
        // Record is 0 here because this test only filters; contacts come from the polygon test
        // below.
        if (phys_collide_boxtree_pair(A->shape_tree, B->shape_tree, world, a, b, 0) == 0) return 0;
        return phys_collide_obbtree_pair(world, a, b, record);
    }
    return phys_collide_boxtree_pair(A->shape_tree, B->shape_tree, world, a, b, record);
}

}  // namespace

int phys_collide_pair(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    const PhysicsBody *A = world->bodies[a];
    const PhysicsBody *B = world->bodies[b];
    // The order of the bodies is part of the code: shapes 3 and 5 give 35, the same two swapped
    // give 53, and each has its own case.
    const int code = pair_code(A->shape_type, B->shape_type);
    // The pairs that involve a tree first run the strict bounding-sphere test.
    switch (code) {
    case pair_code(6, 6): case pair_code(6, 3): case pair_code(3, 6): case pair_code(3, 5):
    case pair_code(5, 3): case pair_code(4, 2): case pair_code(2, 4): case pair_code(4, 4):
    case pair_code(4, 3): case pair_code(3, 4): case pair_code(3, 2): case pair_code(2, 3):
    case pair_code(3, 1): case pair_code(1, 3): case pair_code(3, 3):
        // No margin is added here, unlike in the sphere pair: radii 1 and 2 at distance 3 are
        // already apart. Pairs 4-5 and 5-4, and pairs made only of shapes 1, 2 and 5, go to their
        // own tests without this check.
        if (!(A->radius + B->radius > distance(A->position, B->position))) return 0;
        break;
    default:
        break;
    }
    switch (code) {
    case pair_code(6, 6):
        return mesh_tree_pair(world, a, b, record);
    // A shape 6 body also has a box tree, so against shape 3 it is handled as one and its polygons
    // are not consulted.
    case pair_code(6, 3):
    case pair_code(3, 6):
    case pair_code(3, 3):
        return phys_collide_boxtree_pair(A->shape_tree, B->shape_tree, world, a, b, record);
    case pair_code(5, 5):
        return phys_collide_cylinder_pair(world, a, b, record);
    case pair_code(5, 4):
        return phys_collide_cylinder_spheretree(world, a, b, phys_sphere_root(B), record);
    case pair_code(4, 5):
        return phys_collide_spheretree_cylinder(world, a, b, phys_sphere_root(A), record);
    case pair_code(3, 5):
        return phys_collide_boxtree_cylinder(world, a, b, A->shape_tree, record);
    case pair_code(5, 3):
        return phys_collide_cylinder_boxtree(world, a, b, B->shape_tree, record);
    case pair_code(5, 2):
        return phys_collide_cylinder_sphere(a, world, b, B->position.x, B->position.y, B->position.z, B->radius,
                                            record);
    case pair_code(2, 5): {
        // The cylinder test with the roles exchanged; its contacts are turned
        // toward the sphere A and name the cylinder B.
        int32_t entry = world->contact_count;
        int r = phys_collide_cylinder_sphere(b, world, a, A->position.x, A->position.y, A->position.z, A->radius,
                                             record);
        // entry holds the contact count from before the test, so contacts recorded by earlier
        // pairs are left as they were.
        if (record != 0) phys_turn_contacts(world, entry, b);
        return r;
    }
    case pair_code(4, 2):
        return phys_collide_spheretree_sphere(world, a, b, phys_sphere_root(A), record);
    case pair_code(2, 4):
        return phys_collide_sphere_spheretree(world, a, b, phys_sphere_root(B), record);
    case pair_code(4, 4):
        if (!A->shape_tree || !B->shape_tree) return 0;
        // Only a result of 1 from the box test on the two shape trees lets the sphere-tree walk
        // start.
        if (phys_box_overlap(world, a, b, A->shape_tree, B->shape_tree, 0) != 1) return 0;
        return phys_collide_spheretree_pair(world, a, b, phys_sphere_root(A), phys_sphere_root(B), record, 0);
    case pair_code(4, 3):
        return phys_collide_spheretree_boxtree(a, world, b, phys_sphere_root(A), B->shape_tree, record);
    case pair_code(3, 4):
        // The slots are passed as b, then a, while the trees stay in the order A, B. In both mixed
        // cases the first slot belongs to the body with the sphere tree.
        return phys_collide_boxtree_spheretree(b, world, a, A->shape_tree, phys_sphere_root(B), record);
    case pair_code(2, 2):
        return phys_sphere_pair(world, a, b, record);
    case pair_code(2, 1):
        return phys_collide_sphere_box(world, a, b, record);
    case pair_code(1, 2):
        return phys_collide_box_sphere(world, a, b, record);
    case pair_code(1, 1):
        return phys_collide_box_pair(world, a, b, record);
    case pair_code(3, 2):
        return phys_walk_boxtree_vs_sphere(world, a, b, A->shape_tree, record);
    case pair_code(2, 3):
        return phys_walk_sphere_vs_boxtree(world, a, b, B->shape_tree, record);
    case pair_code(3, 1):
        return phys_walk_boxtree_vs_box(world, a, b, A->shape_tree, record);
    case pair_code(1, 3):
        return phys_walk_box_vs_boxtree(world, a, b, B->shape_tree, record);
    default:
        // Every other pair never touches (1-4, 1-5, 1-6, 2-6, 4-6, 5-6 and
        // their mirrors, and shapes outside 1 to 6).
        return 0;
    }
}

static int32_t static_slot_of(const PhysicsBody *body) {
    const PhysicsWorld &world = physics_world_static;
    // The scan stops at the table size even if body_count is larger. A body outside the table,
    // such as a joint's anchor body, gives -1.
    for (int32_t i = 0; i < world.body_count && i < PHYS_MAX_BODIES; i++)
        if (world.bodies[i] == body) return i;
    return -1;
}

int phys_bodies_touch(PhysicsBody *a, PhysicsBody *b) {
    int32_t slot_a = static_slot_of(a);
    int32_t slot_b = static_slot_of(b);
    // Returns before any matrix is written: the pair test needs slots, so a body that is not in
    // the static world touches nothing.
    if (slot_a < 0 || slot_b < 0) return 0;
    // The pair tests read the matrices stored in the bodies, so both are rebuilt from the current
    // pose before the call.
    phys_body_world_matrix(a, &a->world_matrix);
    phys_body_rotation_matrix(a, &a->rotation_matrix);
    phys_body_world_matrix(b, &b->world_matrix);
    phys_body_rotation_matrix(b, &b->rotation_matrix);
    // With record 0 no contacts are asked for, yet the call is not free of side effects: a mesh
    // pair still resets the world's separation results and the face marks.
    return phys_collide_pair(&physics_world_static, slot_a, slot_b, 0);
}
