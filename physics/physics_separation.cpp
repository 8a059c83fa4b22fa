// Pair separation by shape pair.
#include "physics/physics_separation.h"

#include "geometry/geometry_vec.h"
#include "physics/physics_body.h"
#include "physics/physics_box_topology.h"
#include "physics/physics_cylinder.h"
#include "physics/physics_mesh_pair.h"
#include "physics/physics_shape_pairs.h"
#include "physics/physics_tree_walks.h"

using namespace geo;

namespace {

// The box half-axis vectors of a shape-1 body in world space.
void box_half_axes(const PhysicsBody *body, Vec3 out[3]) {
    // Only the rotation is applied, so the results are directions scaled by the half sizes, not
    // points.
    Matrix4 rotation;
    phys_body_rotation_matrix(body, &rotation);
    const float e[3] = {body->half_extents.x, body->half_extents.y, body->half_extents.z};
    for (int k = 0; k < 3; k++) out[k] = phys_xform_dir(rotation, scale(body->box_axes[k], e[k]));
}

// Half extent of the box along l, in units of l's length; callers pass a unit vector to get a
// distance.
float reach(const Vec3 axes[3], Vec3 l) {
    return fabsf(dot(l, axes[0])) + fabsf(dot(l, axes[1])) + fabsf(dot(l, axes[2]));
}

// The least of D and the overlaps along the listed unit face axes; negative
// when an axis separates the shapes. A sphere has no axes and reaches radius.
float axis_overlap(const Vec3 *axes_a, float radius_a, const Vec3 *axes_b, float radius_b, const Vec3 *tests,
                   int count, Vec3 d) {
    // Starting from the centre distance caps the result: even deeply overlapping shapes report no
    // more than the distance between their centres.
    float least = length(d);
    for (int i = 0; i < count; i++) {
        Vec3 l = unit(tests[i]);
        // A zero axis has no direction to test and would otherwise report a meaningless overlap.
        if (phys_is_zero(l)) continue;
        float ra = axes_a ? reach(axes_a, l) : radius_a;
        float rb = axes_b ? reach(axes_b, l) : radius_b;
        float overlap = ra + rb - fabsf(dot(l, d));
        // Negative means apart, while 0 means just touching, so callers test for >= 0.
        if (overlap < 0.0f) return -1.0f;
        least = fminf(least, overlap);
    }
    return least;
}

// A separation axis turned to point along u, as a unit vector.
Vec3 along(Vec3 n, Vec3 u) { return unit(scale(n, dot(n, u))); }

// With keep_resting set, a resting body stays put and its partner still makes its own move, so the
// pair parts by half as much.
void move(PhysicsBody *body, Vec3 v, bool keep_resting) {
    if (keep_resting && body->at_rest) return;
    body->position = add(body->position, v);
}

bool is_tree(int32_t shape) { return shape == PHYS_SHAPE_BOX_TREE || shape == PHYS_SHAPE_MESH_BOX_TREE; }

}  // namespace

