// The joint chain solve: each chain's bodies get their new velocities from one
// linear system [M, -J^T; J, 0], move with their old ones, and a second system
// of the same form removes the joint errors that remain.
#include <cmath>

#include "base/dense_matrix.h"
#include "base/log.h"
#include "geometry/mesh.h"
#include "physics/physics_body.h"
#include "physics/physics_joints.h"
#include "physics/physics_step_common.h"
#include "physics/physics_tuning.h"

using namespace geo;

namespace {

constexpr int32_t kColumns = 6;
// The give of a joint row in a chain whose joints fix one freedom twice (see
// solve_system): small against the joint rows' own weight (the inverse
// masses and inertias of the bodies, 0.001 to 1 here), large against the
// solver's rounding.
constexpr float kJointGive = 1e-4f;

int32_t table_count(const PhysicsWorld *world) {
    int32_t n = world->body_count;
    if (n < 0) return 0;
    return n > PHYS_MAX_BODIES ? PHYS_MAX_BODIES : n;
}

int32_t chain_count(const PhysicsWorld *world) {
    int32_t n = world->joint_chain_count;
    if (n < 0) return 0;
    return n > PHYS_MAX_JOINT_CHAINS ? PHYS_MAX_JOINT_CHAINS : n;
}

float &at(DenseMatrix *m, int32_t r, int32_t c) { return m->data[static_cast<int64_t>(r) * m->cols + c]; }

void put3(DenseMatrix *column, int32_t row, Vec3 v) {
    column->data[row] = v.x;
    column->data[row + 1] = v.y;
    column->data[row + 2] = v.z;
}

Vec3 get3(const DenseMatrix *column, int32_t row) {
    return {column->data[row], column->data[row + 1], column->data[row + 2]};
}

// How one chain's systems are built.
struct ChainRules {
    bool variant;  // the variant steps: no axial damping, no hinge rows, every body woken
};

// The body's block on K's diagonal: the identity, or its mass block (the
// transposed world inertia, then the mass three times).
void put_body_block(DenseMatrix *k, int32_t at_row, const PhysicsBody *body, bool identity) {
    if (identity) {
        for (int32_t i = 0; i < kColumns; i++) at(k, at_row + i, at_row + i) = 1.0f;
        return;
    }
    for (int32_t r = 0; r < 3; r++)
        for (int32_t c = 0; c < 3; c++) at(k, at_row + r, at_row + c) = body->world_inertia.m[c * 4 + r];
    for (int32_t i = 3; i < kColumns; i++) at(k, at_row + i, at_row + i) = body->mass;
}

// K = [blocks, -J^T; J, 0] for the chain's bodies (b of them) and J's rows.
void fill_system(DenseMatrix *k, const DenseMatrix *j, int32_t b) {
    densematrix_put_block(j, k, kColumns * b, 0);
    DenseMatrix *g = densematrix_new_transposed(j);
    densematrix_negate(g);
    densematrix_put_block(g, k, 0, kColumns * b);
    densematrix_release(g);
}

// The right-hand side of a moving body: its angular momentum (less the
// damped part along its damping axis) with the torque's, and its momentum
// with the force's over dt.
void put_momentum(DenseMatrix *r, int32_t row, const PhysicsBody *body, float dt, bool variant) {
    Vec3 w = body->angular_velocity;
    if (!variant) w = sub(w, scale(body->damping_axis, body->axial_damping * dot(w, body->damping_axis)));
    put3(r, row, add(scale(body->torque, dt), phys_vec_times3(w, body->world_inertia)));
    Vec3 force = body->force;
    if (!variant && body->accumulate_impulse) force = add(force, scale(phys_chain_impulse, 1.0f / dt));
    put3(r, row + 3, add(scale(body->velocity, body->mass), scale(force, dt)));
}

// K x = r for a chain of b bodies. Joints of one chain that fix the same
// freedom twice make K singular, and the solver refuses it: two pins on one
// body, which the game makes of an object with two pin lines (each pin also
// holds the turn about its own arm, so two of them hold the body fast), or a
// pin through a body's centre. Refused, the whole chain would stand still,
// the objects linked to that body too. Such a system is solved again with a
// slight give in every joint row: the redundant rows then share the load, the
// pinned body stays where its pins hold it and the rest of the chain moves.
// Other systems are solved as they are.
DenseMatrix *solve_system(DenseMatrix *k, const DenseMatrix *r, int32_t b) {
    if (DenseMatrix *x = densematrix_solve(k, r)) return x;
    for (int32_t i = kColumns * b; i < k->rows; i++) at(k, i, i) = kJointGive;
    return densematrix_solve(k, r);
}

Vec3 joint_point(const PhysicsBody *body, Vec3 local) {
    return add(body->position, phys_vec_times3(local, body->rotation_matrix));
}

// The joint errors of the chain in the rows after the bodies' 6b.
void put_joint_errors(DenseMatrix *r, const PhysicsJoint *first, int32_t b, bool variant) {
    for (const PhysicsJoint *jt = first; jt; jt = jt->next) {
        const int32_t row = kColumns * b + first->row_offsets[jt->ordinal];
        const Vec3 pa = joint_point(jt->body_a, jt->point_a);
        switch (jt->type) {
        case PHYS_JOINT_BALL:
            put3(r, row, sub(joint_point(jt->body_b, jt->point_b), pa));
            break;
        case PHYS_JOINT_ANCHOR:
            put3(r, row, sub(jt->anchor_point, pa));
            break;
        case PHYS_JOINT_HINGE: {
            if (variant) break;
            put3(r, row, sub(joint_point(jt->body_b, jt->point_b), pa));
            const Vec3 aa = phys_vec_times3(jt->axis_a, jt->body_a->rotation_matrix);
            const Vec3 ab = phys_vec_times3(jt->axis_b, jt->body_b->rotation_matrix);
            const Vec3 mean = scale(add(aa, ab), 0.5f);
            const float mx = fabsf(mean.x), my = fabsf(mean.y), mz = fabsf(mean.z);
            float e3, e4;
            if (mz > mx && mz > my) {
                e3 = -(aa.x - ab.x);
                e4 = -(aa.y - ab.y);
            } else if (my > mx && my > mz) {
                e3 = -(aa.x - ab.x);
                e4 = -(aa.z - ab.z);
            } else {
                e3 = -(aa.z - ab.z);
                e4 = -(aa.y - ab.y);
            }
            r->data[row + 3] = e3;
            r->data[row + 4] = e4;
            break;
        }
        default:
            break;
        }
    }
}

// The hinges' damping axes: each body's hinge direction in the world.
void hinge_damping_axes(PhysicsJoint *first) {
    auto set_axis = [](PhysicsBody *body, Vec3 local) {
        Vec3 a = phys_vec_times3(local, body->rotation_matrix);
        const float len = length(a);
        if (len > mesh_coincident_distance) a = scale(a, 1.0f / len);
        body->damping_axis = a;
    };
    for (PhysicsJoint *jt = first; jt; jt = jt->next) {
        if (jt->type != PHYS_JOINT_HINGE) continue;
        set_axis(jt->body_a, jt->axis_a);
        set_axis(jt->body_b, jt->axis_b);
    }
}

// The velocity solve, the integration with the old velocities and the
// position correction of one chain. A system that stays singular even with
// the joints' give leaves the velocities, or the positions, as they are for
// this sub-step.
void solve_chain(PhysicsJoint *first, float dt, const ChainRules &rules) {
    const int hold = rules.variant ? 0 : 1;
    DenseMatrix *j = phys_joints_build_matrices(first, hold);
    if (!j) return;
    const int32_t b = first->solver_body_count;
    const int32_t size = kColumns * b + first->row_total;
    PhysicsBody **bodies = first->chain_bodies;
    if (!rules.variant && first->type == PHYS_JOINT_HINGE) hinge_damping_axes(first);

    DenseMatrix k, r;
    densematrix_resize(&k, size, size);
    densematrix_resize(&r, size, 1);
    for (int32_t i = 0; i < b; i++) {
        const PhysicsBody *body = bodies[i];
        put_body_block(&k, kColumns * i, body, body->owned_by_world != 0);
        if (!body->owned_by_world) put_momentum(&r, kColumns * i, body, dt, rules.variant);
    }
    fill_system(&k, j, b);
    densematrix_release(j);
    DenseMatrix *x = solve_system(&k, &r, b);

    for (int32_t i = 0; i < b; i++) {
        PhysicsBody *body = bodies[i];
        if (body->owned_by_world) continue;
        if (rules.variant || first->type != PHYS_JOINT_HINGE) body->at_rest = 0;
        body->position = add(body->position, scale(body->velocity, dt));
        if (!rules.variant) body->orientation = phys_quat_integrate(body->orientation, body->angular_velocity, dt / 2.0f);
        if (x) {
            body->angular_velocity = get3(x, kColumns * i);
            body->velocity = get3(x, kColumns * i + 3);
        }
        if (rules.variant) body->orientation = phys_quat_integrate(body->orientation, body->angular_velocity, dt / 2.0f);
    }
    densematrix_release(x);

    // Position correction.
    for (int32_t i = 0; i < b; i++)
        if (!bodies[i]->owned_by_world) phys_body_frames(bodies[i]);
    j = phys_joints_build_matrices(first, hold);
    if (!j) {
        delete[] k.data;
        delete[] r.data;
        return;
    }
    densematrix_zero(&k);
    densematrix_zero(&r);
    for (int32_t i = 0; i < b; i++) {
        const PhysicsBody *body = bodies[i];
        const bool fixed = body->owned_by_world || (!rules.variant && body->contact_hold);
        put_body_block(&k, kColumns * i, body, fixed);
    }
    fill_system(&k, j, b);
    densematrix_release(j);
    put_joint_errors(&r, first, b, rules.variant);
    x = solve_system(&k, &r, b);
    if (x)
        for (int32_t i = 0; i < b; i++) {
            PhysicsBody *body = bodies[i];
            if (body->owned_by_world || (!rules.variant && body->contact_hold)) continue;
            body->position = add(body->position, get3(x, kColumns * i + 3));
            body->orientation = phys_quat_integrate(body->orientation, get3(x, kColumns * i), 0.5f);
        }
    densematrix_release(x);
    delete[] k.data;
    delete[] r.data;
}

// A chain's bodies that have stayed slow come to rest, one countdown step at a
// time.
void chain_rest_test(const PhysicsJoint *first) {
    const bool single_anchor = first->type == PHYS_JOINT_ANCHOR && first->chain_body_count < 3;
    const float limit = single_anchor ? distance_tolerance * phys_rest_speed : phys_rest_speed * touch_margin;
    for (int32_t i = 0; i < first->chain_body_count; i++) {
        PhysicsBody *body = first->chain_bodies[i];
        if (body->owned_by_world) continue;
        float speeds[3];
        phys_body_point_speeds(body, speeds);
        const bool still = !(speeds[0] > limit || speeds[1] > limit || speeds[2] > limit);
        if (!still || !(length(body->impulse) < 1e-5f) || body->accumulate_impulse) continue;
        if (body->rest_countdown < 1) body->at_rest = 1;
        else body->rest_countdown--;
    }
}

void save_starts(PhysicsWorld *world) {
    for (int32_t i = 0; i < table_count(world); i++) {
        PhysicsBody *body = world->bodies[i];
        if (body->kind == 0) continue;
        body->position_start = body->position;
        body->orientation_start = body->orientation;
    }
}

void finish_jointed(PhysicsWorld *world) {
    for (int32_t i = 0; i < table_count(world); i++) {
        PhysicsBody *body = world->bodies[i];
        if (body->kind == 0) continue;
        body->predicted_position = body->position;
        body->displacement = sub(body->position, body->position_start);
    }
}

bool holds_hinge(const PhysicsJoint *first) {
    for (const PhysicsJoint *jt = first; jt; jt = jt->next)
        if (jt->type == PHYS_JOINT_HINGE) return true;
    return false;
}

}  // namespace

