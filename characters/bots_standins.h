// STAND-IN, to be deleted when the real code lands: the segment casts of the
// character movement and the fireball list's add, which the AI natives call.
// Each does the least those callers need and records its calls; callers keep
// the names.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct CharacterInstance;

// The hit point of the last wall cast and of the last walkable-surface cast.
extern Vec3 wall_hit_point;
extern Vec3 cast_hit_point;

// True when the segment hits a wall face (|normal y| < 0.3) of a visible room
// (of every room while the running character surfs); the first hit is kept.
bool char_nearest_world_object_hit(const Vec3 &p0, const Vec3 &p1);
// True when the segment meets a walkable surface of a visible room; the
// topmost hit goes to cast_hit_point. Rooms only: added objects are left out.
bool ai_cast_segment(const Vec3 &c, const Vec3 &p0, const Vec3 &p1);

struct StandinFireballCall {
    Vec3 position;
    Vec3 direction;
    int32_t owner;
};
extern StandinFireballCall standin_fireball_calls[64];
extern int32_t standin_fireball_call_count;
// With a caster, nothing without a charge; else one charge is used. The call
// is recorded and the fireball appended to the list.
void game_fireball_add(CharacterInstance *caster, const Vec3 &position, const Vec3 &direction);

void bots_standins_reset();
