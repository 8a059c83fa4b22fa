// Bodies against world planes and static colliders.
#include "physics/physics_world_query.h"

#include "geometry/face_bsp.h"
#include "geometry/mesh.h"
#include "physics/physics_body.h"
#include "physics/physics_box_topology.h"
#include "physics/physics_polygon.h"
#include "physics/physics_sphere_trees.h"
#include "physics/physics_tree_walks.h"
#include "physics/physics_tuning.h"

using namespace geo;

namespace {

// Tests one body of a world against a static plane or the faces of a static collider, and appends
// contacts on request. phys_body_world_query chooses the plane test by shape type;
// phys_body_vs_world gathers nearby faces from the collider's tree and chooses a test for each.
// Both rest on a signed distance along a normal, n·p + d for a plane and n·p - n·q0 for a face,
// negative meaning behind. With record 0 the tests only answer; with 1 they also append contacts.
// Face tests read the transformed positions and normals, which must be current before the call.
struct Plane {
    Vec3 n;
    float d;
    float at(Vec3 p) const { return dot(n, p) + d; }
};

Plane plane_of(const PhysicsWorld *world, int32_t i) {
    // The four floats are the normal and then the offset: {0, 1, 0, -2} is the level y = 2, and
    // the point (0, 5, 0) lies at 5 - 2 = 3 in front of it.
    const float *p = world->planes[i];
    return {{p[0], p[1], p[2]}, p[3]};
}

// The eight corner sign triples in visiting order.
const float kCornerOrder[8][3] = {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1},
                                  {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};

// Adds the signed half extents along the three axes to the centre. With the x, y, z unit axes and
// e = (1, 2, 3), corner 0 is the centre plus (-1, 2, 3).
Vec3 corner(Vec3 centre, const Vec3 axes[3], const float e[3], int k) {
    Vec3 p = centre;
    for (int j = 0; j < 3; j++) p = add(p, scale(axes[j], kCornerOrder[k][j] * e[j]));
    return p;
}

// Places the corners with a matrix built here from the body, and counts those strictly behind the
// plane. No contact margin applies, unlike in the tree node test: a corner at s = -0.25 is
// recorded with depth 0.25, one at 0 is not.
int box_body_vs_plane(PhysicsWorld *world, const PhysicsBody *body, int32_t i, const Plane &pl, int record) {
    Matrix4 placed;
    phys_body_world_matrix(body, &placed);
    const float e[3] = {body->half_extents.x, body->half_extents.y, body->half_extents.z};
    int result = 0;
    for (int k = 0; k < 8; k++) {
        Vec3 local = {0, 0, 0};
        for (int j = 0; j < 3; j++) local = add(local, scale(body->box_axes[j], kCornerOrder[k][j] * e[j]));
        Vec3 p = phys_xform_point(placed, local);
        float s = pl.at(p);
        // Written as a negated comparison so that a NaN distance counts as no touch.
        if (!(s < 0.0f)) continue;
        result = 1;
        if (record == 1) phys_append_contact_depth(world, pl.n, p, PHYS_CONTACT_PLANE, i, -s);
        // One corner settles a plain question; a recording call goes on so that each corner behind
        // the plane gives its own contact.
        if (record == 0) break;
    }
    return result;
}

}  // namespace

int phys_box_node_vs_plane(int32_t index, PhysicsWorld *world, const ObbNode *node, int32_t i, int record) {
    const PhysicsBody *body = world->bodies[index];
    const Plane pl = plane_of(world, i);
    const float e[3] = {node->half_extents.x, node->half_extents.y, node->half_extents.z};
    // The flag doubles as a factor: record 0 gives a limit of 0, record 1 the full margin, 0.01 by
    // default.
    const float limit = static_cast<float>(record) * phys_contact_margin;
    int result = 0;
    for (int k = 0; k < 8; k++) {
        Vec3 p = phys_xform_point(body->world_matrix, corner(node->centre, node->axes, e, k));
        float s = pl.at(p);
        if (!(s < limit)) continue;
        result = 1;
        // The corner is projected onto the plane, which relies on a unit normal. Inside the margin
        // the depth is negative: s = 0.004 is recorded as -0.004.
        if (record == 1) phys_append_contact_depth(world, pl.n, sub(p, scale(pl.n, s)), PHYS_CONTACT_PLANE, i, -s);
        if (record == 0) break;
    }
    return result;
}

