// Shared pieces of the world steps: tables, pairs, frames, point speeds,
// orientation integration and the contact-pass order.
#include "physics/physics_step_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/physics_body.h"

using namespace geo;

// Prepares what a world step works on: the pair matrix and velocity snapshot, each body's matrices
// and world-frame inertia, and the slot order of the contact pass. phys_step_tables_init must come
// first, because the pair and sort functions take their body count and storage from the tables.
// Pairs found by the sweep, or by the full double loop when the sweep declines, go into the
// symmetric matrix and are then flattened into partner lists. The axis points and point speeds
// read the rotation matrix that phys_body_frames last wrote.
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
    // Taken after both assigns, which may move the storage. A copy of the tables would still point
    // into the original's vectors.
    tables->pairs = tables->pair_store.data();
    tables->snapshot = tables->snapshot_store.data();
}

namespace {

// Whether bodies i < j pair: the test of every pair, applied to the ones the
// sweep finds.
bool pair_test(const PhysicsBody *a, const PhysicsBody *b) {
    const float reach = a->radius + b->radius + a->motion_margin + b->motion_margin;
    // Only a's flag counts, so the lower slot must be passed first. The comparison is strict: with
    // a reach of 1.5, centres exactly 1.5 apart do not pair.
    return reach > distance(a->predicted_position, b->predicted_position) || a->always_pair;
}

void set_pair(PhysStepTables *tables, int32_t i, int32_t j) {
    tables->pair(i, j) = 1;
    tables->pair(j, i) = 1;
}

float axis_value(Vec3 p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

struct SweepEntry {
    float lo, hi;
    int32_t body;
};

// Every pair whose test passes, found by a sweep: along the axis where the
// predicted positions spread widest, each body covers its position plus and
// minus its radius and motion margin, widened by a hair for the rounding of
// the distance, and only bodies whose spans overlap are tested. Bodies with
// always_pair take every later body. False (nothing set) when a value is not
// finite or a reach is negative: the caller then tests every pair.
bool sweep_pairs(PhysicsWorld *world, PhysStepTables *tables) {
    const int32_t n = tables->count;
    Vec3 lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
    for (int32_t i = 0; i < n; i++) {
        const PhysicsBody *b = world->bodies[i];
        const Vec3 p = b->predicted_position;
        const float reach = b->radius + b->motion_margin;
        // Checked for every body before any pair is set, so that the caller's full loop starts
        // from a clear matrix. A NaN would also break the ordering that std::sort needs.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(reach) ||
            reach < 0.0f)
            return false;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Vec3 spread = sub(hi, lo);
    const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : spread.y >= spread.z ? 1 : 2;
    std::vector<SweepEntry> entries(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) {
        const PhysicsBody *b = world->bodies[i];
        const float c = axis_value(b->predicted_position, axis);
        // The span must not be narrower than what pair_test accepts, or a pair would be lost; too
        // wide costs only a test. A reach of 1 at coordinate 100 becomes about 1.0002.
        const float reach = (b->radius + b->motion_margin) * 1.0001f + fabsf(c) * 1e-6f + 1e-6f;
        entries[static_cast<size_t>(i)] = {c - reach, c + reach, i};
    }
    std::sort(entries.begin(), entries.end(),
              [](const SweepEntry &a, const SweepEntry &b) { return a.lo < b.lo || (a.lo == b.lo && a.body < b.body); });
    std::vector<SweepEntry> open;
    for (const SweepEntry &e : entries) {
        size_t kept = 0;
        for (const SweepEntry &o : open) {
            // Entries come by ascending lo, so a span that ended before e starts cannot meet a
            // later one either. With spans 0..2, 1..3 and 2.5..4, the third drops the first and is
            // tested against the second alone.
            if (o.hi < e.lo) continue;  // ends before this one starts: done with it
            open[kept++] = o;
            const int32_t i = std::min(o.body, e.body), j = std::max(o.body, e.body);
            if (pair_test(world->bodies[i], world->bodies[j])) set_pair(tables, i, j);
        }
        open.resize(kept);
        open.push_back(e);
    }
    // The sweep misses partners of an always_pair body whose spans lie apart, so they are set here
    // without a test.
    for (int32_t i = 0; i < n; i++)
        if (world->bodies[i]->always_pair)
            for (int32_t j = i + 1; j < n; j++) set_pair(tables, i, j);
    return true;
}

void build_partner_lists(PhysStepTables *tables) {
    const int32_t n = tables->count;
    // Bodies paired 0-1 and 1-2 give partners 1, 0, 2, 1 and partner_first 0, 1, 3, 4; the extra
    // last element closes the last body's range.
    tables->partner_first.assign(static_cast<size_t>(n) + 1, 0);
    tables->partners.clear();
    for (int32_t i = 0; i < n; i++) {
        for (int32_t j = 0; j < n; j++)
            if (j != i && tables->pair(i, j)) tables->partners.push_back(j);
        tables->partner_first[static_cast<size_t>(i) + 1] = static_cast<int32_t>(tables->partners.size());
    }
}

}  // namespace

void phys_step_build_pairs(PhysicsWorld *world, PhysStepTables *tables) {
    const float t = world->time_step;
    for (int32_t i = 0; i < tables->count; i++) {
        PhysicsBody *b = world->bodies[i];
        b->predicted_position = b->always_pair ? b->position : add(b->position, scale(b->velocity, t));
        // Twice the distance that the force held at the call would add in the step: a force of 10
        // on a mass of 1 for 0.02 s gives 0.004. A zero mass makes it infinite or NaN, and the
        // sweep then gives way to the full loop.
        b->motion_margin = length(b->force) * (t * t) / b->mass;
        tables->pair(i, i) = 1;
    }
    if (!sweep_pairs(world, tables))
        for (int32_t i = 0; i < tables->count; i++)
            for (int32_t j = i + 1; j < tables->count; j++)
                if (pair_test(world->bodies[i], world->bodies[j])) set_pair(tables, i, j);
    build_partner_lists(tables);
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
    // With row vectors, R^T carries a world vector into the body's frame and R carries it back,
    // hence the order R^T, tensor, R. Contact answers read these tensors, so they must be rebuilt
    // after the orientation changes.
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
    // An orientation changes at half of (0, w) x q, so callers pass half their sub-step as h: w =
    // (0, 2, 0) with h = 0.01 turns the identity by about 0.04, which is 2 rad/s over 0.02 s.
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
    // Distinct keys: the exchange sort's result is the one sorted order. (A
    // key that is not a number orders with nothing: the exchange decides.)
    const float *key = tables->keys;
    bool distinct = std::all_of(key, key + n, [](float k) { return k == k; });
    if (distinct) {
        std::sort(tables->order, tables->order + n, [key, descending](int32_t a, int32_t b) {
            return descending ? key[a] > key[b] : key[a] < key[b];
        });
        // std::sort leaves equal keys in no promised order; once sorted they are neighbours, so
        // one pass finds them.
        for (int32_t i = 1; i < n && distinct; i++)
            distinct = descending ? key[tables->order[i - 1]] > key[tables->order[i]]
                                  : key[tables->order[i - 1]] < key[tables->order[i]];
    }
    if (distinct) {
        float sorted[PHYS_MAX_BODIES];
        // The comparator needed the keys by slot; from here on keys[s] belongs to slot order[s].
        // The copy keeps the reads from meeting overwritten values.
        for (int32_t i = 0; i < n; i++) sorted[i] = key[tables->order[i]];
        std::copy(sorted, sorted + n, tables->keys);
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        const PhysicsBody *b = world->bodies[i];
        // Back to slot order, since the exchange's outcome for equal keys depends on where it
        // starts: ascending keys 2, 2, 1 give slots 2, 1, 0, with the equal pair reversed.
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
