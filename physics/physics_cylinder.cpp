// Cylinders against box nodes, cylinders, spheres and sphere trees.
#include "physics/physics_cylinder.h"

#include "geometry/mesh.h"
#include "physics/physics_body.h"
#include "physics/physics_box_overlap.h"
#include "physics/physics_sphere_trees.h"
#include "physics/physics_tuning.h"

using namespace geo;

namespace {

// A cylinder body in world space, made once per test from the body. The caps stand half_length
// from the centre on either side along the axis.
struct Cylinder {
    Vec3 centre;
    Vec3 axis;  // unit, world
    float radius;
    float half_length;
};

// Works the rotation out into a local matrix instead of reading the body's stored rotation_matrix,
// which phys_cylinder_vs_box_node uses. A body of length 2 gets half_length 1.
Cylinder cylinder_of(const PhysicsBody *body) {
    Matrix4 rotation;
    phys_body_rotation_matrix(body, &rotation);
    return {body->position, unit(phys_xform_dir(rotation, body->axis)), body->radius, body->length * 0.5f};
}

// The direction across unit axis u toward g, normalised (zero when parallel
// beyond the limit).
Vec3 across(Vec3 u, Vec3 g, float limit) {
    // Both inputs are unit vectors, so the dot product is the cosine between them. The double
    // cross product below is g without its part along u: u (0,1,0) and g (0.6,0.8,0) give
    // (0.6,0,0), normalised to (1,0,0).
    if (fabsf(dot(u, g)) > limit) return {0.0f, 0.0f, 0.0f};
    return unit(cross(cross(u, g), u));
}

}  // namespace

// w1 is the offset from a segment's start to the cylinder axis and delta the change of that offset
// along the segment, so the roots are where the segment cuts the endless side surface. With w1
// (2,0,0), delta (-4,0,0) and r 1: a is 16, b -16, c 3 and root 8, which gives 0.75 and 0.25.
int phys_rim_roots(Vec3 w1, Vec3 delta, float r, float eps, float s[2]) {
    float a = dot(delta, delta), b = 2.0f * dot(delta, w1), c = dot(w1, w1) - r * r;
    // A delta of zero means a segment parallel to the axis or of no length: its distance from the
    // axis is constant, and the divisions below would be by 0.
    if (a == 0.0f) return 0;
    float disc = b * b - 4.0f * a * c;
    if (!(disc >= 0.0f)) return 0;
    float root = sqrtf(disc);
    const float candidates[2] = {(root - b) / (2.0f * a), (-b - root) / (2.0f * a)};
    int kept = 0;
    // eps widens the range at both ends so that rounding does not lose a cut right at a corner.
    // The parameters kept can therefore lie slightly outside 0 to 1.
    for (float v : candidates)
        if (v > -eps && v < 1.0f + eps) s[kept++] = v;
    return kept;
}

