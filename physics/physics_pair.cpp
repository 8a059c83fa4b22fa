// The pair dispatcher, the sphere pair test and the game's touch question.
#include "physics/physics_pair.h"

#include <cmath>

#include "physics/physics_body.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world.h"

int phys_sphere_pair(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    const PhysicsBody *A = world->bodies[a];
    const PhysicsBody *B = world->bodies[b];
    Vec3 d = {B->position.x - A->position.x, B->position.y - A->position.y, B->position.z - A->position.z};
    float dist = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(A->radius + B->radius + phys_contact_margin > dist)) return 0;
    if (record == 1) {
        int32_t i = phys_contact_reserve(world);
        if (i >= 0) {
            float k = 1.0f / dist;
            Vec3 u = {d.x * k, d.y * k, d.z * k};
            world->contact_normal[i] = {-u.x, -u.y, -u.z};
            world->contact_point[i] = {A->position.x + u.x * A->radius, A->position.y + u.y * A->radius,
                                       A->position.z + u.z * A->radius};
            world->contact_kind[i] = PHYS_CONTACT_BODY;
            world->contact_other[i] = b;
        }
    }
    return 1;
}

int phys_collide_pair(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    const PhysicsBody *A = world->bodies[a];
    const PhysicsBody *B = world->bodies[b];
    // Only the sphere pair has its test so far; every other pair of shapes
    // answers 0 (no contact) until its test is written.
    if (A->shape_type == PHYS_SHAPE_SPHERE && B->shape_type == PHYS_SHAPE_SPHERE)
        return phys_sphere_pair(world, a, b, record);
    return 0;
}

static int32_t static_slot_of(const PhysicsBody *body) {
    const PhysicsWorld &world = physics_world_static;
    for (int32_t i = 0; i < world.body_count && i < PHYS_MAX_BODIES; i++)
        if (world.bodies[i] == body) return i;
    return -1;
}

int phys_bodies_touch(PhysicsBody *a, PhysicsBody *b) {
    int32_t slot_a = static_slot_of(a);
    int32_t slot_b = static_slot_of(b);
    if (slot_a < 0 || slot_b < 0) return 0;
    phys_body_world_matrix(a, &a->world_matrix);
    phys_body_rotation_matrix(a, &a->rotation_matrix);
    phys_body_world_matrix(b, &b->world_matrix);
    phys_body_rotation_matrix(b, &b->rotation_matrix);
    return phys_collide_pair(&physics_world_static, slot_a, slot_b, 0);
}
