/*
 * Projects a light's rectangle onto the faces of a mesh and writes the result as triangles into
 * the renderer's projection object. r3d_draw_light_projection builds the rectangle across the
 * light's direction, places the mesh in the world, gathers candidate face groups from the
 * collider's tree and sorts them by texture. For each group project_group_item clips the rectangle
 * to the wedge between the light and the group, then lays the surviving pieces onto the face's
 * plane. A Target carries the running counts through these calls, so output is appended until the
 * object is full. The outcome is either drawn at once or left in the object as batches.
 */
#include "render/draw_light_projection.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/matrix.h"
#include "geometry/bsp_clip.h"
#include "geometry/bsp_tree.h"
#include "geometry/face_bsp.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "physics/physics_collider.h"
#include "render/draw_object.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/render_states.h"
#include "render/transforms_lights.h"

namespace {

// The work room, kept between calls: the clipper's vertices and faces and
// the map from work vertices to the vertices written into the object.
struct WorkRoom {
    std::vector<MeshVertex> vertices;
    std::vector<CsgFace> faces;
    std::vector<int32_t> written;
};

// Allocated on first use and shared by all later calls, so one projection must finish before
// another starts. The vectors must not be resized while in use, since the clipper and the faces
// hold pointers into them.
WorkRoom &work_room() {
    static WorkRoom room;
    if (room.vertices.empty()) {
        room.vertices.resize(R3D_PROJECTION_WORK_VERTICES);
        room.faces.resize(BSP_CLIP_CAPACITY);
        room.written.resize(R3D_PROJECTION_WORK_VERTICES);
    }
    return room;
}

// The corner index i runs along the up axis and k along the side axis; the same two numbers serve
// as texture coordinates.
struct Rectangle {
    Vec3 light;
    Vec3 direction;  // D: from the light towards the target
    Vec3 corner[2][2];  // C(i, k), texture coordinates (i, k)
};

// The kinds with a second texture-coordinate pair.
bool has_second_pair(int32_t kind) {
    // The blended bit is masked off first, so a blended kind is judged like its plain form.
    int32_t base = kind & ~ROBJ_KIND_BLENDED;
    return base == ROBJ_KIND_TWO_TEXTURES || base == ROBJ_KIND_LIGHTMAPPED || base == ROBJ_KIND_LIGHTMAP_BUMP ||
           base == ROBJ_KIND_PARALLAX;
}

// World positions and normals of the mesh: by its body when it carries one,
// else by its own angles and position.
void place_mesh(Mesh *mesh) {
    Matrix4 position, normal;
    mat4_identity(&normal);
    if (mesh->kind & MESH_FLAG_HAS_BODY) {
        phys_body_world_matrix(&mesh->body, &position);
        const Quaternion &q = mesh->body.orientation;
        mat4_rotate_quat(&normal, q.w, q.x, q.y, q.z);
    } else {
        mat4_rotate_euler_deg(&normal, mesh->angles.x, mesh->angles.y, mesh->angles.z);
        // Copied before the translation is added, so normals are only rotated while positions are
        // also moved.
        position = normal;
        mat4_translate(&position, mesh->position.x, mesh->position.y, mesh->position.z);
    }
    mesh_transform(&normal, &position, mesh);
}

// The candidates of the face tree: with the query, the groups that a volume
// around the rays through the shifted rectangle may reach (from 0.9 of the way
// to its centre to 10 units beyond its corners); else every group.
List<FaceBspGroup *> *candidates(MeshCollider *collider, const Rectangle &r, Vec3 target, Vec3 up, Vec3 up_unit,
                                 Vec3 side_unit, float reach, bool query) {
    FaceBspTree *tree = &collider->face_tree;
    if (!query) return bsp_gather_list(tree);
    Vec3 centre = geo::add(target, up);
    Vec3 points[5];
    // The volume starts at 0.9 of the way from the light, so geometry close to the light is not
    // gathered.
    points[0] = geo::add(r.light, geo::scale(geo::sub(centre, r.light), 0.9f));
    const Vec3 far_up = geo::scale(up_unit, 2.0f * reach), across = geo::scale(side_unit, reach);
    // The square is built from the half diagonal, so it encloses the rectangle. With halves of 3
    // and 4, reach is 5: it is 10 high and 5 to each side, against the rectangle's 6 and 4.
    const Vec3 corners[4] = {geo::add(target, across), geo::sub(target, across),
                             geo::sub(geo::add(target, far_up), across), geo::add(geo::add(target, far_up), across)};
    for (int k = 0; k < 4; k++)
        points[k + 1] = geo::add(corners[k], geo::scale(geo::unit(geo::sub(corners[k], r.light)), 10.0f));
    return bsp_classify(tree, tree->root, points, &collider->matrix);
}

// Barycentric texture coordinates of the face at a point of its plane.
void face_uv_at(const Mesh *mesh, const MeshFace &face, Vec3 p, float *u, float *v) {
    Vec3 a = mesh->vertices[face.v[0]].tpos, b = mesh->vertices[face.v[1]].tpos, c = mesh->vertices[face.v[2]].tpos;
    Vec3 ab = geo::sub(b, a), ac = geo::sub(c, a), ap = geo::sub(p, a);
    float d00 = geo::dot(ab, ab), d01 = geo::dot(ab, ac), d11 = geo::dot(ac, ac);
    float d20 = geo::dot(ap, ab), d21 = geo::dot(ap, ac);
    float denominator = d00 * d11 - d01 * d01;
    float wb = 0.0f, wc = 0.0f;
    // A face without area has no unique weights; both stay 0, so the result is the first corner's
    // coordinates. In a sound face the midpoint between b and c gives wb = wc = 0.5 and wa = 0.
    if (denominator != 0.0f) {
        wb = (d11 * d20 - d01 * d21) / denominator;
        wc = (d00 * d21 - d01 * d20) / denominator;
    }
    float wa = 1.0f - wb - wc;
    const float *ua = mesh->vertices[face.v[0]].uv, *ub = mesh->vertices[face.v[1]].uv,
                *uc = mesh->vertices[face.v[2]].uv;
    *u = wa * ua[0] + wb * ub[0] + wc * uc[0];
    *v = wa * ua[1] + wb * ub[1] + wc * uc[1];
}

// The object being filled and its counts.
struct Target {
    RenderObject *object;
    // The counts include what the object already held when the call appends, so they double as the
    // next free positions.
    int32_t vertices;
    int32_t triangles;
    bool second_pair;  // the faces' own coordinates first, the projection's second
};

// Clips the rectangle to one group's wedge and writes the pieces laid onto
// face F's plane.
void project_group_item(BspWorkspace *ws, WorkRoom &room, const Mesh *mesh, const FaceBspGroup *group,
                        const Rectangle &r, Target *t) {
    if (!group->faces.first) return;
    // The first face stands for the whole group: its plane receives the projection, and its
    // corners supply the face's own texture coordinates.
    int32_t f = group->faces.first->value;
    if (f < 0 || f >= mesh->face_count || !mesh_face_corners_valid(mesh, mesh->faces[f])) return;
    const MeshFace &face = mesh->faces[f];
    Vec3 n = face.tnormal;
    Vec3 p[3] = {mesh->vertices[face.v[0]].tpos, mesh->vertices[face.v[1]].tpos, mesh->vertices[face.v[2]].tpos};
    Vec3 c = geo::centroid(p);
    // Faces turned towards the light and more than 0.1 in front of it.
    if (!(geo::dot(n, r.direction) < -0.1f && geo::dot(n, geo::sub(c, r.light)) < -0.1f)) return;

    // Every corner must lie before the face's plane, seen from the light.
    float d = -geo::dot(n, p[0]);
    float light_side = geo::dot(n, r.light) + d;
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 2; k++) {
            // The fraction of the way from light to corner at which the ray meets the plane. With
            // the light 10 in front and the corner 2 in front, it is -10 / (2 - 10) = 1.25 and
            // passes; a corner 10 behind gives 0.5 and rejects the group. The limit 0.99 tolerates
            // corners practically on the plane, and the negated test also rejects a NaN.
            float t_hit = -light_side / ((geo::dot(n, r.corner[i][k]) + d) - light_side);
            if (!(t_hit > 0.99f)) return;
        }

