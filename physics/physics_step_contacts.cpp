// The contact stages of the room worlds' step: contacts turned into forces
// with friction and restitution (with the contact records and the immersion
// below liquid planes), and the push out of planes and colliders.
#include <cmath>

#include "geometry/mesh.h"
#include "physics/physics_collider.h"
#include "physics/physics_pair.h"
#include "physics/physics_polygon.h"
#include "physics/physics_step_common.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world_query.h"

using namespace geo;

namespace {

// Answers each body's contacts in a sub-step, and shifts bodies out of planes and colliders. For
// one body at a time, in the order of the tables, the pass gathers entries in the world's single
// contact list, partner bodies first and the surroundings after them, and turns each closing entry
// into force and torque on that body alone; a partner is handled in its own turn. The velocity
// snapshot, the partner lists and the world inverse inertia must be current beforehand. The push
// reuses the same list, emptied for each plane and collider.
constexpr float kTiny = 1e-5f;

// n . (((r x a) x I^-1) x r): the normal speed that a unit impulse along a at
// r adds through the body's rotation.
float turn_term(Vec3 n, Vec3 r, Vec3 a, const Matrix4 &inverse_inertia) {
    return dot(n, cross(phys_vec_times3(cross(r, a), inverse_inertia), r));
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

// One contact entry of body v answered by a force and torque on v alone.
void answer_entry(PhysicsWorld *world, PhysStepTables *tables, int32_t v, int32_t k, int32_t b, int32_t w,
                  float dt) {
    PhysicsBody *bv = world->bodies[v];
    const Vec3 n = world->contact_normal[k];
    const Vec3 c = world->contact_point[k];
    const Vec3 r = sub(c, bv->position);
    // Takes out the part of the sub-step's motion that runs into the surface, even for an entry
    // that turns out not to be closing: with n = (0, 1, 0), a displacement of (0.3, -0.2, 0)
    // becomes (0.3, 0, 0).
    const float along = dot(n, bv->displacement);
    if (along < 0.0f) bv->displacement = sub(bv->displacement, scale(n, along));

    Vec3 u = add(bv->velocity, cross(bv->angular_velocity, r));
    float e, mu, divisor;
    const PhysicsBody *other = nullptr;  // an awake partner body
    Vec3 r_o = {0.0f, 0.0f, 0.0f};
    uint8_t kind;
    int32_t named;
    const int32_t contact_kind = world->contact_kind[k];
    if (contact_kind == PHYS_CONTACT_BODY) {
        const int32_t o = world->contact_other[k];
        if (o < 0 || o >= tables->count) return;
        PhysicsBody *bo = world->bodies[o];
        bv->overlap_body = bo;
        e = bo->restitution;
        // A resting partner is answered like a fixed surface: other stays null, so its velocity
        // and mass are left out.
        if (bo->at_rest) {
            mu = bo->friction;
        } else {
            other = bo;
            r_o = sub(c, bo->position);
            u = sub(u, add(tables->snapshot[o], cross(bo->angular_velocity, r_o)));
            mu = 3.0f * bo->friction;
        }
        // The impulse is shared by the entries of its own sort, b of them with bodies or w with
        // planes and colliders.
        divisor = static_cast<float>(b);
        kind = CONTACT_RECORD_BODY;
        named = o;
    } else if (contact_kind == PHYS_CONTACT_PLANE) {
        const int32_t j = world->contact_other[k];
        if (j < 0 || j >= phys_step_plane_count(world)) return;
        e = world->plane_restitution[j];
        mu = world->plane_friction[j];
        divisor = static_cast<float>(w);
        kind = CONTACT_RECORD_PLANE;
        named = j;
    } else if (contact_kind == PHYS_CONTACT_COLLIDER) {
        // For a collider contact_other holds a stamp, which must be turned into the collider's
        // index.
        const int32_t ci = phys_collider_index_of_stamp(world->contact_other[k]);
        if (ci < 0 || ci >= phys_step_collider_count(world)) return;
        e = world->colliders[ci].restitution;
        mu = world->colliders[ci].friction;
        divisor = static_cast<float>(w);
        kind = CONTACT_RECORD_COLLIDER;
        named = ci;
    } else {
        return;
    }

    const float vn = dot(n, u);
    if (!(vn < 0.0f)) return;
    Vec3 t = sub(u, scale(n, vn));
    const float tl = length(t);
    // Slides faster than 1 count as 1 and slower ones keep their length, so friction fades out as
    // the slide stops.
    if (tl > 1.0f) t = scale(t, 1.0f / tl);
    const Vec3 d = unit(sub(n, scale(t, mu)));
    float a = dot(d, n) / bv->mass + turn_term(n, r, n, bv->world_inverse_inertia);
    if (other) a += dot(n, d) / other->mass + dot(d, cross(phys_vec_times3(cross(r_o, n), other->world_inverse_inertia), r_o));
    // The divisor a stands for the normal speed gained per unit impulse. With mass 2, no turning
    // or friction, e = 0.5 and vn = -3, a is 0.5 and j is 9, which changes the speed by 4.5 and
    // leaves the body parting at 1.5.
    const float j = -(1.0f + e) * vn / a;
    if (world->record_contacts) record(world, kind, c, v, named, vn);
    // The force that delivers this entry's share of j once integrated over dt: 9 shared by 3
    // entries at dt = 0.01 gives 300 each.
    const Vec3 p = scale(d, j / (divisor * dt));
    bv->force = add(bv->force, p);
    bv->torque = add(bv->torque, cross(r, p));
}

// Below a liquid plane the body is lifted by the share of it that is immersed.
void immersion(PhysicsWorld *world, int32_t v) {
    PhysicsBody *bv = world->bodies[v];
    for (int32_t j = 0; j < phys_step_plane_count(world); j++) {
        // A negative restitution marks a plane as liquid; contact_pass_body leaves these out of
        // the contacts.
        if (!(world->plane_restitution[j] < 0.0f)) continue;
        if (!phys_body_world_query(world, v, j, 0)) continue;
        const float f = phys_body_immersion_ratio(world, j, v);
        // A ratio of 1 cancels the weight, gravity * mass, completely.
        bv->force.y -= f * bv->mass * world->gravity;
    }
}

void contact_pass_body(PhysicsWorld *world, PhysStepTables *tables, int32_t v, float dt) {
    PhysicsBody *bv = world->bodies[v];
    bv->contact_flags = 0;
    world->contact_count = 0;
    // A resting body looks for no contacts itself; an awake partner can still find it in its own
    // turn.
    const bool resting = world->rest_frames != 0 && bv->at_rest;

    bool touched = false;
    if (world->rest_frames == 0 || !bv->at_rest)
        for (const int32_t *k = tables->partners_begin(v); k != tables->partners_end(v); k++) {
            const int32_t i = *k;
            if (bv->kind != 0 && world->bodies[i]->kind != 0) continue;
            if (phys_collide_pair(world, v, i, 1)) touched = true;
        }
    if (touched) bv->contact_flags += 2;
    // The entries so far came from bodies; what the planes and colliders append below is counted
    // as w.
    const int32_t b = world->contact_count;

    if (bv->world_collision && !resting) {
        bool hit = false;
        for (int32_t j = 0; j < phys_step_plane_count(world); j++)
            if (world->plane_restitution[j] >= 0.0f && phys_body_world_query(world, v, j, 1)) hit = true;
        for (int32_t c = 0; c < phys_step_collider_count(world); c++)
            if (phys_body_vs_world(world, v, &world->colliders[c], 1)) hit = true;
        if (hit) bv->contact_flags += 1;
    }
    const int32_t w = world->contact_count - b;

    if (bv->contact_flags != 0) {
        // Cleared only when something was touched, so an untouched body keeps its earlier
        // overlap_body.
        bv->overlap_body = nullptr;
        const int32_t entries = world->contact_count;
        for (int32_t k = 0; k < entries; k++) answer_entry(world, tables, v, k, b, w, dt);
    }
    if (bv->world_collision && !bv->at_rest && world->plane_count > 0) immersion(world, v);
}

// The largest |depth| among the entries.
float deepest(const PhysicsWorld *world) {
    float d = 0.0f;
    for (int32_t k = 0; k < world->contact_count; k++) d = fmaxf(d, fabsf(world->contact_depth[k]));
    return d;
}

void push_out_of_collider(PhysicsWorld *world, int32_t i) {
    PhysicsBody *b = world->bodies[i];
    const int32_t entries = world->contact_count;
    if (entries <= 0) return;
    if (!b->shape_tree || !b->support_push) {
        float mean = 0.0f;
        Vec3 sum = {0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < entries; k++) {
            mean += fabsf(world->contact_depth[k]);
            sum = add(sum, scale(world->contact_normal[k], world->contact_depth[k]));
        }
        // An eighth of the mean depth is undone per call, along the depth-weighted normals: two
        // entries of depth 0.08 with the same normal move the body by 0.01.
        mean /= static_cast<float>(entries);
        const float len = length(sum);
        // Depths that cancel leave no direction to push along.
        if (mean > kTiny && len > 0.0f) b->position = add(b->position, scale(sum, 0.125f * mean / len));
        return;
    }
    // Each entry pushes the body only while its supporting box face is still
    // behind the contact point.
    Vec3 points[3];
    phys_body_axis_points(b, 0.9f, points);
    for (int32_t k = 0; k < entries; k++) {
        const Vec3 n = unit(world->contact_normal[k]);
        const float depth = fabsf(world->contact_depth[k]) * (1.0f - mesh_coincident_distance);
        float h = 0.0f;
        for (const Vec3 &p : points) h = fmaxf(h, fabsf(dot(n, p)));
        const float gap = dot(n, sub(b->position, scale(n, h))) - dot(n, world->contact_point[k]);
        // A floor-like normal (n.y of at least 0.5, up to 60 degrees from vertical) pushes only
        // while the body is moving into it; other normals push regardless of motion. Each push
        // shifts the position before the next entry's gap is measured.
        if (gap > 0.0f && depth > kTiny && (dot(n, b->displacement) < 0.0f || n.y < 0.5f))
            b->position = add(b->position, scale(n, 0.33f * depth / static_cast<float>(entries)));
    }
}

}  // namespace

void phys_step_contact_pass(PhysicsWorld *world, PhysStepTables *tables, float dt) {
    for (int32_t s = 0; s < tables->count; s++) contact_pass_body(world, tables, tables->order[s], dt);
}

void phys_step_world_separation(PhysicsWorld *world, float) {
    const int32_t bodies = world->body_count < PHYS_MAX_BODIES ? world->body_count : PHYS_MAX_BODIES;
    for (int32_t i = 0; i < bodies; i++) {
        PhysicsBody *b = world->bodies[i];
        if (!b->world_collision) continue;
        for (int32_t j = 0; j < phys_step_plane_count(world); j++) {
            // Emptied for each plane, so that contact_normal[0] and the deepest entry belong to
            // plane j.
            world->contact_count = 0;
            if (!phys_body_world_query(world, i, j, 1) || world->contact_count < 1) continue;
            const float d = deepest(world);
            if (d > 0.0f) b->position = add(b->position, scale(world->contact_normal[0], 0.125f * d));
        }
        for (int32_t c = 0; c < phys_step_collider_count(world); c++) {
            world->contact_count = 0;
            if (phys_body_vs_world(world, i, &world->colliders[c], 1)) push_out_of_collider(world, i);
        }
    }
}
