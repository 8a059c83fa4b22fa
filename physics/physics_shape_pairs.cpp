// Boxes, spheres and the tree-pair fronts.
#include "physics/physics_shape_pairs.h"

#include "physics/physics_body.h"
#include "physics/physics_box_overlap.h"
#include "physics/physics_cores.h"
#include "physics/physics_sphere_trees.h"
#include "physics/physics_tree_walks.h"

using namespace geo;

namespace {

// The box of a shape-1 body placed by its position and orientation, no margin.
void placed_box(const PhysicsBody *body, PhysWorldBox *box) {
    Matrix4 world, rotation;
    phys_body_world_matrix(body, &world);
    phys_body_rotation_matrix(body, &rotation);
    phys_box_from_body(box, body, world, rotation, 0.0f);
}

// Sphere (centre s, radius r) against box; box_is_a says the box is the body
// under test (normals toward the box) rather than the sphere.
int sphere_box(PhysicsWorld *world, const PhysicsBody *sphere, const PhysicsBody *box_body, bool box_is_a,
               int32_t other, int record) {
    const Vec3 s = sphere->position;
    const float r = sphere->radius;
    // Bounding spheres are compared first, so distant pairs skip building the box.
    if (!(sphere->radius + box_body->radius >= distance(box_body->position, s))) return 0;
    PhysWorldBox box;
    placed_box(box_body, &box);
    const Vec3 *u = box.scaled;
    // The three face axes and four diagonals built from positive sums. They can only reject, so a
    // sphere that is slightly apart near a corner may still pass.
    const Vec3 dirs[7] = {box.axis[0], box.axis[1], box.axis[2], unit(add(u[0], u[1])), unit(add(u[0], u[2])),
                          unit(add(u[1], u[2])), unit(add(add(u[0], u[1]), u[2]))};
    const Vec3 d = sub(box.centre, s);
    for (const Vec3 &l : dirs)
        if (fabsf(dot(l, d)) > r + phys_box_reach(box, l)) return 0;
    // A plain query accepts the axis result, whereas recording returns 1 only if a contact is
    // actually found below. The two modes can therefore differ for a near miss.
    if (record == 0) return 1;
    if (record != 1) return 0;
    phys_box_build_points(&box);
    // Keeps normals pointing towards body a: outward from the box when the sphere is a, reversed
    // when the box is a.
    const float sign = box_is_a ? -1.0f : 1.0f;
    int found = 0;
    for (int f = 0; f < 6; f++) {
        Vec3 n = phys_box_face_normal(box, f);
        const uint8_t *quad = kBoxFaceQuad[f];
        float h = dot(n, s) - dot(n, box.points[quad[0]]);
        // The centre must be in front of the face by less than r. A centre inside the box fails
        // this for its faces and is left to the segment pass.
        if (!(h > 0.0f && h < r)) continue;
        // The sphere's deepest point, r - h below the face. With r = 2 and h = 0.5 it lies 1.5
        // below; that offset is along n and drops out of the edge test.
        Vec3 q = sub(s, scale(n, r));
        bool inside = true;
        for (int i = 0; i < 4 && inside; i++) {
            Vec3 p0 = box.points[quad[i]], p1 = box.points[quad[(i + 1) & 3]];
            // A point exactly on a quad edge gives 0 and counts as inside, unlike the strict
            // triangle test.
            inside = !(dot(n, cross(sub(p1, p0), sub(q, p0))) > 0.0f);
        }
        if (!inside) continue;
        phys_append_contact(world, scale(n, sign), q, PHYS_CONTACT_BODY, other);
        found = 1;
    }
    // Runs even after a face hit, so one touch can append several contacts. It uses fifteen
    // segments, where the box against triangle test takes the first twelve of the same table.
    for (int seg = 0; seg < 15; seg++) {
        Vec3 p0 = box.points[kBoxSegments[seg][0]], p1 = box.points[kBoxSegments[seg][1]];
        float t[2];
        int kept = phys_segment_sphere_roots(p0, p1, s, r, t);
        for (int i = 0; i < kept; i++) {
            Vec3 q = lerp(p0, p1, t[i]);
            // The crossing lies on the sphere's surface, so the direction from it to the centre
            // serves as the contact normal.
            phys_append_contact(world, scale(unit(sub(s, q)), sign), q, PHYS_CONTACT_BODY, other);
            found = 1;
        }
    }
    return found;
}

}  // namespace

