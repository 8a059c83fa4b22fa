// The death copies a dying character leaves behind: a frozen render object of
// its last pose that rises and stretches upwards while it fades (drawn by
// gamerender/character_draw.h); and the small direction helpers the world
// objects' joints share with the characters.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct RenderObject;

constexpr int32_t CHAR_MAX_PROJECTILES = 1024;

struct CharacterProjectile {
    float x, y, z;
    float yaw;             // degrees about the vertical axis
    RenderObject *object;  // owned; shares shared effect 0, which it never releases
    float age;             // 0 when made; the copy goes once it exceeds 1.0
    int32_t kind;          // 0
};

// The death copies in play, oldest first.
extern CharacterProjectile character_projectiles[CHAR_MAX_PROJECTILES];
extern int32_t character_projectile_count;

// Appends a copy that takes ownership of object (made with new). A full list
// drops it: the object is released and deleted, and false is returned.
bool char_add_projectile(float x, float y, float z, float yaw, RenderObject *object);
// Ages every copy by the frame time, raises it, and releases and removes the
// copies older than 1.0 (20 frame-time units).
void char_update_projectiles();
// Releases every copy (level end).
void char_clear_projectiles();

// The heading in radians, in [-pi, pi], of the x-z direction from (x0, z0)
// towards (x1, z1); the heights are ignored.
float angle_towards(float x0, float y0, float z0, float x1, float y1, float z1);
// The point in the local frame of world object `object`'s physics body: the
// body position subtracted, then rotated by the inverse of its orientation.
// An index outside the second set gives the point unchanged.
Vec3 body_point_to_local(int32_t object, Vec3 point);
