/*
 * Rebuilds one global light list per call and spawns particles on characters. The collectors run
 * in a fixed order (objects, fireballs, arcs) and all write through append, so they share
 * dynamic_lights and its count. World objects are filtered by object_light, which also supplies
 * their world position; effect lights carry no room or object. The particle half does not touch
 * the light list: it picks random model vertices and hands them to the character particle system.
 */
#include "characters/character_dynamic_lights.h"

#include <algorithm>
#include <cmath>

#include "base/crt_rand.h"
#include "base/vec3.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/fireballs.h"
#include "world/particles.h"

DynamicLight dynamic_lights[DYNAMIC_LIGHT_CAPACITY];
int32_t dynamic_light_count = 0;

namespace {

constexpr float OBJECT_LIGHT_REACH = 13.0f;  // from the camera
constexpr float EFFECT_LIGHT_REACH = 11.0f;  // from the view target

// A full list drops the light silently, so whatever is collected first has priority for the 128
// entries.
void append(const DynamicLight &light)
{
    if (dynamic_light_count < DYNAMIC_LIGHT_CAPACITY)
        dynamic_lights[dynamic_light_count++] = light;
}

// A light of the effects: no room, no object, flag 0.
void append_effect_light(float x, float y, float z, float r, float g, float b, float range)
{
    append({x, y, z, r, g, b, range, 20.0f, -1, -1, 0});
}

// The world object's light, when it is one that counts for the frame.
bool object_light(int32_t i, float out[3])
{
    const Mesh *m = scene.second_set[i];
    // The zone indexes first_set below, so it is checked against both the scene's count and the
    // array's capacity.
    if (!m || m->zone < 0 || m->zone >= scene.first_count || m->zone >= SCENE_MAX_OBJECTS || m->light_range <= 0.0f)
        return false;
    const Mesh *room = scene.first_set[m->zone];
    if (!room || !room->mark)
        return false;
    // Row-vector transform with the translation in w[12..14]: with an identity rotation and
    // translation (5, 2, 0), a light at (1, 0, 0) lands at (6, 2, 0).
    const Vec3 &p = m->light_position;
    const float *w = m->body.world_matrix.m;
    for (int k = 0; k < 3; k++)
        out[k] = p.x * w[k] + p.y * w[4 + k] + p.z * w[8 + k] + w[12 + k];
    return true;
}

int32_t second_count()
{
    return scene.second_count < 0 ? 0 : (scene.second_count > SCENE_MAX_OBJECTS ? SCENE_MAX_OBJECTS : scene.second_count);
}

void collect_objects()
{
    for (int32_t i = 0; i < second_count(); i++) {
        float p[3];
        // p is written only when object_light returns true, so that test must stay before the
        // distance.
        if (!object_light(i, p) || vec3::distance(vec3::from(camera_position), vec3::from(p)) > OBJECT_LIGHT_REACH)
            continue;
        const Mesh *m = scene.second_set[i];
        append({p[0], p[1], p[2], m->light_colour.x, m->light_colour.y, m->light_colour.z, m->light_range,
                m->draw_param, m->zone, i, m->light_flags});
    }
}

struct NearFireball {
    float distance;
    int32_t index;
};

// The ordinary fireballs that give a light: those within reach of the view
// target, and of more than DYNAMIC_FIREBALL_LIGHTS of them the nearest (the
// earlier in the list of two as near); lit[i] is set for each.
void choose_lit_fireballs(int32_t n, bool lit[FIREBALL_CAPACITY])
{
    NearFireball near[FIREBALL_CAPACITY];
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++) {
        // The caller's array is uninitialised; this clears each entry below n, including those out
        // of reach.
        lit[i] = false;
        const Fireball &f = fireballs[i];
        const float d = vec3::distance(vec3::from(view_target), vec3::from(f.position));
        if (f.kind == 0 && d <= EFFECT_LIGHT_REACH)
            near[count++] = {d, i};
    }
    if (count > DYNAMIC_FIREBALL_LIGHTS) {
        // With 30 in reach, this moves the nearest 24 to the front in no particular order. That is
        // enough, since the caller walks lit by fireball index.
        std::nth_element(near, near + DYNAMIC_FIREBALL_LIGHTS - 1, near + count,
                         [](const NearFireball &a, const NearFireball &b) {
                             // The index breaks ties, so equal distances still give the same
                             // choice on each run.
                             return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
                         });
        count = DYNAMIC_FIREBALL_LIGHTS;
    }
    for (int32_t k = 0; k < count; k++)
        lit[near[k].index] = true;
}