// The sphere is a, so normals keep their sign; contacts name b.
int phys_collide_sphere_box(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    return sphere_box(world, world->bodies[a], world->bodies[b], false, b, record);
}

// The arguments swap so that the sphere still comes first, but the contacts go on naming b, and
// the flag turns the normals.
int phys_collide_box_sphere(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    return sphere_box(world, world->bodies[b], world->bodies[a], true, b, record);
}

int phys_collide_box_pair(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    const PhysicsBody *ba = world->bodies[a];
    const PhysicsBody *bb = world->bodies[b];
    if (!(ba->radius + bb->radius >= distance(bb->position, ba->position))) return 0;
    PhysWorldBox pa, pb;
    placed_box(ba, &pa);
    placed_box(bb, &pb);
    const Vec3 d = sub(pb.centre, pa.centre);
    // Only the six face axes are tried, not the cross products of edges, so two boxes that pass
    // may still be slightly apart. As with the sphere, a plain query reports that as a touch.
    for (int i = 0; i < 6; i++) {
        Vec3 l = i < 3 ? pa.axis[i] : pb.axis[i - 3];
        if (fabsf(dot(l, d)) > phys_box_reach(pa, l) + phys_box_reach(pb, l)) return 0;
    }
    if (record != 1) return 1;
    phys_box_build_points(&pa);
    phys_box_build_points(&pb);
    // Each box's faces are tested against the other's segments. The second call swaps the boxes
    // and passes -1 to match, and both run whatever the first finds, so that contacts from either
    // side are recorded.
    int first = phys_box_faces_vs_segments(world, pb, pa, 1.0f, PHYS_CROSSING_FACE_DEPTHS, b);
    int second = phys_box_faces_vs_segments(world, pa, pb, -1.0f, PHYS_CROSSING_FACE_DEPTHS, b);
    return first | second;
}

// Chooses the walk by the kinds of the two root nodes. Inner and leaf roots count as walkable, a
// pass root starts a chain, and any other kind gives 0.
int phys_collide_boxtree_pair(const ObbNode *ra, const ObbNode *rb, PhysicsWorld *world, int32_t a, int32_t b,
                              int record) {
    if (!ra || !rb) return 0;
    const int ka = ra->kind, kb = rb->kind;
    const bool a_walk = ka == OBB_NODE_INNER || ka == OBB_NODE_LEAF;
    const bool b_walk = kb == OBB_NODE_INNER || kb == OBB_NODE_LEAF;
    // Must precede the general walk, since two leaves also satisfy a_walk and b_walk.
    if (ka == OBB_NODE_LEAF && kb == OBB_NODE_LEAF) return phys_box_overlap(world, a, b, ra, rb, record);
    if (ka == OBB_NODE_PASS && b_walk) return phys_walk_chain_vs_boxtree(world, a, b, ra, rb, record);
    if (a_walk && kb == OBB_NODE_PASS) return phys_walk_boxtree_vs_chain(world, a, b, ra, rb, record);
    if (a_walk && b_walk) return phys_walk_boxtree_pair(world, a, b, ra, rb, record, 0);
    if (ka == OBB_NODE_PASS && kb == OBB_NODE_PASS) return phys_walk_chain_pair(ra, world, a, b, rb, record);
    return 0;
}

int phys_walk_boxtree_vs_sphere_node(PhysicsWorld *world, int32_t box_body, int32_t sphere_body, const ObbNode *node,
                                     int32_t sphere_node, int record) {
    if (!node) return 0;
    if (node->kind == OBB_NODE_LEAF)
        return phys_sphere_node_vs_box_node(world, box_body, sphere_body, node, sphere_node, record);
    // A query without recording prunes the subtree: if the sphere node misses this box, neither
    // child is visited. It passes 0 so that inner boxes leave no contacts.
    if (phys_sphere_node_vs_box_node(world, box_body, sphere_body, node, sphere_node, 0) == 0) return 0;
    int first = phys_walk_boxtree_vs_sphere_node(world, box_body, sphere_body, node->child1, sphere_node, record);
    // The second child is walked even after a hit in the first, because its contacts are wanted
    // too.
    int second = phys_walk_boxtree_vs_sphere_node(world, box_body, sphere_body, node->child2, sphere_node, record);
    // A non-zero first result is handed on unchanged, while the second counts only when it is
    // exactly 1.
    return first != 0 ? first : (second == 1 ? 1 : 0);
}

