/*
 * Creates and destroys character instances and keeps the shared tables of live characters, network
 * copies and loaded types. Allocation and set-up are split so that one set-up routine serves both
 * a single record and the elements of the network array. The two are torn down differently: a
 * single instance gives up its name and render objects, while the array elements are only
 * destroyed, because they borrow theirs.
 */
#include "characters/character_instance.h"

#include <cstdlib>
#include <new>

#include "characters/character_type.h"

CharacterInstance *character_instances[CHAR_MAX_LIVE];
int32_t character_count = 0;
CharacterInstance *current_character = nullptr;
CharacterInstance *character_snapshots = nullptr;
uint8_t char_low_detail = 0;
List<CharacterType *> character_type_list;

CharacterInstance *char_instance_init(CharacterInstance *c)
{
    // Value-initialisation: every field zero, then the render objects'
    // own constructors.
    new (c) CharacterInstance();
    for (RenderObject &object : c->render_objects)
        robj_init(&object);
    mat4_identity(&c->world_matrix);
    mat4_identity(&c->second_matrix);
    // Nonzero makes the first char_mark_rooms of a non-hero walk the zones. With 0 it could
    // restore the zeroed zone_marks as if they had been saved.
    c->zone_marks_stale = 1;
    c->blend_direction = 255;
    // -1 because 0 is a real frame number.
    c->uploaded_a = c->uploaded_b = -1;
    c->cast_mark = -1;
    c->hero_index = -1;  // no hero found yet
    c->previous_room = -1;
    c->hidden_by = -1;
    c->commanded = -1;
    c->recoil_time = -1.0f;
    return c;
}

CharacterInstance *char_instance_new()
{
    void *storage = ::operator new(sizeof(CharacterInstance));
    return char_instance_init(static_cast<CharacterInstance *>(storage));
}

// Leaves character_instances, character_count and current_character alone, so the caller must drop
// its own pointers to c.
void char_free_instance(CharacterInstance *c)
{
    if (!c)
        return;
    // Must have been allocated by malloc or a function that uses it, to match std::free. The
    // strings in anim_names belong to the type and are not freed here.
    std::free(c->name);
    c->name = nullptr;
    if (c->kind != CHAR_KIND_NO_MODEL) {
        robj_release(&c->render_objects[CHAR_ROBJ_MODEL]);
        // Also while the low-detail switch is set: it may have been set after
        // the object was built, and releasing an object never built frees nothing.
        robj_release(&c->render_objects[CHAR_ROBJ_SMOOTH]);
        robj_release(&c->render_objects[CHAR_ROBJ_SHADOW]);
        if (c->type && c->type->has_weapon) {
            robj_release(&c->render_objects[CHAR_ROBJ_WEAPON]);
            robj_release(&c->render_objects[CHAR_ROBJ_WEAPON_SHADOW]);
        }
    }
    delete c;
}

void char_snapshots_init()
{
    if (character_snapshots)
        return;
    void *storage = ::operator new[](sizeof(CharacterInstance) * CHAR_SNAPSHOT_COUNT);
    character_snapshots = static_cast<CharacterInstance *>(storage);
    for (int i = 0; i < CHAR_SNAPSHOT_COUNT; i++)
        char_instance_init(&character_snapshots[i]);
}

void char_snapshots_release()
{
    if (!character_snapshots)
        return;
    // The elements were constructed in raw storage, so their destructors have to be called by hand
    // before that storage is freed.
    for (int i = 0; i < CHAR_SNAPSHOT_COUNT; i++)
        character_snapshots[i].~CharacterInstance();
    ::operator delete[](character_snapshots);
    character_snapshots = nullptr;
}

void char_type_list_append(CharacterType *type)
{
    list_append(&character_type_list, type);
}

ListNode<CharacterType *> *char_type_list_remove_current()
{
    List<CharacterType *> *list = &character_type_list;
    if (!list->first || !list->cursor)
        return nullptr;
    // A list of one node is handled here, since its node is both first and last.
    if (list->cursor == list->first) {
        char_type_list_remove_first();
        list->cursor = list->first;
        return list->cursor;
    }
    if (list->cursor == list->last) {
        char_type_list_remove_last();
        list->cursor = nullptr;
        return nullptr;
    }
    return list_remove_current(list);
}

void char_type_list_remove_first()
{
    list_remove_first(&character_type_list);
}

void char_type_list_remove_last()
{
    list_remove_last(&character_type_list);
}
