#include "gamerender/visibility.h"

#include <cmath>

#include "base/log.h"
#include "base/matrix.h"
#include "base/vec3.h"
#include "characters/character_instance.h"
#include "gamerender/particle_draw.h"
#include "render/batch2d.h"
#include "render/render_states.h"
#include "render/transforms_lights.h"
#include "scene/plant_records.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/scene_room_adjacency.h"
#include "scene/scene_shading.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/room_lookup.h"
#include "world/static_arrays.h"

PlaneGroup plane_groups[PLANE_GROUP_CAPACITY];
int32_t plane_group_count = 0;
uint8_t plant_near[SCENE_MAX_PLANTS];

namespace {

// Marks of the walk.
constexpr int32_t HIDDEN = 0, SHOWN = 1, PROVISIONAL = -1;
constexpr float POINT_RADIUS = 0.8f;
constexpr float ROOM_SEEN_DISTANCE = 15.0f;
constexpr float PORTAL_NEAR = 4.0f;
constexpr float OPEN_ZONE_BOX_CULL_BELOW = 100.0f;
constexpr int32_t PORTAL_LIST_ENTRIES = MESH_SLOT_COUNT;

int32_t zone_count() { return scene.first_count < SCENE_MAX_OBJECTS ? scene.first_count : SCENE_MAX_OBJECTS; }
int32_t object_count() { return scene.second_count < SCENE_MAX_OBJECTS ? scene.second_count : SCENE_MAX_OBJECTS; }
Mesh *zone_at(int32_t i) { return i >= 0 && i < zone_count() ? scene.first_set[i] : nullptr; }
bool is_open(const Mesh *m) { return m && m->kind == MESH_KIND_ZONE; }
bool valid_zone(int32_t i) { return zone_at(i) != nullptr; }

// p x M divided by w.
void transform(const Matrix4 &m, const float p[3], float out[3], float *w = nullptr) {
    float r[4];
    for (int c = 0; c < 4; c++)
        r[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
    const float inv = r[3] != 0.0f ? 1.0f / r[3] : 1.0f;
    for (int c = 0; c < 3; c++)
        out[c] = r[c] * inv;
    if (w)
        *w = r[3];
}

// Camera space and projected X, Y of a world point.
struct Viewed {
    float c[3];
    float x, y;
};
Viewed view_point(const float p[3]) {
    const RendererState *r = &renderer_state;
    Viewed v;
    transform(r->view, p, v.c);
    float q[4];
    for (int k = 0; k < 4; k++)
        q[k] = v.c[0] * r->projection.m[k] + v.c[1] * r->projection.m[4 + k] + v.c[2] * r->projection.m[8 + k] +
               r->projection.m[12 + k];
    v.x = q[3] != 0.0f ? q[0] / q[3] : 0.0f;
    v.y = q[3] != 0.0f ? q[1] / q[3] : 0.0f;
    return v;
}

// The view window holds the camera-space slopes of the view's edges (x / z and
// y / z, the reciprocals of the projection's scale factors), while the tests
// project their points: the projection's scale carries the window into
// projected units, so that the window edges are the picture's edges at any
// field of view and aspect.
void projected_window(float out[4]) {
    const Matrix4 &p = renderer_state.projection;
    const float sx = std::fabs(p.m[0]), sy = std::fabs(p.m[5]);
    out[0] = view_window[0] * sx;
    out[1] = view_window[1] * sx;
    out[2] = view_window[2] * sy;
    out[3] = view_window[3] * sy;
}

bool sphere_in_view(const float centre[3], float radius) {
    const Viewed v = view_point(centre);
    if (v.c[2] + radius < 0.0f || v.c[2] - radius > view_far_distance)
        return false;
    // A centre at the eye's depth projects nowhere; its sphere holds the eye.
    if (v.c[2] == 0.0f)
        return true;
    const Matrix4 &p = renderer_state.projection;
    const float rx = std::fabs(p.m[0] * radius / v.c[2]), ry = std::fabs(p.m[5] * radius / v.c[2]);
    float w[4];
    projected_window(w);
    return !(v.x + rx < w[0] || v.x - rx > w[1] || v.y + ry < w[2] || v.y - ry > w[3]);
}

// The eight corners of a box (min x, y, z, max x, y, z) in the table's order.
void box_corners(const float min[3], const float max[3], float out[8][3]) {
    static const int sign[8][3] = {{-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1},
                                   {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    for (int k = 0; k < 8; k++)
        for (int a = 0; a < 3; a++)
            out[k][a] = sign[k][a] > 0 ? max[a] : min[a];
}

struct BoxView {
    float x[8], y[8], depth[8];
    bool behind[8];
};

BoxView view_corners(float corners[8][3]) {
    BoxView b;
    for (int k = 0; k < 8; k++) {
        const Viewed v = view_point(corners[k]);
        b.depth[k] = v.c[2];
        b.behind[k] = v.c[2] < renderer_state.near_z;
        b.x[k] = b.behind[k] ? 0.0f : v.x;
        b.y[k] = b.behind[k] ? 0.0f : v.y;
    }
    return b;
}

bool all_behind(const BoxView &b) {
    for (bool behind : b.behind)
        if (!behind)
            return false;
    return true;
}

// Visible when some face has not all four corners beyond one bound.
bool some_face_in(const BoxView &b, const float bounds[4]) {
    static const int faces[6][4] = {{1, 0, 3, 2}, {1, 2, 6, 5}, {4, 5, 6, 7},
                                    {0, 4, 7, 3}, {7, 6, 2, 3}, {0, 1, 5, 4}};
    for (const auto &f : faces) {
        bool left = true, right = true, bottom = true, top = true;
        for (int k : f) {
            left = left && b.x[k] < bounds[0];
            right = right && b.x[k] > bounds[1];
            bottom = bottom && b.y[k] < bounds[2];
            top = top && b.y[k] > bounds[3];
        }
        if (!(left || right || bottom || top))
            return true;
    }
    return false;
}

// A portal's zone list: up to its 16 entries, ended by a negative value.
bool in_zone_list(const Mesh *portal, int32_t zone) {
    for (int32_t k = 0; k < PORTAL_LIST_ENTRIES && portal->slots[k] >= 0; k++)
        if (portal->slots[k] == zone)
            return true;
    return false;
}

template <typename F>
void for_zone_list(const Mesh *portal, F f) {
    for (int32_t k = 0; k < PORTAL_LIST_ENTRIES && portal->slots[k] >= 0; k++)
        if (Mesh *z = zone_at(portal->slots[k]))
            f(z);
}

bool inside_box_xz(const Mesh *m, float x, float z, float widen) {
    return m->box[0] - widen < x && x < m->box[1] + widen && m->box[4] - widen < z && z < m->box[5] + widen;
}

void box_centre(const Mesh *m, float out[3]) {
    out[0] = (m->box[0] + m->box[1]) * 0.5f;
    out[1] = (m->box[2] + m->box[3]) * 0.5f;
    out[2] = (m->box[4] + m->box[5]) * 0.5f;
}

float centre_distance(const Mesh *m, float x, float y, float z) {
    float c[3];
    box_centre(m, c);
    const float dx = c[0] - x, dy = c[1] - y, dz = c[2] - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void mark_row(int32_t row, int32_t n) {
    if (!scene.visibility || row < 0 || row >= n)
        return;
    const uint8_t *entries = scene.visibility + (size_t)row * n;
    for (int32_t j = 0; j < n; j++)
        if (entries[j] && scene.first_set[j])
            scene.first_set[j]->mark = SHOWN;
}

// ---- The walk's steps ----

void mark_by_zone_matrix(int32_t z, int32_t z_eye, const float target[3]) {
    const int32_t n = zone_count();
    view_open = 0;
    view_interior = 1;
    mark_row(z, n);
    mark_row(z_eye, n);
    for (int32_t j = 0; j < n; j++) {
        const Mesh *m = scene.first_set[j];
        if (m && is_open(m) && m->mark == SHOWN && vec3::distance(vec3::from(target), m->position) > view_far_distance * 0.5f)
            view_interior = 0;
    }
}

void mark_by_distance(const float target[3]) {
    const float a = draw_pass_code != 0 ? 2.5f : 1.75f;
    const float reach = ((float)level_settings.night * 0.5f + a) * view_far_distance;
    for (int32_t j = 0; j < zone_count(); j++) {
        Mesh *m = scene.first_set[j];
        if (!m)
            continue;
        const float d = vec3::distance(vec3::from(target), m->position);
        if (is_open(m) ? d < reach : d < ROOM_SEEN_DISTANCE)
            m->mark = SHOWN;
    }
    view_open = 1;
}

void portal_step(int32_t z, const float target[3]) {
    Mesh *home = zone_at(z);
    const bool home_is_room = !is_open(home);
    const int32_t n = zone_count();
    for (int32_t i = 0; i < object_count(); i++) {
        const Mesh *b = scene.second_set[i];
        if (!b || b->zone < 0 || !(b->kind & WO_ZONE_SWITCH) || b->mark != HIDDEN)
            continue;
        if (home_is_room) {
            if (!in_zone_list(b, z))
                continue;
            for (int32_t j = 0; j < n; j++) {
                Mesh *m = scene.first_set[j];
                if (!m || j == b->zone || !is_open(m) || m->mark != SHOWN)
                    continue;
                const bool home_inside = m->box[0] < home->position.x && home->position.x < m->box[1] &&
                                         m->box[2] < home->position.y && home->position.y < m->box[3] &&
                                         m->box[4] < home->position.z && home->position.z < m->box[5];
                if (!home_inside && vec3::distance(vec3::from(target), m->position) > PORTAL_NEAR)
                    m->mark = PROVISIONAL;
            }
        } else {
            for_zone_list(b, [](Mesh *m) {
                if (m->mark == SHOWN)
                    m->mark = PROVISIONAL;
            });
        }
    }
    for (int32_t i = 0; i < object_count(); i++) {
        const Mesh *b = scene.second_set[i];
        if (!b || b->zone < 0 || !(b->kind & WO_ZONE_SWITCH) || b->mark != SHOWN || !(b->kind & WO_PORTAL_OPEN))
            continue;
        if (home_is_room) {
            for (int32_t j = 0; j < n; j++) {
                Mesh *m = scene.first_set[j];
                if (m && is_open(m) && m->mark == PROVISIONAL)
                    m->mark = SHOWN;
            }
        } else {
            for_zone_list(b, [](Mesh *m) {
                if (m->mark == PROVISIONAL)
                    m->mark = SHOWN;
            });
        }
    }
    home->mark = SHOWN;
    if (room_adjacency) {
        const RoomAdjacency &adjacent = room_adjacency[z];
        for (int32_t k = 0; k < adjacent.count && k < ROOM_NEIGHBOURS; k++)
            if (Mesh *m = zone_at(adjacent.rooms[k]))
                if (m->mark == PROVISIONAL)
                    m->mark = SHOWN;
    }
    for (int32_t j = 0; j < n; j++)
        if (scene.first_set[j] && scene.first_set[j]->mark == PROVISIONAL)
            scene.first_set[j]->mark = HIDDEN;
    for (int32_t i = 0; i < object_count(); i++) {
        Mesh *o = scene.second_set[i];
        if (o && o->mark == SHOWN) {
            const Mesh *zone = zone_at(o->zone);
            if (!zone || zone->mark != SHOWN)
                o->mark = HIDDEN;
        }
    }
}

void mark_characters() {
    const int32_t count = character_count < CHAR_MAX_LIVE ? character_count : CHAR_MAX_LIVE;
    for (int32_t i = 0; i < count; i++) {
        CharacterInstance *c = character_instances[i];
        if (!c)
            continue;
        c->visible = 0;
        const Mesh *room = zone_at(c->room);
        if (!room || room->mark != SHOWN || !draw_character_in_view(c))
            continue;
        c->visible = 1;
        mat4_identity(&c->second_matrix);
        mat4_rotate_euler_deg(&c->second_matrix, 0.0f, c->self.Angle, 0.0f);
        c->world_matrix = c->second_matrix;
        mat4_translate(&c->world_matrix, c->self.Coo.x, c->self.Coo.y, c->self.Coo.z);
        c->point_test = is_open(room) ? (scene_test_point(c->self.Coo.x, c->self.Coo.y - 0.7f, c->self.Coo.z, &scene) ? 1 : 0)
                                      : 0;
    }
}

bool plane_matches(const PlaneGroup &g, const float n[3], float d) {
    const float dot = n[0] * g.normal[0] + n[1] * g.normal[1] + n[2] * g.normal[2];
    return (dot > 0.99f && std::fabs(d - g.d) < 0.1f) || (dot < -0.99f && std::fabs(g.d + d) < 0.1f);
}

}  // namespace

// ---- Tests ----

bool draw_point_in_view(float x, float y, float z) {
    const float p[3] = {x, y, z};
    return sphere_in_view(p, POINT_RADIUS);
}

bool draw_character_in_view(const CharacterInstance *character) {
    if (!character)
        return false;
    const float r = character->scale * 0.04f;
    const float centre[3] = {character->self.Coo.x, character->self.Coo.y - r, character->self.Coo.z};
    return sphere_in_view(centre, r);
}

bool draw_scene_object_box_in_view(int32_t zone) {
    const Mesh *m = zone_at(zone);
    if (!m)
        return false;
    const float min[3] = {m->box[0], m->box[2], m->box[4]}, max[3] = {m->box[1], m->box[3], m->box[5]};
    float corners[8][3];
    box_corners(min, max, corners);
    const BoxView b = view_corners(corners);
    static const float unit[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    return !all_behind(b) && some_face_in(b, unit);
}

bool draw_object_box_in_view(int32_t object) {
    if (object < 0 || object >= object_count() || object >= WO_BODY_COUNT || !scene.second_set[object])
        return false;
    const Mesh *o = scene.second_set[object];
    float corners[8][3];
    box_corners(o->box_b, o->box_b + 3, corners);
    const Matrix4 &placement = wo_bodies[object].world_matrix;
    for (auto &corner : corners) {
        float placed[3];
        transform(placement, corner, placed);
        for (int a = 0; a < 3; a++)
            corner[a] = placed[a];
    }
    const BoxView b = view_corners(corners);
    if (all_behind(b))
        return false;
    const float far = is_open(zone_at(o->zone)) ? 2.0f * view_far_distance : view_far_distance;
    bool all_far = true;
    for (float depth : b.depth)
        all_far = all_far && depth > far;
    float w[4];
    projected_window(w);
    return !all_far && some_face_in(b, w);
}

// ---- Lookups ----

int32_t draw_find_zone_at_point(float x, float y, float z) {
    int32_t best = -1;
    float best_d = 0.0f;
    for (int32_t i = 0; i < zone_count(); i++) {
        const Mesh *m = scene.first_set[i];
        if (!m || m->kind == MESH_KIND_COLLISION || m->kind == MESH_KIND_ZONE || !inside_box_xz(m, x, z, 0.0f))
            continue;
        const float margin = m->kind == MESH_KIND_ORDINARY ? 0.0f : 4.0f;
        if (!(m->box[2] - margin < y && y < m->box[3] + 0.5f))
            continue;
        const float d = centre_distance(m, x, y, z);
        if (best < 0 || d < best_d)
            best = i, best_d = d;
    }
    if (best >= 0)
        return best;
    for (int32_t i = 0; i < zone_count(); i++) {
        const Mesh *m = scene.first_set[i];
        if (!is_open(m) || !inside_box_xz(m, x, z, 0.0f))
            continue;
        const float d = centre_distance(m, x, y, z);
        if (best < 0 || d < best_d)
            best = i, best_d = d;
    }
    return best;
}

int32_t draw_find_camera_room() {
    const int32_t n = zone_count();
    for (int32_t i = 0; i < n; i++)
        if (Mesh *m = scene.first_set[i])
            m->drawn = m->mark;
    const float *e = camera_position;
    int32_t found = -1;
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = scene.first_set[i];
        if (!m || is_open(m) || !inside_box_xz(m, e[0], e[2], 0.0f))
            continue;
        const bool tall = m->box[3] - m->box[2] > 4.0f;
        const float top = tall ? m->box[2] : m->box[3] - 4.0f;
        if (top < e[1] && e[1] < m->box[3])
            found = i;
    }
    if (found >= 0)
        return found;
    for (float widen : {2.5f, 4.0f})
        for (int32_t i = 0; i < n; i++) {
            const Mesh *m = scene.first_set[i];
            if (is_open(m) && inside_box_xz(m, e[0], e[2], widen) && m->box[2] - widen < e[1] &&
                e[1] < m->box[3] + widen)
                return i;
        }
    float best_d = 1.0e7f;
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = scene.first_set[i];
        if (!m)
            continue;
        const float d = vec3::distance(vec3::from(e), m->position);
        if (d < best_d)
            best_d = d, found = i;
    }
    return found;
}

bool draw_box_centre_inside(int32_t a, int32_t b) {
    const Mesh *ma = zone_at(a), *mb = zone_at(b);
    if (a == b || !ma || !mb)
        return false;
    float c[3];
    box_centre(ma, c);
    const float w = 0.1f;
    return mb->box[0] - w < c[0] && c[0] < mb->box[1] + w && mb->box[2] - w < c[1] && c[1] < mb->box[3] + w &&
           mb->box[4] - w < c[2] && c[2] < mb->box[5] + w;
}

// ---- The walk ----

void draw_compute_visible_objects() {
    const int32_t n = zone_count();
    for (int32_t j = 0; j < n; j++)
        if (Mesh *m = scene.first_set[j]) {
            m->mark = HIDDEN;
            m->list_slot = -1;
            m->pass_mark = 0;
        }
    const float *t = view_target, *e = camera_position;
    const int32_t z = wo_find_room_at_point(t[0], t[1], t[2]);
    const int32_t z_eye = wo_find_room_at_point(e[0], e[1], e[2]);
    view_interior = 0;
    if (valid_zone(z) && !is_open(zone_at(z)))
        mark_by_zone_matrix(z, z_eye, t);
    else
        mark_by_distance(t);

    for (int32_t i = 0; i < object_count(); i++)
        if (Mesh *o = scene.second_set[i])
            o->mark = o->zone < 0 ? HIDDEN : (draw_object_box_in_view(i) ? SHOWN : HIDDEN);

    if (view_far_distance < OPEN_ZONE_BOX_CULL_BELOW)
        for (int32_t j = 0; j < n; j++) {
            Mesh *m = scene.first_set[j];
            if (is_open(m) && m->mark == SHOWN && !draw_scene_object_box_in_view(j))
                m->mark = HIDDEN;
        }

    if (level_settings.portal != 0 && valid_zone(z))
        portal_step(z, t);

    const int32_t plants = scene.plant_count < SCENE_MAX_PLANTS ? scene.plant_count : SCENE_MAX_PLANTS;
    for (int32_t i = 0; i < plants; i++) {
        const PlantInstance *plant = scene.plants[i][0];
        plant_near[i] = plant && vec3::distance(vec3::from(t), vec3::from(plant->position)) <
                                     view_far_distance * 2.0f;
    }

    for (int32_t i = 0; i < object_count(); i++) {
        Mesh *o = scene.second_set[i];
        if (!o)
            continue;
        o->point_test = 0;
        if (o->mark == SHOWN && is_open(zone_at(o->zone)) && i < WO_BODY_COUNT) {
            const Vec3 &p = wo_bodies[i].position;
            o->point_test = scene_test_point(p.x, p.y - 1.0f, p.z, &scene) ? 1 : 0;
        }
    }
    mark_characters();
}

// ---- Plane groups ----

void draw_build_plane_groups() {
    draw_clear_plane_groups();
    bool reported = false;
    for (int32_t i = 0; i < zone_count(); i++) {
        const Mesh *m = scene.first_set[i];
        if (!m || m->kind != MESH_KIND_ORDINARY || m->plane_count <= 0)
            continue;
        const float *n = m->planes[0];
        const float d = m->planes[0][3];
        int32_t group = -1;
        for (int32_t g = 0; g < plane_group_count; g++)
            if (plane_matches(plane_groups[g], n, d))
                group = g;
        if (group < 0) {
            if (plane_group_count >= PLANE_GROUP_CAPACITY) {
                if (!reported)
                    log_message("gamerender", "more than %d zone planes: zone %d and later new planes stay ungrouped",
                                PLANE_GROUP_CAPACITY, i);
                reported = true;
                continue;
            }
            group = plane_group_count++;
            PlaneGroup &g = plane_groups[group];
            g.normal[0] = n[0], g.normal[1] = n[1], g.normal[2] = n[2];
            g.d = d;
        }
        intlist_append(&plane_groups[group].zones, i);
    }
}

void draw_clear_plane_groups() {
    for (PlaneGroup &g : plane_groups)
        intlist_clear(&g.zones);
    plane_group_count = 0;
}

// ---- Drawing ----

void draw_quad_at_projected_point(float depth, float width, float height) {
    if (weather_layers_on == 0)
        return;
    RendererState *r = &renderer_state;
    const float camera[3] = {0.0f, 0.0f, depth};
    float clip[3], screen[3];
    transform(r->projection, camera, clip);
    transform(r->screen, clip, screen);
    r3d_quad_flush(r);
    const int32_t *fog = level_settings.fog;
    const int32_t *interior = level_settings.interior_fog[0] < 0 ? level_settings.fog : level_settings.interior_fog;
    const int32_t *colour = view_interior == 1 ? interior : fog;
    r3d_draw_quad_depth(r, screen[2], 1.0f, 0.0f, 0.0f, width, height, 0.0f, 0.0f, 0.01f, 0.01f,
                        (float)colour[0] * 0.01f, (float)colour[1] * 0.01f, (float)colour[2] * 0.01f, 0.25f);
}

void draw_room_particles(float scale) {
    RendererState *r = &renderer_state;
    Matrix4 identity;
    mat4_identity(&identity);
    r3d_set_world_matrix(r, identity.m);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    for (int32_t z = 0; z < particle_room_count && z < zone_count(); z++) {
        const Mesh *m = scene.first_set[z];
        if (m && m->mark == SHOWN && particle_room_systems[z])
            particle_draw(particle_room_systems[z], scale);
    }
}

ListNode<KeyedBucket> *list_keyed_bucket_append(List<KeyedBucket> *list, int32_t key) {
    KeyedBucket bucket;
    bucket.key = key;
    return list_append(list, bucket);
}
