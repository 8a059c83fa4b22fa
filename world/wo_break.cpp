/*
 * Breaks a world object into up to three loose pieces and sets them moving. wo_break brings out
 * the hidden content, turns the vertices by the body's rotation, halves the mesh with
 * wo_split_object_by_plane, cuts one half again and frees the old object. The first piece takes
 * over its slot and the others go to the end of the list. Scene slot n and wo_bodies[n] belong
 * together throughout. When the mesh can't be cut or the list has no room, the object stays whole
 * and gets a kick.
 */
#include "world/wo_break.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "audio/sound_effects.h"
#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/log.h"
#include "base/vec3.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "geometry/bsp_clip.h"
#include "geometry/mesh_builder.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_flags.h"
#include "geometry/mesh_merge.h"
#include "geometry/mesh_primitives.h"
#include "geometry/mesh_triangulate.h"
#include "geometry/mesh_weld.h"
#include "physics/physics_body.h"
#include "scene/scene_lights.h"
#include "scene/scene_mesh_instance.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "world/game_sounds.h"
#include "world/static_arrays.h"
#include "world/wo_physics.h"
#include "world/wo_pickables.h"
#include "world/wo_tags.h"
#include "world/world_network.h"

namespace {

Mesh *object(int32_t i)
{
    if (i < 0 || i >= scene.second_count || i >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.second_set[i];
}

using vec3::normalised;

// A new mesh of the builder's contents of the given meshes' transformed data.
Mesh *joined(Mesh *const *meshes, int32_t count)
{
    int32_t vertices = 0, faces = 0;
    for (int32_t k = 0; k < count; ++k)
        if (meshes[k]) vertices += meshes[k]->vertex_count, faces += meshes[k]->face_count;
    MeshBuilder builder;
    meshop_builder_init(vertices + 1, &builder, faces + 1);
    for (int32_t k = 0; k < count; ++k)
        if (meshes[k]) meshop_builder_append_transformed(&builder, meshes[k]);
    Mesh *m = meshop_builder_to_mesh(&builder);
    meshop_builder_free(&builder);
    return m;
}

// Replaces *m by f(*m) and destroys the old mesh (a null result keeps it).
template <typename F>
void replace(Mesh **m, F f)
{
    // f has to return a new mesh, since the one passed in is destroyed afterwards.
    if (!*m) return;
    Mesh *next = f(*m);
    if (!next) return;
    mesh_destroy(*m);
    *m = next;
}

// joined and the split read the transformed vertices, so a mesh whose own vertices have changed
// goes through here first.
void refresh(Mesh *m)
{
    Matrix4 identity;
    mat4_identity(&identity);
    mesh_transform(&identity, &identity, m);
}

void play(int32_t index)
{
    if (!sound_on || index < 0 || index >= GAME_SOUND_COUNT) return;
    if (SoundHandle *h = sound_handles[index]) snd_play(h, 0);
}

float random_kick() { return float(crt_rand() % 10 - 5); }

void push_body(int32_t i, Vec3 push, Vec3 at)
{
    PhysicsBody &b = wo_bodies[i];
    b.impulse = push;
    b.impulse_point = at;
    b.push_pending = 1;
    b.at_rest = 0;
}

// A piece takes slot `slot`: owner link 0, the object's shadow byte and
// break stage, zones sorted and its body's rotation reset.
void place_piece(int32_t slot, Mesh *piece, uint8_t large_shadows, uint8_t stage)
{
    // The old pointer in the slot is overwritten, not destroyed, so the caller has to release an
    // occupied slot first.
    scene.second_set[slot] = piece;
    piece->link = 0;
    piece->large_shadows = large_shadows;
    wo_break_stage[slot] = stage;
    PhysicsBody &b = wo_bodies[slot];
    // Comes before the reset, which would otherwise drop what the body still holds.
    phys_body_release(&b);
    b = PhysicsBody();
    phys_body_init(&b);
    b.orientation = b.orientation_start = {1.0f, 0.0f, 0.0f, 0.0f};
    scene_update_object_lights(&scene, slot);
}

void make_piece_dynamic(int32_t slot)
{
    Mesh *m = scene.second_set[slot];
    PhysicsBody &b = wo_bodies[slot];
    scene_build_mesh_instance(&scene, slot);
    b.shape_tree = nullptr;
    b.cell_grid = nullptr;
    b.attached_mesh = nullptr;
    phys_body_set_euler(&b, m->angles.x, m->angles.y, m->angles.z);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    wo_make_dynamic_now(slot, zero);
    b.local_motion = b.net_aux = -1.0f;
}

void shrink_and_tilt(Mesh *m, float tilt)
{
    Matrix4 s;
    mat4_set(&s, 0.9f, 0, 0, 0, 0, 0.9f, 0, 0, 0, 0, 0.9f, 0, 0, 0, 0, 1);
    Matrix4 n;
    mat4_identity(&n);
    mesh_bake_transform(m, s, n);
    m->position.y += 0.25f;
    m->angles = {tilt, 0.0f, 0.0f};
}

}  // namespace

// Returns a new mesh, owned by the caller, of the part on the positive side of the normal, or null
// when nothing usable comes out. It reads the transformed vertices, so mesh_transform has to have
// run on the input; the plane passes through their origin. The mesh clipped by the plane gives the
// outer shell, and the plane clipped by the faces that straddle it gives the surface over the cut.
Mesh *wo_split_object_by_plane(Mesh *mesh, float nx, float ny, float nz)
{
    if (!mesh || mesh->face_count <= 0 || !mesh->faces || !mesh->vertices) return nullptr;
    Mesh *source = mesh;
    Mesh *work = joined(&source, 1);
    if (!work) return nullptr;
    const int16_t texture = mesh->faces[mesh->face_count - 1].texture;
    for (int32_t f = 0; f < work->face_count; ++f) {
        MeshFace &face = work->faces[f];
        int32_t positive = 0;
        for (int32_t k = 0; k < 3; ++k) {
            const Vec3 p = work->vertices[face.v[k]].pos;
            if (p.x * nx + p.y * ny + p.z * nz > 0.0f) ++positive;
        }
        // One or two corners on the positive side mean that the plane crosses the triangle; 0 or 3
        // mean that it does not. A corner exactly on the plane counts as not positive.
        face.group = positive == 1 || positive == 2 ? 1 : 0;
    }
    Mesh *straddle = mesh_extract_by_group(work, 1);
    if (straddle) mesh_compute_normals_all(straddle);
    const Vec3 n = normalised({nx, ny, nz});
    // Holds the largest squared distance: a farthest vertex at 3 gives 9, one at 0.5 gives 0.25
    // and is raised to 1 below. Either way the plane's size is at least the distance itself.
    float half = 0.0f;
    for (int32_t v = 0; v < mesh->vertex_count; ++v) {
        const Vec3 p = mesh->vertices[v].tpos;
        half = std::max(half, p.x * p.x + p.y * p.y + p.z * p.z);
    }
    Mesh *plane = mesh_new();
    meshgen_plane(plane, std::max(half, 1.0f));
    Matrix4 align;
    mat4_identity(&align);
    // The generated plane faces against its aligned direction: aligned with
    // -n and flipped, its back (the kept inside) is the positive side of n.
    mat4_align_dir_b(&align, 0.0f, 0.0f, 0.0f, -n.x, -n.y, -n.z);
    mesh_bake_transform(plane, align, align);
    static const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t v = 0; v < plane->vertex_count && v < 4; ++v) {
        plane->vertices[v].uv[0] = uvs[v][0];
        plane->vertices[v].uv[1] = uvs[v][1];
    }
    mesh_set_texture(plane, texture);
    if (straddle) mesh_set_texture(straddle, texture);
    mesh_flip_faces(plane);
    mesh_compute_normals_all(plane);
    Mesh *parts[2] = {nullptr, nullptr};
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    parts[0] = bsp_clip_mesh(work, &ws, plane, 1, 1.0f);
    if (straddle && straddle->face_count > 0) {
        bsp_workspace_init(&ws);
        parts[1] = bsp_clip_mesh(plane, &ws, straddle, 2, -1.0f);
    }
    // Not before this point: the plane takes part in both clips.
    mesh_destroy(work);
    mesh_destroy(straddle);
    mesh_destroy(plane);
    if (!parts[0] && !parts[1]) return nullptr;
    for (Mesh *p : parts)
        if (p) refresh(p);
    Mesh *piece = joined(parts, 2);
    for (Mesh *p : parts) mesh_destroy(p);
    if (!piece || piece->face_count <= 0) {
        mesh_destroy(piece);
        return nullptr;
    }
    for (int32_t v = 0; v < piece->vertex_count; ++v) piece->vertices[v].uv2[0] = piece->vertices[v].uv2[1] = 0.0f;
    replace(&piece, mesh_weld_vertices);
    replace(&piece, mesh_merge_coplanar);
    if (!mesh_triangulation_flipped) replace(&piece, mesh_weld_vertices);
    // The vertices move to their own centre and the position takes up the difference: a mesh at x
    // = 10 with a part centred at 0.5 gives a piece at 10.5.
    const Vec3 centre = mesh_centre(piece);
    piece->position = {mesh->position.x + centre.x, mesh->position.y + centre.y, mesh->position.z + centre.z};
    mesh_recentre(piece);
    piece->angles = mesh->angles;
    piece->kind = WO_KIND_LOOSE;
    piece->class_id = -1;
    return piece;
}

