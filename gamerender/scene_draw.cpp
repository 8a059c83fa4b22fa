// The main whole-scene draw and the pieces it shares with the reduced draw.
#include "base/vec3.h"
#include "gamerender/particle_draw.h"
#include "gamerender/scene_draw.h"
#include "gamerender/scene_draw_internal.h"
#include "gamerender/timed_items_draw.h"
#include "world/camera.h"

#include <cmath>
#include <iterator>

#include "characters/character_dynamic_lights.h"
#include "characters/character_instance.h"
#include "gamerender/billboards.h"
#include "gamerender/bump_passes.h"
#include "gamerender/character_draw.h"
#include "gamerender/draw_globals.h"
#include "gamerender/shadow_volumes.h"
#include "gamerender/tutorial.h"
#include "platform/quit_request.h"
#include "render/batch2d.h"
#include "render/device.h"
#include "render/draw_paths.h"
#include "render/render_states.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/bolt_arcs.h"
#include "scene/plant_draw.h"
#include "scene/plant_records.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_draw_passes.h"
#include "scene/scene_light_zones.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/scene_shading.h"
#include "scene/texture_slots.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_tags.h"
#include "world/wo_transforms.h"

// Zone under the view target, -1 until draw_scene_full has looked it up. object_shadows reads it,
// so the lookup has to come before the shadow step.
int32_t draw_camera_floor_zone = -1;
DrawHookTable &bump_binding_record = scene.draw_hook_b;
float draw_bump_specular = 0.2f;
float draw_sun_offset = 10.0f;
float draw_sun_parameter = 0.1f;
float draw_volume_length = 15.0f;
float draw_moon_brightness = 0.3f;
// When set, this table replaces the real floor, light and dynamic bump passes; null selects
// REAL_BUMP_PASSES.
const SceneBumpPasses *scene_bump_pass_hook = nullptr;

using namespace scene_draw_internal;

