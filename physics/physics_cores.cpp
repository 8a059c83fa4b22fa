// Sphere, sphere body and box body against one box node.
#include "physics/physics_cores.h"

#include "physics/physics_box_overlap.h"
#include "physics/physics_tuning.h"

using namespace geo;

// Both leaf kinds count, and only they write the separation fields. A test of an inner or pass
// node leaves the last leaf's depth and axis standing.
static bool is_leaf_box(const ObbNode *node) {
    return node->kind == OBB_NODE_LEAF || node->kind == OBB_NODE_LEAF_CONTINUED;
}

// Solves |w + t d|^2 = r^2 with b as half the usual middle term, so the factors 2 and 4 drop out.
// For p0 (-2,0,0), p1 (2,0,0), a centre at the origin and r 1: a is 16, b -8, k 3 and root 4,
// which gives t 0.75 and then 0.25.
int phys_segment_sphere_roots(Vec3 p0, Vec3 p1, Vec3 c, float r, float t[2]) {
    Vec3 d = sub(p1, p0), w = sub(p0, c);
    float a = dot(d, d), b = dot(w, d), k = dot(w, w) - r * r;
    if (a == 0.0f) return 0;
    float disc = b * b - a * k;
    // The negated comparison turns away a NaN as well as a negative value.
    if (!(disc >= 0.0f)) return 0;
    float root = sqrtf(disc);
    const float candidates[2] = {(root - b) / a, (-b - root) / a};
    int kept = 0;
    for (float s : candidates)
        if (s >= 0.0f && s <= 1.0f) t[kept++] = s;
    return kept;
}

// Seven-axis test of a sphere against a box; writes the separation fields of a
// leaf. 1 when no axis separates.
static int sphere_box_axes(PhysicsWorld *world, const PhysWorldBox &box, const ObbNode *node, Vec3 c, float radius) {
    const Vec3 *u = box.scaled;
    const Vec3 axes[7] = {u[0], u[1], u[2], add(u[0], u[1]), add(u[0], u[2]), add(u[1], u[2]),
                          add(add(u[0], u[1]), u[2])};
    Vec3 d = sub(c, box.centre);
    // The least overlap is sought from the centre distance down. When no axis beats it, that
    // distance is the depth and the axis stays zero.
    float best = length(d);
    Vec3 best_axis = {0.0f, 0.0f, 0.0f};
    for (const Vec3 &raw : axes) {
        Vec3 l = unit(raw);
        if (phys_is_zero(l)) continue;
        float overlap = phys_box_reach(box, l) + radius - fabsf(dot(l, d));
        // An overlap of exactly 0 still counts as touching. A separated pair returns before the
        // separation fields are written.
        if (overlap < 0.0f) return 0;
        if (overlap < best) {
            best = overlap;
            best_axis = l;
        }
    }
    if (is_leaf_box(node)) {
        world->separation_depth = best;
        world->separation_axes[0] = best_axis;
    }
    return 1;
}

