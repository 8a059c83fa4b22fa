/*
 * Turns a character's state into draw calls: it works out the placement, fills the effect
 * parameters of each part by name, then hands the part to the renderer. The normal, dark,
 * dissolving and per-light draws share the small setters at the top. States and parameters have to
 * be in place before the draw call, which works from renderer_state. A draw that forces an effect
 * through force_object_effects clears it at its end, so that later objects are not drawn with it.
 * Death copies take a separate path, with their own matrices and textures.
 */
#include "gamerender/character_draw.h"

#include <cmath>

#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_projectiles.h"
#include "gamerender/draw_globals.h"
#include "render/draw_object.h"
#include "render/effect_params.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/level_state.h"

namespace {

// How a part's effect learns of an absent light.
enum AbsentLight {
    ABSENT_AT_CHARACTER,  // zero colour and attenuation, position at the character
    ABSENT_AT_ORIGIN,     // zero colour and attenuation, position at the origin
    ABSENT_COLOUR_ONLY,   // only the zero colour
};

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Slot 0 is a real light, so only a negative number means none. With excluded at -1 nothing more
// is ruled out, since a negative light has already failed the first test.
bool light_present(int32_t light, int32_t excluded) {
    return light >= 0 && light < R3D_LIGHT_SLOTS && light != excluded;
}

// Fills the three parameters of one light. An absent light still gets its colour written: an
// effect object can serve one character after another, and would otherwise keep the light of the
// one before.
void set_light(RenderObject *p, const char *light_name, const char *colour_name, const char *attenuation_name,
               int32_t light, bool present, AbsentLight absent, const Vec3 &at) {
    if (present) {
        const LightSlot &l = renderer_state.lights[light];
        robj_effect_set_vector3(p, light_name, l.position[0], l.position[1], l.position[2]);
        robj_effect_set_vector3(p, colour_name, l.colour[0], l.colour[1], l.colour[2]);
        // The effect receives the reciprocal of the range: a range of 4 gives 0.25, so a longer
        // reach means a smaller value. This relies on a present light having a range other than 0.
        robj_effect_set_vector_splat(p, attenuation_name, 1.0f / l.range);
        return;
    }
    robj_effect_set_vector3(p, colour_name, 0, 0, 0);
    // Position and attenuation keep whatever values they had; the zero colour alone cancels the
    // light.
    if (absent == ABSENT_COLOUR_ONLY)
        return;
    if (absent == ABSENT_AT_CHARACTER)
        robj_effect_set_vector3(p, light_name, at.x, at.y, at.z);
    else
        robj_effect_set_vector3(p, light_name, 0, 0, 0);
    robj_effect_set_vector_splat(p, attenuation_name, 0.0f);
}

// The lights and the shared parameters of one part.
struct PartLights {
    int32_t light1, light2;
    bool present1, present2;
};

void set_lights(RenderObject *p, const PartLights &l, AbsentLight absent, const Vec3 &at) {
    set_light(p, "Light", "Color", "Attenuation", l.light1, l.present1, absent, at);
    set_light(p, "Light2", "Color2", "Attenuation2", l.light2, l.present2, absent, at);
}

void set_view(RenderObject *p, const Matrix4 &world, const float ambient[3], float specular) {
    robj_effect_set_viewproj(p, "VIEWPROJ");
    robj_effect_set_matrix(p, "WORLD", world.m);
    robj_effect_set_vector3(p, "Ambient", ambient[0], ambient[1], ambient[2]);
    robj_effect_set_vector_splat(p, "Specular", specular);
    robj_effect_set_vector3(p, "Camera", camera_position[0], camera_position[1], camera_position[2]);
}

// The character effects blend stream 0 (slot A) by 1 - Interpolant and stream 1
// (slot B) by Interpolant, as the tweened shadow volumes do: the tween factor
// is the weight of slot B, so it goes in unchanged and the body, its weapon
// and its shadow show the same pose.
void set_interpolant(RenderObject *p, const RenderObject &source) {
    robj_effect_set_vector_splat(p, "Interpolant", source.tween_factor);
}

void draw(RenderObject *o) {
    // r3d_draw_object is given no object of its own; it finds the one to draw in current_object.
    renderer_state.current_object = o;
    r3d_draw_object(&renderer_state);
}

void set_states() {
    RendererState *r = &renderer_state;
    r3d_set_state(r, R3D_STATE_LIGHTING, 0);
    r3d_set_state(r, R3D_STATE_SPECULAR, R3D_SPECULAR_OFF);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
}

// The override when set (and then the renderer draws through it), else the part.
RenderObject *parameter_object(RenderObject *part) {
    if (!character_effect_override)
        return part;
    // Stays set after this function returns, so that the coming draw goes through the override.
    // The caller must reset it after its last part.
    renderer_state.force_object_effects = character_effect_override;
    return character_effect_override;
}

// The ambient colour: tinted and halved when light1 is the temporary sunlight
// slot, the one just past the level's lights (the scene draw defines the sun
// there without counting it). The level's own last light keeps the plain
// ambient: tinting it would leave a character almost black wherever that
// light is the nearest and her back faces it.
void character_ambient(int32_t light1, float out[3]) {
    // With 5 lights counted they fill slots 0 to 4, so light1 == 5 means the sun. An ambient of
    // 0.8 under a tint of 0.5 then becomes 0.5 * 0.8 * 0.5 = 0.2, while light1 == 4 keeps 0.8.
    const bool last = light1 == renderer_state.light_count;
    for (int k = 0; k < 3; k++)
        out[k] = last ? scene.underwater_tint[k] * scene.ambient_colour_a[k] * 0.5f : scene.ambient_colour_a[k];
}

bool has_weapon_drawn(const CharacterInstance *c) { return c->weapon_shown && c->self.Mode == 0; }

void draw_carpet(const CharacterInstance *c, const Matrix4 &w, const float ambient[3], const PartLights &l,
                 AbsentLight absent) {
    // The test is written as !(Vie > 0) so that a life of exactly 0 gives no carpet either,
    // although draw_character_alpha still draws such a character as living.
    if (!level_magic_carpet || c->kind != CHAR_KIND_PLAYER || !(c->self.Vie > 0.0f) || !magic_carpet_object)
        return;
    const Matrix4 carpet = character_carpet_matrix(c);
    RenderObject *p = magic_carpet_object;
    robj_effect_set_viewproj(p, "VIEWPROJ");
    // WORLD stays the identity because the placement travels in the palette: entry 0 is the
    // character's matrix, entry 1 the carpet's. A placement in WORLD as well would be a second one
    // on top of these.
    robj_effect_set_matrix(p, "WORLD", IDENTITY);
    robj_effect_set_matrix(p, "REFLEC", IDENTITY);
    robj_effect_set_vector3(p, "Ambient", ambient[0], ambient[1], ambient[2]);
    robj_effect_set_vector_splat(p, "Specular", 0.2f);
    robj_effect_set_vector3(p, "Camera", camera_position[0], camera_position[1], camera_position[2]);
    robj_effect_set_indexed_matrix(p, "PALETTE", 0, w.m);
    robj_effect_set_indexed_matrix(p, "PALETTE", 1, carpet.m);
    set_lights(p, l, absent, c->self.Coo);
    draw(p);
}

// The normal and the dark draw of a living character.
void draw_living(CharacterInstance *c, int32_t light1, int32_t light2, int32_t excluded, bool dark) {
    float ambient[3];
    character_ambient(light1, ambient);
    const Matrix4 w = character_world_matrix(c, true);
    const PartLights l = {light1, light2, light_present(light1, excluded), light_present(light2, excluded)};
    const Vec3 at = c->self.Coo;
    if (dark)
        r3d_set_world_matrix(&renderer_state, w.m);
    set_states();

    // The smooth body is used only by the normal draw, and only while char_low_detail is not 1;
    // the dark draw takes the plain model at every detail setting.
    RenderObject *body = &c->render_objects[(dark || char_low_detail == 1) ? CHAR_ROBJ_MODEL : CHAR_ROBJ_SMOOTH];
    RenderObject *p = parameter_object(body);
    // The body shines only when the second light is present: its specular is then 1, otherwise 0.
    // The weapon below has a fixed 0.2.
    set_view(p, w, ambient, l.present2 ? 1.0f : 0.0f);
    set_lights(p, l, ABSENT_AT_CHARACTER, at);
    robj_bind_texture(p, "Tex", dark ? c->shade_texture : c->texture);
    robj_bind_texture(p, "Bump", c->bump_texture);
    // The tween factor is read from the plain model even when the smooth body is the one drawn, so
    // both show the same pose.
    set_interpolant(p, c->render_objects[CHAR_ROBJ_MODEL]);
    // The part itself is drawn, not p: p may be the override, which only lends its effect and
    // parameters.
    draw(body);

    if (has_weapon_drawn(c)) {
        RenderObject *weapon = &c->render_objects[CHAR_ROBJ_WEAPON];
        p = parameter_object(weapon);
        set_view(p, w, ambient, 0.2f);
        set_lights(p, l, dark ? ABSENT_COLOUR_ONLY : ABSENT_AT_CHARACTER, at);
        robj_bind_texture(p, "Tex", dark ? c->weapon_shade_texture : c->weapon_texture);
        robj_bind_texture(p, "Bump", c->weapon_bump_texture);
        set_interpolant(p, *weapon);
        draw(weapon);
    }
    // The override stays in force: with one set the carpet is drawn through it.
    draw_carpet(c, w, ambient, l, dark ? ABSENT_AT_ORIGIN : ABSENT_AT_CHARACTER);
    // Without this reset the next object drawn, whatever it is, would still go through the
    // character override.
    renderer_state.force_object_effects = nullptr;
}

// Draws the body alone, without weapon or carpet, and lets the alpha test eat it away as
// death_fade grows.
void draw_dissolving(CharacterInstance *c, int32_t light1, int32_t light2, int32_t excluded) {
    // The fade becomes an alpha reference from 0 to 255: 0.5 gives 127, so only pixels with an
    // alpha above 127 survive. Above 250 hardly anything would pass and the draw is skipped: 0.98
    // gives 249 and still draws, 0.99 gives 252 and does not.
    const int32_t ref = (int32_t)(c->death_fade * 255.0f);
    if (ref > 250)
        return;
    float ambient[3];
    character_ambient(light1, ambient);
    const Matrix4 w = character_world_matrix(c, true);
    const PartLights l = {light1, light2, light_present(light1, excluded), light_present(light2, excluded)};
    RendererState *r = &renderer_state;
    r3d_set_world_matrix(r, w.m);
    set_states();

    RenderObject *body = &c->render_objects[CHAR_ROBJ_MODEL];
    RenderObject *p = character_dissolve_effect;
    r->force_object_effects = p;
    // Without a dissolve effect the parameters are skipped, but the body is still drawn under the
    // alpha test, with no effect forced on it.
    if (p) {
        set_view(p, w, ambient, l.present2 ? 1.0f : 0.0f);
        set_lights(p, l, ABSENT_AT_CHARACTER, c->self.Coo);
        robj_bind_texture(p, "Tex", c->shade_texture);
        robj_bind_texture(p, "Alpha", TEX_SLOT_CLOUDS);
        set_interpolant(p, *body);
    }
    // One state code takes three kinds of value in turn: the switch, the reference and the
    // comparison. The test has to go off again after the draw, or later objects would lose pixels
    // to it.
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_ON);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, ref);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_CMP_GREATER);
    draw(body);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
    r->force_object_effects = nullptr;
}