namespace {

const SceneBumpPasses REAL_BUMP_PASSES = {draw_floor_bump_pass, draw_light_bump_pass, draw_dynamic_bump_pass};

const SceneBumpPasses &bump_passes() { return scene_bump_pass_hook ? *scene_bump_pass_hook : REAL_BUMP_PASSES; }

// Slot value that stands for the sun in a zone's light slots. It is negative, so light_slot_valid
// refuses it and it cannot index the light array by mistake.
constexpr int32_t SUN_SLOT = -666;
constexpr int32_t PALETTE_BODIES = 6;
constexpr int32_t PALETTE_SIZE = 9;
constexpr float FAR_DISTANCE = 1e7f;

// The index is checked against the scene's count, the scene array and the body array, because
// callers go on to read wo_bodies[i] with the same index.
Mesh *object(int32_t i) {
    return i >= 0 && i < scene.second_count && i < SCENE_MAX_OBJECTS && i < WO_BODY_COUNT ? scene.second_set[i]
                                                                                           : nullptr;
}

bool visible(const Mesh *m) { return m && m->mark > 0; }
bool open_zone(const Mesh *m) { return m && m->kind == MESH_KIND_ZONE; }
bool light_material(const Mesh *m) { return (m->kind & MESH_KIND_CODE_MASK) == WO_KIND_LIGHT; }
bool light_slot_valid(int32_t light) { return light >= 0 && light < R3D_LIGHT_SLOTS; }

float distance_to_target(Vec3 p) { return vec3::distance(p, vec3::from(view_target)); }

// A slot that holds no light, -1 or the sun's value among them, counts as very far away. It
// therefore fails the range tests and sorts behind real lights in middle_light.
float light_distance(int32_t light, Vec3 p) {
    if (!light_slot_valid(light))
        return FAR_DISTANCE;
    return vec3::distance(vec3::from(renderer()->lights[light].position), p);
}

float light_radius() { return scene.light_fade_distance; }

// The light count is never changed by the draws; a step that defined a
// temporary light puts the count back explicitly, as the game always did.
void restore_light_count(int32_t count) { renderer()->light_count = count; }

// The suffix selects the parameter set: "" fills Light, Color and Attenuation, "2" fills Light2,
// Color2 and Attenuation2. The caller must pass a valid slot, since the light array is indexed
// without a check.
void set_light_parameters(RenderObject *e, const char *suffix, int32_t light) {
    char light_name[16], colour_name[16], attenuation_name[16];
    snprintf(light_name, sizeof light_name, "Light%s", suffix);
    snprintf(colour_name, sizeof colour_name, "Color%s", suffix);
    snprintf(attenuation_name, sizeof attenuation_name, "Attenuation%s", suffix);
    const LightSlot &l = renderer()->lights[light];
    robj_effect_set_vector3(e, light_name, l.position[0], l.position[1], l.position[2]);
    robj_effect_set_vector3(e, colour_name, l.colour[0], l.colour[1], l.colour[2]);
    // The effect receives the reciprocal of the range: range 4 gives 0.25. Range 0 gives 0 instead
    // of a division by zero.
    const float a = l.range != 0.0f ? 1.0f / l.range : 0.0f;
    robj_effect_set_vector3(e, attenuation_name, a, a, a);
}

Vec3 body_position(int32_t i) { return wo_bodies[i].position; }
const Matrix4 &body_matrix(int32_t i) { return wo_bodies[i].world_matrix; }

// Life of exactly 0 does not count as dead here, while the shadow and redraw steps ask for life
// above 0. Such a character is drawn like a living one but casts no shadow.
bool dead(const CharacterInstance *c) { return c->self.Vie < 0.0f; }
bool free_in_view(const CharacterInstance *c) { return c->hidden_by < 0 && c->visible; }

// ---- Steps 2 to 4: technique options, view, stencil preset ----

void stencil_preset() {
    state(R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    // With the sphere stencil on, drawing is confined to the pixels whose stencil value is one;
    // otherwise the plain preset stays in force.
    if (draw_sphere_stencil_on) {
        state(R3D_STATE_TARGET_PRESET, R3D_PASS_STENCIL_TEST);
        state(R3D_STATE_STENCIL, R3D_STENCIL_EQUAL_ONE);
    }
}

void set_view() {
    RendererState *r = renderer();
    scene_set_view_axis(&scene, camera_position, view_target);
    state(R3D_STATE_LIGHTING, R3D_OFF);
    state(R3D_STATE_SPECULAR, R3D_SPECULAR_OFF);
    state(R3D_STATE_DEPTH_BIAS, 0);
    Matrix4 view = identity();
    // mat4_look_along takes a direction, not a target point, hence the difference between view
    // target and eye.
    const Vec3 eye = {camera_position[0], camera_position[1], camera_position[2]};
    mat4_look_along(&view, eye,
                    {view_target[0] - eye.x, view_target[1] - eye.y, view_target[2] - eye.z});
    r3d_set_view_matrix(r, view.m);
    state(R3D_STATE_STAGE0, R3D_STAGE_NO_WRAP);
    r3d_set_ambient(r, scene.ambient_colour_a[0], scene.ambient_colour_a[1], scene.ambient_colour_a[2]);
}

void far_fog_and_presets(float width, float height) {
    stencil_preset();
    // The far backdrop belongs to pass code 0. It lies at 1.9 times the far distance, behind what
    // the later steps draw up to that distance.
    if (draw_pass_code == 0) {
        backdrop_states();
        draw_quad_at_projected_point(view_far_distance * 1.9f, width, height);
    }
    state(R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    state(R3D_STATE_LIGHTING, R3D_OFF);
    state(R3D_STATE_LAYERS, R3D_LAYERS_ALL);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_CULL, 1);
    state(R3D_STATE_DEPTH_BIAS, 0);
}

// ---- Steps 5 to 7: zones far to near, overlays, bump zones ----

bool zone_switched_on(const Mesh *m) {
    if (open_zone(m))
        return draw_hide_open_zones == 0;
    return draw_switch_static_objects != 0;
}

// An open zone that has planes. draw_zones_far_to_near draws no mesh for it in either walk, but
// its overlay is still drawn.
bool sphere_open_zone(const Mesh *m) { return open_zone(m) && m->plane_count > 0; }

// A zone without an overlay object is skipped. The caller must already have set the zone's world
// matrix, because the effect's WORLD parameter and the draw both use the current one.
void draw_overlay(int32_t j) {
    RenderObject *overlay = scene.first_robj_b[j];
    if (!overlay)
        return;
    if (overlay->effect) {
        robj_effect_set_viewproj(overlay, "VIEWPROJ");
        robj_effect_set_world(overlay, "WORLD");
        // The overlay scrolls with the level loop's first two animation phases.
        robj_effect_set_vector3(overlay, "d", level_phases[0], level_phases[1], 0.0f);
    }
    draw(overlay);
}

// Runs draw_zone(j, zone) for the sorted zones, far to near, that are
// switched on and not bump zones, each with its world matrix set.
template <typename Draw>
void walk_zones(const SceneSortPair *pairs, int32_t count, Draw draw_zone) {
    // The pairs come from draw_sort_visible_zones, which lists existing zones, so the mesh is used
    // here without a null test. Bump zones are left to draw_bump_zones.
    for (int32_t k = 0; k < count; k++) {
        const int32_t j = pairs[k].value;
        const Mesh *m = zone(j);
        if (!zone_switched_on(m) || m->bump)
            continue;
        set_world(m->world_matrix);
        draw_zone(j, m);
    }
}

void draw_zones_far_to_near(const SceneSortPair *pairs, int32_t count) {
    RendererState *r = renderer();
    state(R3D_STATE_DEPTH_BIAS, 0);
    r->texture_slot_base = 0;
    state(R3D_STATE_LAYERS, R3D_LAYERS_ALL);
    // Without the sphere stencil this walk draws the zone meshes and the next one adds the
    // overlays, so overlays come after the whole set of meshes.
    walk_zones(pairs, count, [](int32_t j, const Mesh *m) {
        if (draw_sphere_stencil_on || sphere_open_zone(m))
            return;
        state(R3D_STATE_CULL, m->kind == MESH_KIND_ORDINARY ? R3D_CULL_CCW : R3D_CULL_CW);
        draw(scene.first_robj[j]);
    });
    // With the sphere stencil on, the meshes are drawn here instead, with culling the other way
    // round, and each overlay follows its own zone directly.
    walk_zones(pairs, count, [](int32_t j, const Mesh *m) {
        if (draw_sphere_stencil_on && !sphere_open_zone(m)) {
            state(R3D_STATE_CULL, m->kind == MESH_KIND_ORDINARY ? R3D_CULL_CW : R3D_CULL_CCW);
            draw(scene.first_robj[j]);
        }
        draw_overlay(j);
    });
}

void draw_bump_zones(bool glow) {
    for (int32_t j = 0; j < scene.first_count && j < SCENE_MAX_OBJECTS; j++) {
        const Mesh *m = zone(j);
        if (!visible(m) || !open_zone(m) || m->bump != 1)
            continue;
        int32_t cull = draw_sphere_stencil_on ? R3D_CULL_CW : R3D_CULL_CCW;
        if (glow)
            cull = m->kind == MESH_KIND_ORDINARY ? R3D_CULL_CW : R3D_CULL_CCW;
        draw_bump_zone(j, cull, false);
    }
}

// ---- Step 9: world objects ----

void draw_world_objects(bool glow) {
    RendererState *r = renderer();
    const Matrix4 id = identity();
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; i++) {
        Mesh *m = object(i);
        if (!visible(m) || m->zone < 0)
            continue;
        const Mesh *z = zone(m->zone);
        const Vec3 p = body_position(i);
        Matrix4 bones[PALETTE_SIZE];
        const Matrix4 *palette;
        // The temporary sun goes into the first slot after the real lights. The count is saved
        // first so that restore_light_count can drop the sun again before the next object.
        const int32_t count = r->light_count;
        if (open_zone(z) && m->sun) {
            // In an open zone an object flagged for the sun is lit by the sun alone. The glow
            // target uses a weaker setting, 0.01 and 10, in place of draw_sun_parameter and 50.
            const float q[3] = {p.x, p.y, p.z};
            const int32_t sun = glow ? draw_define_sun_light(q, draw_sun_offset, 0.01f, 10.0f, false)
                                     : draw_define_sun_light(q, draw_sun_offset, draw_sun_parameter, 50.0f, false);
            if (!glow)
                state(R3D_STATE_CULL, R3D_CULL_CCW);
            if (draw_object_palette(i, bones, &palette))
                scene_shade_object(i, &scene, sun, p, palette, body_matrix(i), id);
            restore_light_count(count);
            continue;
        }
        const int32_t saved_code = draw_pass_code;
        // Objects of the light material are shaded under pass code -1. The code is a global that
        // later steps test, so it is put back after each object, drawn or not.
        if (light_material(m))
            draw_pass_code = -1;
        if (draw_object_palette(i, bones, &palette)) {
            if (!glow)
                state(R3D_STATE_CULL, R3D_CULL_CCW);
            scene_shade_object_lit(&scene, i, p, -1, -1, draw_pass_code == 512, draw_pass_code, palette,
                                   body_matrix(i), id);
        }
        draw_pass_code = saved_code;
    }
    if (glow)
        return;
    state(R3D_STATE_CULL, 1);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
}

// ---- Step 10: characters ----

void draw_character_choice(CharacterInstance *c, bool main, int32_t a, int32_t b, int32_t excluded) {
    if (main && !dead(c))
        draw_character(c, a, b, excluded);
    else
        draw_character_alpha(c, a, b, excluded);
}

void draw_characters(bool main) {
    RendererState *r = renderer();
    for (int32_t n = 0; n < live_character_count(); n++) {
        CharacterInstance *c = character_instances[n];
        // Characters without a model are left to draw_character_effects.
        if (!c || c->kind == CHAR_KIND_NO_MODEL)
            continue;
        const Mesh *room = zone(c->room);
        // The room's depth flag must be current: draw_sort_visible_zones sets it to 1 for a
        // visible zone and 0 for the others. A character whose room index is negative skips both
        // this test and the view test.
        if (c->room >= 0) {
            if (!room || !(room->depth != 0 || open_zone(room)) || !free_in_view(c))
                continue;
        }
        const int32_t a = c->room_light_1, b = c->room_light_2;
        // The light pair depends on the room. A closed room gives the character's own two lights,
        // an open zone with a class_id while a sphere zone is present gives none, and a character
        // with point_test set gets the sun plus its first light.
        if (room && !open_zone(room)) {
            draw_character_choice(c, main, a, b, -1);
        } else if (room && room->class_id != 0 && draw_sphere_zone_present) {
            draw_character_choice(c, main, -1, -1, -1);
        } else if (c->point_test) {
            const int32_t count = r->light_count;
            const float q[3] = {c->self.Coo.x, c->self.Coo.y, c->self.Coo.z};
            const int32_t sun = draw_define_sun_light(q, draw_sun_offset, 0.01f, 10.0f, false);
            // Without a free light slot there is no sun, and the character is not drawn in this
            // branch.
            if (sun >= 0)
                draw_character_choice(c, main, sun, a, -1);
            restore_light_count(count);
        } else {
            draw_character_choice(c, main, a, b, -1);
        }
    }
}

// ---- Steps 14 to 19: light buckets, shadow volumes, shadowed redraw ----

// The light a zone's shadows come from: its first light, or its second
// when the first is the sun.
int32_t zone_shadow_light(const Mesh *z) { return z->slots[0] == SUN_SLOT ? z->slots[1] : z->slots[0]; }

void draw_plain_object_volume(int32_t i, int32_t light, float length) {
    RenderObject *volume = scene.second_robj_volume[i];
    state(R3D_STATE_SHADOWS, R3D_SHADOW_ZPASS);
    set_world(body_matrix(i));
    if (!volume)
        return;
    // The volume object carries the light and the length itself, so both must be stored before the
    // draw reads them.
    volume->shadow_light = light;
    volume->shadow_length = length;
    draw(volume);
}

// The object's depth field selects the kind of volume: negative means none, 0 a plain volume
// placed by the body's matrix, and above 0 a volume drawn with a bone palette. The caller has
// already checked that object i exists.
bool object_volume(int32_t i, int32_t light, float length, float palette_length) {
    const Mesh *m = object(i);
    if (m->depth < 0)
        return false;
    if (m->depth == 0) {
        draw_plain_object_volume(i, light, length);
    } else {
        state(R3D_STATE_SHADOWS, R3D_SHADOW_ZPASS);
        draw_object_shadow_volume(i, light, palette_length);
    }
    return true;
}

// The sun case of a world object's shadow: the main view needs the floor
// zone under the view target to be open; the glow target does without it.
bool object_sun_case(const Mesh *m, const Mesh *z, bool glow) {
    if (!open_zone(z) || !m->sun)
        return false;
    if (glow)
        return z->drawn != 0;
    return zone(draw_camera_floor_zone) != nullptr && !(m->kind & WO_BUBBLE);
}

bool object_shadows(int32_t light, bool glow) {
    RendererState *r = renderer();
    // The glow target casts shadows out to a third of the main view's distance: with a far
    // distance of 60 that is 20.
    const float far = glow ? view_far_distance / 3.0f : view_far_distance;
    bool drawn = false;
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; i++) {
        Mesh *m = object(i);
        if (!visible(m) || m->zone < 0 || m->shadow_done || (glow && (m->kind & WO_BUBBLE)))
            continue;
        const Mesh *z = zone(m->zone);
        if (!z)
            continue;
        const Vec3 p = body_position(i);
        if (object_sun_case(m, z, glow)) {
            // This case does not compare the bucket's light. draw_build_light_buckets puts drawn
            // open zones into bucket -1 and makes that bucket first, so sun shadows are cast
            // there, before those of the other lights.
            if (!z->drawn || (!glow && !open_zone(zone(draw_camera_floor_zone))))
                continue;
            // Marked before the distance test, so an object that is too far away is not examined
            // again in the later buckets of this draw.
            m->shadow_done = 1;
            if (!(distance_to_target(p) < far || m->near_shadow))
                continue;
            const int32_t count = r->light_count;
            const float q[3] = {p.x, p.y, p.z};
            const int32_t sun = draw_define_sun_light(q, 50.0f, 0.01f, 10.0f, false);
            if (sun >= 0) {
                // A near_shadow object ignores the distance limit above and gets a much longer
                // volume, 35 instead of 12 or 13.
                scene.shadow_volume_length = m->near_shadow ? 35.0f : (glow ? 13.0f : 12.0f);
                if (object_volume(i, sun, scene.shadow_volume_length, glow ? draw_volume_length : 12.0f))
                    drawn = true;
            }
            restore_light_count(count);
            continue;
        }
        if (!z->drawn)
            continue;
        const int32_t lz = zone_shadow_light(z);
        // The object must stand within 0.8 of the fade distance of the very light this bucket is
        // for: with a fade distance of 10, an object at 7.9 casts a shadow and one at 8 does not.
        if (lz != light || light == -1 || !(light_distance(light, p) < light_radius() * 0.8f))
            continue;
        // Objects of the light material cast no shadow of their own under a lamp.
        if (light_material(m)) {
            state(R3D_STATE_SHADOWS, R3D_SHADOW_SKIP_TEST_ON);
            continue;
        }
        // An object with a positive draw_param switches the skip test off for its own volume; it
        // is switched on again right after, before the next object.
        if (m->draw_param > 0.0f)
            state(R3D_STATE_SHADOWS, R3D_SHADOW_SKIP_TEST_OFF);
        scene.shadow_volume_length = glow ? 13.0f : 8.0f;
        if (object_volume(i, light, scene.shadow_volume_length, 8.0f))
            drawn = true;
        state(R3D_STATE_SHADOWS, R3D_SHADOW_SKIP_TEST_ON);
    }
    return drawn;
}

