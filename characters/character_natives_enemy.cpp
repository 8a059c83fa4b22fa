// The enemy's position, as float natives.
#include "characters/character_host.h"
#include "characters/character_instance.h"

namespace {

// The running character's enemy, or null when it has none (or an index
// that names no live slot).
const CharacterInstance *enemy()
{
    if (!current_character)
        return nullptr;
    const int32_t e = current_character->self.Ennemi;
    if (e < 0 || e >= CHAR_MAX_LIVE)
        return nullptr;
    return character_instances[e];
}

}  // namespace

namespace char_natives {

float ennemi_x(ScriptVariable *)
{
    const CharacterInstance *e = enemy();
    return e ? e->self.Coo.x : 0.0f;
}

float ennemi_y(ScriptVariable *)
{
    const CharacterInstance *e = enemy();
    return e ? e->self.Coo.y : 0.0f;
}

float ennemi_z(ScriptVariable *)
{
    const CharacterInstance *e = enemy();
    return e ? e->self.Coo.z : 0.0f;
}

}  // namespace char_natives
