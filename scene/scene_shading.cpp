/*
 * Draws one object of the second set with its lights, in a plain and a lit variation. Both entry
 * points go through shade_with, which checks the slot, turns alpha test on and afterwards restores
 * the texture slot base. Inside, the mesh decides the path: the reflective kind is drawn twice
 * with opposite culling, a bump mesh gets the environment map vectors, and the rest share
 * shade_plain. Effect parameters are set on the render object first and draw comes last, since the
 * draw uses whatever the object holds at that moment.
 */
#include "scene/scene_shading.h"

#include <cmath>
#include <cstdio>

#include "geometry/mesh.h"
#include "render/device.h"
#include "render/draw_object.h"
#include "render/effect_params.h"
#include "render/render_states.h"
#include "render/transforms_lights.h"
#include "scene/scene_draw_passes.h"
#include "scene/scene_light_zones.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"

// Read by scene_set_bump_colour; a negative light in it means there is no bump colour to set.
BumpPassState bump_pass_state;
// Handed on as the stage by scene_shade_object_lit_call. Its sign matters for reflective objects:
// a negative value draws them directly, while 0 and above, the initial value included, goes
// through the render target steps.
int32_t draw_pass_code = 0;

namespace {

constexpr int32_t NO_LIGHT = -1;
// Marks the sun in a zone's first light slot. Being negative, it also fails light_valid, so it can
// never index the renderer's lights.
constexpr int32_t SUN_SLOT = -666;
constexpr int32_t PALETTE_BONES = 9;
constexpr int32_t PALETTE_ENTRIES = 10;
constexpr float SPECULAR = 0.2f;

// The reflective kind (low three bits of the kind word) and the kind drawn
// without the texture offset.
constexpr int32_t KIND_REFLECTIVE = 4;
constexpr int32_t KIND_NO_OFFSET = 7;

// Guards each index into the renderer's light array; NO_LIGHT and SUN_SLOT both fail it.
bool light_valid(int32_t light) { return light >= 0 && light < R3D_LIGHT_SLOTS; }

Matrix4 product(const Matrix4 &a, const Matrix4 &b) {
    Matrix4 out;
    mat4_multiply(&a, &b, &out);
    return out;
}

// An object without an effect is passed over silently.
void set_vector4(RenderObject *o, const char *name, float x, float y, float z, float w) {
    if (!o->effect)
        return;
    D3DXVECTOR4 v = {x, y, z, w};
    o->effect->SetVector(name, &v);
}

// r3d_draw_object finds its object through current_object, so the two lines belong together. Other
// drawing may happen between two calls without harm, because the pointer is set afresh each time.
void draw(RendererState *r, RenderObject *o) {
    r->current_object = o;
    r3d_draw_object(r);
}

void alpha_test_on(RendererState *r) {
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_ON);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, 16);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_CMP_GREATER);
}

// A mesh names its zone by an index into the first set. Null comes back for an index out of range
// and for an empty slot alike, so callers test the result.
const Mesh *zone_of(const SceneRecord *scene, const Mesh *m) {
    if (m->zone < 0 || m->zone >= scene->first_count || m->zone >= SCENE_MAX_OBJECTS)
        return nullptr;
    return scene->first_set[m->zone];
}

// The zone's two lights (its second and third when the first is the sun),
// each replaced by the object's own entry when negative.
void zone_light_pair(const SceneRecord *scene, const Mesh *m, int32_t *first, int32_t *second) {
    *first = *second = NO_LIGHT;
    if (const Mesh *z = zone_of(scene, m)) {
        // With slots -666, 3, -1 the pair starts at the second slot: first becomes 3, and the -1
        // is then replaced by own_lights[1].
        const int32_t k = z->slots[0] == SUN_SLOT ? 1 : 0;
        *first = z->slots[k];
        *second = z->slots[k + 1];
    }
    if (*first < 0)
        *first = m->own_lights[0];
    if (*second < 0)
        *second = m->own_lights[1];
}

