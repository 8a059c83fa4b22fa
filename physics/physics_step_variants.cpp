// The two other world steps and the dispatch. Both answer contacts through
// explicit support and friction forces: the mode-1 variant once per raw
// contact entry, the mode-0 step once per group of entries (one group per
// partner body, plane or collider).
#include <cmath>

#include "base/log.h"
#include "geometry/mesh.h"
#include "physics/physics_collider.h"
#include "physics/physics_pair.h"
#include "physics/physics_separation.h"
#include "physics/physics_step.h"
#include "physics/physics_step_common.h"
#include "physics/physics_step_query.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world_query.h"

using namespace geo;

namespace {

// Runs two of the world steps through one class: VariantStep answers each raw contact entry for
// step_mode 1 and each merged group for mode 0. A sub-step rebuilds the frames, moves the free
// bodies, solves the joint chains, restarts the forces, gathers and answers contacts and then
// corrects positions. Contact answers are forces, so they change velocities only when the next
// sub-step, or the next step, integrates them. The world's contact list and group tables are
// scratch space, refilled body by body. phys_world_step chooses the step.
constexpr float kTiny = 1e-5f;
constexpr int32_t kMaxGroups = PHYS_MAX_STEPPED_BODIES;
constexpr int32_t kColliderKeyBase = PHYS_MAX_CONTACTS;  // a collider contact's key: its stamp + 16384
constexpr int64_t kWorldKeys = PHYS_WORK_BUFFER_BYTES / static_cast<int64_t>(sizeof(ContactGroup));

Vec3 tangential(Vec3 u, Vec3 n) { return sub(u, scale(n, dot(u, n))); }
// With limit 1, (3, 0, 0) becomes (1, 0, 0) and (0.5, 0, 0) stays. With limit 0 a non-zero vector
// becomes unit length and zero stays zero, so nothing is divided by zero.
Vec3 unit_if_longer(Vec3 u, float limit) {
    const float len = length(u);
    return len > limit ? scale(u, 1.0f / len) : u;
}

float turn_term(Vec3 n, Vec3 r, Vec3 a, const Matrix4 &inverse_inertia) {
    return dot(n, cross(phys_vec_times3(cross(r, a), inverse_inertia), r));
}

void add_force(PhysicsBody *b, Vec3 r, Vec3 f) {
    b->force = add(b->force, f);
    b->torque = add(b->torque, cross(r, f));
}

void record(PhysicsWorld *world, uint8_t kind, Vec3 point, int32_t body, int32_t other, float vn) {
    ContactRecord &rec = list_phys_contact_append(&world->contact_log)->value;
    rec.kind = kind;
    rec.state = vn < touch_margin ? CONTACT_STATE_SLOW : CONTACT_STATE_IMPACT;
    rec.point = point;
    rec.body = body;
    rec.other = other;
    rec.closing_speed = vn;
}

// The surface of a world contact: restitution and friction of its plane or
// collider, and the index the contact records name. False for a contact
// naming neither.
bool world_surface(const PhysicsWorld *world, int32_t kind, int32_t other, float *e, float *mu, uint8_t *record_kind,
                   int32_t *named) {
    // The outputs are written only when true is returned, so a caller must not read them
    // otherwise.
    if (kind == PHYS_CONTACT_PLANE) {
        if (other < 0 || other >= phys_step_plane_count(world)) return false;
        *e = world->plane_restitution[other];
        *mu = world->plane_friction[other];
        *record_kind = CONTACT_RECORD_PLANE;
        *named = other;
        return true;
    }
    if (kind == PHYS_CONTACT_COLLIDER) {
        const int32_t c = phys_collider_index_of_stamp(other);
        if (c < 0 || c >= phys_step_collider_count(world)) return false;
        *e = world->colliders[c].restitution;
        *mu = world->colliders[c].friction;
        *record_kind = CONTACT_RECORD_COLLIDER;
        *named = c;
        return true;
    }
    return false;
}

// One contact as the responses see it.
struct Touch {
    Vec3 n, c;
    int32_t other;  // partner body slot, or the world contact's kind's index
    int32_t kind;
};

// One object lives for one step. Its tables_ hold the pairs, snapshot and order that the sub-steps
// share, and grouped_ switches thresholds, friction and the sharing of impulses as well as the
// grouping itself.
class VariantStep {
public:
    VariantStep(PhysicsWorld *world, bool grouped) : world_(world), grouped_(grouped) {}
    void run();

private:
    void free_bodies(float dt);
    void reset_forces();
    void contact_pass(float dt);
    void body_contacts(int32_t v, float dt);
    void world_contacts(int32_t v, float dt);
    void answer_body_entry(int32_t v, const Touch &t, float share, float dt);
    void support_and_friction(int32_t v, const Touch *touches, int32_t count, float share_divisor);
    float relative_vn(int32_t v, const Touch &t, Vec3 *u_v, Vec3 *u_o) const;
    void answer_world_touch(int32_t v, const Touch &t, float count, float dt, bool grouped);
    void correct_positions(float dt);
    void separate_pairs();
    void world_separation();
    // Two bodies of non-zero kind in the same chain are kept from colliding; a body of kind 0 may
    // meet any other.
    bool may_meet(int32_t a, int32_t b) const {
        const PhysicsBody *pa = world_->bodies[a], *pb = world_->bodies[b];
        return pa->kind == 0 || pb->kind == 0 || pa->chain_index != pb->chain_index;
    }