// Descends the body's box tree, using enclosing boxes to cut off branches and leaf boxes to make
// contacts. A null node counts as no touch, so missing children need no check by the caller.
int phys_walk_world_query(PhysicsWorld *world, int32_t body, const ObbNode *node, int32_t i, int record) {
    if (!node) return 0;
    switch (node->kind) {
    case OBB_NODE_LEAF_CONTINUED: {
        // The node's own box and the child are both tested whatever the first answer is, so a
        // recording call collects the contacts of both.
        int own = phys_box_node_vs_plane(body, world, node, i, record);
        int child = phys_walk_world_query(world, body, node->child1, i, record);
        return own != 0 ? own : (child == 1 ? 1 : 0);
    }
    case OBB_NODE_PASS:
        // The enclosing box is tested with record 0: it only gates the descent and must not add
        // contacts of its own. The gate also has no margin, so the box has to reach behind the
        // plane before anything below it is tested.
        if (phys_box_node_vs_plane(body, world, node, i, 0) != 1) return 0;
        return phys_walk_world_query(world, body, node->child1, i, record);
    case OBB_NODE_LEAF:
        return phys_box_node_vs_plane(body, world, node, i, record);
    case OBB_NODE_INNER: {
        if (phys_box_node_vs_plane(body, world, node, i, 0) != 1) return 0;
        // Both children are walked even after a hit in the first, otherwise the contacts of the
        // second would be lost.
        int first = phys_walk_world_query(world, body, node->child1, i, record);
        int second = phys_walk_world_query(world, body, node->child2, i, record);
        return first != 0 ? first : (second == 1 ? 1 : 0);
    }
    default:
        return 0;
    }
}

int phys_cylinder_vs_plane(int32_t index, PhysicsWorld *world, int32_t i, int record) {
    const PhysicsBody *body = world->bodies[index];
    const Plane pl = plane_of(world, i);
    const float eps = mesh_weld_epsilon;
    const Vec3 n = unit(pl.n);
    const Vec3 c = body->position;
    const Vec3 u = unit(phys_xform_dir(body->rotation_matrix, body->axis));
    const float r = body->radius, half = body->length * 0.5f;
    // The double cross product is the part of n at right angles to the axis, so stepping by -r
    // along w reaches the side line nearest the plane. With the axis nearly parallel to n that
    // part vanishes and cannot be normalised; w is then zero and the axis ends are used.
    Vec3 w = fabsf(dot(u, n)) > 1.0f - eps ? Vec3{0, 0, 0} : unit(cross(cross(u, n), u));
    Vec3 p1 = sub(sub(c, scale(u, half)), scale(w, r));
    Vec3 p2 = sub(add(c, scale(u, half)), scale(w, r));
    float wd = pl.at(p1), yd = pl.at(p2);
    if (wd * yd < 0.0f) {
        // The fraction runs from p2 to p1. With yd = 1 and wd = -3, t = 1 / 4: the contact lies a
        // quarter of the way from p2, with depth 3, that of the end behind the plane.
        float t = yd / (yd - wd);
        if (!(t > -eps && t < 1.0f + eps)) return 0;
        t = fminf(fmaxf(t, 0.0f), 1.0f);
        if (record != 0)
            phys_append_contact_depth(world, n, lerp(p2, p1, t), PHYS_CONTACT_PLANE, i, -fminf(wd, yd));
        return 1;
    }
    if (yd >= 0.0f) return 0;
    // With the whole side line behind the plane, both ends are recorded with depth 0, so these
    // contacts give positions but no penetration.
    if (record != 0) {
        phys_append_contact_depth(world, n, p2, PHYS_CONTACT_PLANE, i, 0.0f);
        phys_append_contact_depth(world, n, p1, PHYS_CONTACT_PLANE, i, 0.0f);
    }
    return 1;
}

