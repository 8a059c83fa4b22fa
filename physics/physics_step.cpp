// The room worlds' step: preamble, then per sub-step the kinematic colliders,
// body frames, free-body integration, joint chains, wake pass, forces,
// contacts, position correction and separations.
#include "physics/physics_step.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/mesh.h"
#include "physics/physics_body.h"
#include "physics/physics_collider.h"
#include "physics/physics_pair.h"
#include "physics/physics_separation.h"
#include "physics/physics_step_common.h"
#include "physics/physics_step_query.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world_query.h"

using namespace geo;

int32_t phys_step_substeps_taken = 0;

void phys_set_chain_impulse(float x, float y, float z) { phys_chain_impulse = {x, y, z}; }

namespace {

// A point speed under this counts as still; an impulse of this size counts.
constexpr float kImpulseEpsilon = 1e-5f;

// The sub-step count: the base count, raised by two while any body would move
// farther in one sub-step than its smallest shape detail, up to the ceiling.
int32_t adaptive_count(PhysicsWorld *world, int32_t bodies, float *dt) {
    int32_t n = world->substeps;
    *dt = world->time_step / static_cast<float>(n);
    if (!world->adaptive_substeps) return n;
    while (n < world->substep_ceiling * world->substeps) {
        if (bodies == 0) break;
        int32_t fast = 0;
        for (int32_t i = 0; i < bodies; i++) {
            const PhysicsBody *b = world->bodies[i];
            fast += phys_body_step_query(world, i, b->velocity.x, b->velocity.y, b->velocity.z, b->angular_velocity,
                                         *dt);
        }
        if (fast == 0) break;
        n += 2;
        *dt = world->time_step / static_cast<float>(n);
    }
    return n;
}

// The game's push, turned into force and torque over the first sub-step.
void impulses_to_forces(PhysicsWorld *world, int32_t bodies, float dt) {
    const float inv = 1.0f / dt;
    for (int32_t i = 0; i < bodies; i++) {
        PhysicsBody *b = world->bodies[i];
        const Vec3 f = scale(b->impulse, inv);
        const Vec3 t = cross(sub(b->impulse_point, b->position), f);
        if (b->accumulate_impulse) {
            b->force = add(b->force, f);
            b->torque = add(b->torque, t);
        } else {
            b->force = f;
            b->torque = t;
        }
    }
}

// Stage A: the kinematic colliders move from their start pose toward their
// target pose, reaching s / n of the way.
void interpolate_colliders(PhysicsWorld *world, int32_t s, int32_t n) {
    const float k = static_cast<float>(s) / static_cast<float>(n);
    for (int32_t c = 0; c < phys_step_collider_count(world); c++) {
        MeshCollider *collider = &world->colliders[c];
        if (collider->hold_pose || !collider->mesh) continue;
        collider->mesh->position = add(scale(collider->position, k), scale(collider->position_prev, 1.0f - k));
        collider->mesh->angles = add(scale(collider->angles, k), scale(collider->angles_prev, 1.0f - k));
        phys_collider_apply_transform(collider);
    }
}

// Stage C.
void body_frames(PhysicsWorld *world, int32_t bodies) {
    for (int32_t i = 0; i < bodies; i++) {
        PhysicsBody *b = world->bodies[i];
        phys_body_frames(b);
        if (b->shape_type == PHYS_SHAPE_MESH_BOX_TREE && b->attached_mesh)
            mesh_transform(&b->rotation_matrix, &b->world_matrix, b->attached_mesh);
    }
}

bool any_point_faster(const PhysicsBody *b, float limit) {
    float speeds[3];
    phys_body_point_speeds(b, speeds);
    return speeds[0] > limit || speeds[1] > limit || speeds[2] > limit;
}

void integrate_free_body(PhysicsBody *b, float dt) {
    b->at_rest = 0;
    b->position = add(b->position, scale(b->velocity, dt));
    b->velocity = add(b->velocity, scale(b->force, dt / b->mass));
    b->predicted_position = b->position;
    b->orientation = phys_quat_integrate(b->orientation, b->angular_velocity, dt / 2.0f);
    const Vec3 alpha = phys_vec_times3(b->torque, b->world_inverse_inertia);
    b->angular_velocity = add(b->angular_velocity, scale(alpha, dt));
}

void put_at_rest(PhysicsBody *b) {
    b->predicted_position = b->position;
    b->at_rest = 1;
}

// Stage E: the free bodies' rest test and integration.
void free_bodies(PhysicsWorld *world, int32_t bodies, float dt) {
    const int32_t frames = world->rest_frames;
    for (int32_t i = 0; i < bodies; i++) {
        PhysicsBody *b = world->bodies[i];
        if (b->kind != 0) continue;
        b->position_start = b->position;
        b->orientation_start = b->orientation;
        const bool moving = any_point_faster(b, phys_rest_speed) || !(length(b->impulse) < kImpulseEpsilon);
        if (moving) {
            if (frames != 0 && b->at_rest) {
                put_at_rest(b);
            } else {
                integrate_free_body(b, dt);
                if (frames != 0 && b->rest_countdown < frames) b->rest_countdown = frames;
            }
        } else if (frames != 0 && b->rest_countdown > 0) {
            b->rest_countdown--;
            integrate_free_body(b, dt);
        } else {
            put_at_rest(b);
        }
        b->displacement = sub(b->position, b->position_start);
    }
}

// Whether a body moves slowly enough not to wake a resting one it merely
// touches.
bool slow(const PhysicsBody *b) {
    float speeds[3];
    phys_body_point_speeds(b, speeds);
    for (float s : speeds)
        if (s * phys_default_friction < phys_rest_speed) return length(b->impulse) < kImpulseEpsilon;
    return false;
}

bool lies_below(const PhysicsBody *v, const PhysicsBody *g) {
    if (g->radius <= v->radius) return v->position.y + v->radius > g->position.y + g->radius;
    return g->position.y < v->position.y - v->radius;
}

// Stage G: resting bodies touched by moving colliders or bodies are woken.
void wake_pass(PhysicsWorld *world, PhysStepTables *tables) {
    const int32_t bodies = tables->count;
    for (int32_t i = 0; i < bodies; i++) world->bodies[i]->wake_request = 0;

    // A free body whose last touched free body moves and lies under it (or
    // above it, for the larger of the two) is woken.
    for (int32_t g = 0; g < bodies; g++) {
        PhysicsBody *bg = world->bodies[g];
        const PhysicsBody *t = bg->overlap_body;
        if (!t || t->at_rest || bg->kind != 0 || t->kind != 0) continue;
        // The test does not depend on the body v of the Part's loop; a world of
        // one body has no "other" body to run it for.
        if (bodies < 2) continue;
        if ((bg->radius > t->radius && bg->position.y < t->position.y - t->radius) ||
            (bg->radius <= t->radius && t->position.y + t->radius > bg->position.y + bg->radius))
            bg->wake_request = 1;
    }

    for (int32_t v = 0; v < bodies; v++) {
        PhysicsBody *bv = world->bodies[v];
        for (int32_t c = 0; c < phys_step_collider_count(world); c++) {
            MeshCollider *collider = &world->colliders[c];
            if (collider->mesh && collider->mesh->changed && phys_body_vs_world(world, v, collider, 0))
                bv->wake_request = 1;
        }
        if (bv->rest_countdown < 1 || bv->at_rest) continue;
        const bool v_slow = slow(bv);
        for (const int32_t *k = tables->partners_begin(v); k != tables->partners_end(v); k++) {
            const int32_t g = *k;
            PhysicsBody *bg = world->bodies[g];
            if (!bg->at_rest) continue;
            if (bv->kind != 0 && bg->kind != 0) continue;
            if (bg->wake_request) continue;  // nothing more to decide
            if (!phys_collide_pair(world, v, g, 0)) continue;
            if (!v_slow || !slow(bg) || lies_below(bv, bg)) bg->wake_request = 1;
        }
    }

    for (int32_t i = 0; i < bodies; i++) {
        PhysicsBody *b = world->bodies[i];
        if (!b->wake_request) continue;
        b->at_rest = 0;
        b->rest_countdown = world->rest_frames;
    }
}

// Stage H: the force of the next integration starts from gravity alone.
void reset_forces(PhysicsWorld *world, PhysStepTables *tables) {
    for (int32_t i = 0; i < tables->count; i++) {
        PhysicsBody *b = world->bodies[i];
        tables->snapshot[i] = b->velocity;
        b->torque = {0.0f, 0.0f, 0.0f};
        b->force = {0.0f, 0.0f, 0.0f};
        if (world->rest_frames == 0 || !b->at_rest) b->force.y = world->gravity * b->mass;
        b->impulse = {0.0f, 0.0f, 0.0f};
    }
}

// Stage J: a touching body keeps only the part of its free motion that the
// contacts allowed, and turns by as much less.
void correct_positions(PhysicsWorld *world, int32_t bodies, float dt) {
    const float near = mesh_coincident_distance;
    for (int32_t i = 0; i < bodies; i++) {
        PhysicsBody *b = world->bodies[i];
        if (b->contact_flags == 0 || b->at_rest) continue;
        const Vec3 m = sub(b->predicted_position, b->position_start);
        const float speed = length(b->velocity);
        if (speed < 0.6f) {
            const float w = (1.0f - speed) * (1.0f - speed);
            b->displacement = scale(add(scale(b->displacement, 3.0f), scale(m, w)), 1.0f / (w + 3.0f));
        }
        b->position = add(b->position_start, b->displacement);
        const float moved = length(b->displacement), free_motion = length(m);
        float k = moved > near ? moved / free_motion : moved;
        if (free_motion < near || k > 1.0f) k = 1.0f;
        b->orientation = phys_quat_integrate(b->orientation_start, b->angular_velocity, k * dt / 2.0f);
    }
}

// Stage L and the final separation: touching free bodies pushed apart, each
// pair once, in the order of the contact pass (a body's later partners in
// that order, nearest first).
void separate_pairs(PhysicsWorld *world, PhysStepTables *tables) {
    std::vector<int32_t> rank(static_cast<size_t>(tables->count));
    for (int32_t a = 0; a < tables->count; a++) rank[static_cast<size_t>(tables->order[a])] = a;
    std::vector<int32_t> later;
    for (int32_t a = 0; a < tables->count; a++) {
        const int32_t p = tables->order[a];
        if (world->bodies[p]->kind != 0) continue;
        later.clear();
        for (const int32_t *k = tables->partners_begin(p); k != tables->partners_end(p); k++)
            if (rank[static_cast<size_t>(*k)] > a) later.push_back(rank[static_cast<size_t>(*k)]);
        std::sort(later.begin(), later.end());
        for (const int32_t b : later) {
            const int32_t q = tables->order[b];
            const PhysicsBody *bq = world->bodies[q];
            if (bq->kind != 0) continue;
            if (!(world->bodies[p]->contact_flags & 2) && !(bq->contact_flags & 2)) continue;
            phys_separate_pair(world, p, q);
        }
    }
}

}  // namespace

