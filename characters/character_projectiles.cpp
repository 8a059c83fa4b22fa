#include "characters/character_projectiles.h"

#include <cmath>

#include "base/app_state.h"
#include "render/draw_object.h"
#include "render/effect_params.h"
#include "render/render_codes.h"
#include "render/render_object.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/static_arrays.h"

CharacterProjectile character_projectiles[CHAR_MAX_PROJECTILES];
int32_t character_projectile_count = 0;

namespace {

constexpr float PI = 3.14159265358979f;

void release_object(RenderObject *o)
{
    if (!o)
        return;
    robj_release(o);
    delete o;
}

void remove_at(int32_t i)
{
    release_object(character_projectiles[i].object);
    for (int32_t k = i + 1; k < character_projectile_count; k++)
        character_projectiles[k - 1] = character_projectiles[k];
    character_projectile_count--;
}

void draw_copy(const CharacterProjectile &p, const Matrix4 &world, const Matrix4 &light, int32_t cull)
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

bool char_add_projectile(float x, float y, float z, float yaw, RenderObject *object)
{
    if (character_projectile_count >= CHAR_MAX_PROJECTILES) {
        release_object(object);
        return false;
    }
    character_projectiles[character_projectile_count++] = {x, y, z, yaw, object, 0.0f, 0};
    return true;
}

void char_update_projectiles()
{
    const float t = frame_time;
    for (int32_t i = 0; i < character_projectile_count;) {
        CharacterProjectile &p = character_projectiles[i];
        p.age += t * 0.05f;
        p.y -= t * 0.1f;  // up is -y: the copy rises
        if (p.age > 1.0f)
            remove_at(i);  // the next copy has moved into place i
        else
            i++;
    }
}

void char_draw_projectiles()
{
    for (int32_t i = 0; i < character_projectile_count; i++) {
        const CharacterProjectile &p = character_projectiles[i];
        if (!p.object)
            continue;
        Matrix4 world, place;
        mat4_identity(&world);
        world.m[5] = 1.0f + p.age;
        mat4_identity(&place);
        mat4_rotate_euler_deg(&place, 0.0f, p.yaw, 0.0f);
        mat4_translate(&place, p.x, p.y, p.z);
        mat4_multiply(&world, &place, &world);
        Matrix4 light;
        const Vec3 to_camera = {camera_position[0] - p.x, camera_position[1] - p.y, camera_position[2] - p.z};
        mat4_look_along(&light, {p.x, p.y, p.z}, to_camera);
        draw_copy(p, world, light, R3D_CULL_CW);
        draw_copy(p, world, light, R3D_CULL_CCW);
    }
}

void char_clear_projectiles()
{
    while (character_projectile_count > 0)
        remove_at(character_projectile_count - 1);
}

float angle_towards(float x0, float, float z0, float x1, float, float z1)
{
    float dx = x1 - x0, dz = z1 - z0;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len > 0.0f)
        dx /= len, dz /= len;
    float a;
    if (dx == 0.0f)
        a = dz > 0.0f ? PI * 0.5f : (dz < 0.0f ? -PI * 0.5f : 0.0f);
    else {
        a = std::atan(dz / dx);
        if (dx < 0.0f)
            a += PI;
    }
    if (a > PI)
        a -= 2.0f * PI;
    if (a < -PI)
        a += 2.0f * PI;
    return a;
}

Vec3 body_point_to_local(int32_t object, Vec3 point)
{
    if (object < 0 || object >= SCENE_MAX_OBJECTS || object >= scene.second_count || !scene.second_set[object])
        return point;
    // An added object's body is its entry of wo_bodies (the mesh's embedded
    // body is not the one the room physics moves).
    const PhysicsBody &body = wo_bodies[object];
    Matrix4 r;
    mat4_identity(&r);
    mat4_rotate_quat(&r, body.orientation.w, body.orientation.x, body.orientation.y, body.orientation.z);
    const Vec3 d = {point.x - body.position.x, point.y - body.position.y, point.z - body.position.z};
    // A body places its points as local x R + position (row vectors), so the
    // inverse rotation multiplies by R's transpose: a dot with each row.
    const float *m = r.m;
    return {d.x * m[0] + d.y * m[1] + d.z * m[2], d.x * m[4] + d.y * m[5] + d.z * m[6],
            d.x * m[8] + d.y * m[9] + d.z * m[10]};
}

void game_release_textures()
{
    TextureManager *t = renderer_state.textures;
    if (!t)
        return;
    for (int32_t n = TEX_SLOT_MOON; n <= TEX_SLOT_DISC; n++)
        tex_release_slot(t, n);
    for (int32_t n : {TEX_SLOT_STARS, TEX_SLOT_CLOUD_SHADOW, TEX_SLOT_BLOOD})
        tex_release_slot(t, n);
    for (int32_t n = TEX_SLOT_GRASS; n <= TEX_SLOT_PHONG; n++)
        tex_release_slot(t, n);
    tex_release_slot(t, TEX_SLOT_SPIRIT);
    tex_release_slot(t, TEX_SLOT_GREY);
}
