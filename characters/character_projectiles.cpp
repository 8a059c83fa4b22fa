#include "characters/character_projectiles.h"

#include <cmath>

#include "base/app_state.h"
#include "render/effect_params.h"
#include "render/render_object.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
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