int32_t wo_find_content_type(int32_t i)
{
    const Mesh *m = object(i);
    if (!m || !m->tag_text || strlen(m->tag_text) < 2) return -1;
    // The last INIT line that names a known type wins, since the walk goes on after a match.
    int32_t found = -1;
    wo_for_each_line(m->tag_text, true, [&](const std::string &line) {
        TagLine t;
        if (wo_split_line(line, &t) && t.key.find("INIT") != std::string::npos) {
            const int32_t type = game_find_object_type(wo_strip_blanks(t.args).c_str());
            if (type >= 0) found = type;
        }
        return true;
    });
    return found;
}

void wo_spawn_content(int32_t i, int32_t t)
{
    const Mesh *m = object(i);
    if (!m || t < 0 || t >= PICKABLE_TEMPLATE_COUNT) return;
    const Vec3 p = wo_bodies[i].position;
    const float at[3] = {p.x, p.y - 0.8f + 0.15f, p.z};
    // The pickable spawner lowers its point by 0.15: the content stands 0.8
    // above the object's body.
    wo_spawn_pickable(t, at, 1);
}

void wo_wake_neighbours(int32_t i)
{
    if (!object(i)) return;
    const Vec3 at = wo_bodies[i].position;
    for (int32_t j = 0; j < scene.second_count; ++j) {
        if (j == i || !object(j)) continue;
        PhysicsBody &b = wo_bodies[j];
        const float dx = b.position.x - at.x, dy = b.position.y - at.y, dz = b.position.z - at.z;
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < 4.0f) || !b.at_rest) continue;
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        wo_make_dynamic_now(j, zero);
        // Up is -Y, so this pushes down with the body's own weight: mass 10 gives 98.1. The mass
        // is read after the body has become dynamic.
        push_body(j, {0.0f, b.mass * 9.81f, 0.0f}, b.position);
        if (world_send_hooks().is_client()) b.local_motion = 1.0f;
    }
}

