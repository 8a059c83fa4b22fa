// Body construction and release.
#include "records/physics_body.h"

#include <cstdlib>

// Puts a body into its starting state and later frees the shape data it has come to own.
// Initialising overwrites the owned pointers without freeing them, so a body that already holds
// shapes must go through phys_body_release first. Release nulls each pointer after freeing it, so
// a second release does nothing.
PhysicsBody *phys_body_init(PhysicsBody *body) {
    mat4_identity(&body->inertia);
    mat4_identity(&body->inverse_inertia);
    mat4_identity(&body->world_inverse_inertia);
    mat4_identity(&body->world_inertia);
    mat4_identity(&body->world_matrix);
    mat4_identity(&body->rotation_matrix);
    mat4_identity(&body->spare_matrix_b);
    body->impulse = {0.0f, 0.0f, 0.0f};
    body->axial_damping = 0.0f;
    body->index = 0;
    body->kind = 0;
    body->owned_by_world = 0;
    body->shape_type = PHYS_SHAPE_NONE;
    body->rest_countdown = 0;
    body->overlap_body = nullptr;
    body->shape_tree = nullptr;
    body->sphere_tree = nullptr;
    body->cell_grid = nullptr;
    body->attached_mesh = nullptr;
    body->mesh_collision = 0;
    body->world_collision = 1;
    body->accumulate_impulse = 0;
    body->support_push = 1;
    body->friction = 0.3f;
    return body;
}

void phys_free_shape_tree(ObbNode *node) {
    if (!node) return;
    // Children go first because their pointers are lost once the node is deleted; a null child
    // ends the recursion.
    phys_free_shape_tree(node->child0);
    phys_free_shape_tree(node->child1);
    phys_free_shape_tree(node->child2);
    delete node;
}

void phys_body_release(PhysicsBody *body) {
    if (body->shape_tree) {
        phys_free_shape_tree(body->shape_tree);
        body->shape_tree = nullptr;
    }
    if (body->sphere_tree) {
        SphereTree *tree = body->sphere_tree;
        tree->node_count = 0;
        // The node array comes from malloc and the record from new, so each needs its matching
        // release.
        free(tree->nodes);
        tree->nodes = nullptr;
        // The record is owned by the body as well; keeping it would leak it.
        delete tree;
        body->sphere_tree = nullptr;
    }
    if (body->cell_grid) {
        delete body->cell_grid;
        body->cell_grid = nullptr;
    }
}
