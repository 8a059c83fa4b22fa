/*
 * Draws mirror images of rooms and light particles for the plane groups that have a zone in view.
 * For each such group draw_planar_reflections marks the neighbouring zones, normalises the group's
 * plane, builds the reflection matrix from it, lists the marked zones in front of the plane and
 * draws them far to near, then adds the particles. The steps share state through plane_groups and
 * the zones' pass_mark and depth fields, so their order matters: the list reads both the marks and
 * the normalised plane. When no group is seen the target is not cleared.
 */
#include "gamerender/planar_reflections.h"

#include <cmath>
#include <vector>

#include "gamerender/draw_globals.h"
#include "gamerender/particle_draw.h"
#include "gamerender/screens.h"
#include "gamerender/view_project.h"
#include "gamerender/visibility.h"
#include "render/device.h"
#include "render/draw_object.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/transforms_lights.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/particles.h"

namespace {

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The scene's count may exceed the fixed array, so loops over the zones are bounded by both.
int32_t zone_count() { return scene.first_count < SCENE_MAX_OBJECTS ? scene.first_count : SCENE_MAX_OBJECTS; }

Mesh *zone_at(int32_t z) { return z >= 0 && z < zone_count() ? scene.first_set[z] : nullptr; }

// The mark is the view's visibility result; a missing zone counts as unseen.
bool zone_seen(int32_t z) {
    const Mesh *m = zone_at(z);
    return m && m->mark != 0;
}

// Signed distance to the plane when the normal has length 1, positive on the side the normal
// points to.
float plane_side(const float plane[4], const Vec3 &p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// The group's zones and every zone whose box centre lies inside one of them
// (widened by 0.1) get pass mark 1. True when a grouped zone is in view.
bool mark_group_neighbourhood(const PlaneGroup &g) {
    // Marks left by the previous group are wiped first, or its rooms would be reflected in this
    // plane too.
    for (int32_t z = 0; z < zone_count(); z++)
        if (Mesh *m = scene.first_set[z])
            m->pass_mark = 0;
    bool seen = false;
    for (ListNode<int32_t> *n = g.zones.first; n; n = n->next) {
        Mesh *grouped = zone_at(n->value);
        if (!grouped)
            continue;
        grouped->pass_mark = 1;
        seen = seen || grouped->mark != 0;
        for (int32_t k = 0; k < zone_count(); k++)
            if (draw_box_centre_inside(k, n->value))
                scene.first_set[k]->pass_mark = 1;
    }
    return seen;
}

// The group's plane and its first zone's plane, normalised in place. False
// for a normal of length 0: its reflection would draw the rooms unmirrored.
bool normalise_group_plane(PlaneGroup &g) {
    // The result is written back into the plane group, which reflection_zone_list reads
    // afterwards. Normal (0, -2, 0) with d 4 becomes (0, -1, 0) with d 2: d is divided as well, so
    // the plane stays where it is.
    float *n = g.normal;
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Written as a negated comparison, so that a length that is not a number is refused too.
    if (!(length > 0.0f))
        return false;
    n[0] /= length, n[1] /= length, n[2] /= length;
    g.d /= length;
    if (g.zones.first)
        if (Mesh *first = zone_at(g.zones.first->value)) {
            float *p = first->planes[0];
            const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            if (l > 0.0f)
                p[0] /= l, p[1] /= l, p[2] /= l, p[3] /= l;
        }
    return true;
}

// The first seen group of a call clears the target and sets the projection
// and the shared view once.
void begin_reflections(RendererState *r) {
    r3d_clear(r);
    r3d_set_projection(r);
    r3d_set_view_matrix(r, screen_view_matrix.m);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_LIGHTS_OFF);
    r3d_set_state(r, R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_MULTITEXTURE_ON);
}

void draw_reflected_rooms(RendererState *r, const int32_t *zones, int32_t count, const Matrix4 &reflection) {
    for (int32_t k = 0; k < count; k++) {
        const int32_t z = zones[k];
        const Mesh *m = scene.first_set[z];
        Matrix4 world;
        // Points are row vectors, so the room is first placed in the world and then mirrored.
        mat4_multiply(&m->world_matrix, &reflection, &world);
        r3d_set_world_matrix(r, world.m);
        // These are the opposite culling choices to those of an unmirrored room, because a
        // reflection reverses the winding of the triangles.
        r3d_set_state(r, R3D_STATE_CULL, m->kind == MESH_KIND_ORDINARY ? R3D_CULL_CW : R3D_CULL_CCW);
        r3d_set_state(r, R3D_STATE_LIGHTING, 0);
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        r->current_object = scene.first_robj[z];
        r3d_draw_object(r);
    }
}

bool light_in_view(int32_t slot) {
    const float *p = renderer_state.lights[slot].position;
    return draw_point_in_view(p[0], p[1], p[2]);
}

void draw_reflected_system(RendererState *r, int32_t slot, const Matrix4 &reflection, float width) {
    ParticleSystem *system = level_light_systems[slot];
    if (!system)
        return;
    // The particles' positions are already in world space, so the reflection alone serves as the
    // world matrix.
    r3d_set_world_matrix(r, reflection.m);
    particle_draw(system, width);
}

void draw_reflected_particles(RendererState *r, const Matrix4 &reflection, float width) {
    const int32_t lights = r->light_count;
    for (int32_t i = 0; i < lights && i < R3D_LIGHT_SLOTS && i < SCENE_MAX_OBJECTS; i++) {
        if (!zone_seen(scene.light_volumes[i].zone) || !light_in_view(i))
            continue;
        r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
        draw_reflected_system(r, i, reflection, width);
    }
    int32_t k = 0;
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; i++) {
        const Mesh *m = scene.second_set[i];
        if (!m || !(m->draw_param > 0.0f))
            continue;
        // Systems of objects with a positive draw_param follow those of the lights: with 5 lights
        // the first such object has slot 5 and the next 6. k advances before the visibility tests,
        // so a hidden object still uses up its number.
        const int32_t slot = lights + k++;
        if (slot >= R3D_LIGHT_SLOTS || slot >= LEVEL_LIGHT_SYSTEMS)
            break;
        if (m->zone >= 0 && zone_seen(m->zone) && light_in_view(slot))
            draw_reflected_system(r, slot, reflection, width);
    }
}

}  // namespace

