// World construction and clearing, the body table and the static world.
#include "physics/physics_world.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "physics/physics_body.h"
#include "physics/physics_joints.h"
#include "physics/physics_pair.h"

// Builds, empties and frees physics worlds and keeps their body tables. A world goes through
// phys_world_init, phys_world_clear and phys_world_release in that order: clearing frees face
// trees and joint chains, releasing frees the work block and the contact log, so releasing first
// would leave trees and chains behind. Table bodies are borrowed pointers that removal and
// clearing only drop. The heap pair phys_world_new and phys_world_delete and the startup pair for
// the static world run the same steps.
PhysicsWorld physics_world_static;

// Pointers already in the record are overwritten without being freed, so a world in use must be
// cleared and released before it is initialised again.
PhysicsWorld *phys_world_init(PhysicsWorld *world) {
    list_init(&world->contact_log);
    for (MeshCollider &collider : world->colliders) {
        collider.face_tree = FaceBspTree{};
        mat4_identity(&collider.matrix);
        collider.enabled = 0;
        collider.use_matrix = 0;
        collider.hold_pose = 0;
    }
    world->step_variant = 0;
    world->tree_depth_limit = 3;
    world->plane_count = 0;
    world->body_count = 0;
    world->gravity = 9.81f;
    world->time_step = 1.0f;
    world->joint_chain_count = 0;
    world->collider_count = 0;
    world->record_contacts = 0;
    world->final_pair_separation = 0;
    world->step_mode = 1;
    world->rest_frames = 0;
    world->substep_pair_separation = 0;
    world->adaptive_substeps = 1;
    world->substep_ceiling = 16;
    // A failed allocation is only logged: the world is still returned, with work_buffer null.
    world->work_buffer = static_cast<uint8_t *>(calloc(PHYS_WORK_BUFFER_BYTES, 1));
    if (!world->work_buffer)
        log_message("physics", "phys_world_init: no memory for the %d-byte work block", PHYS_WORK_BUFFER_BYTES);
    return world;
}

void phys_collider_release_tree(MeshCollider *collider) {
    // The workspaces hung on the leaves' groups go first, then the tree's
    // lists and nodes; the record is left empty.
    FaceBspTree *tree = &collider->face_tree;
    bsp_tree_release_leaves(tree, tree->root);
    bsp_tree_destroy(tree);
}

// A tree without a root may still hold the lists of a past query.
static bool face_tree_in_use(const FaceBspTree &tree) {
    return tree.root || tree.hits || tree.groups || tree.found;
}

// Frees one joint chain: the anchor bodies that the world owns, the solver
// arrays of the chain's first joint and every joint.
static void free_joint_chain(PhysicsJoint *joint) {
    while (joint) {
        // The link is read before the delete, because the joint's memory may not be touched
        // afterwards.
        PhysicsJoint *next = joint->next;
        phys_joint_delete(joint);
        joint = next;
    }
}

void phys_world_clear(PhysicsWorld *world) {
    int32_t colliders = world->collider_count;
    // The counts are clamped to the table sizes before they are used as loop bounds, so a count
    // that ran too high cannot index past the arrays.
    if (colliders > PHYS_MAX_COLLIDERS) colliders = PHYS_MAX_COLLIDERS;
    for (int32_t i = 0; i < colliders; i++)
        if (face_tree_in_use(world->colliders[i].face_tree)) phys_collider_release_tree(&world->colliders[i]);
    world->collider_count = 0;
    world->body_count = 0;
    world->plane_count = 0;
    int32_t chains = world->joint_chain_count;
    if (chains > PHYS_MAX_JOINT_CHAINS) chains = PHYS_MAX_JOINT_CHAINS;
    for (int32_t i = 0; i < chains; i++) {
        free_joint_chain(world->joint_chains[i]);
        world->joint_chains[i] = nullptr;
    }
    world->joint_chain_count = 0;
}

void phys_world_release(PhysicsWorld *world) {
    free(world->work_buffer);
    // Nulling the pointer makes a repeated release pass null to free, which ignores it.
    world->work_buffer = nullptr;
    list_clear(&world->contact_log);
}

PhysicsWorld *phys_world_new() {
    // The parentheses value-initialise the record, so fields that phys_world_init leaves alone,
    // such as contact_count, start at zero.
    PhysicsWorld *world = new PhysicsWorld();
    return phys_world_init(world);
}

void phys_world_delete(PhysicsWorld *world) {
    if (!world) return;
    phys_world_clear(world);
    phys_world_release(world);
    delete world;
}

void phys_static_world_startup() { phys_world_init(&physics_world_static); }

void phys_static_world_shutdown() {
    phys_world_clear(&physics_world_static);
    phys_world_release(&physics_world_static);
}

bool phys_find_body(const PhysicsWorld *world, const PhysicsBody *body) {
    for (int32_t i = 0; i < world->body_count && i < PHYS_MAX_BODIES; i++)
        if (world->bodies[i] == body) return true;
    return false;
}

bool phys_add_body(PhysicsWorld *world, PhysicsBody *body, uint8_t kind) {
    int32_t slot = world->body_count;
    if (slot < 0 || slot >= PHYS_MAX_BODIES) {
        log_message("physics", "body table full (%d bodies): the body is not added", PHYS_MAX_BODIES);
        return false;
    }
    // The body gets its slot and index before the overlap search below, since phys_collide_pair is
    // given slot numbers, not pointers.
    world->bodies[slot] = body;
    body->index = slot;
    body->always_pair = 0;
    body->kind = kind;
    body->overlap_body = nullptr;
    world->body_count = slot + 1;

    // The enclosing body: of the free bodies it touches, the one of largest
    // radius (the lower slot on a tie; a radius of 0 never wins).
    float best = 0.0f;
    // With touching free bodies of radius 2, 5 and 5 in slots 0 to 2, slot 1 is chosen: the
    // comparison is strict, so slot 2 does not replace it.
    for (int32_t i = 0; i < slot; i++) {
        PhysicsBody *other = world->bodies[i];
        if (other->kind != 0) continue;
        if (phys_collide_pair(world, slot, i, 0) == 1 && other->radius > best) {
            best = other->radius;
            body->overlap_body = other;
        }
    }
    return true;
}

void phys_remove_body(PhysicsWorld *world, PhysicsBody *body) {
    int32_t count = world->body_count;
    if (count < 1) return;
    if (count > PHYS_MAX_BODIES) count = PHYS_MAX_BODIES;
    int32_t slot = -1;
    for (int32_t i = 0; i < count; i++)
        if (world->bodies[i] == body) {
            slot = i;
            break;
        }
    if (slot < 0) return;
    // Removing B from A B C D gives A D C. When the body is itself last, the copy does nothing and
    // the next line clears its slot.
    world->bodies[slot] = world->bodies[count - 1];
    world->bodies[count - 1] = nullptr;
    world->body_count = count - 1;
    // Runs over the shortened table, so the removed body's own overlap_body keeps its value.
    for (int32_t i = 0; i < world->body_count; i++)
        if (world->bodies[i]->overlap_body == body) world->bodies[i]->overlap_body = nullptr;
}

int32_t phys_contact_reserve(PhysicsWorld *world) {
    int32_t i = world->contact_count;
    if (i < 0 || i >= PHYS_MAX_CONTACTS) return -1;
    // The entry counts as used from here on, so the caller has to fill the arrays at the returned
    // index.
    world->contact_count = i + 1;
    return i;
}