// Tests one sphere node against a chain, whose links hang one below another through child1. The
// sphere body comes before the box body here, the reverse of phys_walk_boxtree_vs_sphere_node, so
// take care when changing a call.
int phys_walk_chain_vs_sphere_node(PhysicsWorld *world, int32_t sphere_body, int32_t box_body, const ObbNode *chain,
                                   int32_t sphere_node, int record) {
    if (!chain || chain->kind != OBB_NODE_PASS) return 0;
    if (phys_sphere_node_vs_box_node(world, box_body, sphere_body, chain, sphere_node, 0) != 1) return 0;
    const PhysicsBody *sb = world->bodies[sphere_body];
    const SphereNode *n = phys_sphere_node(sb, sphere_node);
    if (!n) return 0;
    // Uses the stored world_matrix, so the result is only as current as that matrix.
    const Vec3 c = phys_xform_point(sb->world_matrix, n->centre);
    int scores = 0;
    for (const ObbNode *link = chain->child1; link; link = link->child1) {
        // At level 1 the sphere itself is tested and may record. Above that it serves as a filter
        // without recording, and only its children may record against the link.
        if (n->level == 1) {
            scores += phys_sphere_vs_box_node(world, box_body, sphere_body, link, c.x, c.y, c.z, n->radius, record);
        } else if (phys_sphere_vs_box_node(world, box_body, sphere_body, link, c.x, c.y, c.z, n->radius, 0) == 1) {
            int any = 0;
            // Unused child slots hold -1. Several touching children still add just 1 to the score
            // for this link.
            for (int16_t child : n->children)
                if (child != -1 &&
                    phys_sphere_node_vs_box_node(world, box_body, sphere_body, link, child, record) == 1)
                    any = 1;
            scores += any;
        }
        // A leaf ends the chain after it has been tested itself; a null child1 ends it as well.
        if (link->kind == OBB_NODE_LEAF) break;
    }
    return scores > 0 ? 1 : 0;
}

// The sphere tree belongs to a and the box tree to b, yet the helpers take the box body as the one
// under test. The contacts appended here are therefore turned afterwards.
int phys_collide_spheretree_boxtree(int32_t a, PhysicsWorld *world, int32_t b, int32_t sphere_node,
                                    const ObbNode *box_node, int record) {
    if (!box_node) return 0;
    // Marks where this call's contacts begin, so that the turn leaves those of earlier pairs
    // alone.
    const int32_t entry = world->contact_count;
    int result = 0;
    switch (box_node->kind) {
    case OBB_NODE_LEAF:
        result = phys_sphere_node_vs_box_node(world, b, a, box_node, sphere_node, record);
        break;
    case OBB_NODE_PASS:
        result = phys_walk_chain_vs_sphere_node(world, a, b, box_node, sphere_node, record);
        break;
    case OBB_NODE_INNER:
        result = phys_walk_boxtree_vs_sphere_node(world, b, a, box_node, sphere_node, record);
        break;
    default:
        return 0;
    }
    if (result == 1 && record == 1) phys_turn_contacts(world, entry, b);
    return result;
}

// The mirrored case: the box tree belongs to a, which is the order the helpers work in, so no turn
// is needed. Note that b comes first in the parameter list.
int phys_collide_boxtree_spheretree(int32_t b, PhysicsWorld *world, int32_t a, const ObbNode *box_node,
                                    int32_t sphere_node, int record) {
    if (!box_node) return 0;
    switch (box_node->kind) {
    case OBB_NODE_LEAF:
        return phys_sphere_node_vs_box_node(world, a, b, box_node, sphere_node, record);
    case OBB_NODE_PASS:
        return phys_walk_chain_vs_sphere_node(world, b, a, box_node, sphere_node, record);
    case OBB_NODE_INNER:
        return phys_walk_boxtree_vs_sphere_node(world, a, b, box_node, sphere_node, record);
    default:
        return 0;
    }
}