// Picks one row by the two shape types, measures the overlap there and hands it to apart. Rows
// before the second reset return on their own; the tree rows share the deep test. The shape tests
// run with record 0, because their answer is wanted here and not their contacts.
void phys_separate_pair(PhysicsWorld *world, int32_t a, int32_t b) {
    PhysicsBody *ba = world->bodies[a];
    PhysicsBody *bb = world->bodies[b];
    world->separation_depth = 0.0f;
    const Vec3 d = sub(ba->position, bb->position);
    const float dist = length(d);
    // Points from b towards a. It stays zero for coincident centres, which avoids the division and
    // leaves no direction to move along.
    const Vec3 u = dist > 0.0f ? scale(d, 1.0f / dist) : Vec3{0, 0, 0};
    const float allowance = 0.00333f * fminf(ba->radius, bb->radius);
    const int32_t sa = ba->shape_type, sb = bb->shape_type;
    const float sum_r = ba->radius + bb->radius;
    // Moves b by -vb and a by +va, each times m / fraction.
    auto apart = [&](Vec3 vb, Vec3 va, float m, float fraction, bool keep_resting) {
        // Each body takes the full step, so the gap grows by twice m / fraction when both move.
        // Two spheres of radius 1 at distance 1.5 overlap by 0.5 and each moves 0.5 / 256, about
        // 0.002.
        move(bb, scale(vb, -m / fraction), keep_resting);
        move(ba, scale(va, m / fraction), keep_resting);
    };
    // Points into the world record, so the rows below read the axes as they stand after their own
    // shape test has run.
    const Vec3 *axes = world->separation_axes;

    if (sa == PHYS_SHAPE_SPHERE && sb == PHYS_SHAPE_SPHERE) {
        // Overlaps under one percent of the radius sum are left alone: with radii 1 and 1 nothing
        // moves until the distance falls below 1.98.
        if (dist < 0.99f * sum_r) apart(u, u, sum_r - dist, 256.0f, false);
        return;
    }
    if (sa == PHYS_SHAPE_CYLINDER && sb == PHYS_SHAPE_CYLINDER) {
        // The cylinder test decides whether they touch, but the size of the move comes from the
        // bounding radii.
        if (phys_collide_cylinder_pair(world, a, b, 0) && dist < sum_r) apart(u, u, sum_r - dist, 64.0f, false);
        return;
    }
    if ((sa == PHYS_SHAPE_CYLINDER && sb == PHYS_SHAPE_BOX_TREE) ||
        (sa == PHYS_SHAPE_BOX_TREE && sb == PHYS_SHAPE_CYLINDER)) {
        if (!ba->shape_tree || !bb->shape_tree) return;
        // The depth was zeroed on entry, so a test that reports a touch without writing a depth
        // moves nothing.
        if (phys_collide_boxtree_pair(ba->shape_tree, bb->shape_tree, world, a, b, 0) &&
            world->separation_depth > allowance)
            apart(along(axes[1], u), along(axes[2], u), world->separation_depth - allowance, 64.0f, false);
        return;
    }
    if (sa == PHYS_SHAPE_BOX && (sb == PHYS_SHAPE_BOX || sb == PHYS_SHAPE_SPHERE)) {
        Vec3 ua[3], ub[3];
        box_half_axes(ba, ua);
        float least;
        if (sb == PHYS_SHAPE_BOX) {
            box_half_axes(bb, ub);
            const Vec3 tests[6] = {ua[0], ua[1], ua[2], ub[0], ub[1], ub[2]};
            least = axis_overlap(ua, 0.0f, ub, 0.0f, tests, 6, d);
        } else {
            // A sphere adds no face axes, so the box's three are the whole test and the sphere
            // counts with its radius on each.
            least = axis_overlap(ua, 0.0f, nullptr, bb->radius, ua, 3, d);
        }
        if (least >= 0.0f) apart(u, u, least, sb == PHYS_SHAPE_BOX ? 64.0f : 128.0f, false);
        return;
    }
    if (sa == PHYS_SHAPE_SPHERE && sb == PHYS_SHAPE_BOX) {
        Vec3 ub[3];
        box_half_axes(bb, ub);
        float least = axis_overlap(nullptr, ba->radius, ub, 0.0f, ub, 3, d);
        if (least >= 0.0f) apart(u, u, least, 128.0f, false);
        return;
    }

    // The remaining rows read only what their own test leaves.
    world->separation_depth = 0.0f;
    // Clears old axes as well, so that a previous pair's directions cannot steer this one.
    for (int k = 0; k < 3; k++) world->separation_axes[k] = {0.0f, 0.0f, 0.0f};
    // The touch argument is evaluated before the body runs, so the depth read here is the one that
    // the shape test just left.
    auto deep = [&](int touch) { return touch && world->separation_depth > allowance; };
    if (sa == PHYS_SHAPE_BOX_TREE && sb == PHYS_SHAPE_SPHERE) {
        // The sphere moves along the centre line and the box tree along the measured axis; the
        // mirrored row below swaps the two arguments to keep this.
        if (deep(phys_walk_boxtree_vs_sphere(world, a, b, ba->shape_tree, 0)))
            apart(u, along(axes[0], u), world->separation_depth - allowance, 256.0f, false);
    } else if (sa == PHYS_SHAPE_SPHERE && sb == PHYS_SHAPE_BOX_TREE) {
        if (deep(phys_walk_sphere_vs_boxtree(world, a, b, bb->shape_tree, 0)))
            apart(along(axes[0], u), u, world->separation_depth - allowance, 256.0f, false);
    } else if (sa == PHYS_SHAPE_BOX_TREE && sb == PHYS_SHAPE_BOX) {
        if (deep(phys_walk_boxtree_vs_box(world, a, b, ba->shape_tree, 0)))
            apart(u, u, world->separation_depth - allowance, 64.0f, false);
    } else if (sa == PHYS_SHAPE_BOX && sb == PHYS_SHAPE_BOX_TREE) {
        if (deep(phys_walk_box_vs_boxtree(world, a, b, bb->shape_tree, 0)))
            apart(u, u, world->separation_depth - allowance, 64.0f, false);
    } else if (sa == PHYS_SHAPE_MESH_BOX_TREE && sb == PHYS_SHAPE_MESH_BOX_TREE) {
        // Must come before the general tree row, whose condition also accepts two mesh trees. This
        // row takes the largest step, 1/16, and moves both bodies along one shared axis.
        if (deep(phys_collide_obbtree_pair(world, a, b, 0))) {
            Vec3 n1 = along(axes[0], u);
            apart(n1, n1, world->separation_depth - allowance, 16.0f, true);
        }
    } else if (is_tree(sa) && is_tree(sb)) {
        // Reached by two box trees or by one of each tree kind. Here each body follows its own
        // axis: axes[1] for b, axes[2] for a.
        if (ba->shape_tree && bb->shape_tree &&
            deep(phys_collide_boxtree_pair(ba->shape_tree, bb->shape_tree, world, a, b, 0)))
            apart(along(axes[1], u), along(axes[2], u), world->separation_depth - allowance, 64.0f, true);
    }
}