void phys_chain_solve(PhysicsWorld *world, float dt) {
    save_starts(world);
    const ChainRules rules = {false};
    for (int32_t c = 0; c < chain_count(world); c++) {
        PhysicsJoint *first = world->joint_chains[c];
        if (!first) continue;
        const int32_t count = phys_joint_chain_bodies(first);
        const bool hinge_chain = first->type == PHYS_JOINT_HINGE;
        bool marked = false;
        for (int32_t i = 0; i < count; i++) {
            PhysicsBody *body = first->chain_bodies[i];
            const float spin = length(body->angular_velocity);
            body->damping_axis = spin > mesh_coincident_distance ? scale(body->angular_velocity, 1.0f / spin)
                                                                 : Vec3{0.0f, 0.0f, 0.0f};
            body->contact_hold = 0;
            if (body->owned_by_world) continue;
            if (hinge_chain && body->at_rest) body->contact_flags = 1;
            else marked = true;
        }
        if (marked) solve_chain(first, dt, rules);
        chain_rest_test(first);
    }
    finish_jointed(world);
}

void phys_chain_solve_variant(PhysicsWorld *world, float dt, bool *hinge_reported) {
    save_starts(world);
    const ChainRules rules = {true};
    for (int32_t c = 0; c < chain_count(world); c++) {
        PhysicsJoint *first = world->joint_chains[c];
        if (!first) continue;
        if (holds_hinge(first)) {
            // Four rows per joint cannot hold a hinge's five.
            if (!*hinge_reported)
                log_message("physics", "variant step: joint chain %d holds a hinge and is not solved", c);
            *hinge_reported = true;
            continue;
        }
        const int32_t count = phys_joint_chain_bodies(first);
        for (int32_t i = 0; i < count; i++) first->chain_bodies[i]->chain_index = c;
        solve_chain(first, dt, rules);
    }
    finish_jointed(world);
}