int phys_cylinder_vs_box_node(PhysicsWorld *world, int32_t p, int32_t q, const ObbNode *node, int record) {
    const PhysicsBody *cyl = world->bodies[p];
    const PhysicsBody *box_body = world->bodies[q];
    // From here the whole trees are compared and the node argument is not used. A cylinder with a
    // tree finds nothing against a body without one.
    if (cyl->shape_tree) {
        if (!box_body->shape_tree) return 0;
        return phys_box_overlap(world, p, q, cyl->shape_tree, box_body->shape_tree, record);
    }
    const float margin = phys_contact_margin;
    const float eps = mesh_weld_epsilon;
    const Vec3 c = cyl->position;
    const float r = cyl->radius, half = cyl->length * 0.5f;
    const Vec3 a = unit(phys_xform_dir(cyl->rotation_matrix, cyl->axis));
    Vec3 side[2];
    // The two side directions are chosen in the body frame and then rotated, so they turn with the
    // cylinder.
    for (int k = 0; k < 2; k++) {
        vec3_direction_basis(cyl->axis, k, &side[k]);
        side[k] = unit(phys_xform_dir(cyl->rotation_matrix, side[k]));
    }
    // For the axis test the cylinder is taken as the box around it, grown by the margin. Passing
    // that test is therefore not yet a hit; the stages below look for actual crossings.
    const Vec3 cb[3] = {scale(side[0], r + margin), scale(side[1], r + margin), scale(a, half + margin)};
    PhysWorldBox box;
    phys_box_from_node(&box, box_body, node, margin);
    const Vec3 *u = box.scaled;
    // The six face axes of both boxes, the four sums of the node's axes and the three pair sums of
    // the cylinder's.
    const Vec3 axes[13] = {cb[0], cb[1], cb[2], u[0], u[1], u[2], add(u[0], u[1]), add(u[1], u[2]), add(u[0], u[2]),
                           add(add(u[0], u[1]), u[2]), add(cb[0], cb[1]), add(cb[1], cb[2]), add(cb[2], cb[0])};
    const Vec3 d = sub(box.centre, c);
    for (const Vec3 &raw : axes) {
        Vec3 l = unit(raw);
        if (phys_is_zero(l)) continue;
        float reach = fabsf(dot(l, cb[0])) + fabsf(dot(l, cb[1])) + fabsf(dot(l, cb[2])) + phys_box_reach(box, l);
        // One axis that parts the boxes is enough to stop. Equality counts as touching.
        if (fabsf(dot(l, d)) > reach) return 0;
    }
    // Any non-zero flag records here, where the sphere and box tests against a node ask for
    // exactly 1.
    const bool rec = record != 0;
    const Vec3 g = unit(d);
    // w points from the axis toward the node, square to the axis. When the node lies nearly in
    // line with the axis (cosine above 0.9) w is zero, and the side line below becomes the axis
    // itself.
    const Vec3 w = across(a, g, 0.9f);
    phys_box_build_points(&box);
    int found = 0;

    // The side line nearest the node against the node's faces.
    const Vec3 g1 = add(add(c, scale(a, half)), scale(w, r));
    const Vec3 g2 = add(sub(c, scale(a, half)), scale(w, r));
    for (int f = 0; f < 6; f++) {
        Vec3 n = phys_box_face_normal(box, f);
        float k = dot(n, box.points[kBoxFaceQuad[f][0]]);
        float d1 = dot(n, g1) - k, d2 = dot(n, g2) - k;
        // The product is negative only when the two ends lie on opposite sides of the face plane;
        // an end exactly on the plane does not count.
        if (!(d1 * d2 < 0.0f)) continue;
        float kc = dot(n, box.centre);
        // Both ends must also lie beyond the node's centre along n, so a line that runs on past
        // the middle of the node is not credited to this face.
        if (!(dot(n, g1) - kc > 0.0f && dot(n, g2) - kc > 0.0f)) continue;
        found = 1;
        if (rec) phys_append_contact_depth(world, phys_neg(w), scale(add(g1, g2), 0.5f), PHYS_CONTACT_BODY, q, 0.0f);
    }

    // The node's segments against the side and the caps.
    for (int seg = 0; seg < 15; seg++) {
        Vec3 si = box.points[kBoxSegments[seg][0]], sj = box.points[kBoxSegments[seg][1]];
        // wi and wj run from the segment's ends to their nearest points on the axis, so their
        // lengths are the ends' distances from it.
        Vec3 wi = sub(phys_nearest_on_axis(c, a, si), si);
        Vec3 wj = sub(phys_nearest_on_axis(c, a, sj), sj);
        // With both ends closer to the axis than r, the whole segment is, and it has no cut with
        // the side to find. Its midpoint serves as the contact point.
        if (length(wi) < r && length(wj) < r) {
            found = 1;
            if (rec)
                phys_append_contact_depth(world, phys_neg(g), scale(add(si, sj), 0.5f), PHYS_CONTACT_BODY, q, 0.0f);
        } else {
            float s[2];
            // The offset to the axis changes linearly along the segment, so interpolating between
            // wi and wj gives the exact distance at each parameter.
            int kept = phys_rim_roots(wi, sub(wj, wi), r, eps, s);
            for (int i = 0; i < kept; i++) {
                Vec3 x = lerp(si, sj, s[i]);
                // The roots belong to a cylinder without ends; this keeps the cuts that lie
                // between the caps.
                if (!(fabsf(dot(sub(x, c), a)) < half)) continue;
                found = 1;
                if (rec) phys_append_contact_depth(world, unit(sub(c, x)), x, PHYS_CONTACT_BODY, q, 0.0f);
            }
        }
        // The caps are tried whichever branch ran above, so one segment can give both side and cap
        // contacts.
        for (int cap = 0; cap < 2; cap++) {
            Vec3 cn = cap == 0 ? a : phys_neg(a);
            Vec3 cc = add(c, scale(cn, half));
            float di = dot(cn, si) - dot(cn, cc), dj = dot(cn, sj) - dot(cn, cc);
            if (!(di * dj < 0.0f)) continue;
            // The signs differ, so the divisor cannot be 0. Heights 0.3 and -0.1 give t 0.75,
            // three quarters of the way to sj.
            float t = di / (di - dj);
            if (!(t > -eps && t < 1.0f + eps)) continue;
            Vec3 x = lerp(si, sj, t);
            // The crossing lies in the cap's plane, and it must also fall within the cap's disc.
            if (!(distance(x, cc) < r)) continue;
            found = 1;
            if (rec) phys_append_contact(world, phys_neg(cn), x, PHYS_CONTACT_BODY, q);
        }
    }
    return found;
}

