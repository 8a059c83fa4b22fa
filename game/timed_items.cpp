/*
 * Keeps a fixed array of timed items and their count, clears both together, and fills single items
 * in place.
 */
#include "game/timed_items.h"

#include "game/startup_standins.h"

TimedItem timed_items[TIMED_ITEM_CAPACITY];
int32_t timed_item_count;

void timed_items_init()
{
    for (TimedItem &item : timed_items)
        item = TimedItem();
    timed_item_count = 0;
}

// Leaves timed_item_count unchanged.
void game_init_timed_item(TimedItem *item, int32_t type, const float position[3])
{
    item->type = type;
    for (int i = 0; i < 3; ++i) {
        item->position[i] = position[i];
        item->rotation[i] = 0.0f;
    }
    item->timer = 0.0f;
    // Types 1 and 7 to 11 get a particle system; type 5, say, gets null.
    const bool has_cloud = type == 1 || (type >= 7 && type <= 11);
    item->particles = has_cloud ? particle_create_system() : nullptr;
}
