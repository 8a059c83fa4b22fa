// Shared pieces of the world steps: tables, pairs, frames, point speeds,
// orientation integration and the contact-pass order.
#include "physics/physics_step_common.h"

#include <cmath>
#include <cstring>

#include "physics/physics_body.h"

using namespace geo;

void phys_step_tables_init(PhysStepTables *tables, PhysicsWorld *world) {
    int32_t count = world->body_count;
    if (count < 0) count = 0;
    if (count > PHYS_MAX_BODIES) count = PHYS_MAX_BODIES;
    tables->count = count;
    if (count <= PHYS_MAX_STEPPED_BODIES) {
        tables->stride = PHYS_MAX_STEPPED_BODIES;
        tables->pairs = &world->pair_matrix[0][0];
        tables->snapshot = world->velocity_snapshot;
        memset(world->pair_matrix, 0, sizeof(world->pair_matrix));
        return;
    }
    tables->stride = count;
    tables->pair_store.assign(static_cast<size_t>(count) * static_cast<size_t>(count), 0);
    tables->snapshot_store.assign(static_cast<size_t>(count), Vec3{0.0f, 0.0f, 0.0f});
    tables->pairs = tables->pair_store.data();
    tables->snapshot = tables->snapshot_store.data();
}

void phys_step_build_pairs(PhysicsWorld *world, PhysStepTables *tables) {
    const float t = world->time_step;
    for (int32_t i = 0; i < tables->count; i++) {
        PhysicsBody *b = world->bodies[i];
        b->predicted_position = b->always_pair ? b->position : add(b->position, scale(b->velocity, t));
        b->motion_margin = length(b->force) * (t * t) / b->mass;
        tables->pair(i, i) = 1;
    }
    for (int32_t i = 0; i < tables->count; i++) {
        const PhysicsBody *a = world->bodies[i];
        for (int32_t j = i + 1; j < tables->count; j++) {
            const PhysicsBody *b = world->bodies[j];
            const float reach = a->radius + b->radius + a->motion_margin + b->motion_margin;
            if (reach > distance(a->predicted_position, b->predicted_position) || a->always_pair) {
                tables->pair(i, j) = 1;
                tables->pair(j, i) = 1;
            }
        }
    }
}

static Matrix4 transposed(const Matrix4 &m) {
    Matrix4 t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) t.m[c * 4 + r] = m.m[r * 4 + c];
    return t;
}

void phys_body_frames(PhysicsBody *body) {
    Matrix4 &r = body->rotation_matrix;
    mat4_identity(&r);
    mat4_rotate_quat(&r, body->orientation.w, body->orientation.x, body->orientation.y, body->orientation.z);
    phys_body_world_matrix(body, &body->world_matrix);
    const Matrix4 rt = transposed(r);
    Matrix4 half;
    mat4_multiply(&rt, &body->inverse_inertia, &half);
    mat4_multiply(&half, &r, &body->world_inverse_inertia);
    mat4_multiply(&rt, &body->inertia, &half);
    mat4_multiply(&half, &r, &body->world_inertia);
}

Vec3 phys_body_rest_extents(const PhysicsBody *body) {
    if (body->shape_tree) return body->shape_tree->half_extents;
    return {body->radius, body->radius, body->radius};
}

void phys_body_axis_points(const PhysicsBody *body, float factor, Vec3 out[3]) {
    const Vec3 e = phys_body_rest_extents(body);
    const float *m = body->rotation_matrix.m;
    const float ext[3] = {e.x * factor, e.y * factor, e.z * factor};
    for (int k = 0; k < 3; k++) out[k] = {ext[k] * m[k * 4], ext[k] * m[k * 4 + 1], ext[k] * m[k * 4 + 2]};
}

void phys_body_point_speeds(const PhysicsBody *body, float out[3]) {
    Vec3 points[3];
    phys_body_axis_points(body, 1.0f, points);
    for (int k = 0; k < 3; k++) out[k] = length(add(body->velocity, cross(body->angular_velocity, points[k])));
}

Quaternion phys_quat_integrate(Quaternion q, Vec3 w, float h) {
    Quaternion d;
    phys_quat_mul_vector(&d, w, q);
    q.w += d.w * h;
    q.x += d.x * h;
    q.y += d.y * h;
    q.z += d.z * h;
    const float len = sqrtf(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (len > 0.0f) {
        q.w /= len;
        q.x /= len;
        q.y /= len;
        q.z /= len;
    }
    return q;
}

void phys_step_sort(PhysicsWorld *world, PhysStepTables *tables, bool descending) {
    const int32_t n = tables->count;
    for (int32_t i = 0; i < n; i++) {
        const PhysicsBody *b = world->bodies[i];
        tables->order[i] = i;
        tables->keys[i] = b->radius + b->position.y;
    }
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i + 1; j < n; j++) {
            const bool swap = descending ? tables->keys[j] > tables->keys[i] : tables->keys[j] < tables->keys[i];
            if (!swap) continue;
            const float k = tables->keys[i];
            tables->keys[i] = tables->keys[j];
            tables->keys[j] = k;
            const int32_t o = tables->order[i];
            tables->order[i] = tables->order[j];
            tables->order[j] = o;
        }
}