int phys_cylinder_box_node_flipped(const ObbNode *node, PhysicsWorld *world, int32_t box_tree, int32_t cylinder,
                                   int record) {
    // The count is taken before the test so that only the contacts this call appends are turned,
    // not those already in the list.
    int32_t entry = world->contact_count;
    int result = phys_cylinder_vs_box_node(world, cylinder, box_tree, node, record);
    if (record != 0) phys_turn_contacts(world, entry, cylinder);
    return result;
}

namespace {

// The rim segment of `rim` nearest `caps` against the two caps of `caps`, top
// first; normal_sign -1 turns the cap normals (the caps belong to the body
// under test). Returns 1 when a contact was found.
int rim_vs_caps(PhysicsWorld *world, const Cylinder &rim, const Cylinder &caps, float normal_sign, bool rec,
                int32_t other) {
    const float eps = mesh_weld_epsilon;
    // m points from the capped cylinder to the rim cylinder, and w is its part square to the rim
    // axis. Stepping back along w by the radius gives the side line that faces the caps.
    Vec3 m = unit(sub(rim.centre, caps.centre));
    Vec3 w = unit(cross(cross(rim.axis, m), rim.axis));
    Vec3 s1 = sub(add(rim.centre, scale(rim.axis, rim.half_length)), scale(w, rim.radius));
    Vec3 s2 = sub(sub(rim.centre, scale(rim.axis, rim.half_length)), scale(w, rim.radius));
    int found = 0;
    for (int cap = 0; cap < 2; cap++) {
        Vec3 cn = cap == 0 ? caps.axis : phys_neg(caps.axis);
        Vec3 cc = add(caps.centre, scale(cn, caps.half_length));
        float d1 = dot(cn, s1) - dot(cn, cc), d2 = dot(cn, s2) - dot(cn, cc);
        // A side line wholly above or wholly below a cap plane cannot cross that cap.
        if (!(d1 * d2 < 0.0f)) continue;
        float t = d1 / (d1 - d2);
        if (!(t > -eps && t < 1.0f + eps)) continue;
        Vec3 x = lerp(s1, s2, t);
        if (!(distance(x, cc) < caps.radius)) continue;
        found = 1;
        // A cap normal points out of its cylinder. For the caps of b it already points toward a;
        // for those of a the sign -1 turns it inward, so both calls give normals into body a.
        if (rec) phys_append_contact(world, scale(cn, normal_sign), x, PHYS_CONTACT_BODY, other);
    }
    return found;
}

}  // namespace