// The one zone light of scene_shade_object: the zone's first (its second when
// the first is the sun), else the object's second own entry, else none.
int32_t zone_single_light(const SceneRecord *scene, const Mesh *m) {
    int32_t light = NO_LIGHT;
    if (const Mesh *z = zone_of(scene, m))
        light = z->slots[0] == SUN_SLOT ? z->slots[1] : z->slots[0];
    if (light < 0)
        light = m->own_lights[1];
    // Folds other negative values, such as the sun's -666, into NO_LIGHT.
    return light < 0 ? NO_LIGHT : light;
}

// Light, Color and Attenuation (with the suffix) of a light slot; a missing
// light gives the position, black and no attenuation. A range of 0 gives no
// attenuation rather than an infinite one.
void set_light_parameters(RenderObject *o, RendererState *r, const char *suffix, int32_t light, Vec3 position) {
    // The buffers fit the longest name, Attenuation, with a suffix of up to four characters. An
    // empty suffix addresses the first light, 2 the second.
    char light_name[16], colour_name[16], attenuation_name[16];
    snprintf(light_name, sizeof light_name, "Light%s", suffix);
    snprintf(colour_name, sizeof colour_name, "Color%s", suffix);
    snprintf(attenuation_name, sizeof attenuation_name, "Attenuation%s", suffix);
    if (!light_valid(light)) {
        robj_effect_set_vector3(o, light_name, position.x, position.y, position.z);
        robj_effect_set_vector3(o, colour_name, 0.0f, 0.0f, 0.0f);
        set_vector4(o, attenuation_name, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const LightSlot &l = r->lights[light];
    robj_effect_set_vector3(o, light_name, l.position[0], l.position[1], l.position[2]);
    robj_effect_set_vector3(o, colour_name, l.colour[0], l.colour[1], l.colour[2]);
    // A range of 4 gives 0.25 in all four components.
    const float a = l.range != 0.0f ? 1.0f / l.range : 0.0f;
    set_vector4(o, attenuation_name, a, a, a, a);
}

// PALETTE and WORLD of a skinned object: with bones, world x bone k x base
// for nine entries and an identity WORLD; without, ten base matrices.
void set_palette(RenderObject *o, const Matrix4 &base, const Matrix4 *bones, const Matrix4 &world) {
    // Without bones WORLD is left as the caller set it; only the bone branch replaces it.
    if (!bones) {
        for (int32_t k = 0; k < PALETTE_ENTRIES; k++)
            robj_effect_set_indexed_matrix(o, "PALETTE", k, base.m);
        return;
    }
    for (int32_t k = 0; k < PALETTE_BONES; k++) {
        const Matrix4 entry = product(product(world, bones[k]), base);
        robj_effect_set_indexed_matrix(o, "PALETTE", k, entry.m);
    }
    // World and base are already multiplied into each palette entry, so a WORLD other than
    // identity would apply them twice.
    Matrix4 identity;
    mat4_identity(&identity);
    robj_effect_set_matrix(o, "WORLD", identity.m);
}

void set_bump_names(RenderObject *o) {
    robj_set_name(o, 1, "Tex");
    robj_set_name(o, 5, "Bump");
    robj_set_name(o, 2, "Env");
}

// LIGHT of the reflective draws: looking along from the object to the eye.
Matrix4 reflection_light(const SceneRecord *scene, Vec3 position) {
    Matrix4 light;
    mat4_identity(&light);
    // Only the offset between the two points counts: an object at (1, 0, 0) seen from (4, 0, 0)
    // looks along (3, 0, 0).
    const Vec3 e = scene->view_eye;
    mat4_look_along(&light, {0.0f, 0.0f, 0.0f}, {e.x - position.x, e.y - position.y, e.z - position.z});
    return light;
}

void set_reflective_parameters(RenderObject *o, const SceneRecord *scene, int32_t texture, const Matrix4 &world,
                               const Matrix4 &light) {
    robj_bind_texture(o, "Tex", texture);
    robj_bind_texture(o, "Phong", texture);
    robj_effect_set_viewproj(o, "VIEWPROJ");
    robj_effect_set_matrix(o, "WORLD", world.m);
    robj_effect_set_matrix(o, "LIGHT", light.m);
    robj_effect_set_vector3(o, "Camera", scene->view_eye.x, scene->view_eye.y, scene->view_eye.z);
}

// The plain and skinned path shared by both operations.
void shade_plain(SceneRecord *scene, RenderObject *o, const Mesh *m, const float ambient[4], int32_t first,
                 int32_t second, Vec3 position, const Matrix4 *bones, const Matrix4 &world, const Matrix4 &reflec) {
    RendererState *r = scene->renderer;
    const Matrix4 &base = r->world_base;
    // Clearing the base here affects only this draw, because shade_with puts the saved value back
    // afterwards.
    if ((m->kind & MESH_KIND_CODE_MASK) == KIND_NO_OFFSET)
        r->texture_slot_base = 0;
    const Matrix4 world_base = product(world, base);
    robj_effect_set_viewproj(o, "VIEWPROJ");
    robj_effect_set_matrix(o, "WORLD", world_base.m);
    robj_effect_set_matrix(o, "REFLEC", reflec.m);
    robj_effect_set_vector3(o, "Ambient", ambient[0], ambient[1], ambient[2]);
    robj_effect_set_vector3(o, "Specular", SPECULAR, SPECULAR, SPECULAR);
    // Camera is written only when there is a usable first light; otherwise the effect keeps the
    // value it had.
    if (light_valid(first))
        robj_effect_set_vector3(o, "Camera", scene->view_eye.x, scene->view_eye.y, scene->view_eye.z);
    set_light_parameters(o, r, "", first, position);
    set_light_parameters(o, r, "2", second, position);
    // Has to follow the WORLD set above: for a mesh with bones set_palette overwrites it with
    // identity.
    if (m->depth > 0)
        set_palette(o, base, bones, world);
    draw(r, o);
}

struct ShadeTarget {
    Mesh *mesh;
    RenderObject *object;
};

// The single gate for shading: past it the renderer, mesh and render object are known to be
// non-null, so the drawing code does not test them again.
bool shade_target(const SceneRecord *scene, int32_t i, ShadeTarget *out) {
    if (!scene->renderer || i < 0 || i >= SCENE_MAX_OBJECTS || !scene->second_set[i] || !scene->second_robj_lit[i])
        return false;
    out->mesh = scene->second_set[i];
    out->object = scene->second_robj_lit[i];
    return true;
}

// The two reflective draws of scene_shade_object_lit: culled one way with
// depth writes off, then the other way with them on.
void draw_reflective_twice(SceneRecord *scene, RenderObject *o, Vec3 position, const Matrix4 &world) {
    RendererState *r = scene->renderer;
    r3d_set_view_matrix(r, scene->view_matrix.m);
    // Both draws share this matrix and the parameters; only the cull and depth states differ
    // between them.
    const Matrix4 light = reflection_light(scene, position);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CW);
    set_reflective_parameters(o, scene, scene->reflection_texture, world, light);
    draw(r, o);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    // Turns depth writes back on, and they stay on after the function returns.
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    set_reflective_parameters(o, scene, scene->reflection_texture, world, light);
    draw(r, o);
}

// While sphere_stencil_on is set, the non-reflective objects are drawn with the opposite winding
// culled.
int32_t object_cull(const SceneRecord *scene) { return scene->sphere_stencil_on ? R3D_CULL_CW : R3D_CULL_CCW; }

// Runs draw_with(object, mesh) for object i of the second set when it can be
// shaded, with alpha test on; afterwards alpha test is off and the texture
// slot base is the caller's again.
template <typename Draw>
void shade_with(SceneRecord *scene, int32_t i, Draw draw_with) {
    ShadeTarget t;
    if (!shade_target(scene, i, &t))
        return;
    RendererState *r = scene->renderer;
    alpha_test_on(r);
    // Saved before drawing because the reflective and no-offset kinds set the base to 0.
    const int32_t saved_offset = r->texture_slot_base;
    draw_with(t.object, t.mesh);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
    r->texture_slot_base = saved_offset;
}

// Opens a bump draw: the lit variant draws without lightmap filter.
void bump_begin(SceneRecord *scene) {
    if (scene->lit_variant)
        scene_set_lightmap_filter(scene->renderer, scene_lightmap_filter_none);
}

// The bump effect reads the eye from the object's position.
void bump_eye(const SceneRecord *scene, RenderObject *o) {
    o->position[0] = scene->view_eye.x;
    o->position[1] = scene->view_eye.y;
    o->position[2] = scene->view_eye.z;
}

// Draws a bump object, gives back the lights switched on for it (NO_LIGHT
// entries stand for none) and ends the bump draw.
void bump_draw_end(SceneRecord *scene, RenderObject *o, const int32_t switched[2]) {
    RendererState *r = scene->renderer;
    set_bump_names(o);
    draw(r, o);
    // Entries are filled only for lights the caller enabled itself, so lights that were left alone
    // before the draw are left alone here too.
    for (int32_t k = 0; k < 2; k++)
        if (switched[k] != NO_LIGHT)
            r3d_light_apply(r, switched[k]);
    if (scene->lit_variant)
        scene_set_lightmap_filter(r, nullptr);
}

// Draws for scene_shade_object. The caller's light is the first light and the zone's single light
// the second, and only shade_plain uses them: the reflective and bump paths work from the eye and
// the sun.
void shade_object(SceneRecord *scene, RenderObject *o, const Mesh *m, int32_t light, Vec3 position,
                  const Matrix4 *bones, Matrix4 world, Matrix4 second) {
    RendererState *r = scene->renderer;
    const int32_t zone_light = zone_single_light(scene, m);
    const Matrix4 &base = r->world_base;

    if ((m->kind & MESH_KIND_CODE_MASK) == KIND_REFLECTIVE) {
        r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
        r->texture_slot_base = 0;
        const Matrix4 light_matrix = reflection_light(scene, position);
        const Matrix4 w = product(product(world, second), base);
        // Two full draws, one per winding, so both sides of the surface appear. Depth writes are
        // not touched here, unlike in draw_reflective_twice.
        for (int32_t cull : {R3D_CULL_CCW, R3D_CULL_CW}) {
            r3d_set_state(r, R3D_STATE_CULL, cull);
            robj_bind_texture(o, "Tex", TEX_SLOT_WHITE);
            robj_bind_texture(o, "Phong", scene->builtin_effect_index);
            robj_effect_set_viewproj(o, "VIEWPROJ");
            robj_effect_set_matrix(o, "WORLD", w.m);
            robj_effect_set_matrix(o, "LIGHT", light_matrix.m);
            robj_effect_set_vector3(o, "Camera", scene->view_eye.x, scene->view_eye.y, scene->view_eye.z);
            draw(r, o);
        }
    } else {
        r3d_set_state(r, R3D_STATE_CULL, object_cull(scene));
        const Vec3 sun = scene->sun_direction;
        if (m->bump) {
            bump_begin(scene);
            bump_eye(scene, o);
            const Matrix4 w = product(world, base);
            robj_effect_set_viewproj(o, "VIEWPROJ");
            robj_effect_set_matrix(o, "WORLD", w.m);
            // The lit variant's function ignores the three direction values and sets a zero light
            // vector; the other one normalises them.
            if (scene->lit_variant)
                scene_set_envmap_light_vectors(o, r, sun.x, sun.y, sun.z);
            else
                scene_set_envmap_light_vectors_2(o, r, sun.x, sun.y, sun.z);
            // No lights are enabled on this path, so there are none to give back.
            const int32_t none[2] = {NO_LIGHT, NO_LIGHT};
            bump_draw_end(scene, o, none);
        } else {
            shade_plain(scene, o, m, scene->ambient_colour_a, light, zone_light, position, bones, world, second);
        }
    }
}

// Draws for scene_shade_object_lit. Both lights come from the zone or the mesh; light_a and
// light_b only name lights that the bump path must not switch. The values second_pass and stage
// matter for reflective meshes alone.
void shade_object_lit(SceneRecord *scene, RenderObject *o, const Mesh *m, int32_t i, Vec3 position, int32_t light_a,
                      int32_t light_b, int32_t second_pass, int32_t stage, const Matrix4 *bones, Matrix4 world,
                      Matrix4 second) {
    RendererState *r = scene->renderer;
    int32_t first, second_light;
    zone_light_pair(scene, m, &first, &second_light);
    // Only a light_mode whose low two bits equal 2 keeps the zone's pair. A mode of 6 does, since
    // 6 & 3 is 2; a mode of 5 gives 1 and takes the mesh's own lights.
    if ((m->light_mode & 3) != 2) {
        first = m->own_lights[0];
        second_light = m->own_lights[1];
    }
    // Comes after the choice above so that it overrides both sources; the second light stays.
    if (scene->lit_variant)
        first = NO_LIGHT;
    const Matrix4 &base = r->world_base;

    if ((m->kind & MESH_KIND_CODE_MASK) == KIND_REFLECTIVE) {
        r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
        // A negative stage draws straight into the current target and leaves the target states
        // alone.
        if (stage < 0) {
            draw_reflective_twice(scene, o, position, product(product(world, second), base));
        } else {
            // The first pass renders the zones from the eye into the reflection target, then
            // returns to the main target before the object is drawn. The order matters: the target
            // has to be filled and left before the object's own draw.
            if (!second_pass) {
                r3d_set_state(r, R3D_STATE_TARGET_PRESET, scene->reflection_target);
                r3d_clear(r);
                r3d_set_state(r, R3D_STATE_TARGETS, R3D_TARGETS_SQUARE_ASPECT);
                r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
                scene_draw_zone_ordered(scene, scene->view_eye, i);
                alpha_test_on(r);
                r3d_set_state(r, R3D_STATE_TARGET_PRESET, scene->main_target);
                r3d_set_state(r, R3D_STATE_TARGETS, R3D_TARGETS_SCREEN_ASPECT);
            } else {
                // The second pass skips the zone rendering and only selects its target and states.
                r3d_set_state(r, R3D_STATE_TARGET_PRESET, r3d_target_code(1));
                r3d_set_state(r, R3D_STATE_CULL, 1);
                r3d_set_state(r, R3D_STATE_TARGETS, R3D_TARGETS_SCREEN_ASPECT);
                r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
            }
            draw_reflective_twice(scene, o, position, product(world, second));
        }
    } else {
        r3d_set_state(r, R3D_STATE_CULL, object_cull(scene));
        if (m->bump) {
            bump_begin(scene);
            int32_t switched[2] = {NO_LIGHT, NO_LIGHT};
            const int32_t chosen[2] = {first, second_light};
            // Enables the chosen lights except those the caller named. With first 3, second 7 and
            // light_a 3, only 7 is enabled and switched becomes -1, 7, so just light 7 is given
            // back after the draw.
            for (int32_t k = 0; k < 2; k++)
                if (light_valid(chosen[k]) && chosen[k] != light_a && chosen[k] != light_b) {
                    r3d_light_enable(r, chosen[k]);
                    switched[k] = chosen[k];
                }
            bump_eye(scene, o);
            // The device gets world x base once, as on every other path.
            r3d_set_world_matrix(r, world.m);
            robj_effect_set_viewproj(o, "VIEWPROJ");
            robj_effect_set_world(o, "WORLD");
            if (scene->lit_variant) {
                const Vec3 sun = scene->sun_direction;
                scene_set_envmap_light_vectors(o, r, sun.x, sun.y, sun.z);
            } else if (light_valid(first)) {
                const float *p = r->lights[first].position;
                // Elements 12 to 14 of the world matrix are the object's translation, so this is
                // the direction from the object to the light. It need not have unit length, as the
                // callee normalises it.
                scene_set_envmap_light_vectors_2(o, r, p[0] - world.m[12], p[1] - world.m[13], p[2] - world.m[14]);
            } else {
                // No first light: the sun's direction, as the plain draw uses.
                const Vec3 sun = scene->sun_direction;
                scene_set_envmap_light_vectors_2(o, r, sun.x, sun.y, sun.z);
            }
            bump_draw_end(scene, o, switched);
        } else {
            // Differs from the plain draw in its ambient colour, ambient_colour_b, and in taking
            // both lights from the choice made above.
            shade_plain(scene, o, m, scene->ambient_colour_b, first, second_light, position, bones, world, second);
        }
    }
}

}  // namespace