// Draws one copy for one cull direction. The world matrix goes to the renderer as well as to the
// effect, so an object without an effect is still placed.
void draw_death_copy(const CharacterProjectile &p, const Matrix4 &world, const Matrix4 &light, int32_t cull)
{
    RenderObject *o = p.object;
    r3d_set_state(&renderer_state, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(&renderer_state, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    r3d_set_state(&renderer_state, R3D_STATE_CULL, cull);
    r3d_set_world_matrix(&renderer_state, world.m);
    if (o->effect) {
        robj_effect_set_viewproj(o, "VIEWPROJ");
        robj_effect_set_matrix(o, "WORLD", world.m);
        robj_effect_set_vector3(o, "Camera", camera_position[0], camera_position[1], camera_position[2]);
        robj_effect_set_matrix(o, "LIGHT", light.m);
        robj_effect_set_vector3(o, "Color", 1.0f, 1.0f, 1.0f);
        robj_bind_texture(o, "Tex", TEX_SLOT_PHANTOM);
        robj_bind_texture(o, "Phong", TEX_SLOT_PHANTOM);
    }
    renderer_state.current_object = o;
    r3d_draw_object(&renderer_state);
}

}  // namespace

Matrix4 character_world_matrix(const CharacterInstance *c, bool with_extra) {
    const CharacterThis &s = c->self;
    Matrix4 w;
    mat4_identity(&w);
    // A seated character ignores the walk's matrix. It stands at Coo less column_point, pushed 0.3
    // along its angle in the floor plane: at 90 degrees cos is 0 and sin is 1, so the push is 0.3
    // in z.
    if (c->seated) {
        const float a = s.Angle * 3.14159265f * 0.0055555557f;
        mat4_rotate_euler_deg(&w, 0.0f, s.Angle, 0.0f);
        mat4_translate(&w, s.Coo.x - c->column_point.x + 0.3f * std::cos(a), s.Coo.y - c->column_point.y,
                       s.Coo.z - c->column_point.z + 0.3f * std::sin(a));
    } else {
        mat4_rotate_euler_deg(&w, s.Bend, 0.0f, s.BendNoise);
        // The last argument of mat4_multiply is applied first, so the character leans about its
        // own origin before being placed. Swapping the two inputs would swing it around the world
        // origin. The result overwrites w, which is also an input.
        mat4_multiply(&w, &c->world_matrix, &w);
    }
    if (with_extra && character_extra_matrix)
        mat4_multiply(&w, character_extra_matrix, &w);
    return w;
}

Matrix4 character_carpet_matrix(const CharacterInstance *c) {
    const CharacterThis &s = c->self;
    Matrix4 m;
    mat4_identity(&m);
    // Lean and heading are separate calls because their order matters: the carpet tilts in its own
    // axes, then turns, then moves. A BendNoise of 10 rolls it by 13 degrees; with Angle 90 and
    // Bend 20 it heads to 95.
    mat4_rotate_euler_deg(&m, s.Bend, 0.0f, 1.3f * s.BendNoise);
    mat4_rotate_euler_deg(&m, 0.0f, s.Angle + 0.25f * s.Bend, 0.0f);
    mat4_translate(&m, s.Coo.x, s.Coo.y, s.Coo.z);
    return m;
}

void draw_character(CharacterInstance *c, int32_t light1, int32_t light2, int32_t excluded) {
    if (c->kind == CHAR_KIND_NO_MODEL)
        return;
    draw_living(c, light1, light2, excluded, false);
}

void draw_character_alpha(CharacterInstance *c, int32_t light1, int32_t light2, int32_t excluded) {
    if (c->kind == CHAR_KIND_NO_MODEL)
        return;
    if (c->self.Vie < 0.0f)
        draw_dissolving(c, light1, light2, excluded);
    else
        draw_living(c, light1, light2, excluded, true);
}

// The slot is checked here once, so the light counts as present from then on and no excluded light
// is considered.
void draw_character_light_pass(CharacterInstance *c, int32_t light) {
    if (c->kind == CHAR_KIND_NO_MODEL || light < 0 || light >= R3D_LIGHT_SLOTS)
        return;
    // The ambient is zero because this pass is added once per light; any ambient here would be
    // added again with each of them.
    static const float no_ambient[3] = {0, 0, 0};
    const Matrix4 w = character_world_matrix(c, false);
    const PartLights l = {light, -1, true, false};
    set_states();

    RenderObject *body = &c->render_objects[char_low_detail == 1 ? CHAR_ROBJ_MODEL : CHAR_ROBJ_SMOOTH];
    RenderObject *p = parameter_object(body);
    set_view(p, w, no_ambient, 0.0f);
    // Calls set_light directly instead of set_lights, so the parameters of the second light are
    // left untouched.
    set_light(p, "Light", "Color", "Attenuation", l.light1, true, ABSENT_AT_CHARACTER, c->self.Coo);
    robj_bind_texture(p, "Tex", c->texture);
    robj_bind_texture(p, "Bump", c->bump_texture);
    set_interpolant(p, c->render_objects[CHAR_ROBJ_MODEL]);
    draw(body);

    if (has_weapon_drawn(c)) {
        RenderObject *weapon = &c->render_objects[CHAR_ROBJ_WEAPON];
        p = parameter_object(weapon);
        set_view(p, w, no_ambient, 0.2f);
        set_light(p, "Light", "Color", "Attenuation", l.light1, true, ABSENT_AT_CHARACTER, c->self.Coo);
        robj_bind_texture(p, "Tex", c->weapon_texture);
        robj_bind_texture(p, "Bump", c->weapon_bump_texture);
        set_interpolant(p, *weapon);
        draw(weapon);
    }
    renderer_state.force_object_effects = nullptr;
}

void char_draw_projectiles()
{
    for (int32_t i = 0; i < character_projectile_count; i++) {
        const CharacterProjectile &p = character_projectiles[i];
        // A slot without an object has nothing to draw; the slots after it are still visited.
        if (!p.object)
            continue;
        Matrix4 world, place;
        mat4_identity(&world);
        // Element 5 scales y alone, so the copy grows taller with age: at age 0.5 it is 1.5 times
        // its height, with its width unchanged.
        world.m[5] = 1.0f + p.age;
        mat4_identity(&place);
        mat4_rotate_euler_deg(&place, 0.0f, p.yaw, 0.0f);
        mat4_translate(&place, p.x, p.y, p.z);
        // The stretch is applied before the turn and the move. The other way round it would also
        // scale the height at which the copy stands.
        mat4_multiply(&world, &place, &world);
        Matrix4 light;
        const Vec3 to_camera = {camera_position[0] - p.x, camera_position[1] - p.y, camera_position[2] - p.z};
        // The effect's LIGHT matrix sits at the copy and looks towards the camera, so it has to be
        // worked out again for each copy and each frame.
        mat4_look_along(&light, {p.x, p.y, p.z}, to_camera);
        draw_death_copy(p, world, light, R3D_CULL_CW);
        draw_death_copy(p, world, light, R3D_CULL_CCW);
    }
}