float model_half_height(const CharacterInstance *c) {
    return c->model ? 0.5f * (c->model->box[3] - c->model->box[2]) : 0.0f;
}

bool character_shadows(int32_t light, bool glow) {
    RendererState *r = renderer();
    bool drawn = false;
    scene.shadow_volume_length = draw_volume_length;
    for (int32_t n = 0; n < live_character_count(); n++) {
        CharacterInstance *c = character_instances[n];
        // c->drawn plays the part that shadow_done plays for objects: it is set once the sun case
        // has handled the character, and clear_shadow_done resets it before the first bucket.
        if (!c || !(c->self.Vie > 0.0f) || c->kind == CHAR_KIND_NO_MODEL || !c->shadows || !c->visible || c->drawn)
            continue;
        const Mesh *room = zone(c->room);
        if (!room || !room->drawn)
            continue;
        const Vec3 coo = c->self.Coo;
        if (open_zone(room) && c->point_test) {
            c->drawn = 1;
            if (!(distance_to_target(coo) < (glow ? view_far_distance / 3.0f : view_far_distance)))
                continue;
            const int32_t count = r->light_count;
            const float q[3] = {coo.x, coo.y, coo.z};
            const int32_t sun = draw_define_sun_light(q, draw_sun_offset, 0.01f, 10.0f, false);
            if (sun >= 0) {
                state(R3D_STATE_SHADOWS, R3D_SHADOW_ZPASS);
                if (glow)
                    scene.shadow_volume_length = 12.0f;
                draw_character_shadow_volume(c, sun);
                drawn = true;
            }
            restore_light_count(count);
            continue;
        }
        const int32_t lr = zone_shadow_light(room);
        // Up is -Y, so half the model's height is subtracted to measure from the middle of the
        // body and not from the feet: a box from -1.8 to 0 gives 0.9, and feet at y 0 give a
        // centre at -0.9.
        const Vec3 centre = {coo.x, coo.y - model_half_height(c), coo.z};
        if (lr != light || light == -1 || !(light_distance(light, centre) < light_radius() * 0.8f))
            continue;
        state(R3D_STATE_SHADOWS, R3D_SHADOW_ZPASS);
        draw_character_shadow_volume(c, light);
        drawn = true;
    }
    return drawn;
}