// Face phase, then (when it found nothing) the segment phase.
static int sphere_box_contacts(PhysicsWorld *world, PhysWorldBox *box, Vec3 c, float band, float radius,
                               int32_t other) {
    // Both phases read the box's points, so they must be built first. Pairs already parted by the
    // axes do not reach this work.
    phys_box_build_points(box);
    int found = 0;
    for (int f = 0; f < 6; f++) {
        Vec3 n = phys_box_face_normal(*box, f);
        const uint8_t *quad = kBoxFaceQuad[f];
        float s = dot(n, c) - dot(n, box->points[quad[0]]);
        // s is the height of the centre over the face plane; a centre on or behind the plane gets
        // no contact from this face.
        if (!(s > 0.0f && s < band)) continue;
        Vec3 x = sub(c, scale(n, radius));
        bool inside = true;
        for (int i = 0; i < 4 && inside; i++) {
            Vec3 q0 = box->points[quad[i]], q1 = box->points[quad[(i + 1) & 3]];
            // The height of x over the plane does not matter, because its part along n adds
            // nothing to this product. A point right on an edge counts as inside.
            inside = !(dot(n, cross(sub(q1, q0), sub(x, q0))) > 0.0f);
        }
        if (!inside) continue;
        phys_append_contact(world, phys_neg(n), sub(c, scale(n, s)), PHYS_CONTACT_BODY, other);
        found = 1;
    }
    // The segment phase is a fallback, so a sphere that rests on a face does not also gain
    // contacts from the edges around it.
    if (found) return 1;
    for (int seg = 0; seg < 15; seg++) {
        Vec3 p0 = box->points[kBoxSegments[seg][0]], p1 = box->points[kBoxSegments[seg][1]];
        float t[2];
        int kept = phys_segment_sphere_roots(p0, p1, c, band, t);
        for (int i = 0; i < kept; i++) {
            Vec3 x = lerp(p0, p1, t[i]);
            // This normal runs from the sphere toward the box, the same sense as the negated face
            // normal of the face phase.
            phys_append_contact(world, unit(sub(x, c)), x, PHYS_CONTACT_BODY, other);
            found = 1;
        }
    }
    return found;
}

int phys_sphere_vs_box_node(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, float cx, float cy,
                            float cz, float radius, int record) {
    PhysWorldBox box;
    phys_box_from_node(&box, world->bodies[a], node, phys_contact_margin);
    Vec3 c = {cx, cy, cz};
    if (!sphere_box_axes(world, box, node, c, radius)) return 0;
    // Without recording, the axis test alone is the answer. With record 1 the result can still be
    // 0, when neither phase finds a point.
    if (record != 1) return 1;
    return sphere_box_contacts(world, &box, c, radius, radius, b);
}

int phys_sphere_body_vs_box_node(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record) {
    const float margin = phys_contact_margin;
    const PhysicsBody *sphere = world->bodies[b];
    PhysWorldBox box;
    phys_box_from_node(&box, world->bodies[a], node, margin);
    // With radius 1 and margin 0.1, a centre 1.05 above a face still makes a contact, while the
    // face point is found with radius 1.
    float reach = sphere->radius + margin;
    if (!sphere_box_axes(world, box, node, sphere->position, reach)) return 0;
    if (record != 1) return 1;
    return sphere_box_contacts(world, &box, sphere->position, reach, sphere->radius, b);
}

int phys_box_body_vs_box_node(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record) {
    const float margin = phys_contact_margin;
    const PhysicsBody *body = world->bodies[b];
    PhysWorldBox nb, bb;
    phys_box_from_node(&nb, world->bodies[a], node, margin);
    phys_box_from_body(&bb, body, body->world_matrix, body->rotation_matrix, margin);
    Vec3 d = sub(body->position, nb.centre);
    float best = length(d);
    Vec3 best_axis = {0.0f, 0.0f, 0.0f};
    // Only the face axes of the two boxes are tried, none made from pairs of edges.
    for (int i = 0; i < 6; i++) {
        Vec3 l = unit(i < 3 ? nb.scaled[i] : bb.scaled[i - 3]);
        if (phys_is_zero(l)) continue;
        float overlap = phys_box_reach(nb, l) + phys_box_reach(bb, l) - fabsf(dot(l, d));
        if (overlap < 0.0f) return 0;
        if (overlap < best) {
            best = overlap;
            best_axis = i < 2 ? l : phys_neg(l);
        }
    }
    if (is_leaf_box(node)) {
        world->separation_depth = best;
        world->separation_axes[0] = best_axis;
    }
    if (record != 1) return 1;
    phys_box_build_points(&nb);
    phys_box_build_points(&bb);
    // The second pass swaps the boxes and turns the sign with them; it runs whatever the first one
    // found.
    int first = phys_box_faces_vs_segments(world, bb, nb, 1.0f, PHYS_CROSSING_FACE_DEPTHS, b);
    int second = phys_box_faces_vs_segments(world, nb, bb, -1.0f, PHYS_CROSSING_FACE_DEPTHS, b);
    return first | second;
}