    if (!bsp_build_wedge_tree(ws, mesh, group, r.light.x, r.light.y, r.light.z)) return;
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 2; k++) {
            // Numbers the corners 0 = (0,0), 1 = (1,0), 2 = (0,1) and 3 = (1,1). The two triangles
            // below share the diagonal from 0 to 3.
            MeshVertex &w = room.vertices[i + 2 * k];
            w = MeshVertex();
            w.pos = w.tpos = r.corner[i][k];
            w.uv[0] = static_cast<float>(i);
            w.uv[1] = static_cast<float>(k);
        }
    const int32_t triangles[2][3] = {{0, 3, 1}, {0, 2, 3}};
    for (int j = 0; j < 2; j++) {
        CsgFace &piece = room.faces[j];
        piece = CsgFace();
        for (int k = 0; k < 3; k++) {
            piece.v[k] = triangles[j][k];
            piece.vp[k] = &room.vertices[triangles[j][k]];
        }
    }
    // The workspace only borrows these arrays; clipping adds its new vertices and faces behind the
    // first four and two and raises the counts.
    ws->vertex_array = room.vertices.data();
    ws->faces = room.faces.data();
    ws->vertex_count = 4;
    ws->face_count = 2;
    bsp_clip_faces(ws, 0, 0, ws->tree, -1.0f);

    bool any = false;
    // Marks separate vertices used by an inside piece from those of discarded pieces, so the
    // latter take no room in the object.
    for (int32_t i = 0; i < ws->vertex_count; i++) room.vertices[i].mark = 0;
    for (int32_t j = 0; j < ws->face_count; j++) {
        if (room.faces[j].code != BSP_CLIP_INSIDE) continue;
        any = true;
        for (int k = 0; k < 3; k++) room.vertices[room.faces[j].v[k]].mark = 1;
    }
    if (any) {
        // The projection from the light onto the face's plane.
        Matrix4 m;
        mat4_from_two_vec4(&m, Vec4{r.light.x, r.light.y, r.light.z, 1.0f}, Vec4{n.x, n.y, n.z, d});
        RenderObject *o = t->object;
        for (int32_t i = 0; i < ws->vertex_count; i++) {
            // -1 means not written, either unmarked or because the object was full; the triangle
            // loop below relies on it.
            room.written[i] = -1;
            const MeshVertex &w = room.vertices[i];
            if (!w.mark || t->vertices >= o->vertex_capacity) continue;
            Vec3 q = w.pos;
            float x = q.x * m.m[0] + q.y * m.m[4] + q.z * m.m[8] + m.m[12];
            float y = q.x * m.m[1] + q.y * m.m[5] + q.z * m.m[9] + m.m[13];
            float z = q.x * m.m[2] + q.y * m.m[6] + q.z * m.m[10] + m.m[14];
            float h = q.x * m.m[3] + q.y * m.m[7] + q.z * m.m[11] + m.m[15];
            // The projection is homogeneous, so dividing by h gives the point on the plane.
            if (h != 0.0f) x /= h, y /= h, z /= h;
            int32_t index = t->vertices++;
            robj_write_vertex_position(o, index, x, y, z);
            if (t->second_pair) {
                float u, v;
                // Computed at the projected point, not at the clipped one, because the weights are
                // meaningful only in the face's plane.
                face_uv_at(mesh, face, {x, y, z}, &u, &v);
                robj_set_vertex_uv_float(o, index, u, v);
                robj_set_vertex_uv1(o, index, w.uv[0], w.uv[1]);
            } else {
                robj_set_vertex_uv(o, index, w.uv[0], w.uv[1]);
            }
            robj_set_vertex_colour_rgb(o, index, 1.0f, 1.0f, 1.0f);
            room.written[i] = index;
        }
        for (int32_t j = 0; j < ws->face_count && t->triangles < o->index_capacity / 3; j++) {
            const CsgFace &piece = room.faces[j];
            if (piece.code != BSP_CLIP_INSIDE) continue;
            int32_t a = room.written[piece.v[0]], b = room.written[piece.v[1]], c2 = room.written[piece.v[2]];
            // A triangle that lost a corner to the vertex limit is left out, so no index points at
            // an unwritten vertex.
            if (a < 0 || b < 0 || c2 < 0) continue;
            uint32_t *at = o->locked_indices + 3 * t->triangles;
            at[0] = (uint32_t)a, at[1] = (uint32_t)b, at[2] = (uint32_t)c2;
            t->triangles++;
        }
    }
    // The tree belongs to this group alone, so it is freed and the counts are zeroed before the
    // next group uses the workspace.
    bsp_free(ws->tree);
    ws->tree = nullptr;
    ws->vertex_count = ws->face_count = 0;
}