void phys_step_mode1(PhysicsWorld *world) {
    PhysStepTables tables;
    phys_step_tables_init(&tables, world);
    const int32_t bodies = tables.count;

    for (int32_t c = 0; c < phys_step_collider_count(world); c++) {
        MeshCollider *collider = &world->colliders[c];
        if (!collider->mesh) continue;
        phys_collider_apply_transform(collider);
        collider->position = collider->mesh->position;
        collider->angles = collider->mesh->angles;
    }
    list_clear(&world->contact_log);

    float dt = 0.0f;
    const int32_t n = adaptive_count(world, bodies, &dt);
    phys_step_substeps_taken = n;
    phys_step_build_pairs(world, &tables);
    impulses_to_forces(world, bodies, dt);

    for (int32_t s = 0; s < n; s++) {
        interpolate_colliders(world, s, n);
        phys_contact_margin = distance_tolerance;
        body_frames(world, bodies);
        phys_step_sort(world, &tables, false);
        free_bodies(world, bodies, dt);
        phys_chain_solve(world, dt);
        if (world->rest_frames != 0) wake_pass(world, &tables);
        reset_forces(world, &tables);
        phys_step_contact_pass(world, &tables, dt);
        correct_positions(world, bodies, dt);
        phys_step_world_separation(world, dt);
        if (world->substep_pair_separation) {
            phys_contact_margin = mesh_coincident_distance * touch_margin;
            separate_pairs(world, &tables);
        }
    }

    if (world->final_pair_separation) {
        phys_contact_margin = distance_tolerance;
        separate_pairs(world, &tables);
    }
    for (int32_t c = 0; c < phys_step_collider_count(world); c++) {
        MeshCollider *collider = &world->colliders[c];
        collider->position_prev = collider->position;
        collider->angles_prev = collider->angles;
    }
}