// The matrices are taken by value and captured by reference; that works because shade_with runs
// the lambda before it returns.
void scene_shade_object(int32_t i, SceneRecord *scene, int32_t light, Vec3 position, const Matrix4 *bones,
                        Matrix4 world, Matrix4 second) {
    shade_with(scene, i, [&](RenderObject *o, const Mesh *m) {
        shade_object(scene, o, m, light, position, bones, world, second);
    });
}

void scene_shade_object_lit(SceneRecord *scene, int32_t i, Vec3 position, int32_t light_a, int32_t light_b,
                            int32_t second_pass, int32_t stage, const Matrix4 *bones, Matrix4 world, Matrix4 second) {
    shade_with(scene, i, [&](RenderObject *o, const Mesh *m) {
        shade_object_lit(scene, o, m, i, position, light_a, light_b, second_pass, stage, bones, world, second);
    });
}

// Shades without bones, with the global draw_pass_code as the stage, so that value must be set
// before the call.
void scene_shade_object_lit_call(SceneRecord *scene, int32_t i, Vec3 position, int32_t light_a, int32_t light_b,
                                 int32_t second_pass, Matrix4 world, Matrix4 second) {
    scene_shade_object_lit(scene, i, position, light_a, light_b, second_pass, draw_pass_code, nullptr, world, second);
}

