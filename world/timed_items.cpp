/*
 * Keeps the level's timed items in the first timed_item_count slots of one fixed array. The add
 * functions append, game_update_timed_items advances timers, clouds and emitters, and
 * game_check_timed_items applies an item's effect to the hero and the level. The type number
 * decides whether an item has a particle cloud, how far it reaches and what it does. The clouds
 * are owned here, so game_free_timed_items has to run before the slots are filled again.
 */
#include "world/timed_items.h"

#include <cmath>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "scene/texture_slots.h"
#include "world/fireballs.h"
#include "world/particles.h"
#include "world/wo_tags.h"

TimedItem timed_items[TIMED_ITEM_CAPACITY];
int32_t timed_item_count;

void timed_items_init()
{
    // Overwrites the pointers without deleting a particle system, so it suits start-up or a list
    // already freed.
    for (TimedItem &item : timed_items)
        item = TimedItem();
    timed_item_count = 0;
}

void game_init_timed_item(TimedItem *item, int32_t type, const float position[3])
{
    // Direction and period are left as they were; game_add_fireball_emitter sets both after this
    // call.
    item->type = type;
    for (int i = 0; i < 3; ++i) {
        item->position[i] = position[i];
        item->rotation[i] = 0.0f;
    }
    item->timer = 0.0f;
    const bool has_cloud = type == 1 || (type >= 7 && type <= 11);
    item->particles = has_cloud ? particle_system_new(TIMED_ITEM_PARTICLES, &renderer_state) : nullptr;
}

namespace {

constexpr int32_t TYPE_TELEPORT = 7, TYPE_SPIRIT = 8, TYPE_SPIRITS = 9, TYPE_SPENT_SPIRIT = 10,
                  TYPE_TELEPORT_ALLDEAD = 11, TYPE_FIREBALL_EMITTER = 12;
constexpr int32_t CLOUD_PARTICLES_PER_FRAME = 10;
constexpr float SPIN_PER_FRAME = 0.1f;

int32_t rand_mod_1000() { return crt_rand() % 1000; }

void emit_cloud_a(ParticleSystem *s)
{
    // The draw of 0 to 999 becomes -1 to 0.998 here and about -3.33 to 3.33 in y, an upright box
    // around the item.
    const float x = float(rand_mod_1000() - 500) * 0.002f;
    const float y = float(rand_mod_1000() - 500) * 0.0066667f;
    const float z = float(rand_mod_1000() - 500) * 0.002f;
    particle_emit_kind1(s, x, y, z, 1.0f, 0.85f, 0.3f, TEX_SLOT_GLOW);
}

// Clouds B and C: a spread m, then a column of white particles.
void emit_cloud_bc(ParticleSystem *s, float spread)
{
    // With spread 0.02, m runs from 0 to 19.98, so x and z stay just within 20, the reach of
    // TYPE_SPIRIT; 0.005 keeps them within 5, the reach of TYPE_SPIRITS.
    const float m = float(rand_mod_1000()) * spread;
    const float x = float(rand_mod_1000() - 500) * 0.002f * m;
    const float y = float(rand_mod_1000() - 500) * 0.02f;
    const float z = float(rand_mod_1000() - 500) * 0.002f * m;
    particle_emit_kind1(s, x, y, z, 1.0f, 1.0f, 1.0f, TEX_SLOT_SPIRIT);
}

void feed_cloud(TimedItem *item)
{
    // The spin comes first, so an item without a particle system still turns.
    item->rotation[1] += frame_time * SPIN_PER_FRAME;
    if (!item->particles) return;
    for (int32_t n = 0; n < CLOUD_PARTICLES_PER_FRAME; ++n) {
        if (item->type == TYPE_TELEPORT || item->type == TYPE_TELEPORT_ALLDEAD)
            emit_cloud_a(item->particles);
        else if (item->type == TYPE_SPIRITS)
            emit_cloud_bc(item->particles, 0.005f);
        else
            emit_cloud_bc(item->particles, 0.02f);
    }
    particle_update(item->particles, frame_time);
}

void fire_if_due(TimedItem *item)
{
    // With n = 2 the period is 120, so the shot falls on the first update that takes the timer
    // past 120; at exactly 120 it waits. The excess is dropped, so an update fires at most one
    // shot per emitter.
    if (item->timer <= float(item->period)) return;
    const float from[3] = {item->position[0] + item->direction[0], item->position[1] + item->direction[1],
                           item->position[2] + item->direction[2]};
    game_fireball_add_free(from, item->direction);
    item->timer = 0.0f;
}

float reach_of(int32_t type)
{
    switch (type) {
    case TYPE_TELEPORT:
    case TYPE_TELEPORT_ALLDEAD: return 1.0f;
    case TYPE_SPIRIT:
    case TYPE_SPENT_SPIRIT: return 20.0f;
    case TYPE_SPIRITS: return 5.0f;
    case TYPE_FIREBALL_EMITTER: return 8.0f;
    default: return -1.0f;
    }
}

}  // namespace

bool game_add_timed_item(int32_t type, const float position[3])
{
    if (timed_item_count >= TIMED_ITEM_CAPACITY) return false;
    game_init_timed_item(&timed_items[timed_item_count++], type, position);
    return true;
}

bool game_add_fireball_emitter(const float position[3], const float direction[3], int32_t n)
{
    if (timed_item_count >= TIMED_ITEM_CAPACITY) return false;
    TimedItem *item = &timed_items[timed_item_count++];
    game_init_timed_item(item, TYPE_FIREBALL_EMITTER, position);
    for (int k = 0; k < 3; ++k) item->direction[k] = direction[k];
    item->period = n * 60;
    return true;
}

void game_update_timed_items()
{
    for (int32_t k = 0; k < timed_item_count; ++k) {
        TimedItem *item = &timed_items[k];
        item->timer += frame_time;
        if (item->type >= TYPE_TELEPORT && item->type <= TYPE_TELEPORT_ALLDEAD)
            feed_cloud(item);
        else if (item->type == TYPE_FIREBALL_EMITTER)
            fire_if_due(item);
    }
}

void game_check_timed_items(CharacterInstance *hero)
{
    if (!hero) return;
    for (int32_t k = 0; k < timed_item_count; ++k) {
        TimedItem *item = &timed_items[k];
        const float reach = reach_of(item->type);
        if (reach < 0.0f) continue;
        const float dx = item->position[0] - hero->self.Coo.x, dz = item->position[2] - hero->self.Coo.z;
        // Height plays no part. A teleport with reach 1 acts at a level distance below 1.1.
        if (std::sqrt(dx * dx + dz * dz) >= reach + 0.1f) continue;
        switch (item->type) {
        case TYPE_TELEPORT:
            if (level_end_code == 0) level_end_code = 1;
            break;
        case TYPE_TELEPORT_ALLDEAD:
            if (level_end_code == 0 && level_enemies_dead) level_end_code = 1;
            break;
        case TYPE_SPIRIT:
            hero->max_life += 10.0f;
            // The new type has the same reach and cloud but no effect, so the gain of 10 comes
            // once.
            item->type = TYPE_SPENT_SPIRIT;
            break;
        case TYPE_SPIRITS:
            if (hero->self.Vie < hero->max_life) hero->self.Vie += 1.0f;
            break;
        default: break;
        }
    }
}

void game_free_timed_items()
{
    for (int32_t k = 0; k < timed_item_count; ++k) {
        particle_system_delete(timed_items[k].particles);
        timed_items[k].particles = nullptr;
    }
    timed_item_count = 0;
}