int phys_collide_cylinder_pair(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    const Cylinder ca = cylinder_of(world->bodies[a]);
    const Cylinder cb = cylinder_of(world->bodies[b]);
    const bool rec = record != 0;
    const float eps = mesh_weld_epsilon;
    int found = 0;
    float k = dot(ca.axis, cb.axis);
    // A cosine above 0.9 means axes within about 26 degrees of each other, in either sense.
    if (fabsf(k) > 0.9f) {
        float dist = distance(ca.centre, cb.centre);
        Vec3 n = phys_unit_or_down(sub(ca.centre, cb.centre));
        Vec3 e1 = add(cb.centre, scale(cb.axis, cb.half_length));
        Vec3 e2 = sub(cb.centre, scale(cb.axis, cb.half_length));
        // The two ends and the middle of b's axis are probed, so an overlap along only part of the
        // length can still be seen.
        const Vec3 probes[3] = {e1, scale(add(e1, e2), 0.5f), e2};
        for (const Vec3 &pt : probes) {
            Vec3 f = phys_nearest_on_axis(ca.centre, ca.axis, pt);
            if (!(distance(f, ca.centre) < ca.half_length && dist < ca.radius + cb.radius)) continue;
            found = 1;
            // The contact comes from the centres and not from the probe, so each probe that passes
            // appends the same point and normal.
            if (rec)
                phys_append_contact_depth(world, n, add(cb.centre, scale(n, cb.radius)), PHYS_CONTACT_BODY, b, 0.0f);
        }
    } else {
        Vec3 g = unit(sub(cb.centre, ca.centre));
        // v points away from a, square to b's axis, so subtracting it below gives the side line of
        // b that faces a. With this limit v is zero only when g is almost exactly along b's axis.
        Vec3 v = across(cb.axis, g, 1.0f - eps);
        Vec3 q1 = sub(add(cb.centre, scale(cb.axis, cb.half_length)), scale(v, cb.radius));
        Vec3 q2 = sub(sub(cb.centre, scale(cb.axis, cb.half_length)), scale(v, cb.radius));
        Vec3 f1 = phys_nearest_on_axis(ca.centre, ca.axis, q1);
        Vec3 f2 = phys_nearest_on_axis(ca.centre, ca.axis, q2);
        // Both ends inside a's radius put the whole line inside, so there is no cut to solve for
        // and the midpoint is used.
        if (distance(f1, q1) < ca.radius && distance(f2, q2) < ca.radius) {
            found = 1;
            if (rec)
                phys_append_contact_depth(world, phys_neg(g), scale(add(q1, q2), 0.5f), PHYS_CONTACT_BODY, b, 0.0f);
        } else {
            Vec3 w1 = sub(f1, q1);
            float s[2];
            int kept = phys_rim_roots(w1, sub(sub(f2, q2), w1), ca.radius, eps, s);
            for (int i = 0; i < kept; i++) {
                Vec3 x = lerp(q1, q2, s[i]);
                if (!(fabsf(dot(sub(x, ca.centre), ca.axis)) < ca.half_length)) continue;
                found = 1;
                if (rec) phys_append_contact_depth(world, unit(sub(ca.centre, x)), x, PHYS_CONTACT_BODY, b, 0.0f);
            }
        }
    }
    // The cap tests follow either stage. Contacts name b in both calls, because a is the body
    // under test even when the caps are its own.
    found |= rim_vs_caps(world, ca, cb, 1.0f, rec, b);
    found |= rim_vs_caps(world, cb, ca, -1.0f, rec, b);
    return found;
}

int phys_collide_cylinder_sphere(int32_t cylinder, PhysicsWorld *world, int32_t sphere, float sx, float sy, float sz,
                                 float r, int record) {
    const Cylinder cyl = cylinder_of(world->bodies[cylinder]);
    const Vec3 s = {sx, sy, sz};
    Vec3 f = phys_nearest_on_axis(cyl.centre, cyl.axis, s);
    // The sphere's radius is added to the cylinder's reach both across and along the axis. Radius
    // 1, half length 2 and r 0.5 give a reach of 1.5 across and 2.5 along; touching exactly is not
    // a hit.
    if (!(cyl.radius + r > distance(f, s))) return 0;
    if (!(cyl.half_length + r > fabsf(dot(sub(s, cyl.centre), cyl.axis)))) return 0;
    if (record == 0) return 1;
    // The normal follows the line between the two centres, and the contact point is where that
    // line leaves the sphere.
    Vec3 m = phys_unit_or_down(sub(cyl.centre, s));
    phys_append_contact_depth(world, m, add(s, scale(m, r)), PHYS_CONTACT_BODY, sphere, 0.0f);
    return 1;
}

int phys_cylinder_sphere_flipped(int32_t cylinder, PhysicsWorld *world, int32_t sphere, float sx, float sy, float sz,
                                 float r, int record) {
    // Only contacts appended after this count are turned below.
    int32_t entry = world->contact_count;
    int result = phys_collide_cylinder_sphere(cylinder, world, sphere, sx, sy, sz, r, record);
    if (record != 0) phys_turn_contacts(world, entry, cylinder);
    return result;
}