int phys_body_world_query(PhysicsWorld *world, int32_t index, int32_t i, int record) {
    const PhysicsBody *body = world->bodies[index];
    const Plane pl = plane_of(world, i);
    // Used by the sphere and sphere tree cases; the box cases compare the bare radius, and the
    // cylinder test ignores it.
    const float margin = static_cast<float>(record) * phys_contact_margin;
    const float s = pl.at(body->position);
    switch (body->shape_type) {
    case PHYS_SHAPE_CYLINDER:
        return phys_cylinder_vs_plane(index, world, i, record);
    case PHYS_SHAPE_SPHERE: {
        const float r = body->radius;
        // With radius 1 and the centre 0.9 in front of the plane, the contact is the sphere's
        // lowest point along the normal and its depth is 0.1. A sphere hovering within the margin
        // gets a slightly negative depth.
        if (!(margin + r > s)) return 0;
        if (record == 1)
            phys_append_contact_depth(world, pl.n, sub(body->position, scale(pl.n, r)), PHYS_CONTACT_PLANE, i, r - s);
        return 1;
    }
    case PHYS_SHAPE_SPHERE_TREE:
        if (!(margin + body->radius > s)) return 0;
        return phys_walk_spheretree_world(world, index, phys_sphere_root(body), i, record);
    case PHYS_SHAPE_BOX:
        // A cheap rejection before the corners are placed; it holds as long as radius reaches the
        // farthest corner from the body's position.
        if (!(body->radius > s)) return 0;
        return box_body_vs_plane(world, body, i, pl, record);
    case PHYS_SHAPE_BOX_TREE:
        if (!(body->radius > s)) return 0;
        return phys_walk_world_query(world, index, body->shape_tree, i, record);
    default:
        return 0;
    }
}

