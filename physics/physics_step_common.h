// Pieces shared by the world steps and the joint chain solve: the step's
// tables sized to the world, body frames, point speeds, orientation
// integration and the sort of the contact pass.
#pragma once
#include <vector>

#include "geometry/geometry_vec.h"
#include "physics/physics_records.h"

// The per-step tables indexed by body slot: the candidate pairs and the
// velocity snapshot. A world of up to 64 bodies uses its own pair_matrix and
// velocity_snapshot; a larger one gets tables of its own size for the step,
// so that no body index ever reaches past a table.
struct PhysStepTables {
    int32_t count = 0;   // bodies stepped (body_count, within the table's 192)
    int32_t stride = 0;
    uint8_t *pairs = nullptr;
    Vec3 *snapshot = nullptr;
    int32_t order[PHYS_MAX_BODIES] = {};  // slots in the contact pass order
    float keys[PHYS_MAX_BODIES] = {};
    std::vector<uint8_t> pair_store;
    std::vector<Vec3> snapshot_store;
    // The pairs once more as lists, for the loops over a body's partners: the
    // partners of body i (every j != i with pair(i, j)), ascending, are
    // partners[partner_first[i] .. partner_first[i + 1]).
    std::vector<int32_t> partner_first;
    std::vector<int32_t> partners;

    uint8_t &pair(int32_t i, int32_t j) { return pairs[i * stride + j]; }
    const int32_t *partners_begin(int32_t i) const { return partners.data() + partner_first[size_t(i)]; }
    const int32_t *partners_end(int32_t i) const { return partners.data() + partner_first[size_t(i) + 1]; }
};

// The world's collider and plane counts clamped to their tables, so a damaged
// count never walks past them.
inline int32_t phys_step_collider_count(const PhysicsWorld *world) {
    int32_t c = world->collider_count;
    return c < 0 ? 0 : (c > PHYS_MAX_COLLIDERS ? PHYS_MAX_COLLIDERS : c);
}
inline int32_t phys_step_plane_count(const PhysicsWorld *world) {
    int32_t c = world->plane_count;
    return c < 0 ? 0 : (c > PHYS_MAX_PLANES ? PHYS_MAX_PLANES : c);
}

// Points the tables at the world's own arrays or at storage of the world's
// size, and clears the pairs.
void phys_step_tables_init(PhysStepTables *tables, PhysicsWorld *world);

// Predicted positions over the whole step, motion margins and the candidate
// pairs (a body with always_pair is paired with every later body), in the
// matrix and in the partner lists. Two bodies pair when the sum of their
// radii and motion margins exceeds the distance of their predicted
// positions; the bodies that may are found by sweeping them along the axis
// of their widest spread, so the step's cost grows with the bodies and their
// neighbours rather than with every pair of bodies.
void phys_step_build_pairs(PhysicsWorld *world, PhysStepTables *tables);

// Rotation matrix, world matrix and the inertia tensors carried to the world
// frame (R^T I R) from the body's orientation and position.
void phys_body_frames(PhysicsBody *body);

// The half extents that the point speeds and rest tests use: the root box of
// the shape tree, or the bounding radius three times for a body without one.
Vec3 phys_body_rest_extents(const PhysicsBody *body);
// The three axis points of the body: R applied to (ex, 0, 0), (0, ey, 0) and
// (0, 0, ez), each extent times `factor`.
void phys_body_axis_points(const PhysicsBody *body, float factor, Vec3 out[3]);
// The speeds of the three axis points: |velocity + angular_velocity x a|.
void phys_body_point_speeds(const PhysicsBody *body, float out[3]);

// q <- q + h (0, w) x q, then made unit length.
Quaternion phys_quat_integrate(Quaternion q, Vec3 w, float h);

// v x the upper-left 3 x 3 part of m (a row vector times a matrix).
inline Vec3 phys_vec_times3(Vec3 v, const Matrix4 &m) {
    return {v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
            v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]};
}

// The exchange sort of the contact pass: tables->order holds the slots by
// ascending key (descending with `descending`), the key being radius +
// position.y. Distinct keys have one such order, found by a quicker sort; the
// exchange itself runs only for equal (or unordered) keys, whose order it
// decides.
void phys_step_sort(PhysicsWorld *world, PhysStepTables *tables, bool descending);

// The joint chain stages of the steps, with the sub-step length dt: the
// mode-1 chain solve with its rest test, and the variant steps' solve (no
// hinges, no rest test). The variant leaves chains that hold a hinge
// unsolved and says so once while *hinge_reported is false.
void phys_chain_solve(PhysicsWorld *world, float dt);
void phys_chain_solve_variant(PhysicsWorld *world, float dt, bool *hinge_reported);

// Stage I of the mode-1 step: every body's contacts turned into forces.
void phys_step_contact_pass(PhysicsWorld *world, PhysStepTables *tables, float dt);
// Stage K: bodies pushed out of planes and colliders.
void phys_step_world_separation(PhysicsWorld *world, float dt);
