// Static world colliders: set-up, registration in a world and placement.
#include "physics/physics_collider.h"

#include "base/log.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world.h"

// The rotation of the mesh's Euler angles followed by the translation to its
// position.
static void pose_matrix(const Mesh *mesh, Matrix4 *out) {
    mat4_identity(out);
    mat4_rotate_euler_deg(out, mesh->angles.x, mesh->angles.y, mesh->angles.z);
    mat4_translate(out, mesh->position.x, mesh->position.y, mesh->position.z);
}

// A collider set up a second time must not leak the workspaces that queries
// hung on its old tree.
static void drop_old_tree(MeshCollider *collider) {
    const FaceBspTree &tree = collider->face_tree;
    if (tree.root || tree.hits || tree.groups || tree.found) phys_collider_release_tree(collider);
}

static void init_collider(MeshCollider *collider, Mesh *mesh, float restitution, float friction) {
    collider->mesh = mesh;
    collider->restitution = restitution;
    collider->friction = friction;
    collider->enabled = 1;
    drop_old_tree(collider);
}

void phys_collider_init_static(MeshCollider *collider, Mesh *mesh) {
    init_collider(collider, mesh, touch_margin, phys_default_friction);
    bsp_build_static(&collider->face_tree, mesh);
    mesh_apply_own_transform(mesh);
    pose_matrix(mesh, &collider->matrix);
}

void phys_collider_init(MeshCollider *collider, Mesh *mesh) {
    init_collider(collider, mesh, 0.0f, 0.0f);
    bsp_build_groups(&collider->face_tree, mesh);
    mesh_apply_own_transform(mesh);
    pose_matrix(mesh, &collider->matrix);
}

bool phys_add_static_mesh(PhysicsWorld *world, Mesh *mesh) {
    int32_t c = world->collider_count;
    if (c < 0 || c >= PHYS_MAX_COLLIDERS) {
        log_message("physics", "phys_add_static_mesh: the world already holds %d colliders; mesh \"%s\" refused",
                    PHYS_MAX_COLLIDERS, mesh->name);
        return false;
    }
    MeshCollider *collider = &world->colliders[c];
    phys_collider_init_static(collider, mesh);
    // The stamp replaces the face groups for the life of the mesh. The face
    // groups are also the shape-tree builder's labels and the face-mesh pair
    // test's candidate marks, so a collider mesh must never be a body's
    // attached mesh as well.
    const int32_t stamp = c << PHYS_COLLIDER_STAMP_SHIFT;
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].group = stamp;
    mesh->changed = 0;
    collider->position = mesh->position;
    collider->position_prev = mesh->position;
    collider->angles = mesh->angles;
    collider->angles_prev = mesh->angles;
    world->collider_count = c + 1;
    return true;
}

void phys_collider_apply_transform(MeshCollider *collider) {
    Mesh *mesh = collider->mesh;
    if (collider->use_matrix) {
        Matrix4 normal_matrix = collider->matrix;
        normal_matrix.m[12] = 0.0f;
        normal_matrix.m[13] = 0.0f;
        normal_matrix.m[14] = 0.0f;
        mesh_transform(&normal_matrix, &collider->matrix, mesh);
        return;
    }
    mesh_apply_own_transform(mesh);
    pose_matrix(mesh, &collider->matrix);
}