// Covers everything written since the given starts, with exclusive ends: first triangle 4 and a
// count of 10 give indices 12 up to, but not including, 30. It must be called after the writing is
// done.
DrawBatch batch_of(int32_t first_triangle, int32_t first_vertex, const Target &t, int32_t texture,
                   int32_t texture2, int16_t layer) {
    DrawBatch b;
    memset(&b, 0, sizeof b);
    b.first_index = first_triangle * 3;
    b.end_index = t.triangles * 3;
    b.first_vertex = first_vertex;
    b.end_vertex = t.vertices;
    b.texture = static_cast<int16_t>(texture);
    b.texture2 = static_cast<int16_t>(texture2);
    b.lightmap = -1;
    b.vectors = 0;
    b.layer = layer;
    return b;
}

}  // namespace

ProjectionGroup *list_append_record48(List<ProjectionGroup> *groups, int32_t key) {
    ProjectionGroup group;
    group.key = key;
    list_init(&group.items);
    ListNode<ProjectionGroup> *node = list_append(groups, group);
    groups->cursor = node;
    // The address inside the list node, not of the local variable, so the caller can add items to
    // the stored group.
    return &node->value;
}

void projection_groups_clear(List<ProjectionGroup> *groups) {
    // Each group owns a list of its own, which the callback empties as the group is removed.
    list_clear<ProjectionGroup>(groups, [](ProjectionGroup *g) { intlist_clear(&g->items); });
}

