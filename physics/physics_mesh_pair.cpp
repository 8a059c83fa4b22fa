// The face-mesh pair of two shape-6 bodies.
#include "physics/physics_mesh_pair.h"

#include "geometry/mesh.h"
#include "physics/physics_polygon.h"

using namespace geo;

// Finds where edges of one body's mesh pass through triangles of another's, working on the
// world-space positions and normals stored in both meshes. A pair call clears the separation
// results and old face marks, marks the grid cells near the other body, then the faces that may
// reach it, and sends opposing marked faces to the edge test. Each stage reads the marks of the
// one before, so their order matters. Edges come from a and planes from b, so recorded normals are
// b's.
int phys_face_edges_vs_face(PhysicsWorld *world, const MeshFace *g, const MeshFace *p, int32_t other, int record) {
    const Vec3 n = g->tnormal;
    const Vec3 q[3] = {g->vp[0]->tpos, g->vp[1]->tpos, g->vp[2]->tpos};
    const float nk = dot(n, q[0]);
    int result = 0;
    for (int e = 0; e < 3; e++) {
        if (p->nb[e] == 0) continue;  // the edge is tested through the face that owns it
        Vec3 a = p->vp[e]->tpos, b = p->vp[(e + 1) % 3]->tpos;
        float da = dot(n, a) - nk, db = dot(n, b) - nk;
        // The ends must lie strictly on opposite sides: an edge that ends on the plane or lies in
        // it gives 0 and is skipped, which also keeps da - db below from being zero.
        if (!(da * db < 0.0f)) continue;
        float t = da / (da - db);
        Vec3 x = lerp(a, b, t);
        // Both forms point from a toward b. With da = 3 and db = -1, t is 0.75, so the offset is b
        // - x, a quarter of the edge.
        Vec3 offset = t < 0.5f ? sub(x, a) : sub(b, x);
        // Added before the outline test, so a crossing of the plane outside g counts too. The axis
        // is a sum, the depth a maximum.
        world->separation_axes[0] = add(world->separation_axes[0], offset);
        world->separation_depth = fmaxf(world->separation_depth, length(offset));
        bool inside = true;
        for (int k = 0; k < 3 && inside; k++) inside = phys_edge_side(n, x, q[k], q[(k + 1) % 3]) >= 0.0f;
        if (!inside) continue;
        result = 1;
        if (record == 1) phys_append_contact_depth(world, n, x, PHYS_CONTACT_BODY, other, 0.0f);
    }
    return result;
}

namespace {

// Marks the cells of body's grid whose world centre lies within twice the
// other body's radius of its position.
void mark_near_cells(PhysicsBody *body, const PhysicsBody *other) {
    ShapeCellGrid *grid = body->cell_grid;
    if (!grid) return;
    const float reach = 2.0f * other->radius;
    for (int z = 0; z < grid->cells_z && z < 4; z++)
        for (int y = 0; y < grid->cells_y && y < 4; y++)
            for (int x = 0; x < grid->cells_x && x < 4; x++) {
                // The stride is 4 per axis even in a smaller grid: cell (1, 2, 3) sits at 1 + 8 +
                // 48 = 57.
                ShapeCell &cell = grid->cells[x + 4 * y + 16 * z];
                cell.world_centre = phys_xform_point(body->world_matrix, cell.centre);
                cell.used = distance(cell.world_centre, other->position) < reach ? 1 : 0;
            }
}

bool vertex_in_used_cell(const ShapeCellGrid *grid, const MeshVertex *v) {
    int cell = v->cell;
    // The range check comes before the lookup; a vertex with no valid cell counts as lying in an
    // unused one.
    return cell >= 0 && cell < PHYS_CELL_GRID_CELLS && grid->cells[cell].used;
}

// Marks (group 1) the faces of body's mesh that may reach the other body.
void mark_candidate_faces(const PhysicsBody *body, const PhysicsBody *other) {
    Mesh *mesh = body->attached_mesh;
    const ShapeCellGrid *grid = body->cell_grid;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        if (!phys_face_linked(&face)) continue;
        // One corner in a used cell keeps the face. Without a grid, the distance test alone
        // decides.
        if (grid && !vertex_in_used_cell(grid, face.vp[0]) && !vertex_in_used_cell(grid, face.vp[1]) &&
            !vertex_in_used_cell(grid, face.vp[2]))
            continue;
        face.centre = scale(add(add(face.vp[0]->tpos, face.vp[1]->tpos), face.vp[2]->tpos), 0.33333334f);
        if (distance(face.centre, other->position) < face.radius + other->radius) face.group = 1;
    }
}

void clear_face_marks(Mesh *mesh) {
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].group = 0;
}

}  // namespace

int phys_collide_obbtree_pair(PhysicsWorld *world, int32_t a, int32_t b, int record) {
    world->separation_depth = 0.0f;
    world->separation_axes[0] = {0.0f, 0.0f, 0.0f};
    PhysicsBody *body_a = world->bodies[a];
    PhysicsBody *body_b = world->bodies[b];
    Mesh *mesh_a = body_a->attached_mesh;
    Mesh *mesh_b = body_b->attached_mesh;
    if (!mesh_a || !mesh_b) return 0;
    clear_face_marks(mesh_a);
    clear_face_marks(mesh_b);
    mark_near_cells(body_a, body_b);
    mark_near_cells(body_b, body_a);
    mark_candidate_faces(body_a, body_b);
    mark_candidate_faces(body_b, body_a);
    int result = 0;
    for (int32_t i = 0; i < mesh_a->face_count; i++) {
        const MeshFace &fa = mesh_a->faces[i];
        if (fa.group != 1) continue;
        for (int32_t j = 0; j < mesh_b->face_count; j++) {
            const MeshFace &fb = mesh_b->faces[j];
            if (fb.group != 1 || !(dot(fa.tnormal, fb.tnormal) < 0.0f)) continue;
            // No early exit on a touch: later face pairs still add their contacts and offsets.
            result |= phys_face_edges_vs_face(world, &fb, &fa, b, record);
        }
    }
    return result;
}