// The pair of lights (A, B) a world object is reshaded with under light L:
// a nearby light that does not reach the object, or L itself.
void reshade_lights(int32_t i, Vec3 p, int32_t light, int32_t m1, int32_t m2, int32_t *a, int32_t *b) {
    *a = *b = -1;
    // A light counts as blocked when its zone test fails for the object or it is farther away than
    // the fade distance. Negative slots are not lights and do not count as blocked.
    auto blocked = [&](int32_t l) {
        return l >= 0 && (!wo_zone_visible(i, l) || light_distance(l, p) > light_radius());
    };
    if (blocked(m1))
        *a = m1;
    if (blocked(m2))
        *b = m2;
    // The bucket's light takes the first free place. If m1 is 3 and blocked while m2 is 5 and
    // reaches, light 5 gives the pair (3, 5). If both nearby lights are blocked, they keep both
    // places and the bucket's light is left out.
    if (*a == -1)
        *a = light;
    else if (*b == -1)
        *b = light;
}

// The middle of the three lights of the zone by distance to p.
int32_t middle_light(const Mesh *z, Vec3 p) {
    int32_t l[3] = {z->slots[0], z->slots[1], z->slots[2]};
    float d[3];
    for (int k = 0; k < 3; k++)
        d[k] = light_distance(l[k], p);
    // Bubble sort on the distances, carrying the slots along: 9, 2, 5 becomes 2, 9, 5 and then 2,
    // 5, 9, so the slot at distance 5 is returned. Empty slots stand at FAR_DISTANCE and move to
    // the end, so the result may be a slot that holds no light.
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2 - x; y++)
            if (d[y] > d[y + 1]) {
                std::swap(d[y], d[y + 1]);
                std::swap(l[y], l[y + 1]);
            }
    return l[1];
}

bool light_home_zone(int32_t light, int32_t z) {
    return light_slot_valid(light) && light < SCENE_MAX_OBJECTS && scene.light_volumes[light].zone == z;
}

void reshade_world_objects(int32_t light, bool glow) {
    RendererState *r = renderer();
    const Matrix4 id = identity();
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; i++) {
        Mesh *m = object(i);
        if (!m || m->zone < 0 || light_material(m) || !visible(m) || (m->kind & WO_BUBBLE))
            continue;
        const Mesh *z = zone(m->zone);
        const Vec3 p = body_position(i);
        // start_bucket sets the pass mark of the bucket's zones to 0, so an object in one of them
        // passes this test only if the zone has been marked again since then.
        if (!z || !(distance_to_target(p) < view_far_distance) || !z->pass_mark)
            continue;
        // The glow target asks for a drawn zone. The main view also accepts the zone the light
        // belongs to, and objects flagged near_shadow wherever they stand.
        if (glow ? !z->drawn : !(light_home_zone(light, m->zone) || z->drawn || m->near_shadow))
            continue;
        const int32_t m1 = zone_light_nearest(i, &scene, p.x, p.y, p.z);
        const int32_t m2 = middle_light(z, p);
        int32_t a, b;
        reshade_lights(i, p, light, m1, m2, &a, &b);
        if (!glow && m->sun && light == -1) {
            const int32_t count = r->light_count;
            const float q[3] = {p.x, p.y, p.z};
            // The last argument makes the sun black. In the shadowed pixels the object is thus
            // shaded without sunlight, while the light keeps its position.
            const int32_t sun = draw_define_sun_light(q, draw_sun_offset, draw_sun_parameter, 50.0f, true);
            Matrix4 bones[PALETTE_SIZE];
            const Matrix4 *palette;
            if (draw_object_palette(i, bones, &palette))
                scene_shade_object(i, &scene, sun, p, palette, body_matrix(i), id);
            restore_light_count(count);
        } else if (m->depth == 0) {
            scene_shade_object_lit(&scene, i, p, a, b, draw_pass_code == 512, draw_pass_code, nullptr,
                                   body_matrix(i), id);
        }
    }
}

void shadowed_redraw(const KeyedBucket &bucket, bool main, bool glow) {
    // Drawing is limited to pixels where the volumes left a stencil value other than zero. There
    // the zones, characters and objects are drawn again without the bucket's light, over their
    // first, fully lit image.
    state(R3D_STATE_TARGET_PRESET, R3D_PASS_STENCIL_TEST);
    state(R3D_STATE_STENCIL, R3D_STENCIL_NOT_ZERO);
    state(R3D_STATE_LAYERS, R3D_LAYERS_ALL);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_CULL, 1);
    if (draw_pass_code == 0)
        state(R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_LIGHTS_OFF);
    // The redraw repeats surfaces at the depth they already have, so it runs under a depth bias of
    // its own: 2 for zones and objects, 3 for characters, and 0 again at the end.
    state(R3D_STATE_DEPTH_BIAS, 2);
    draw_redraw_bucket_zones(bucket);
    state(R3D_STATE_BLEND, R3D_BLEND_OFF);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    state(R3D_STATE_DEPTH_BIAS, 3);
    const int32_t light = bucket.key;
    for (int32_t n = 0; n < live_character_count(); n++) {
        CharacterInstance *c = character_instances[n];
        // A character is redrawn in the bucket of its first light only, so it is not darkened a
        // second time for its second one.
        if (!c || !(c->self.Vie > 0.0f) || c->kind != 0 || !free_in_view(c) || c->room_light_1 != light)
            continue;
        if (main && !glow)
            draw_character(c, c->room_light_1, c->room_light_2, light);
        else
            draw_character_alpha(c, c->room_light_1, c->room_light_2, light);
    }
    state(R3D_STATE_DEPTH_BIAS, 2);
    reshade_world_objects(light, glow);
    state(R3D_STATE_DEPTH_BIAS, 0);
}

// Runs once before the first bucket and not between buckets: the marks have to last through the
// whole walk, or a sun shadow would be cast again for each light.
void clear_shadow_done() {
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; i++)
        if (Mesh *m = object(i))
            m->shadow_done = 0;
    for (int32_t n = 0; n < live_character_count(); n++)
        if (CharacterInstance *c = character_instances[n])
            c->drawn = 0;
}