void r3d_draw_light_projection(int32_t light_slot, RendererState *state, float target_x, float target_y,
                               float target_z, float half_width, float half_height, MeshCollider *collider,
                               int32_t flags) {
    if (!state || !collider || !collider->mesh || light_slot < 0 || light_slot >= R3D_LIGHT_SLOTS) return;
    RenderObject *o = state->projection_object;
    if (!o) return;
    Mesh *mesh = collider->mesh;
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    // Must come before the tree query, which passes the collider's matrix on.
    phys_collider_apply_transform(collider);

    // The light, the direction and the rectangle.
    const LightSlot &light = state->lights[light_slot];
    Rectangle r;
    r.light = {light.position[0], light.position[1], light.position[2]};
    Vec3 target = {target_x, target_y, target_z};
    r.direction = geo::sub(target, r.light);
    vec3_normalize(&r.direction);
    Vec3 up_unit, side_unit;
    vec3_direction_basis(r.direction, 0, &up_unit);
    vec3_direction_basis(r.direction, 1, &side_unit);
    // The half width scales the up axis and the half height the side axis.
    Vec3 up = geo::scale(up_unit, half_width), side = geo::scale(side_unit, half_height);
    const float reach = std::sqrt(half_width * half_width + half_height * half_height);
    const bool query = (flags & R3D_PROJECT_QUERY) != 0;
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 2; k++) {
            Vec3 across = geo::scale(side, k ? 1.0f : -1.0f);
            // With the query the rectangle runs from the target to twice the half width along up;
            // without it, it is centred on the target. candidates uses the same shifted centre.
            Vec3 along = query ? geo::scale(up, i ? 2.0f : 0.0f) : geo::scale(up, i ? 1.0f : -1.0f);
            r.corner[i][k] = geo::add(geo::add(target, along), across);
        }

    // Must run before any group is projected, since the tests there read transformed positions and
    // normals.
    place_mesh(mesh);
    WorkRoom &room = work_room();
    List<FaceBspGroup *> *found = candidates(collider, r, target, up, up_unit, side_unit, reach, query);

    // Open the object.
    robj_lock_vertices(o);
    robj_lock_indices(o);
    Target t = {o, 0, 0, false};
    // A fresh call drops the old batches and writes from the start; otherwise new geometry goes
    // behind what the object holds.
    if (flags & R3D_PROJECT_FRESH) {
        list_clear(&o->batches);
    } else {
        t.vertices = o->vertex_count;
        t.triangles = o->index_count / 3;
    }
    o->has_batches = 1;
    const bool groups_wanted = (flags & R3D_PROJECT_GROUPS) && has_second_pair(o->kind);
    t.second_pair = groups_wanted;
    const int32_t call_first_vertex = t.vertices, call_first_triangle = t.triangles;

    if (o->locked_vertices && o->locked_indices && found) {
        // Items by group key (the group's texture), keys in order of appearance.
        std::vector<FaceBspGroup *> items;
        List<ProjectionGroup> groups;
        list_init(&groups);
        for (ListNode<FaceBspGroup *> *n = found->first; n; n = n->next) {
            int32_t key = n->value->texture;
            ProjectionGroup *g = nullptr;
            for (ListNode<ProjectionGroup> *k = groups.first; k && !g; k = k->next)
                if (k->value.key == key) g = &k->value;
            if (!g) g = list_append_record48(&groups, key);
            // The integer list stores positions in items, not pointers. Textures 5, 2, 5 give key
            // 5 the items 0 and 2, and key 2 the item 1.
            intlist_append(&g->items, static_cast<int32_t>(items.size()));
            items.push_back(n->value);
        }
        for (ListNode<ProjectionGroup> *g = groups.first; g; g = g->next) {
            const int32_t first_vertex = t.vertices, first_triangle = t.triangles;
            for (IntListNode *i = g->value.items.first; i; i = i->next)
                project_group_item(&ws, room, mesh, items[static_cast<size_t>(i->value)], r, &t);
            // A texture whose groups were all rejected gets no batch.
            if (groups_wanted && t.triangles > first_triangle)
                list_draw_batch_append(&o->batches, batch_of(first_triangle, first_vertex, t, g->value.key,
                                                             state->bound_slot0, 0));
        }
        projection_groups_clear(&groups);
    }
    // Detached before the release because the arrays belong to the static work room and are needed
    // by the next call.
    ws.vertex_array = nullptr;
    ws.faces = nullptr;
    bsp_workspace_release(&ws);

    // The vertices were written in world space, so the object must be drawn without a further
    // transform.
    Matrix4 identity;
    mat4_identity(&identity);
    r3d_set_world_matrix(state, identity.m);
    robj_unlock_vertices(o);
    robj_unlock_indices(o);
    o->locked_frame = -1;
    o->vertex_count = t.vertices;
    o->index_count = t.triangles * 3;

    if (t.triangles > 0 && r3d_option_value(state, "S2") != 0) {
        // Without batches of its own the object is drawn whole.
        if (!o->batches.first) o->has_batches = 0;
        state->current_object = o;
        // The pieces lie exactly in the planes of the faces beneath; the bias keeps the two from
        // fighting in the depth test and is put back to 0 for later drawing.
        r3d_set_state(state, R3D_STATE_DEPTH_BIAS, 4);
        r3d_draw_object(state);
        r3d_set_state(state, R3D_STATE_DEPTH_BIAS, 0);
        return;
    }
    // Reached when nothing was drawn at once: this call's triangles become a single batch with the
    // texture bound in slot 0. With groups wanted, the loop above has already added batches.
    if (!groups_wanted && t.triangles > call_first_triangle)
        list_draw_batch_append(&o->batches,
                               batch_of(call_first_triangle, call_first_vertex, t, state->bound_slot0, 0, 1));
}