bool phys_box_node_vs_face_bounds(const ObbNode *node, const MeshFace *face, PhysicsWorld *world, int32_t index) {
    PhysWorldBox box;
    phys_box_from_node(&box, world->bodies[index], node, phys_contact_margin);
    const Vec3 q[3] = {face->vp[0]->tpos, face->vp[1]->tpos, face->vp[2]->tpos};
    // A node centred on or behind the face is refused at once, so faces act from their front side.
    if (!(dot(face->tnormal, box.centre) - dot(face->tnormal, q[0]) > 0.0f)) return false;
    Vec3 lo = q[0], hi = q[0];
    for (int k = 1; k < 3; k++) {
        lo = {fminf(lo.x, q[k].x), fminf(lo.y, q[k].y), fminf(lo.z, q[k].z)};
        hi = {fmaxf(hi.x, q[k].x), fmaxf(hi.y, q[k].y), fmaxf(hi.z, q[k].z)};
    }
    Vec3 mid = scale(add(lo, hi), 0.5f), half = scale(sub(hi, lo), 0.5f);
    Vec3 d = sub(mid, box.centre);
    // These are six separating axes; cross products of edges are not tried. A true result can
    // therefore still be a near miss, which suits a filter in front of the exact edge test.
    const Vec3 axes[6] = {box.axis[0], box.axis[1], box.axis[2], {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Vec3 &l : axes) {
        // Along an axis the two boxes are apart when their centres are farther apart than both
        // reaches together. On x, a node reach of 2 and a face half width of 1 give 3, so centres
        // 3.5 apart are separated.
        float reach = phys_box_reach(box, l) + fabsf(l.x) * half.x + fabsf(l.y) * half.y + fabsf(l.z) * half.z;
        if (fabsf(dot(l, d)) > reach) return false;
    }
    return true;
}

int phys_mesh_edge_vs_face(const MeshFace *face, PhysicsWorld *world, const Mesh *mesh, int32_t va, int32_t vb,
                           int32_t stamp, int record) {
    if (va < 0 || vb < 0 || va >= mesh->vertex_count || vb >= mesh->vertex_count) return 0;
    const Vec3 n = face->tnormal;
    const Vec3 q[3] = {face->vp[0]->tpos, face->vp[1]->tpos, face->vp[2]->tpos};
    const Vec3 a = mesh->vertices[va].tpos, b = mesh->vertices[vb].tpos;
    float da = dot(n, a) - dot(n, q[0]), db = dot(n, b) - dot(n, q[0]);
    // The ends must lie strictly on opposite sides; an edge that merely ends on the face's plane
    // gives a product of 0 and does not count.
    if (!(da * db < 0.0f)) return 0;
    // With da = 3 and db = -1 the crossing is 3 / 4 of the way from a to b.
    Vec3 x = lerp(a, b, da / (da - db));
    for (int k = 0; k < 3; k++)
        if (!(phys_edge_side(n, x, q[k], q[(k + 1) % 3]) >= 0.0f)) return 0;
    if (record != 1) return 1;
    // The depth is how far the end behind the face has gone: 1 for da = 3 and db = -1.
    phys_append_contact_depth(world, n, x, PHYS_CONTACT_COLLIDER, stamp, da < 0.0f ? -da : -db);
    return 1;
}

namespace {

// The side line from top to bottom (each end moved by -r along its own
// direction) against the face; 1 crossed inside, 0 crossed outside, -1 no
// crossing.
int side_line_vs_face(PhysicsWorld *world, const MeshFace *face, Vec3 s1, Vec3 s2, float depth_factor, int record) {
    const float eps = mesh_weld_epsilon;
    const Vec3 n = face->tnormal;
    const Vec3 q[3] = {face->vp[0]->tpos, face->vp[1]->tpos, face->vp[2]->tpos};
    float d1 = dot(n, s1) - dot(n, q[0]), d2 = dot(n, s2) - dot(n, q[0]);
    // Kept apart from the 0 results below, because the cylinder test tries its further cases on -1
    // but stops on 0 or 1.
    if (!(d1 * d2 < 0.0f)) return -1;
    float t = d1 / (d1 - d2);
    if (!(t > -eps && t < 1.0f + eps)) return 0;
    t = fminf(fmaxf(t, 0.0f), 1.0f);
    Vec3 x = lerp(s1, s2, t);
    for (int k = 0; k < 3; k++)
        if (!(phys_edge_side(n, x, q[k], q[(k + 1) % 3]) > -eps)) return 0;
    // For d1 = 0.5, d2 = -0.2 and a factor of 2, the recorded depth is 0.4.
    if (record != 0) phys_append_contact_depth(world, n, x, PHYS_CONTACT_COLLIDER, face->group, -depth_factor * fminf(d1, d2));
    return 1;
}

// Tolerates a point slightly outside the outline, by mesh_weld_epsilon in the edge side value.
// Height above the face is not examined; the caller projects the point onto the face's plane
// first.
bool inside_loose(const MeshFace *face, Vec3 x) {
    const Vec3 n = face->tnormal;
    for (int k = 0; k < 3; k++)
        if (!(phys_edge_side(n, x, face->vp[k]->tpos, face->vp[(k + 1) % 3]->tpos) > -mesh_weld_epsilon)) return false;
    return true;
}

}  // namespace

// Works through stages and stops at the first that decides: the side line nearest the face's
// plane, that line lying behind the face, the side line turned towards the face's middle, and last
// the face's edges passing through the end caps. The cylinder's centre must lie strictly in front
// of the face.
int phys_cylinder_vs_polygon(PhysicsWorld *world, const MeshFace *face, int32_t index, int record) {
    const PhysicsBody *body = world->bodies[index];
    const float eps = mesh_weld_epsilon;
    const Vec3 n = face->tnormal;
    const Vec3 q[3] = {face->vp[0]->tpos, face->vp[1]->tpos, face->vp[2]->tpos};
    auto s_of = [&](Vec3 p) { return dot(n, p) - dot(n, q[0]); };
    const Vec3 c = body->position;
    if (!(s_of(c) > 0.0f)) return 0;
    const Vec3 u = unit(phys_xform_dir(body->rotation_matrix, body->axis));
    const float r = body->radius, half = body->length * 0.5f;
    Vec3 w = fabsf(dot(u, n)) > 1.0f - eps ? Vec3{0, 0, 0} : unit(cross(cross(u, n), u));
    Vec3 top = add(c, scale(u, half)), bottom = sub(c, scale(u, half));
    Vec3 s1 = sub(top, scale(w, r)), s2 = sub(bottom, scale(w, r));
    // This line reaches deepest towards the face's plane, so it is tried first; its depths are
    // doubled by the factor, while the later line below uses 1.
    int crossed = side_line_vs_face(world, face, s1, s2, 2.0f, record);
    if (crossed >= 0) return crossed;
    // There was no crossing, so s1 behind the plane means s2 is not in front of it either. The
    // line's midpoint stands for the whole line: it is projected onto the face, and its distance
    // behind becomes the depth.
    if (s_of(s1) < 0.0f) {
        Vec3 m = scale(add(s1, s2), 0.5f);
        float sm = s_of(m);
        Vec3 on = sub(m, scale(n, sm));
        if (!inside_loose(face, on)) return 0;
        if (record != 0) phys_append_contact_depth(world, n, on, PHYS_CONTACT_COLLIDER, face->group, -sm);
        return 1;
    }
    // g points from the cylinder's centre to the average of the face's corners, so the line
    // shifted along it can meet a small face that the first line passed by.
    Vec3 g = unit(sub(scale(add(add(q[0], q[1]), q[2]), 0.33333334f), c));
    crossed = side_line_vs_face(world, face, sub(top, scale(g, r)), sub(bottom, scale(g, r)), 1.0f, record);
    if (crossed >= 0) return crossed;
    int result = 0;
    for (int cap = 0; cap < 2; cap++) {
        Vec3 cn = cap == 0 ? u : phys_neg(u);
        Vec3 cc = cap == 0 ? top : bottom;
        for (int k = 0; k < 3; k++) {
            Vec3 e0 = q[k], e1 = q[(k + 1) % 3];
            float d0 = dot(cn, e0) - dot(cn, cc), d1 = dot(cn, e1) - dot(cn, cc);
            if (!(d0 * d1 < 0.0f)) continue;
            float t = d0 / (d0 - d1);
            if (!(t > -eps && t < 1.0f + eps)) continue;
            Vec3 x = lerp(e0, e1, t);
            // The edge crosses the cap's plane at x; it hits the cap only if x is closer than r to
            // the cap's centre. Each edge and cap that meet add their own contact, with depth 0.
            if (!(distance(x, cc) < r)) continue;
            result = 1;
            if (record == 1) phys_append_contact_depth(world, n, x, PHYS_CONTACT_COLLIDER, face->group, 0.0f);
        }
    }
    return result;
}

namespace {

// Shape 6: the attached mesh's edges near the face against it.
int mesh_edges_vs_face(PhysicsWorld *world, PhysicsBody *body, const MeshFace *face, int record) {
    const Mesh *mesh = body->attached_mesh;
    const EdgeTable *edges = mesh->edge_table;
    if (!edges || !edges->entries) return 0;
    const Vec3 n = face->tnormal;
    const Vec3 q0 = face->vp[0]->tpos;
    // The average of the corners with the face's radius serves as a sphere around the face, used
    // to discard far cells and edges.
    const Vec3 z = scale(add(add(q0, face->vp[1]->tpos), face->vp[2]->tpos), 0.33333334f);
    const float t = face->radius;
    ShapeCellGrid *grid = body->cell_grid;
    if (grid) {
        // The first cell's radius stands for the cell size. A face larger than that marks cells by
        // their distance to its plane; a smaller one marks cells whose centre is within twice the
        // face radius of its middle.
        const bool large_face = t > grid->cells[0].radius;
        // Marks from the previous face are wiped over the whole array, since the loops below visit
        // just the part of the 4 x 4 x 4 grid that is in use.
        for (ShapeCell &cell : grid->cells) cell.used = 0;
        for (int cz = 0; cz < grid->cells_z && cz < 4; cz++)
            for (int cy = 0; cy < grid->cells_y && cy < 4; cy++)
                for (int cx = 0; cx < grid->cells_x && cx < 4; cx++) {
                    // The array has a fixed stride of 4 whatever the used size: cell (1, 2, 3) is
                    // at 1 + 8 + 48 = 57.
                    ShapeCell &cell = grid->cells[cx + 4 * cy + 16 * cz];
                    Vec3 wc = phys_xform_point(body->world_matrix, cell.centre);
                    bool near = large_face ? cell.radius > fabsf(dot(n, wc) - dot(n, q0)) : distance(wc, z) < 2.0f * t;
                    cell.used = near ? 1 : 0;
                }
    }
    // Reads grid without a null check, so it may be called only when a grid exists, as the test of
    // grid ahead of it ensures. A vertex with a cell number out of range counts as not near.
    auto in_used_cell = [&](int32_t v) {
        int cell = mesh->vertices[v].cell;
        return cell >= 0 && cell < PHYS_CELL_GRID_CELLS && grid->cells[cell].used;
    };
    int sum = 0;
    for (int32_t e = 0; e < edges->count; e++) {
        int32_t va = edges->entries[e].a, vb = edges->entries[e].b;
        if (va < 0 || vb < 0 || va >= mesh->vertex_count || vb >= mesh->vertex_count) continue;
        // An edge is dropped only if both of its ends are in unmarked cells; one marked end keeps
        // it.
        if (grid && !in_used_cell(va) && !in_used_cell(vb)) continue;
        if (!(distance(mesh->vertices[va].tpos, z) < t || distance(mesh->vertices[vb].tpos, z) < t)) continue;
        sum += phys_mesh_edge_vs_face(face, world, mesh, va, vb, face->group, record);
    }
    return sum;
}

// The centre of the sphere that gathers a body's near faces, and the point
// that must lie in front of a face for the face to be tested. A shape-6
// body's mesh may lie wholly on one side of its origin (an item model stands
// on its own), so its root box's centre stands for it: with the origin, an
// item lying on that side sinks a hair into a floor, its origin passes behind
// the floor's faces and it falls through them.
Vec3 body_centre(const PhysicsBody *body) {
    if (body->shape_type == PHYS_SHAPE_MESH_BOX_TREE && body->shape_tree)
        return phys_xform_point(body->world_matrix, body->shape_tree->centre);
    return body->position;
}

}  // namespace

int phys_body_vs_world(PhysicsWorld *world, int32_t index, MeshCollider *collider, int record) {
    PhysicsBody *body = world->bodies[index];
    Mesh *mesh = collider->mesh;
    // Without a mesh or a built face tree there is nothing to hit, and the answer is 0.
    if (!mesh || !collider->face_tree.root) return 0;
    const Vec3 c = body_centre(body);
    // The tree returns face numbers near the body's bounding sphere; it is given the collider's
    // matrix because the sphere's centre is in world space.
    IntList *near = bsp_collect_near_plane(&collider->face_tree, c.x, c.y, c.z, body->radius, &collider->matrix);
    int sum = 0;
    for (IntListNode *it = near ? near->first : nullptr; it; it = it->next) {
        int32_t f = it->value;
        if (f < 0 || f >= mesh->face_count) continue;
        const MeshFace *face = &mesh->faces[f];
        // Checked before the face's vertex pointers are followed below.
        if (!phys_face_linked(face)) continue;
        const bool in_front = dot(face->tnormal, c) - dot(face->tnormal, face->vp[0]->tpos) > 0.0f;
        // Shapes without a case here, such as PHYS_SHAPE_BOX, touch no faces.
        switch (body->shape_type) {
        case PHYS_SHAPE_SPHERE:
            if (in_front) sum += phys_sphere_vs_polygon(world, face, c.x, c.y, c.z, body->radius, record);
            break;
        case PHYS_SHAPE_BOX_TREE:
            if (in_front) sum += phys_walk_boxtree_polygon(world, index, body->shape_tree, face, record);
            break;
        case PHYS_SHAPE_SPHERE_TREE:
            if (in_front) sum += phys_walk_spheretree_polygon(world, index, phys_sphere_root(body), face, record);
            break;
        case PHYS_SHAPE_CYLINDER:
            if (in_front) sum += phys_cylinder_vs_polygon(world, face, index, record);
            break;
        case PHYS_SHAPE_MESH_BOX_TREE:
            // The bounds test filters out faces the whole mesh cannot reach before its edges are
            // run through one by one.
            if (body->shape_tree && body->attached_mesh &&
                phys_box_node_vs_face_bounds(body->shape_tree, face, world, index) && in_front)
                sum += mesh_edges_vs_face(world, body, face, record);
            break;
        default:
            break;
        }
    }
    // The shape tests may report several hits; the sum is reduced to a plain yes or no.
    return sum > 0 ? 1 : 0;
}