// Shadows of an earlier light must not darken the redraw of a later one, so
// each bucket starts from a cleared stencil.
void start_bucket(const KeyedBucket &bucket) {
    state(R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    state(R3D_STATE_SHADOWS, R3D_SHADOW_ZPASS);
    r3d_clear_stencil(renderer());
    scene.shadow_volume_length = draw_volume_length;
    for (const IntListNode *n = bucket.items.first; n; n = n->next)
        if (Mesh *z = zone(n->value))
            z->pass_mark = 0;
    state(R3D_STATE_DEPTH_BIAS, 0);
}

// ---- Steps 20 to 39 ----

void draw_cloud_plane(float angle_x, float y, int32_t texture) {
    Matrix4 w = identity();
    mat4_rotate_euler_deg(&w, angle_x, 0.0f, 0.0f);
    mat4_translate(&w, 0.0f, y, 0.0f);
    set_world(w);
    r3d_bind_texture(renderer(), texture);
    draw(level_cloud_plane);
}

void draw_clouds() {
    if (!level_clouds)
        return;
    // The fog plane is left out in rain and on levels with grass; the star plane below depends on
    // neither.
    if (!level_rain && !level_grass_present && !level_dont_draw_plane_clouds)
        draw_cloud_plane(0.0f, level_y_clouds, TEX_SLOT_FOG);
    if (level_night && !level_dont_draw_plane_clouds) {
        Matrix4 w = identity();
        mat4_rotate_euler_deg(&w, 180.0f, 0.0f, 0.0f);
        // The stars lie draw_sun_offset beyond the cloud height. Up is -Y, so clouds at -20 and an
        // offset of 10 put them at -30, above the clouds.
        mat4_translate(&w, 0.0f, level_y_clouds - draw_sun_offset, 0.0f);
        set_world(w);
        r3d_bind_texture(renderer(), TEX_SLOT_STARS);
        state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
        // The star plane is tested against the scene but writes no depth, so it does not hide what
        // is drawn after it.
        state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
        draw(level_cloud_plane);
        state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    }
}

void draw_grass(float width) {
    if (!level_grass_present || !draw_switch_grass_plants || draw_sphere_first_pass)
        return;
    set_world(identity());
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    // Grass systems are indexed by zone, so a system is drawn exactly when its zone is visible.
    // The loop is bounded by the scene's count, the zone capacity and the size of the system
    // array.
    for (int32_t j = 0; j < scene.first_count && j < (int32_t)std::size(level_grass_systems); j++)
        if (visible(zone(j)) && level_grass_systems[j])
            particle_draw(level_grass_systems[j], width);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
}

void draw_dynamic_lights(uint8_t shadows, float width, float height) {
    if (dynamic_light_count <= 0 || draw_sphere_stencil_on || !draw_switch_dynamic_bump)
        return;
    RendererState *r = renderer();
    // Dynamic lights borrow the slots after the level's own: with 6 level lights, the first three
    // use slots 6, 7 and 8. Those beyond the last slot are dropped.
    const int32_t count = r->light_count;
    for (int32_t k = 0; k < dynamic_light_count && k < DYNAMIC_LIGHT_CAPACITY; k++) {
        const DynamicLight &d = dynamic_lights[k];
        if (light_slot_valid(count + k))
            r3d_light_define_point(r, count + k, d.x, d.y, d.z, d.r, d.g, d.b, d.intensity, d.range);
    }
    // Each light redraws the zones around it: with a crowd of fireballs near
    // the view that is most of a frame, which a quit (SIGTERM) cuts short.
    for (int32_t k = 0; k < dynamic_light_count && k < DYNAMIC_LIGHT_CAPACITY && !quit_requested(); k++)
        if (light_slot_valid(count + k))
            bump_passes().dynamic(count + k, shadows, width, height);
    restore_light_count(count);
}

float sun_colour_channel(int c) { return scene.sun_colour[c]; }

void draw_plants(float far_scale, bool glow) {
    const float saved_far = view_far_distance;
    // The global itself is scaled, so code called from the loop sees the same distance, and it is
    // put back at the end. With a scale of 0.5 and a distance of 40, the near record is used
    // within 20 units of the view target.
    view_far_distance *= far_scale;
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    const Vec3 d = scene.sun_direction;
    for (int32_t i = 0; i < scene.plant_count && i < SCENE_MAX_PLANTS; i++) {
        PlantInstance *near = scene.plants[i][0];
        if (!plant_near[i] || !near)
            continue;
        const float *p = near->position;
        Matrix4 w = identity();
        mat4_translate(&w, p[0], p[1], p[2]);
        set_world(w);
        const bool use_near = glow || vec3::distance(vec3::from(p), vec3::from(view_target)) < view_far_distance;
        // Beyond that distance the second record stands in for the near one, and a plant without a
        // second record is not drawn. The glow target uses the near record at any distance.
        PlantInstance *record = use_near ? near : scene.plants[i][1];
        if (!record)
            continue;
        // The plant's light is placed 10 units from it against the sun's direction.
        plant_draw(record, camera_position[0], camera_position[1], camera_position[2], p[0] - d.x * 10.0f,
                   p[1] - d.y * 10.0f, p[2] - d.z * 10.0f, scene.ambient_colour_a[0], scene.ambient_colour_a[1],
                   scene.ambient_colour_a[2], sun_colour_channel(0), sun_colour_channel(1), sun_colour_channel(2));
    }
    view_far_distance = saved_far;
}

void draw_blood_pools(int32_t message_box) {
    RendererState *r = renderer();
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    state(R3D_STATE_CULL, R3D_CULL_CW);
    state(R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_bind_texture(r, TEX_SLOT_BLOOD);
    // The pools lie on the floor, so they need both this bias and the lift of 0.005 towards -Y
    // below, or they would flicker against it.
    state(R3D_STATE_DEPTH_BIAS, 6);
    set_world(identity());
    for (int32_t n = 0; n < live_character_count(); n++) {
        const CharacterInstance *c = character_instances[n];
        if (!c || !dead(c))
            continue;
        // The pool grows with the time since death: a death_time of 50 gives 0.5, half the side of
        // a quad one unit wide.
        const float s = c->death_time * 0.01f;
        const Vec3 o = c->self.Coo;
        MeshVertex v[4] = {};
        const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; k++) {
            v[k].pos = v[k].tpos = {o.x + corner[k][0] * s, o.y - 0.005f, o.z + corner[k][1] * s};
            v[k].uv[0] = 0.5f + 0.5f * corner[k][0];
            v[k].uv[1] = 0.5f + 0.5f * corner[k][1];
        }
        r3d_draw_vertex_quad(r, &v[0], &v[1], &v[2], &v[3], 0.4f);
    }
    if (message_box)
        tutorial_draw_message_box(0);
    // The steps that follow rely on these states: no bias, additive blending, and depth tested but
    // not written.
    state(R3D_STATE_DEPTH_BIAS, 0);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    state(R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
}

// (p, 1) x m divided by w; false when w is 0.
bool carry(const Matrix4 &m, const float p[3], float out[3]) {
    float v[4];
    for (int c = 0; c < 4; c++)
        v[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
    if (v[3] == 0.0f)
        return false;
    for (int c = 0; c < 3; c++)
        out[c] = v[c] / v[3];
    return true;
}

void draw_moon(float width, float alpha) {
    RendererState *r = renderer();
    const Vec3 d = scene.sun_direction;
    // The moon hangs 120 units from the view target, opposite to the sun's direction, so it moves
    // along with the view and does not come closer.
    const float m[3] = {view_target[0] - 120.0f * d.x, view_target[1] - 120.0f * d.y, view_target[2] - 120.0f * d.z};
    float camera[3], clip[3], screen[3];
    // Behind the eye the projection would show a mirrored moon, so nothing is drawn, and the blend
    // state stays untouched.
    if (!carry(r->view, m, camera) || !(camera[2] > 0.0f))
        return;
    // Half the side in pixels: in a target 1024 wide it is 70 when the depth equals the focal
    // length, and it scales with the width.
    const float s = width * 70.0f / 1024.0f * r->focal / camera[2];
    if (!carry(r->projection, camera, clip) || !carry(r->screen, clip, screen))
        return;
    state(R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_bind_texture(r, TEX_SLOT_MOON);
    r3d_draw_quad_depth(r, screen[2], 1.0f, screen[0] - s, screen[1] - s, 2.0f * s, 2.0f * s, 0.0f, 0.0f, 1.0f,
                        1.0f, draw_moon_brightness, draw_moon_brightness, draw_moon_brightness, alpha);
    // Additive blending is restored because both callers go on drawing with it.
    state(R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
}

void draw_fog_layers(float width, float height) {
    backdrop_states();
    const float f = view_far_distance;
    // Ten layers from far to near, so that they blend in the right order: n = 10 lies at the far
    // distance f, n = 5 at 0.3f + 0.5f = 0.8f and n = 1 at 0.54f + 0.1f = 0.64f.
    for (int32_t n = 10; n >= 1; n--)
        draw_quad_at_projected_point((1.0f - 0.1f * n) * 0.6f * f + 0.1f * n * f, width, height);
    state(R3D_STATE_BLEND, R3D_BLEND_OFF);
}

void set_fog_record(float r, float g, float b) {
    scene.view_block[0] = r;
    scene.view_block[1] = g;
    scene.view_block[2] = b;
    scene.view_block[3] = (float)TEX_SLOT_WHITE;
}

// Whether the object is reached by neither of two nearby lights.
void light_material_objects() {
    RendererState *r = renderer();
    const Matrix4 id = identity();
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; i++) {
        Mesh *m = object(i);
        if (!m || m->zone < 0 || !light_material(m) || !visible(m))
            continue;
        state(R3D_STATE_CULL, R3D_CULL_CCW);
        // Objects of the light material in closed rooms are skipped here; draw_world_objects has
        // already shaded them.
        if (!open_zone(zone(m->zone)))
            continue;
        const Vec3 p = body_position(i);
        Matrix4 bones[PALETTE_SIZE];
        const Matrix4 *palette;
        bool sun_lit = m->sun != 0;
        int32_t a = -1, b = -1;
        if (!sun_lit) {
            const int32_t m1 = zone_light_nearest(i, &scene, p.x, p.y, p.z);
            const int32_t m2 = zone_light_second_nearest(i, &scene, p.x, p.y, p.z);
            auto blocked = [&](int32_t l) {
                return l >= 0 && (!wo_zone_visible(i, l) || light_distance(l, p) > light_radius());
            };
            a = blocked(m1) ? m1 : -1;
            b = blocked(m2) ? m2 : -1;
            // A nearby light that exists and was not recorded as blocked reaches the object. With
            // m1 = 2 in range and m2 = 4 too far away, a is -1, b is 4 and the object is lit by
            // lamps. If neither reaches it, the code below lights it with the sun.
            const bool reached = (m1 >= 0 && a == -1) || (m2 >= 0 && b == -1);
            if (reached) {
                if (!draw_object_palette(i, bones, &palette))
                    continue;
                if (!palette)
                    scene_shade_object_lit_call(&scene, i, p, a, b, draw_pass_code == 512, body_matrix(i), id);
                else
                    scene_shade_object_lit(&scene, i, p, a, b, draw_pass_code == 512, draw_pass_code, palette,
                                           body_matrix(i), id);
                continue;
            }
        }
        const int32_t count = r->light_count;
        const float q[3] = {p.x, p.y, p.z};
        const int32_t sun = draw_define_sun_light(q, draw_sun_offset, 0.01f, 10.0f, false);
        if (draw_object_palette(i, bones, &palette))
            scene_shade_object(i, &scene, sun, p, palette, body_matrix(i), id);
        restore_light_count(count);
    }
}

bool light_in_view(int32_t l) {
    if (!light_slot_valid(l))
        return false;
    const float *p = renderer()->lights[l].position;
    return draw_point_in_view(p[0], p[1], p[2]);
}

void draw_light_particles(float width, bool glow) {
    const int32_t count = renderer()->light_count;
    for (int32_t l = 0; l < count && l < LEVEL_LIGHT_SYSTEMS && l < SCENE_MAX_OBJECTS; l++) {
        const Mesh *home = zone(scene.light_volumes[l].zone);
        const bool marked = glow ? home && home->depth != 0 : visible(home);
        if (marked && level_light_systems[l] && light_in_view(l))
            particle_draw(level_light_systems[l], width);
    }
    int32_t k = 0;
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; i++) {
        const Mesh *m = object(i);
        if (!m || !(m->draw_param > 0.0f))
            continue;
        // Numbered as in draw_reflected_particles: objects with a positive draw_param take the
        // systems after the lights, and k advances even for objects that are then skipped.
        // Counting drawn objects alone would pair the rest with the wrong systems.
        const int32_t system = count + k++;
        if (m->zone < 0 || system >= LEVEL_LIGHT_SYSTEMS || !level_light_systems[system])
            continue;
        const Mesh *z = zone(m->zone);
        const bool shown = glow ? z && z->depth != 0 && light_in_view(system) : visible(m);
        if (shown)
            particle_draw(level_light_systems[system], width);
    }
}

void draw_effects(float width) {
    game_draw_timed_items();
    draw_room_particles(width);
    particle_draw(&particle_global, width);
    draw_fireballs();
    particle_draw(&particle_object_system, width);
    particle_draw(&particle_character_system, width);
    char_draw_projectiles();
}

void draw_hand_effect(const CharacterInstance *c, float width, bool glow) {
    const Vec3 h = c->weapon_centre;
    const int32_t mode = c->self.Mode;
    // Mode 1 shows the effect while fireball charges remain, and so does mode 3 outside the glow
    // target; mode 2 needs thunder charges and swaps the two strengths. Other modes draw nothing.
    if ((mode == 1 || (!glow && mode == 3)) && c->fireball_charges > 0)
        draw_billboards_effect(h.x, h.y, h.z, 1.0f, 0.3f, width);
    else if (mode == 2 && c->thunder_charges > 0)
        draw_billboards_effect(h.x, h.y, h.z, 0.3f, 1.0f, width);
}

void draw_character_effects(float width) {
    for (int32_t n = 0; n < live_character_count(); n++) {
        const CharacterInstance *c = character_instances[n];
        if (!c || !free_in_view(c))
            continue;
        // The trail and the billboards below are given in world coordinates, so the matrix left by
        // the previous character has to go first.
        set_world(identity());
        const Vec3 coo = c->self.Coo;
        if (c->kind == CHAR_KIND_NO_MODEL && c->draw) {
            // A negative history_count means there is no trail to draw, and a billboard 1.4 above
            // the position takes its place.
            if (c->history_count < 0)
                draw_billboards(coo.x, coo.y - 1.4f, coo.z, width);
            else
                draw_trail_segments(c, width);
        }
        Matrix4 w = identity();
        mat4_rotate_euler_deg(&w, 0.0f, c->self.Angle, 0.0f);
        mat4_translate(&w, coo.x, coo.y, coo.z);
        set_world(w);
        if (c->fired)
            draw_hand_effect(c, width, false);
    }
}

}  // namespace

// ---- Shared pieces ----

int32_t draw_define_sun_light(const float p[3], float offset, float a, float b, bool black) {
    RendererState *r = renderer();
    // The sun takes the slot just past the real lights, so a second call with the same light count
    // overwrites the first sun. Callers use the slot at once and then restore the count. When the
    // slots are full the result is -1.
    const int32_t slot = r->light_count;
    if (!light_slot_valid(slot))
        return -1;
    Vec3 d = scene.sun_direction;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The direction is normalised so that offset is a true distance: at the origin with direction
    // (0, 2, 0) and offset 10 the light stands at (0, -10, 0). A zero direction puts it at the
    // point itself.
    if (length > 0.0f)
        d = {d.x / length, d.y / length, d.z / length};
    else
        d = {0.0f, 0.0f, 0.0f};
    const float *c = scene.sun_colour;
    const float k = black ? 0.0f : 1.0f;
    r3d_light_define_point(r, slot, p[0] - d.x * offset, p[1] - d.y * offset, p[2] - d.z * offset, c[0] * k,
                           c[1] * k, c[2] * k, b, a);
    return slot;
}

bool draw_object_palette(int32_t i, Matrix4 out[9], const Matrix4 **palette) {
    const Mesh *m = object(i);
    *palette = nullptr;
    // The depth field of an object is a code. Negative means it cannot be drawn and gives false, 0
    // means a single body and gives true with a null palette, and above 0 it is the index of the
    // first of its bodies.
    if (!m || m->depth < 0)
        return false;
    if (m->depth == 0)
        return true;
    for (int32_t k = 0; k < PALETTE_SIZE; k++) {
        // Depth 40 takes the matrices of bodies 40 to 45, and the remaining entries become
        // identity. The palette points into the caller's array, so it is valid only as long as
        // that array.
        const int32_t body = m->depth + k;
        if (k < PALETTE_BODIES && body < WO_BODY_COUNT)
            out[k] = wo_bodies[body].spare_matrix_b;
        else
            mat4_identity(&out[k]);
    }
    *palette = out;
    return true;
}

// The array must have room for SCENE_MAX_OBJECTS pairs. Besides listing the zones, this resets
// their depth flags, which draw_characters and the glow variant of the light particles test later.
int32_t draw_sort_visible_zones(SceneSortPair *pairs) {
    int32_t count = 0;
    for (int32_t j = 0; j < scene.first_count && j < SCENE_MAX_OBJECTS; j++) {
        Mesh *m = scene.first_set[j];
        if (!m)
            continue;
        m->depth = 0;
        if (!visible(m))
            continue;
        m->depth = 1;
        pairs[count++] = {vec3::distance(m->position, vec3::from(camera_position)), j};
    }
    scene_sort_pairs_desc(pairs, count);
    return count;
}

void draw_bump_zone(int32_t j, int32_t cull, bool dark) {
    RendererState *r = renderer();
    Mesh *m = zone(j);
    RenderObject *effect = scene.builtin_effects[SCENE_EFFECT_BUMP];
    if (!m)
        return;
    // Despite its name, the field receives the index of the zone being drawn.
    bump_pass_state.light = j;
    // The hook table and the forced effect are global to the renderer. Both are set for this one
    // draw and cleared at the end, or later objects would be drawn with the bump effect.
    r->draw_hooks[R3D_HOOK_TABLE] = &bump_binding_record;
    r->force_object_effects = effect;
    state(R3D_STATE_CULL, cull);
    const int32_t count = r->light_count;
    if (effect) {
        robj_effect_set_viewproj(effect, "VIEWPROJ");
        Matrix4 w;
        mat4_multiply(&m->world_matrix, &r->world_base, &w);
        robj_effect_set_matrix(effect, "WORLD", w.m);
        const Matrix4 id = identity();
        robj_effect_set_matrix(effect, "REFLEC", id.m);
        robj_effect_set_vector3(effect, "Ambient", scene.ambient_colour_a[0], scene.ambient_colour_a[1],
                                scene.ambient_colour_a[2]);
        robj_effect_set_vector3(effect, "Specular", draw_bump_specular, draw_bump_specular, draw_bump_specular);
        robj_effect_set_vector3(effect, "Camera", camera_position[0], camera_position[1], camera_position[2]);
    }
    const float q[3] = {m->position.x, m->position.y, m->position.z};
    // With dark set, the sun keeps its place but its colour is 0. draw_redraw_bucket_zones uses
    // this to draw the zone as it looks in shadow.
    const int32_t sun = draw_define_sun_light(q, 100.0f, 0.0025f, 50.0f, dark);
    for (int c = 0; c < 3; c++)
        bump_pass_state.colour[c] = sun >= 0 ? r->lights[sun].colour[c] : 0.0f;
    if (effect && sun >= 0)
        set_light_parameters(effect, "", sun);
    const int32_t second = m->slots[1];
    // A zone without a second light gets zeros, since the effect and bump_pass_state would
    // otherwise keep the colours of the zone drawn before.
    if (second < 0 || !light_slot_valid(second)) {
        if (effect) {
            robj_effect_set_vector3(effect, "Color2", 0.0f, 0.0f, 0.0f);
            robj_effect_set_vector3(effect, "Attenuation2", 0.0f, 0.0f, 0.0f);
        }
        for (float &c : bump_pass_state.colour2)
            c = 0.0f;
    } else {
        if (effect)
            set_light_parameters(effect, "2", second);
        for (int c = 0; c < 3; c++)
            bump_pass_state.colour2[c] = r->lights[second].colour[c];
    }
    draw(scene.first_robj[j]);
    restore_light_count(count);
    r->force_object_effects = nullptr;
    r->draw_hooks[R3D_HOOK_TABLE] = nullptr;
}

namespace {

// Buckets are found by a linear search and new ones go to the end, so they stay in the order in
// which their keys first appeared.
void add_to_bucket(List<KeyedBucket> *buckets, int32_t key, int32_t j) {
    ListNode<KeyedBucket> *node = buckets->first;
    while (node && node->value.key != key)
        node = node->next;
    if (!node)
        node = list_keyed_bucket_append(buckets, key);
    intlist_append(&node->value.items, j);
}

void release_bucket(KeyedBucket *bucket) { intlist_clear(&bucket->items); }

}  // namespace

void draw_build_light_buckets(List<KeyedBucket> *buckets) {
    for (int32_t k = 0; k < 3; k++)
        for (int32_t j = 0; j < scene.first_count && j < SCENE_MAX_OBJECTS; j++) {
            const Mesh *m = scene.first_set[j];
            if (!m || !m->drawn)
                continue;
            // Sun zones come first, under key -1: an open zone counts as one whatever its slots
            // hold, a closed one if a slot has the sun's value. object_shadows and
            // character_shadows rely on this bucket being the first.
            if (open_zone(m) ? k == 0 : m->slots[k] == SUN_SLOT)
                add_to_bucket(buckets, -1, j);
        }
    for (int32_t k = 0; k < 3; k++)
        for (int32_t j = 0; j < scene.first_count && j < SCENE_MAX_OBJECTS; j++) {
            const Mesh *m = scene.first_set[j];
            // Slot 0 of an open zone is passed over. An open zone with slots 3, 4, -1 is thus in
            // buckets -1 and 4, and a closed one with slots 3, sun, 5 is in buckets -1, 3 and 5.
            if (!m || !m->drawn || (open_zone(m) && k == 0))
                continue;
            if (m->slots[k] >= 0)
                add_to_bucket(buckets, m->slots[k], j);
        }
}

void draw_free_light_buckets(List<KeyedBucket> *buckets) { list_clear(buckets, release_bucket); }

void draw_redraw_bucket_zones(const KeyedBucket &bucket) {
    RendererState *r = renderer();
    for (const IntListNode *n = bucket.items.first; n; n = n->next) {
        const int32_t j = n->value;
        Mesh *m = zone(j);
        if (!m || !m->drawn)
            continue;
        if (m->bump == 1) {
            // A bump zone has no lightmap pass to filter, so it is drawn whole with a black sun
            // instead.
            draw_bump_zone(j, m->kind == MESH_KIND_ORDINARY ? R3D_CULL_CW : R3D_CULL_CCW, true);
            continue;
        }
        const LightmapPassChoice choice = scene_lightmap_pass_filter(&scene, j, bucket.key);
        if (choice.action == LIGHTMAP_PASS_NOT_DRAWN)
            continue;
        set_world(m->world_matrix);
        state(R3D_STATE_CULL, m->kind == MESH_KIND_ORDINARY ? R3D_CULL_CCW : R3D_CULL_CW);
        // The filter chosen for this zone and light applies to one draw; it is removed right after
        // so that the next object is not filtered.
        scene_set_lightmap_filter(r, choice.filter);
        draw(scene.first_robj[j]);
        scene_set_lightmap_filter(r, nullptr);
    }
}

void draw_room_walk_shadows(bool main, bool glow) {
    state(R3D_STATE_STENCIL_REPLACE, 0);
    state(R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_PARALLAX_T1);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    draw_find_camera_room();
    List<KeyedBucket> buckets;
    draw_build_light_buckets(&buckets);
    clear_shadow_done();
    // Each bucket runs through the same cycle: clear the stencil, draw the shadow volumes into it,
    // redraw the scene where it is set, then open the stencil again.
    for (ListNode<KeyedBucket> *node = buckets.first; node; node = node->next) {
        const KeyedBucket &bucket = node->value;
        start_bucket(bucket);
        const bool objects = object_shadows(bucket.key, glow);
        const bool characters = character_shadows(bucket.key, glow);
        // If no volume was drawn the stencil is still empty, so the costly redraw is skipped.
        if (objects || characters) {
            shadowed_redraw(bucket, main, glow);
            state(R3D_STATE_DEPTH_BIAS, 0);
        }
        state(R3D_STATE_STENCIL, R3D_STENCIL_ALWAYS);
        state(R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    }
    state(R3D_STATE_STENCIL_REPLACE, 0);
    // The buckets own their item lists, which are released here together with them.
    draw_free_light_buckets(&buckets);
}

// The wrappers from here on give the reduced draw access to steps that are local to this file.
void draw_zone_overlay(int32_t j) { draw_overlay(j); }
void draw_scene_bump_zones(bool glow) { draw_bump_zones(glow); }
void draw_scene_world_objects(bool glow) { draw_world_objects(glow); }
void draw_scene_plants(float far_scale, bool glow) { draw_plants(far_scale, glow); }
void draw_light_particle_systems(float width, bool glow) { draw_light_particles(width, glow); }
void draw_character_hand_effect(const CharacterInstance *c, float width, bool glow) {
    draw_hand_effect(c, width, glow);
}

// ---- The main draw ----

void draw_scene_full(uint8_t main, uint8_t shadows, int32_t message_box, float width, float height) {
    RendererState *r = renderer();
    // The hook table is filled before the first bump zone is drawn, because draw_bump_zone hands
    // it to the renderer.
    draw_hook_table_init(&bump_binding_record, scene_set_bump_colour);
    bump_pass_state.texture_offset = 0;
    if (draw_pass_code == 0)
        state(R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_LIGHTS_OFF);
    state(R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_MULTITEXTURE_OFF);
    state(R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_PARALLAX_FIRST_VALID_2);
    set_view();
    far_fog_and_presets(width, height);

    // Static to keep a large array off the stack; the function must therefore not run twice at the
    // same time.
    static SceneSortPair pairs[SCENE_MAX_OBJECTS];
    const int32_t count = draw_sort_visible_zones(pairs);
    draw_zones_far_to_near(pairs, count);
    draw_bump_zones(false);

    // Objects, characters and the bump passes are drawn with bias 1, which is taken back before
    // the shadows set their own.
    state(R3D_STATE_DEPTH_BIAS, 1);
    set_fog_record(0.0f, 0.0f, 0.0f);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    if (draw_switch_world_objects)
        draw_world_objects(false);
    if (draw_switch_characters)
        draw_characters(main != 0);

    // Looked up before both its uses: the floor bump pass here and the sun shadows of objects in
    // draw_room_walk_shadows.
    draw_camera_floor_zone = draw_find_zone_at_point(view_target[0], view_target[1], view_target[2]);
    const Mesh *floor = zone(draw_camera_floor_zone);
    if (draw_switch_floor_bump && floor && draw_pass_code == 0 && open_zone(floor))
        bump_passes().floor(width, height);
    // Each light pass draws the zones around its light again, so lights farther from the view
    // target than the far distance are left out.
    if (draw_switch_light_bump && !draw_sphere_stencil_on)
        for (int32_t l = 0; l < r->light_count && l < R3D_LIGHT_SLOTS; l++)
            if (vec3::distance(vec3::from(r->lights[l].position), vec3::from(view_target)) < view_far_distance)
                bump_passes().light(l, width, height);
    state(R3D_STATE_DEPTH_BIAS, 0);

    if (shadows && !draw_sphere_stencil_on)
        draw_room_walk_shadows(main != 0, false);

    r3d_bind_texture(r, TEX_SLOT_WHITE);
    r3d_bind_texture_stage1(r, TEX_SLOT_WHITE);
    if (r3d_texture_stages_default(r, 1) && draw_switch_object_effect)
        scene_draw_object_effect(&scene);
    draw_clouds();
    draw_grass(width);
    draw_dynamic_lights(shadows, width, height);
    if (draw_switch_grass_plants)
        draw_plants(1.0f, false);
    state(R3D_STATE_STAGE0, R3D_STAGE_RESET);
    state(R3D_STATE_STAGE1, R3D_STAGE_RESET);
    stencil_preset();

    // Blood, moon, cloud shadow and fog layers belong to pass code 0; a draw with another code
    // goes on to the light material objects and ends there.
    if (draw_pass_code == 0) {
        draw_blood_pools(message_box);
        if (level_night)
            draw_moon(width, 1.0f);
        if (level_clouds && !level_dont_draw_plane_clouds) {
            Matrix4 w = identity();
            mat4_rotate_euler_deg(&w, 180.0f, 0.0f, 0.0f);
            mat4_translate(&w, 0.0f, level_y_clouds, 0.0f);
            set_world(w);
            r3d_bind_texture(r, TEX_SLOT_CLOUD_SHADOW);
            state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
            state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
            state(R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
            draw(level_cloud_plane);
            state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
            state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
        }
        if (level_clouds || level_night || level_rain) {
            state(R3D_STATE_BLEND, R3D_BLEND_ALPHA);
            state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
            state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
            state(R3D_STATE_CULL, R3D_CULL_CCW);
            set_world(identity());
        }
        draw_fog_layers(width, height);
    }

    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_BLEND, R3D_BLEND_OFF);
    const int32_t *fog = level_settings.fog;
    // The level's fog values are scaled by 0.005, so 200 becomes 1. The record was zero while the
    // world objects were drawn and now holds the fog colour for the objects drawn next.
    set_fog_record(fog[0] * 0.005f, fog[1] * 0.005f, fog[2] * 0.005f);
    if (draw_switch_world_objects)
        light_material_objects();
    if (draw_pass_code != 0)
        return;

    draw_object_markers();
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    state(R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    // The moon is drawn a second time, faintly at alpha 0.25, over the fog layers that have
    // covered it since the first draw.
    if (level_night)
        draw_moon(width, 0.25f);
    if (shadows)
        for (int32_t j = 0; j < scene.first_count && j < SCENE_MAX_OBJECTS; j++)
            if (Mesh *m = scene.first_set[j])
                m->depth = visible(m) ? 1 : 0;
    if (floor && open_zone(floor) && level_rain)
        for (int32_t n = 10; n >= 1 && weather_layers_on; n--)
            draw_rain_layer(n * 0.1f * view_far_distance * 0.8f, width, height);
    additive_effect_states();
    if (draw_switch_light_particles)
        draw_light_particles(width, false);
    if (draw_switch_effects)
        draw_effects(width);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    draw_character_effects(width);
    bolt_draw_all(width);
}
