// Small helpers shared by the AI natives: the unit vector that is zero for a
// vector without length, the "head for" direction, the heading vector, and
// safe access to the live characters and the added world objects by index.
// Script values and stored indices are outside input, so every lookup checks
// its range.
#pragma once
#include <cmath>
#include <cstdint>

#include "base/matrix.h"
#include "base/vec3.h"
#include "characters/character_instance.h"
#include "scene/scene_record.h"

// The unit vector of v, or (0, 0, 0) when v has no length.
inline Vec3 ai_unit(const Vec3 &v)
{
    const float l = vec3::length(v);
    return l > 0.0f ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{0.0f, 0.0f, 0.0f};
}

// speed x the horizontal unit vector from `from` to `to`; zero when they
// coincide horizontally.
inline Vec3 ai_head_for(const Vec3 &from, const Vec3 &to, float speed)
{
    const Vec3 u = ai_unit({to.x - from.x, 0.0f, to.z - from.z});
    return {u.x * speed, 0.0f, u.z * speed};
}

// (cos h, 0, sin h) for a heading h in degrees.
inline Vec3 ai_heading_vector(float degrees)
{
    const float h = degrees * 3.14159265f / 180.0f;
    return {std::cos(h), 0.0f, std::sin(h)};
}

// The live character at a slot of character_instances, or null for an index
// outside the live range or an empty slot.
inline CharacterInstance *ai_character(int32_t index)
{
    if (index < 0 || index >= character_count || index >= CHAR_MAX_LIVE)
        return nullptr;
    return character_instances[index];
}

inline int32_t ai_character_count() { return character_count < CHAR_MAX_LIVE ? character_count : CHAR_MAX_LIVE; }

// The number of added world objects, clamped to the scene's array.
inline int32_t ai_added_object_count()
{
    const int32_t n = scene.second_count;
    return n < 0 ? 0 : (n > SCENE_MAX_OBJECTS ? SCENE_MAX_OBJECTS : n);
}
