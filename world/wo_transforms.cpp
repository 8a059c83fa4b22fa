/*
 * Carries physics bodies into matrices and transformed meshes, with scene.second_set and wo_bodies
 * sharing one index per object. Level start places every added object once, awake or not; the
 * per-frame pass then repeats this only for awake bodies in a room, so a sleeping one keeps its
 * last placement. Restoring the links writes the marks, rooms and owners of joined objects, and
 * the per-frame pass reads those rooms.
 */
#include "world/wo_transforms.h"

#include "geometry/bsp_volume.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "scene/scene_shadow_grid.h"
#include "world/static_arrays.h"
#include "world/wo_chains.h"

namespace {

// A chain object's bones are the six added objects from its chain head on.
constexpr int32_t CHAIN_BONES = 6;

// Clamped at both ends so that an index below the count is valid in wo_bodies too; a slot below it
// may still hold a null mesh.
int32_t added_count() {
    const int32_t n = scene.second_count < WO_BODY_COUNT ? scene.second_count : WO_BODY_COUNT;
    return n > 0 ? n : 0;
}

bool is_added(int32_t i) { return i >= 0 && i < added_count() && scene.second_set[i]; }

bool has_room(int32_t i) { return is_added(i) && scene.second_set[i]->zone >= 0; }

void set_rotation(PhysicsBody *body) {
    mat4_identity(&body->rotation_matrix);
    const Quaternion &q = body->orientation;
    mat4_rotate_quat(&body->rotation_matrix, q.w, q.x, q.y, q.z);
}

void mark_linked(int32_t i) {
    if (i >= 0 && i < WO_BODY_COUNT)
        wo_bodies[i].kind = 1;
}

// The second object of a joint hangs in the first one's room.
void hang_on(int32_t a, int32_t b) {
    if (!has_room(a) || !is_added(b))
        return;
    // Rooms spread in list order: while b has no room, a joint b-c listed before a-b leaves c as
    // it was.
    scene.second_set[b]->zone = scene.second_set[a]->zone;
    // The link stores the owner as -1 - a, which stays negative for object 0 too: owner 0 gives
    // -1, owner 5 gives -6.
    scene.second_set[b]->link = -1 - a;
}

void own_chain_bones(int32_t c) {
    if (!has_room(c))
        return;
    // The chain's scene_index is its first bone: 12 covers objects 12 to 17, and an index without
    // an added object is skipped.
    const int32_t first = scene.second_set[c]->scene_index;
    for (int32_t k = first; k < first + CHAIN_BONES; k++)
        if (is_added(k))
            scene.second_set[k]->link = -1 - c;
}

}  // namespace

void wo_place_from_body(PhysicsBody *body, Mesh *mesh) {
    phys_body_world_matrix(body, &body->world_matrix);
    set_rotation(body);
    Matrix4 centred;
    mat4_identity(&centred);
    mat4_translate(&centred, -body->centre_offset.x, -body->centre_offset.y, -body->centre_offset.z);
    mat4_multiply(&centred, &body->world_matrix, &body->centred_matrix);
    mesh_transform(&body->rotation_matrix, &body->world_matrix, mesh);
}

void wo_place_moved_object(int32_t i) {
    if (!is_added(i))
        return;
    Mesh *m = scene.second_set[i];
    PhysicsBody *body = &wo_bodies[i];
    wo_place_from_body(body, m);
    m->world_matrix = body->world_matrix;
    m->normal_matrix = body->rotation_matrix;
}

void wo_init_transforms() {
    const int32_t n = added_count();
    for (int32_t i = 0; i < n; i++) {
        Mesh *m = scene.second_set[i];
        if (!m)
            continue;
        PhysicsBody *body = &wo_bodies[i];
        if (mesh_kind_code(m->kind) != WO_KIND_CHAIN) {
            wo_place_from_body(body, m);
            continue;
        }
        phys_body_world_matrix(body, &body->world_matrix);
        set_rotation(body);
        mat4_identity(&body->centred_matrix);
        m->world_matrix = body->world_matrix;
        m->normal_matrix = body->rotation_matrix;
        mesh_transform(&body->rotation_matrix, &body->world_matrix, m);
    }
}

void wo_sync_transforms() {
    const int32_t n = added_count();
    for (int32_t i = 0; i < n; i++) {
        Mesh *m = scene.second_set[i];
        if (!m || m->zone < 0 || mesh_kind_code(m->kind) == WO_KIND_CHAIN || wo_bodies[i].at_rest)
            continue;
        wo_place_from_body(&wo_bodies[i], m);
    }
}

void wo_reset_link_states() {
    List<WoLink> &links = scene.object_links;
    // The walk uses the list's own cursor and leaves it null, so a caller walking this list by the
    // same cursor would lose its place.
    for (links.cursor = links.first; links.cursor; links.cursor = links.cursor->next) {
        const WoLink &l = links.cursor->value;
        switch (l.kind) {
        case 0:
            mark_linked(l.owner);
            break;
        case 1:
        case 2:
            mark_linked(l.first);
            mark_linked(l.second);
            hang_on(l.first, l.second);
            break;
        case 3:
            own_chain_bones(l.owner);
            break;
        default:
            break;
        }
    }
}

bool wo_zone_visible(int32_t i, int32_t z) {
    if (z < 0 || z >= SCENE_MAX_LIGHTS || !is_added(i))
        return false;
    const Vec3 &p = wo_bodies[i].position;
    // The grid lookup goes by the object's room as well as its position; the volume test uses the
    // position alone.
    if (scene.shadow_grid)
        return scene_shadow_grid_light_bit(&scene, scene.second_set[i]->zone, p.x, p.y, p.z, z) != 0;
    return bsp_point_inside_volume(&scene.light_volumes[z], p.x, p.y, p.z);
}