    PhysicsWorld *world_;
    bool grouped_;
    PhysStepTables tables_;
    // Kept over the sub-steps, so an unsolved hinge chain is reported at most once per step.
    bool hinge_reported_ = false;
};

// Moves each body of kind 0 with the force and torque it holds since the last contact pass, or
// leaves it resting, and records the start pose and displacement that the contact pass clips and
// correct_positions builds on.
void VariantStep::free_bodies(float dt) {
    const int32_t frames = world_->rest_frames;
    for (int32_t s = 0; s < tables_.count; s++) {
        PhysicsBody *b = world_->bodies[tables_.order[s]];
        if (b->kind != 0) continue;
        b->position_start = b->position;
        b->orientation_start = b->orientation;
        const bool moving = !(length(b->velocity) < phys_rest_speed) ||
                            !(length(b->force) / b->mass < 0.8f * world_->gravity) ||
                            !(length(b->torque) < phys_rest_torque);
        bool integrate;
        if (moving) {
            // While rest_frames is set, motion alone does not wake a resting body here;
            // body_contacts clears at_rest when another body hits it.
            integrate = !(frames != 0 && b->at_rest);
            if (integrate && frames != 0 && b->rest_countdown < frames) b->rest_countdown = frames;
        } else if (frames != 0 && b->rest_countdown > 0) {
            // A quiet body is still integrated until its countdown runs out: with rest_frames 30
            // it gets 30 quiet sub-steps before it rests, and motion in between refills the count.
            b->rest_countdown--;
            integrate = true;
        } else {
            integrate = false;
        }
        if (integrate) {
            b->at_rest = 0;
            // Position takes the velocity from before this sub-step's force: from standstill, with
            // dt = 0.01 and an acceleration of 10, the body does not move yet and leaves with
            // speed 0.1.
            b->position = add(b->position, scale(b->velocity, dt));
            b->velocity = add(b->velocity, scale(b->force, dt / b->mass));
            b->predicted_position = b->position;
            const Vec3 alpha = phys_vec_times3(b->torque, b->world_inverse_inertia);
            b->angular_velocity = add(b->angular_velocity, scale(alpha, dt));
            b->orientation = phys_quat_integrate(b->orientation, b->angular_velocity, dt / 2.0f);
        } else {
            b->predicted_position = b->position;
            b->at_rest = 1;
        }
        b->displacement = sub(b->position, b->position_start);
    }
}

// A resting body keeps the force it had; the others start from gravity.
void VariantStep::reset_forces() {
    for (int32_t i = 0; i < tables_.count; i++) {
        PhysicsBody *b = world_->bodies[i];
        // Taken after the bodies and chains have been advanced, so that all answers of this
        // sub-step see the same partner velocities.
        tables_.snapshot[i] = b->velocity;
        b->torque = {0.0f, 0.0f, 0.0f};
        if (world_->rest_frames == 0 || !b->at_rest) b->force = {0.0f, world_->gravity * b->mass, 0.0f};
    }
}

float VariantStep::relative_vn(int32_t v, const Touch &t, Vec3 *u_v, Vec3 *u_o) const {
    const PhysicsBody *bv = world_->bodies[v], *bo = world_->bodies[t.other];
    *u_v = add(bv->velocity, cross(bv->angular_velocity, sub(t.c, bv->position)));
    *u_o = add(tables_.snapshot[t.other], cross(bo->angular_velocity, sub(t.c, bo->position)));
    // Negative while the two points approach, since n points from the partner towards v.
    return dot(t.n, sub(*u_v, *u_o));
}

// The impulse of one body contact, shared by `share` contacts.
void VariantStep::answer_body_entry(int32_t v, const Touch &t, float share, float dt) {
    PhysicsBody *bv = world_->bodies[v];
    const PhysicsBody *bo = world_->bodies[t.other];
    Vec3 u_v, u_o;
    const float vn = relative_vn(v, t, &u_v, &u_o);
    const Vec3 r = sub(t.c, bv->position), r_o = sub(t.c, bo->position);
    Vec3 d_v, d_o;
    if (grouped_) {
        if (!(vn < -kTiny)) return;
        d_v = sub(t.n, scale(unit(u_v), 0.15f));
        d_o = sub(t.n, scale(unit(u_o), 0.15f));
    } else {
        if (!(vn < 0.0f)) return;
        u_v = unit_if_longer(u_v, touch_margin);
        u_o = unit_if_longer(u_o, touch_margin);
        const float s = 1.0f / (bv->mass + bo->mass), k = phys_default_friction;
        // Friction from the mass-weighted velocities: with equal masses, u_v = (1, 0, 0) and a
        // still partner, slide is (-k / 2, 0, 0), and the partner's direction takes the opposite
        // lean.
        const Vec3 slide = scale(sub(scale(u_o, k * bo->mass), scale(u_v, k * bv->mass)), s);
        d_v = add(t.n, slide);
        d_o = sub(t.n, slide);
    }
    // Closing speed removed per unit of j. The directions are not unit vectors, but the force uses
    // the same one, so its length is already allowed for.
    const float a = dot(t.n, d_v) / bv->mass + dot(t.n, d_o) / bo->mass +
                    turn_term(t.n, r, d_v, bv->world_inverse_inertia) +
                    turn_term(t.n, r_o, d_o, bo->world_inverse_inertia);
    // With two masses of 1, no turning or friction, vn = -2, restitution 0 and share 1, a is 2 and
    // j is 1: v gains 1 here, and the other 1 is left to the partner's own turn.
    const float j = -(1.0f + bo->restitution) * vn / a / share;
    add_force(bv, r, scale(d_v, j / dt));
}

// Support by a partner lying on v, and friction against walls and floors,
// for the touches that neither approach nor part.
void VariantStep::support_and_friction(int32_t v, const Touch *touches, int32_t count, float share_divisor) {
    PhysicsBody *bv = world_->bodies[v];
    const float g = world_->gravity;
    float floors = 0.0f;
    // Measured for all touches first, because floors must be complete before it divides anything
    // below.
    std::vector<float> speeds(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; k++) {
        Vec3 u_v, u_o;
        speeds[k] = relative_vn(v, touches[k], &u_v, &u_o);
        if (fabsf(speeds[k]) < kTiny && touches[k].n.y < -kTiny) floors += 1.0f;
    }
    for (int32_t k = 0; k < count; k++) {
        const Touch &t = touches[k];
        if (!(fabsf(speeds[k]) < kTiny) || !(t.n.y > kTiny)) continue;
        const PhysicsBody *bo = world_->bodies[t.other];
        // Passes on the partner's present force along the normal, never a pull; a partner handled
        // earlier in the pass already includes its contact forces.
        const float f = fmaxf(0.0f, dot(bo->force, t.n) / share_divisor);
        add_force(bv, sub(t.c, bv->position), scale(t.n, f));
    }
    // Must follow the loop above: f is read from bv->force, which now includes the supports.
    for (int32_t k = 0; k < count; k++) {
        const Touch &t = touches[k];
        if (!(fabsf(speeds[k]) < kTiny) || !(t.n.y < kTiny)) continue;
        const PhysicsBody *bo = world_->bodies[t.other];
        Vec3 u_v, u_o;
        relative_vn(v, t, &u_v, &u_o);
        const float limit = grouped_ ? 1.0f : 0.0f;  // the grouped step keeps short slides as they are
        auto slide = [&](Vec3 u) { return unit_if_longer(tangential(u, t.n), limit); };
        float f;
        Vec3 friction;
        if (!(t.n.y < -kTiny)) {
            f = -dot(bv->force, t.n);
            friction = scale(slide(u_v), -g * bv->mass);
        } else {
            // floors is at least 1 here, because this touch passed the same two tests when it was
            // counted.
            f = -dot(bv->force, t.n) / floors;
            friction = grouped_ ? sub(scale(slide(u_v), -g * bv->mass), scale(slide(sub(u_v, u_o)), 0.8f * g * bo->mass))
                                : scale(slide(sub(u_v, u_o)), -0.8f * g * bv->mass);
        }
        add_force(bv, sub(t.c, bv->position), add(scale(t.n, f), friction));
    }
}

// Finds v's partner contacts, groups them by partner, clips v's displacement and answers either
// the groups or the raw entries. It relies on contact_pass having emptied the contact list.
void VariantStep::body_contacts(int32_t v, float dt) {
    PhysicsBody *bv = world_->bodies[v];
    bool touched = false;
    if (world_->rest_frames == 0 || !bv->at_rest)
        for (const int32_t *k = tables_.partners_begin(v); k != tables_.partners_end(v); k++) {
            const int32_t i = *k;
            if (!may_meet(v, i)) continue;
            if (!phys_collide_pair(world_, v, i, 1)) continue;
            touched = true;
            if (world_->rest_frames != 0) world_->bodies[i]->at_rest = 0;
        }
    if (!touched) return;
    bv->contact_flags += 2;

    // The entries grouped by partner, in order of first appearance; partners
    // past the 64 places of the groups are left out.
    const int32_t entries = world_->contact_count;
    int32_t partners[kMaxGroups];
    int32_t groups = 0;
    std::vector<Touch> raw;
    raw.reserve(static_cast<size_t>(entries));
    for (int32_t k = 0; k < entries; k++) {
        const int32_t o = world_->contact_other[k];
        if (world_->contact_kind[k] != PHYS_CONTACT_BODY || o < 0 || o >= tables_.count) continue;
        int32_t g = 0;
        while (g < groups && partners[g] != o) g++;
        // Partners 7, 3, 7 make two groups, 7 with two entries and 3 with one. A group is reset
        // when it opens, because the table still holds an earlier body's sums.
        if (g == groups) {
            if (groups == kMaxGroups) continue;
            partners[groups++] = o;
            world_->body_contact_groups[g] = {0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        }
        ContactGroup &group = world_->body_contact_groups[g];
        group.count++;
        group.normal_sum = add(group.normal_sum, world_->contact_normal[k]);
        group.point_sum = add(group.point_sum, world_->contact_point[k]);
        raw.push_back({world_->contact_normal[k], world_->contact_point[k], o, PHYS_CONTACT_BODY});
        const float along = dot(world_->contact_normal[k], bv->displacement);
        if (along < 0.0f) bv->displacement = sub(bv->displacement, scale(world_->contact_normal[k], along));
    }
    std::vector<Touch> merged;
    for (int32_t g = 0; g < groups; g++) {
        const ContactGroup &group = world_->body_contact_groups[g];
        merged.push_back({unit(group.normal_sum), scale(group.point_sum, 1.0f / static_cast<float>(group.count)),
                          partners[g], PHYS_CONTACT_BODY});
        // Both steps log by partner, from the merged contact, even when the raw entries are
        // answered.
        if (!world_->record_contacts) continue;
        Vec3 u_v, u_o;
        const float vn = relative_vn(v, merged.back(), &u_v, &u_o);
        if (vn < -kTiny) record(world_, CONTACT_RECORD_BODY, merged.back().c, v, partners[g], vn);
    }
    const float share = static_cast<float>(entries);
    const std::vector<Touch> &answered = grouped_ ? merged : raw;
    for (const Touch &t : answered) answer_body_entry(v, t, share, dt);
    support_and_friction(v, answered.data(), static_cast<int32_t>(answered.size()), grouped_ ? 1.0f : share);
}

// One plane or collider touch: the impulse when approaching, support and
// friction when resting on it.
void VariantStep::answer_world_touch(int32_t v, const Touch &t, float count, float dt, bool grouped) {
    PhysicsBody *bv = world_->bodies[v];
    float e, mu;
    uint8_t record_kind;
    int32_t named;
    if (!world_surface(world_, t.kind, t.other, &e, &mu, &record_kind, &named)) return;
    const Vec3 r = sub(t.c, bv->position);
    const Vec3 u0 = add(bv->velocity, cross(bv->angular_velocity, r));
    const float vn = dot(t.n, u0);
    const float approach = grouped ? -mesh_coincident_distance : 0.0f;
    if (vn < approach) {
        const Vec3 u = unit_if_longer(u0, 1.0f);
        const Vec3 d = sub(t.n, scale(u, mu));
        const float a = dot(d, t.n) / bv->mass + turn_term(t.n, r, d, bv->world_inverse_inertia);
        const float j = -(1.0f + e) * vn / a;
        if (world_->record_contacts) record(world_, record_kind, t.c, v, named, vn);
        // A group takes its full impulse, a raw entry its share: j = 2 at dt = 0.01 gives 200 for
        // a group and 50 for each of four entries.
        add_force(bv, r, scale(d, grouped ? j / dt : j / (count * dt)));
    }
    const float still = grouped ? mesh_coincident_distance : kTiny;
    // In the grouped step this band starts where the impulse ends; in the raw step a closing speed
    // below kTiny gets both, and f then sees the impulse force just added.
    if (fabsf(vn) < still) {
        const float f = fmaxf(0.0f, -dot(bv->force, t.n) / count);
        add_force(bv, r, sub(scale(t.n, f), scale(unit(u0), f * mu)));
    }
}

void VariantStep::world_contacts(int32_t v, float dt) {
    PhysicsBody *bv = world_->bodies[v];
    if (world_->rest_frames != 0 && bv->at_rest) return;
    world_->contact_count = 0;
    bool hit = false;
    for (int32_t j = 0; j < phys_step_plane_count(world_); j++)
        if (phys_body_world_query(world_, v, j, 1)) hit = true;
    for (int32_t c = 0; c < phys_step_collider_count(world_); c++)
        if (phys_body_vs_world(world_, v, &world_->colliders[c], 1)) hit = true;
    if (hit) bv->contact_flags += 1;
    const int32_t entries = world_->contact_count;
    for (int32_t k = 0; k < entries; k++) {
        const float along = dot(world_->contact_normal[k], bv->displacement);
        if (along < 0.0f) bv->displacement = sub(bv->displacement, scale(world_->contact_normal[k], along));
    }
    if (!grouped_) {
        for (int32_t k = 0; k < entries; k++)
            answer_world_touch(v, {world_->contact_normal[k], world_->contact_point[k], world_->contact_other[k],
                                   world_->contact_kind[k]},
                               static_cast<float>(entries), dt, false);
        return;
    }
    // One group per plane or collider face stamp, kept in the work block;
    // keys past its 64 places are left out.
    if (!world_->work_buffer) return;
    ContactGroup *by_key = reinterpret_cast<ContactGroup *>(world_->work_buffer);
    int32_t *keys = world_->contact_group_keys;
    int32_t kinds[kMaxGroups];
    int32_t others[kMaxGroups];
    world_->contact_group_count = 0;
    for (int32_t k = 0; k < entries; k++) {
        const int32_t kind = world_->contact_kind[k], other = world_->contact_other[k];
        // Planes use their index and colliders their stamp moved up by 16384, so plane 3 and stamp
        // 3 get keys 3 and 16387. The sum is 64-bit, so a large stamp cannot overflow before the
        // range test.
        const int64_t key = kind == PHYS_CONTACT_PLANE ? other : static_cast<int64_t>(other) + kColliderKeyBase;
        if (key < 0 || key >= kWorldKeys) continue;
        int32_t g = 0;
        while (g < world_->contact_group_count && keys[g] != key) g++;
        if (g == world_->contact_group_count) {
            if (g == kMaxGroups) continue;
            keys[g] = static_cast<int32_t>(key);
            kinds[g] = kind;
            others[g] = other;
            world_->contact_group_count++;
            // The work block is not cleared as a whole; a group is reset at its first entry, and
            // keys lists the ones in use.
            by_key[key] = {0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        }
        ContactGroup &group = by_key[key];
        group.count++;
        group.normal_sum = add(group.normal_sum, world_->contact_normal[k]);
        group.point_sum = add(group.point_sum, world_->contact_point[k]);
    }
    const float groups = static_cast<float>(world_->contact_group_count);
    for (int32_t g = 0; g < world_->contact_group_count; g++) {
        const ContactGroup &group = by_key[keys[g]];
        answer_world_touch(v, {unit(group.normal_sum), scale(group.point_sum, 1.0f / static_cast<float>(group.count)),
                               others[g], kinds[g]},
                           groups, dt, true);
    }
}

void VariantStep::contact_pass(float dt) {
    for (int32_t s = 0; s < tables_.count; s++) {
        const int32_t v = tables_.order[s];
        // Flags are rebuilt every sub-step: 1 for planes and colliders, 2 for bodies, 3 for both.
        // Position correction and pair separation act on them.
        world_->bodies[v]->contact_flags = 0;
        world_->contact_count = 0;
        body_contacts(v, dt);
        world_contacts(v, dt);
    }
}

void VariantStep::correct_positions(float dt) {
    for (int32_t i = 0; i < tables_.count; i++) {
        PhysicsBody *b = world_->bodies[i];
        if (b->contact_flags == 0) continue;
        const Vec3 m = sub(b->predicted_position, b->position_start);
        const float speed = length(b->velocity);
        if (speed < 0.6f) {
            // A slow body gets part of its free motion m back, weighted w against 3 for the
            // clipped motion. At standstill w is 1 and m counts for a quarter; at speed 0.5 w is
            // 0.25 and m counts for one part in 13.
            const float w = (1.0f - speed) * (1.0f - speed);
            b->displacement = scale(add(scale(b->displacement, 3.0f), scale(m, w)), 1.0f / (w + 3.0f));
        }
        b->position = add(b->position_start, b->displacement);
        if (b->at_rest) continue;
        const float moved = length(b->displacement), free_motion = length(m);
        // Turns the body by the share of its motion that survived the contacts: 0.005 moved out of
        // 0.02 gives k = 0.25. The next line replaces the quotient when the free motion was too
        // small to divide by.
        float k = moved > kTiny ? moved / free_motion : moved;
        if (free_motion < kTiny) k = 1.0f;
        // Restarts from orientation_start, replacing the full turn made in free_bodies instead of
        // adding to it.
        b->orientation = phys_quat_integrate(b->orientation_start, b->angular_velocity, k * dt / 2.0f);
    }
}

void VariantStep::separate_pairs() {
    for (int32_t i = 0; i < tables_.count; i++)
        for (const int32_t *k = tables_.partners_begin(i); k != tables_.partners_end(i); k++) {
            const int32_t j = *k;
            // The partner lists hold each pair from both sides; requiring j > i separates it once.
            if (j <= i || !may_meet(i, j)) continue;
            if (world_->bodies[i]->contact_flags == 0 && world_->bodies[j]->contact_flags == 0) continue;
            phys_separate_pair(world_, i, j);
        }
}

void VariantStep::world_separation() {
    for (int32_t i = 0; i < tables_.count; i++) {
        PhysicsBody *b = world_->bodies[i];
        for (int32_t j = 0; j < phys_step_plane_count(world_); j++) {
            world_->contact_count = 0;
            if (!phys_body_world_query(world_, i, j, 1) || world_->contact_count < 1) continue;
            float d = 0.0f;
            for (int32_t k = 0; k < world_->contact_count; k++) d = fmaxf(d, fabsf(world_->contact_depth[k]));
            // The whole depth is undone at once for a plane; the colliders below undo a quarter of
            // the mean depth, 0.01 for two entries of 0.04.
            b->position = add(b->position, scale(world_->contact_normal[0], d));
        }
        for (int32_t c = 0; c < phys_step_collider_count(world_); c++) {
            world_->contact_count = 0;
            if (!phys_body_vs_world(world_, i, &world_->colliders[c], 1) || world_->contact_count < 1) continue;
            float mean = 0.0f;
            Vec3 sum = {0.0f, 0.0f, 0.0f};
            for (int32_t k = 0; k < world_->contact_count; k++) {
                mean += fabsf(world_->contact_depth[k]);
                sum = add(sum, scale(world_->contact_normal[k], world_->contact_depth[k]));
            }
            mean /= static_cast<float>(world_->contact_count);
            const float len = length(sum);
            if (len > 0.0f) b->position = add(b->position, scale(sum, 0.25f * mean / len));
        }
    }
}

void VariantStep::run() {
    phys_step_tables_init(&tables_, world_);
    const int32_t bodies = tables_.count;
    int32_t n = world_->substeps;
    // substeps must be at least 1, as it divides the time step.
    float dt = world_->time_step / static_cast<float>(n);
    // The wide margin holds until the first sub-step's separation sets 0.001 below, which then
    // stays for the later sub-steps.
    phys_contact_margin = 0.015f;
    for (int32_t c = 0; c < phys_step_collider_count(world_); c++)
        if (world_->colliders[c].mesh) phys_collider_apply_transform(&world_->colliders[c]);
    list_clear(&world_->contact_log);

    // Doubles the count while some body would travel further than its shape's small sizes, up to
    // 32 times substeps. A sphere of radius 0.06 at speed 20, with time_step 0.02 and 2 substeps,
    // tries 0.2, 0.1 and 0.05 and stops at 8 sub-steps.
    while (n < 32 * world_->substeps && bodies > 0) {
        int32_t fast = 0;
        for (int32_t i = 0; i < bodies; i++) {
            const PhysicsBody *b = world_->bodies[i];
            fast += phys_body_step_query(world_, i, b->velocity.x, b->velocity.y, b->velocity.z, b->angular_velocity,
                                         dt);
        }
        if (fast == 0) break;
        n *= 2;
        dt /= 2.0f;
    }
    phys_step_substeps_taken = n;
    phys_step_build_pairs(world_, &tables_);
    for (int32_t i = 0; i < bodies; i++) world_->bodies[i]->overlap_body = nullptr;

    for (int32_t s = 0; s < n; s++) {
        for (int32_t i = 0; i < bodies; i++) {
            PhysicsBody *b = world_->bodies[i];
            // The last sub-step changed orientations and positions, so matrices, inertia and
            // attached meshes must follow before contacts are sought.
            phys_body_frames(b);
            if (b->shape_type == PHYS_SHAPE_MESH_BOX_TREE && b->attached_mesh)
                mesh_transform(&b->rotation_matrix, &b->world_matrix, b->attached_mesh);
        }
        phys_step_sort(world_, &tables_, true);
        // Order matters from here on: free_bodies spends the forces of the previous contact pass
        // before reset_forces discards them, and correct_positions needs the displacements that
        // the contact pass clipped.
        free_bodies(dt);
        phys_chain_solve_variant(world_, dt, &hinge_reported_);
        reset_forces();
        contact_pass(dt);
        correct_positions(dt);
        phys_contact_margin = 0.001f;
        if (world_->final_pair_separation) separate_pairs();
        world_separation();
    }
}

}  // namespace

void phys_step_mode1_alt(PhysicsWorld *world) {
    VariantStep step(world, false);
    step.run();
}

void phys_step_mode0(PhysicsWorld *world) {
    // With true, entries are merged per partner, plane or collider stamp before they are answered.
    VariantStep step(world, true);
    step.run();
}

void phys_world_step(PhysicsWorld *world) {
    if (world->step_mode == 0) phys_step_mode0(world);
    else if (world->step_mode == 1 && world->step_variant) phys_step_mode1_alt(world);
    else if (world->step_mode == 1) phys_step_mode1(world);
}