void collect_fireballs()
{
    const int32_t n = fireball_count < 0 ? 0 : (fireball_count > FIREBALL_CAPACITY ? FIREBALL_CAPACITY : fireball_count);
    bool lit[FIREBALL_CAPACITY];
    choose_lit_fireballs(n, lit);
    bool other_kind = false;
    for (int32_t i = 0; i < n; i++) {
        const Fireball &f = fireballs[i];
        other_kind = other_kind || f.kind != 0;
        if (lit[i])
            append_effect_light(f.position[0], f.position[1], f.position[2], 1.0f, 0.85f, 0.3f, 0.45f);
    }
    if (!other_kind)
        return;
    // Kind-1 fireballs share one light at their mean position, with no reach test: two at x = 0
    // and x = 4 light x = 2. Other nonzero kinds get this far but add nothing, and count > 0
    // guards the division.
    float sum[3] = {0, 0, 0};
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++)
        if (fireballs[i].kind == 1) {
            for (int k = 0; k < 3; k++)
                sum[k] += fireballs[i].position[k];
            count++;
        }
    if (count > 0)
        append_effect_light(sum[0] / count, sum[1] / count, sum[2] / count, 1.0f, 0.85f, 0.3f, 0.45f);
}

// An arc glows from its middle.
void collect_arcs()
{
    const int32_t n = bolt_arcs.count < 0 ? 0 : (bolt_arcs.count > BOLT_MAX_ARCS ? BOLT_MAX_ARCS : bolt_arcs.count);
    float sum[3] = {0, 0, 0};
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++) {
        const BoltArc &a = bolt_arcs.arcs[i];
        float mid[3];
        for (int k = 0; k < 3; k++)
            mid[k] = (a.start[k] + a.end[k]) * 0.5f;
        // Reach is judged per arc at its middle, so an arc with only an end nearby does not shift
        // the mean.
        if (vec3::distance(vec3::from(view_target), vec3::from(mid)) > EFFECT_LIGHT_REACH)
            continue;
        for (int k = 0; k < 3; k++)
            sum[k] += mid[k];
        count++;
    }
    if (count > 0)
        append_effect_light(sum[0] / count, sum[1] / count, sum[2] / count, 0.0f, 0.4f, 0.8f, 0.4f);
}

void emit_six(const CharacterInstance *c, float r, float g, float b)
{
    const Mesh *m = c->model;
    const int32_t frame = c->frame_a;
    // Rejecting an empty mesh here also keeps the modulo below from dividing by zero.
    if (!m || m->vertex_count <= 0 || frame < 0 || frame >= m->frame_count || frame >= MESH_MAX_FRAMES ||
        !m->frames[frame])
        return;
    const float *w = c->world_matrix.m;
    for (int k = 0; k < 6; k++) {
        // A vertex takes six floats, its position in the first three. Picks are independent, so
        // one vertex may be drawn twice.
        const float *v = m->frames[frame] + 6 * (crt_rand() % m->vertex_count);
        float p[3];
        for (int j = 0; j < 3; j++)
            p[j] = v[0] * w[j] + v[1] * w[4 + j] + v[2] * w[8 + j] + w[12 + j];
        particle_emit_kind1(&particle_character_system, p[0], p[1], p[2], r, g, b, TEX_SLOT_GLOW_NOISY);
    }
}

}  // namespace

// Tests no camera distance and does not read dynamic_lights, so it can be true while the collected
// list holds no object light.
bool char_lit_object_reachable()
{
    float p[3];
    for (int32_t i = 0; i < second_count(); i++)
        if (object_light(i, p))
            return true;
    return false;
}

void draw_collect_dynamic_lights()
{
    dynamic_light_count = 0;
    collect_objects();
    collect_fireballs();
    if (bolt_arcs.count > 0)
        collect_arcs();
}

void char_emit_effect_particles()
{
    const int32_t n = character_count < 0 ? 0 : (character_count > CHAR_MAX_LIVE ? CHAR_MAX_LIVE : character_count);
    for (int32_t i = 0; i < n; i++) {
        const CharacterInstance *c = character_instances[i];
        // A model-less character has no vertices to burn on.
        if (!c || !c->visible || c->kind == CHAR_KIND_NO_MODEL)
            continue;
        // The two conditions are independent: a living character that meets both emits twelve
        // particles. The countdown case does not look at Vie.
        if ((c->fired || c->attacking) && c->self.Vie > 0.0f)
            emit_six(c, 1.0f, 0.85f, 0.3f);
        if (c->effect_countdown > 0)
            emit_six(c, 0.3f, 0.85f, 1.0f);
    }
}