Matrix4 reflection_matrix(const float p[4]) {
    const float a = p[0], b = p[1], c = p[2], d = p[3];
    Matrix4 m;
    // Plane (0, -1, 0, 2) is the level y = 2. A point at y = 5 goes to -5 + 4 = -1, as far beyond
    // the plane as it was before it.
    mat4_set(&m, 1 - 2 * a * a, -2 * a * b, -2 * a * c, 0, -2 * a * b, 1 - 2 * b * b, -2 * b * c, 0, -2 * a * c,
             -2 * b * c, 1 - 2 * c * c, 0, -2 * a * d, -2 * b * d, -2 * c * d, 1);
    return m;
}

int32_t reflection_zone_list(int32_t g, int32_t *zones, int32_t capacity) {
    const PlaneGroup &group = plane_groups[g];
    const float plane[4] = {group.normal[0], group.normal[1], group.normal[2], group.d};
    std::vector<SceneSortPair> pairs;
    for (int32_t z = 0; z < zone_count(); z++) {
        Mesh *m = scene.first_set[z];
        if (!m)
            continue;
        // The flag is cleared before the tests, so a zone that fails one does not keep its value
        // from an earlier group.
        m->depth = 0;
        if (m->pass_mark == 0 || m->mark == 0 || m->kind >= MESH_KIND_ZONE)
            continue;
        // The test point: a quarter of the height below the top (up is -Y).
        const Vec3 q = {m->position.x, (3.0f * m->box[3] + m->box[2]) / 4.0f, m->position.z};
        const float dx = q.x - camera_position[0], dy = q.y - camera_position[1], dz = q.z - camera_position[2];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(plane_side(plane, q) > 0.0f) || !(distance < REFLECTION_RANGE))
            continue;
        m->depth = 1;
        pairs.push_back({distance, z});
    }
    if (!pairs.empty())
        scene_sort_pairs_desc(pairs.data(), (int32_t)pairs.size());
    // The pairs run from far to near, so a short buffer would lose the nearest rooms.
    // draw_planar_reflections passes one entry per zone, which is enough for the full list.
    const int32_t count = (int32_t)pairs.size() < capacity ? (int32_t)pairs.size() : capacity;
    for (int32_t k = 0; k < count; k++)
        zones[k] = pairs[(size_t)k].value;
    return count;
}

void draw_planar_reflections(float width) {
    RendererState *r = &renderer_state;
    const Matrix4 view = draw_camera_view_matrix();
    r3d_set_view_matrix(r, view.m);

    r3d_set_state(r, R3D_STATE_STAGE0, R3D_STAGE_NO_WRAP);
    r3d_set_state(r, R3D_STATE_STAGE1, R3D_STAGE_NO_WRAP);
    r3d_set_ambient(r, scene.ambient_colour_a[0], scene.ambient_colour_a[1], scene.ambient_colour_a[2]);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_LAYERS, R3D_LAYERS_OPAQUE);
    r3d_set_state(r, R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_LIGHTS_OFF);

    // At least one entry, so that the buffer is not empty in a scene without zones.
    std::vector<int32_t> zones((size_t)(zone_count() > 0 ? zone_count() : 1));
    bool begun = false;
    for (int32_t g = 0; g < plane_group_count && g < PLANE_GROUP_CAPACITY; g++) {
        PlaneGroup &group = plane_groups[g];
        // A group out of view is passed over before the clear, so it costs no drawing.
        if (!mark_group_neighbourhood(group))
            continue;
        if (!begun) {
            begin_reflections(r);
            begun = true;
        }
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        if (!normalise_group_plane(group))
            continue;
        const float plane[4] = {group.normal[0], group.normal[1], group.normal[2], group.d};
        const Matrix4 reflection = reflection_matrix(plane);
        const int32_t count = reflection_zone_list(g, zones.data(), (int32_t)zones.size());
        draw_reflected_rooms(r, zones.data(), count, reflection);

        r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
        r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        // The particles are tested against the mirrored rooms but write no depth, so they do not
        // hide one another.
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
        r3d_set_world_matrix(r, IDENTITY);
        if (draw_switch_light_particles)
            draw_reflected_particles(r, reflection, width);
        // Depth writes come back on here for the rooms of the next group.
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    }
}