namespace {

// Cylinder `cyl` against node i of `tree`'s sphere tree; tree_first says the
// sphere tree is the body under test.
int cylinder_vs_sphere_tree(PhysicsWorld *world, int32_t cyl, int32_t tree, int32_t i, int record, bool tree_first) {
    const PhysicsBody *tb = world->bodies[tree];
    const SphereNode *node = phys_sphere_node(tb, i);
    // A node that cannot be found ends the descent as a miss.
    if (!node) return 0;
    Vec3 c = phys_xform_point(tb->world_matrix, node->centre);
    // Nodes below the depth limit are final: they are tested as they stand and may record. With a
    // limit of 1, level 0 nodes record, and nodes of level 1 and up only decide whether to
    // descend.
    if (node->level < world->tree_depth_limit) {
        if (tree_first) return phys_cylinder_sphere_flipped(cyl, world, tree, c.x, c.y, c.z, node->radius, record);
        return phys_collide_cylinder_sphere(cyl, world, tree, c.x, c.y, c.z, node->radius, record);
    }
    // This test records nothing; a miss here skips the whole subtree.
    if (phys_collide_cylinder_sphere(cyl, world, tree, c.x, c.y, c.z, node->radius, 0) == 0) return 0;
    int result = 0;
    // A child of -1 is an empty slot. The others are all visited even after a hit, so that each
    // can add its contacts.
    for (int16_t child : node->children)
        if (child != -1 && cylinder_vs_sphere_tree(world, cyl, tree, child, record, tree_first) == 1) result = 1;
    return result;
}

}  // namespace

int phys_collide_cylinder_spheretree(PhysicsWorld *world, int32_t a, int32_t b, int32_t node, int record) {
    return cylinder_vs_sphere_tree(world, a, b, node, record, false);
}

// The cylinder is body b here, so the indices swap places, and the true flag has the contacts
// turned toward the tree's body.
int phys_collide_spheretree_cylinder(PhysicsWorld *world, int32_t a, int32_t b, int32_t node, int record) {
    return cylinder_vs_sphere_tree(world, b, a, node, record, true);
}

int phys_collide_cylinder_boxtree(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record) {
    if (!node) return 0;
    switch (node->kind) {
    // A pass node is a gate with one child: its box is tested without recording, and only a hit
    // leads on to child1.
    case OBB_NODE_PASS:
        if (phys_cylinder_vs_box_node(world, a, b, node, 0) != 1) return 0;
        return phys_collide_cylinder_boxtree(world, a, b, node->child1, record);
    // This kind is a leaf that also links to more. The single | makes sure that child1 is visited
    // even when this leaf is hit, which || would not do.
    case OBB_NODE_LEAF_CONTINUED:
        return phys_cylinder_vs_box_node(world, a, b, node, record) |
               phys_collide_cylinder_boxtree(world, a, b, node->child1, record);
    case OBB_NODE_LEAF:
        return phys_cylinder_vs_box_node(world, a, b, node, record);
    // The inner box is tested with record 0 so that it leaves no contacts of its own. Both
    // children are then searched, whatever the first one gives.
    case OBB_NODE_INNER:
        if (phys_cylinder_vs_box_node(world, a, b, node, 0) != 1) return 0;
        return phys_collide_cylinder_boxtree(world, a, b, node->child1, record) |
               phys_collide_cylinder_boxtree(world, a, b, node->child2, record);
    default:
        return 0;
    }
}

// Mirrors phys_collide_cylinder_boxtree with the cylinder as b. The gate tests need no turning
// because they record nothing; only the leaves go through the flipped form.
int phys_collide_boxtree_cylinder(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record) {
    if (!node) return 0;
    switch (node->kind) {
    case OBB_NODE_PASS:
        if (phys_cylinder_vs_box_node(world, b, a, node, 0) != 1) return 0;
        return phys_collide_boxtree_cylinder(world, a, b, node->child1, record);
    case OBB_NODE_LEAF_CONTINUED:
        return phys_cylinder_box_node_flipped(node, world, a, b, record) |
               phys_collide_boxtree_cylinder(world, a, b, node->child1, record);
    case OBB_NODE_LEAF:
        return phys_cylinder_box_node_flipped(node, world, a, b, record);
    case OBB_NODE_INNER:
        if (phys_cylinder_vs_box_node(world, b, a, node, 0) != 1) return 0;
        return phys_collide_boxtree_cylinder(world, a, b, node->child1, record) |
               phys_collide_boxtree_cylinder(world, a, b, node->child2, record);
    default:
        return 0;
    }
}