// Keeps the same parameter list as scene_set_envmap_light_vectors_2 but uses no direction:
// VECLIGHT is zero. CAMERA comes from the object's position, which bump_eye has set to the eye in
// the bump paths.
void scene_set_envmap_light_vectors(RenderObject *o, RendererState *r, float, float, float) {
    set_vector4(o, "VECLIGHT", 0.0f, 0.0f, 0.0f, 0.0f);
    robj_effect_set_vector3(o, "CAMERA", o->position[0], o->position[1], o->position[2]);
    robj_effect_set_vector3(o, "AMBIENT", r->ambient[0], r->ambient[1], r->ambient[2]);
}

void scene_set_envmap_light_vectors_2(RenderObject *o, RendererState *r, float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero vector is passed on as zero instead of being divided by 0. A direction of (3, 0, 4)
    // has length 5 and becomes (0.6, 0, 0.8).
    if (length > 0.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
    robj_effect_set_vector3(o, "VECLIGHT", x, y, z);
    robj_effect_set_vector3(o, "CAMERA", o->position[0], o->position[1], o->position[2]);
    robj_effect_set_vector3(o, "AMBIENT", r->ambient[0], r->ambient[1], r->ambient[2]);
}

// Sets textures and colours for one bump pass from bump_pass_state. With a negative light it
// returns early and the object keeps its earlier textures and colours.
void scene_set_bump_colour(RenderObject *o, int32_t first, int32_t, int32_t mask) {
    const BumpPassState &b = bump_pass_state;
    if (b.light < 0)
        return;
    robj_bind_texture(o, "Tex", first + b.texture_offset);
    // The bump texture sits 128 slots above first and, unlike Tex, does not move with
    // texture_offset: for first 10 it is slot 138.
    robj_bind_texture(o, "Bump", first + 128);
    // Bit 0 of mask lets the first colour through and bit 1 the second. A mask of 2 therefore
    // gives a black Color and the stored colour2; the blocked one is written as black so that no
    // earlier value stays in the effect.
    if (mask & 1)
        robj_effect_set_vector3(o, "Color", b.colour[0], b.colour[1], b.colour[2]);
    else
        robj_effect_set_vector3(o, "Color", 0.0f, 0.0f, 0.0f);
    if (mask & 2)
        robj_effect_set_vector3(o, "Color2", b.colour2[0], b.colour2[1], b.colour2[2]);
    else
        robj_effect_set_vector3(o, "Color2", 0.0f, 0.0f, 0.0f);
}