float wo_piece_push_factor(int32_t i)
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS) return 0.0f;
    // Grows with the mass up to 10 and then stays at 5: mass 1 gives about 0.32, mass 5 about
    // 2.18.
    return 5.0f * std::pow(std::min(wo_bodies[i].mass * 0.1f, 1.0f), 1.2f);
}

void wo_make_dynamic_now(int32_t i, const float vector[3]) { wo_make_dynamic(i, vector, 1); }

void wo_break(int32_t i, CharacterInstance *c)
{
    if (!object(i)) return;
    play(c ? sound_type_destroy : sound_type_move);
    Mesh *m = scene.second_set[i];
    // An object that a blow leaves whole keeps its tag text: the item it hid
    // comes out once, not again at every later blow.
    const int32_t content_type = m->content_given ? -1 : wo_find_content_type(i);
    int32_t content = -1;
    if (content_type >= 0) {
        // New content is appended, so a grown count means that it sits at the old count.
        const int32_t before = scene.second_count;
        wo_spawn_content(i, content_type);
        m->content_given = 1;
        if (scene.second_count > before) content = before;
    }
    PhysicsBody &body = wo_bodies[i];
    // Without a character the blow is taken to come from 1 above the body and 1 further along z; d
    // is then about (0, 0.71, -0.71) and n1 is (-1, 0, 0).
    const Vec3 p = c ? c->self.Coo : Vec3{body.position.x, body.position.y - 1.0f, body.position.z + 1.0f};
    const Vec3 default_push = {0.0f, 100.0f, 0.0f};
    if (m->zone < 0 || m->vertex_count <= 0) {
        app_timer_start();
        frame_time = 1.0f;
        return;
    }
    // The vertices stay relative to the object's origin: the planes pass
    // through it and the pieces are placed at position + their centre.
    Matrix4 rotation;
    phys_body_rotation_matrix(&body, &rotation);
    // The cuts read the transformed vertices; without this step they would ignore how the body is
    // turned.
    mesh_transform(&rotation, &rotation, m);
    Vec3 d = normalised({body.position.x - p.x, body.position.y - p.y, body.position.z - p.z});
    // A nearly vertical d would leave n1 with almost no length to normalise. Moving the components
    // round turns (0, 1, 0) into (0, 0, 1), and n1 becomes (1, 0, 0).
    if (std::fabs(d.y) > 1.0f - 0.01f) d = {d.z, d.x, d.y};
    // Level and at right angles to d, so the first cut runs along the blow and parts the object
    // sideways.
    const Vec3 n1 = normalised({d.z, 0.0f, -d.x});
    Mesh *a = wo_split_object_by_plane(m, n1.x, n1.y, n1.z);
    Mesh *b = wo_split_object_by_plane(m, -n1.x, -n1.y, -n1.z);
    const int32_t pieces_needed = 2;
    if (!a || !b || scene.second_count + pieces_needed > SCENE_MAX_OBJECTS) {
        if (a && b) log_message("game", "object %d stays whole: no room for its pieces", i);
        // Made dynamic first: waking it with its room would clear the kick.
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        if (body.at_rest) wo_make_dynamic_now(i, zero);
        body.velocity.x += random_kick();
        body.velocity.y += float(crt_rand() % 20 - 10);
        body.velocity.z += random_kick();
        body.at_rest = 0;
        body.rest_countdown = 1;
        wo_activate_by_key(m->zone);
        mesh_destroy(a);
        mesh_destroy(b);
        app_timer_start();
        frame_time = 1.0f;
        return;
    }
    // b has been recentred, so its transformed vertices are renewed for the second cut, which runs
    // through b's own centre.
    refresh(b);
    // 20 to 34 degrees about the vertical, so the second cut lies at a slant to the first.
    const float yaw = float(crt_rand() % 15 + 20);
    Matrix4 turn;
    mat4_identity(&turn);
    mat4_rotate_euler_deg(&turn, 0.0f, yaw, 0.0f);
    const Vec3 n2 = mesh_transform_point(turn, {-n1.x, -n1.y, -n1.z});
    Mesh *cpart = wo_split_object_by_plane(b, n2.x, n2.y, n2.z);
    Mesh *dpart = wo_split_object_by_plane(b, -n2.x, -n2.y, -n2.z);
    const Vec3 h = normalised({-n2.x, 0.0f, -n2.z});
    if (cpart && dpart && scene.second_count + 2 > SCENE_MAX_OBJECTS) {
        mesh_destroy(dpart);
        dpart = nullptr;
    }
    // Read now, because m is not to be used once its slot has been released.
    const uint8_t shadows = m->large_shadows;
    const uint8_t stage = wo_break_stage[i];
    wo_leave_world(i);
    wo_free_body_shape(i);
    scene_release_object_slot(i, &scene);
    mesh_destroy(b);
    Mesh *other = cpart ? cpart : dpart;
    if (cpart && dpart) {
        // Piece a inherits slot i and the others are appended: object 12 in a list of 40 becomes
        // 12, 40 and 41.
        const int32_t ic = scene.second_count, id = scene.second_count + 1;
        scene.second_count += 2;
        const int32_t slots[3] = {i, ic, id};
        Mesh *meshes[3] = {a, cpart, dpart};
        for (int32_t k = 0; k < 3; ++k) {
            place_piece(slots[k], meshes[k], shadows, stage);
            meshes[k]->angles = {0.0f, 0.0f, 0.0f};  // the body's rotation is baked into the vertices
        }
        if (c) {
            a->position = {a->position.x - 0.25f * h.x, a->position.y, a->position.z - 0.25f * h.z};
            dpart->position = {dpart->position.x + 0.25f * h.x, dpart->position.y, dpart->position.z + 0.25f * h.z};
        } else {
            shrink_and_tilt(a, 10.0f);
            shrink_and_tilt(cpart, 0.0f);
            cpart->angles = {0.0f, 0.0f, 0.0f};
            shrink_and_tilt(dpart, -10.0f);
        }
        // After the angles are final, as the bodies take them over, and before the pushes, which
        // need the mass of the new bodies.
        for (int32_t s : slots) make_piece_dynamic(s);
        const Vec3 at = {p.x, p.y - 1.3f, p.z};
        // Negative y is up: at factor 5 the outer pieces get 25 sideways and 10 up, and cpart gets
        // 40 up.
        const Vec3 pushes[3] = {{-5 * h.x, -2, -5 * h.z}, {0, -8, 0}, {5 * h.x, -2, 5 * h.z}};
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t s = slots[k];
            if (c) {
                const float f = wo_piece_push_factor(s);
                push_body(s, {pushes[k].x * f, pushes[k].y * f, pushes[k].z * f}, at);
            } else {
                const Vec3 q = wo_bodies[s].position;
                push_body(s, default_push, {q.x + 1.0f, q.y - 1.0f, q.z});
            }
        }
        if (content >= 0) push_body(content, {0, 0, 0}, wo_bodies[content].position);
        // A blow wakes by the zone key; a break without a character wakes the resting bodies
        // within 4 units of each piece.
        if (c)
            wo_activate_by_key(scene.second_set[i]->zone);
        else
            for (int32_t s : slots) wo_wake_neighbours(s);
    } else {
        // -1 stands for a missing second piece, and the loops below skip it.
        const int32_t io = other ? scene.second_count : -1;
        place_piece(i, a, shadows, stage);
        a->angles = {0.0f, 0.0f, 0.0f};  // the body's rotation is baked into the vertices
        if (other) {
            ++scene.second_count;
            place_piece(io, other, shadows, stage);
            other->angles = {0.0f, 0.0f, 0.0f};
        }
        const int32_t slots[2] = {i, io};
        for (int32_t s : slots)
            if (s >= 0) make_piece_dynamic(s);
        const float sides[2] = {-0.075f, 0.075f};
        const Vec3 pushes[2] = {{-5 * h.x, -2, -5 * h.z}, {0, -8, 0}};
        const Vec3 at = {p.x, p.y - 1.3f, p.z};
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t s = slots[k];
            if (s < 0) continue;
            PhysicsBody &pb = wo_bodies[s];
            // The pieces are dynamic by now, so the shift of 0.075 along h, one each way, is made
            // on the bodies.
            pb.position = {pb.position.x + sides[k] * h.x, pb.position.y, pb.position.z + sides[k] * h.z};
            if (c) {
                const float f = wo_piece_push_factor(s);
                push_body(s, {pushes[k].x * f, pushes[k].y * f, pushes[k].z * f}, at);
            } else {
                push_body(s, default_push, {pb.position.x + 1.0f, pb.position.y - 1.0f, pb.position.z});
            }
        }
        if (content >= 0) push_body(content, {0, 0, 0}, wo_bodies[content].position);
        if (c)
            wo_activate_by_key(scene.second_set[i]->zone);
        else
            for (int32_t s : slots)
                if (s >= 0) wo_wake_neighbours(s);
    }
    // As on the exits above that leave the object whole, the timer restarts and the frame counts
    // as 1, which keeps the time spent cutting out of frame_time.
    app_timer_start();
    frame_time = 1.0f;
}
