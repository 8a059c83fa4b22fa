/*
 * Turns a character type into a live character. It enters the character in character_instances,
 * sets starting values, copies the type's settings, builds the render objects, runs the OPEN
 * script, places the character in a room and picks its first keyframes, in that order, since later
 * steps read what earlier ones set. Meshes, textures and the program are borrowed from the type,
 * which must outlive the character. The effects shared between characters are created when first
 * needed and stay until they are released.
 */
#include "characters/character_create.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "characters/character_rooms.h"
#include "characters/character_type.h"
#include "characters/character_update.h"
#include "effects/fx_effect.h"
#include "geometry/mesh.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/renderer_state.h"
#include "render/shadow_volume.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"

RenderObject *character_shared_effects[CHAR_SHARED_EFFECTS];
// These two names are references into the array, so creating or releasing an entry shows through
// them at once.
RenderObject *&character_light_pass_effect = character_shared_effects[CHAR_EFFECT_LIGHT_PASS];
RenderObject *&character_dissolve_effect = character_shared_effects[CHAR_EFFECT_DISSOLVE];

namespace {

constexpr uint32_t CHAR_EFFECT_CARRIER_FORMAT = 0x87;
constexpr uint32_t CHAR_MODEL_FORMAT = 0x8008D;
constexpr uint32_t CHAR_SHADOW_FORMAT = 0x8100D;

// One animation in the three orders of the records.
struct AnimationRow {
    int32_t type_name;  // TYPE_ANIM_*
    int32_t name;       // ANIM_*
    int32_t count;      // COUNT_*
    int32_t first;      // FIRST_*
};

// The four arrays number the animations independently, so a row is what ties one animation
// together across them. Both the copying of names and the search for first frames walk this table.
const AnimationRow animation_rows[ANIM_COUNT] = {
    {TYPE_ANIM_STAND, ANIM_STAND, COUNT_STAND, FIRST_STAND},
    {TYPE_ANIM_RUN, ANIM_RUN, COUNT_RUN, FIRST_RUN},
    {TYPE_ANIM_HURT, ANIM_HURT, COUNT_HURT, FIRST_HURT},
    {TYPE_ANIM_JUMP, ANIM_JUMP, COUNT_JUMP, FIRST_JUMP},
    {TYPE_ANIM_DEATH, ANIM_DEATH, COUNT_DEATH, FIRST_DEATH},
    {TYPE_ANIM_ATTACK, ANIM_ATTACK, COUNT_ATTACK, FIRST_ATTACK},
    {TYPE_ANIM_SNDATTACK, ANIM_SNDATTACK, COUNT_SNDATTACK, FIRST_SNDATTACK},
    {TYPE_ANIM_THDATTACK, ANIM_THDATTACK, COUNT_THDATTACK, FIRST_THDATTACK},
    {TYPE_ANIM_TALK, ANIM_TALK, COUNT_TALK, FIRST_TALK},
    {TYPE_ANIM_SURF, ANIM_SURF, COUNT_SURF, FIRST_SURF},
};

void copy_type(CharacterInstance *c, CharacterType *t)
{
    c->friend_flag = t->friend_flag;
    c->draw = t->draw;
    c->shadows = t->shadows;
    c->self.Vie = c->max_life = t->life;
    c->kind = t->kind;
    c->parasite = t->parasite;
    c->gender = t->gender;
    c->scale = t->scale;
    c->fired = t->fired;
    for (int i = 0; i < ANIM_COUNT; i++) {
        c->frame_counts[i] = t->frame_counts[i];
        c->anim_speeds[i] = t->anim_speeds[i];
    }
    // Counts and speeds above have the same order in both records, but the names do not, so they
    // are copied through the table.
    for (const AnimationRow &row : animation_rows)
        c->anim_names[row.name] = t->anim_names[row.type_name];
    for (int k = 0; k < 3; k++)
        c->decal_weapon[k] = t->decal_weapon[k];
    c->attack_poses = t->attack_poses;
    c->history_count = t->history_init;
    c->anim_speed = t->anim_speed;
    c->sleeper = t->sleeper;
    c->weapon_shown = t->has_weapon;
    c->program = &t->program;
    c->model = t->model;
    c->smooth_model = t->smooth_model;
    c->weapon_model = t->weapon_model;
    c->column_point = t->column_point;
    c->weapon_bump_texture = t->weapon_bump_texture;
    c->bump_texture = t->bump_texture;
    c->texture = t->texture;
    c->weapon_texture = t->weapon_texture;
    c->shade_texture = t->shade_texture;
    c->weapon_shade_texture = t->weapon_shade_texture;
    c->type = t;
    // Negative means that no earlier state is saved, which is what lets a first hit switch the
    // character to HURT.
    c->state_before_hurt = -1;
}

// A morph object of the mesh that draws with shared effect 1.
void build_model_object(RenderObject *object, const Mesh *mesh)
{
    robj_from_mesh(object, CHAR_MODEL_FORMAT, mesh);
    if (character_shared_effects[1])
        robj_share_effect(object, character_shared_effects[1]);
}

}  // namespace

void char_build_render_objects(CharacterInstance *c)
{
    // The model is used without a null test, so callers must leave out characters of the
    // model-less kind.
    build_model_object(&c->render_objects[CHAR_ROBJ_MODEL], c->model);
    if (!char_low_detail)
        build_model_object(&c->render_objects[CHAR_ROBJ_SMOOTH], c->smooth_model);
    robj_build_shadow_volume(&c->render_objects[CHAR_ROBJ_SHADOW], c->model, CHAR_SHADOW_FORMAT);
    if (c->weapon_shown && c->weapon_model) {
        build_model_object(&c->render_objects[CHAR_ROBJ_WEAPON], c->weapon_model);
        robj_build_shadow_volume(&c->render_objects[CHAR_ROBJ_WEAPON_SHADOW], c->weapon_model,
                                 CHAR_SHADOW_FORMAT);
    }
}

namespace {

// OPEN of the program with the exchange block describing c; a program
// without OPEN runs nothing.
void run_open(CharacterInstance *c)
{
    // The exchange block is loaded before the test for OPEN, so it describes c even when no script
    // runs.
    WO = 0;
    char_exchange_load(c);
    ScriptFunction *open = c->program ? c->program->open : nullptr;
    if (!open)
        return;
    char_run_script(c, open);
    script_reset_arguments(open);
}

void place_in_room(CharacterInstance *c)
{
    if (char_find_room_at_position(c->self.Coo) < 0)
        return;
    // The search's return value is used just as a success test; the room itself is read from WO.
    c->room = c->next_room = WO;
    Vec3 &coo = c->self.Coo;
    // The character's position serves to choose the room and is then replaced by the room's own
    // position.
    coo = scene.first_set[WO]->position;
    char_take_room_lights(c);
    zone_walk_links(&scene, -1, WO, 0, 5);
    // Without a floor the character keeps the room centre's height.
    floor_point = coo;
    // Y grows downwards, so the cast runs from 2.5 above the room's position to 50 below it.
    if (char_floor_below_with_objects({coo.x, coo.y - 2.5f, coo.z}, {coo.x, coo.y + 50.0f, coo.z}))
        coo.y = floor_point.y;
    c->move_dir = {1.0f, 0.0f, 0.0f};
    c->nav_point = coo;
}

void find_first_frames(CharacterInstance *c, const CharacterType *t)
{
    const bool plain = t->plain_frame_names != 0;
    char name[CHAR_NAME_TEXT];
    for (const AnimationRow &row : animation_rows) {
        // Stays -1 for an animation without a name, and code that poses by this index has to test
        // for that.
        c->anim_first_frames[row.first] = -1;
        const char *base = c->anim_names[row.name];
        if (!base)
            continue;
        const int32_t count = c->frame_counts[row.count];
        // Frame numbers in names start at 1: with a count of 12, counter 0 gives 1 and counter 14
        // gives 3. A count of zero would make the remainder undefined, so it falls back to 1.
        const int32_t n = count > 0 ? c->anim_frame % count + 1 : 1;
        char_frame_name(name, sizeof name, base, n, count, row.name == ANIM_STAND, plain);
        c->anim_first_frames[row.first] = char_name_matches(t->model, name);
    }
    const char *stand = c->anim_names[ANIM_STAND];
    const int32_t count = c->frame_counts[COUNT_STAND];
    if (!stand)
        return;
    // Plain names carry no number, so the second frame cannot be looked up by name and is taken as
    // the one after the first.
    if (plain) {
        c->frame_a = c->anim_first_frames[FIRST_STAND];
        c->frame_b = c->frame_a + 1;
        return;
    }
    const int32_t n = count > 0 ? c->anim_frame % count + 1 : 1;
    // The following frame wraps round: with a count of 12, counter 11 gives n = 12 and next = 1.
    // With a count of 1 both slots name the same frame.
    const int32_t next = count > 0 ? (c->anim_frame + 1) % count + 1 : 1;
    char_frame_name(c->frame_name, CHAR_NAME_TEXT, stand, n, count, true, false);
    char_frame_name(c->next_frame_name, CHAR_NAME_TEXT, stand, next, count, true, false);
    c->frame_a = char_name_matches(t->model, c->frame_name);
    c->frame_b = char_name_matches(t->model, c->next_frame_name);
}

}  // namespace

// With base "run" and n = 3, a count of 12 gives "run03" and a count of 8 gives "run3". Standing
// frames are padded whatever the count, and a plain name is the base alone. Text longer than the
// buffer is cut off.
void char_frame_name(char *out, int32_t size, const char *base, int32_t n, int32_t count, bool stand, bool plain)
{
    if (plain)
        std::snprintf(out, static_cast<size_t>(size), "%s", base);
    else if (stand || count >= 10)
        std::snprintf(out, static_cast<size_t>(size), n < 10 ? "%s0%d" : "%s%d", base, n);
    else
        std::snprintf(out, static_cast<size_t>(size), "%s%d", base, n);
}

void char_create_shared_effects()
{
    for (int k = 0; k < CHAR_SHARED_EFFECTS; k++) {
        // Filled entries are kept, so this can be called for each new character at little cost.
        if (character_shared_effects[k])
            continue;
        RenderObject *object = robj_init(new RenderObject());
        robj_set_renderer(object, &renderer_state);
        Mesh *box = mesh_new();
        meshgen_box(box, 1.0f, 1.0f, 1.0f);
        robj_from_mesh(object, CHAR_EFFECT_CARRIER_FORMAT, box);
        // The box was needed just to give the object geometry to carry its effect.
        mesh_destroy(box);
        object->flags |= ROBJ_OWN_EFFECT;
        // The message is allocated and must be freed here. The object is stored even after a
        // failure, so the entry counts as filled and is not tried again.
        if (char *failure = fx_create_object_effect(object, character_effect_scripts[k])) {
            log_message("characters", "shared character effect %d: %s", k, failure);
            std::free(failure);
        }
        character_shared_effects[k] = object;
    }
}

void char_release_shared_effects()
{
    for (RenderObject *&object : character_shared_effects) {
        if (!object)
            continue;
        robj_release(object);
        delete object;
        // Cleared so that the next character created builds the effect anew.
        object = nullptr;
    }
}

int32_t char_create_instance(CharacterInstance *c, const char *path, int32_t counted)
{
    // Both refusals, an unknown type and a full array, come before c is touched, so on -1 the
    // caller's instance is unchanged.
    CharacterType *t = char_find_type(path);
    if (!t)
        return -1;
    if (character_count >= CHAR_MAX_LIVE) {
        log_message("characters", "%s: no room for another live character (%d)", path, CHAR_MAX_LIVE);
        return -1;
    }
    char_refresh_type_normals(t);

    std::memset(c->recent_rooms, 0xFF, sizeof c->recent_rooms);
    std::memset(&c->net_float, 0xFF, sizeof c->net_float);
    // All bits set makes each float of the Vec3 a NaN, so the centre is not a usable point until a
    // refresh computes it.
    std::memset(&c->weapon_centre, 0xFF, sizeof c->weapon_centre);
    c->attack_done = -1;
    c->final_marker = -1;
    std::memset(c->carried, 0, sizeof c->carried);
    c->fireball_charges = c->thunder_charges = 0;
    c->hidden_by = -1;
    c->counted = counted ? 1 : 0;

    // The name must be null or a heap string on entry, so an instance being created for the first
    // time needs this field cleared.
    std::free(c->name);
    c->name = strdup(path);
    // An uncounted character takes the slot but does not raise the count, so loops that stop at
    // character_count do not reach it, and the next creation gets the same slot unless the count
    // has changed meanwhile.
    const int32_t slot = character_count;
    character_instances[slot] = c;
    if (counted)
        character_count++;

    CharacterThis &self = c->self;
    self.prev1 = self.prev2 = self.prev3 = self.Added = self.Ennemi = c->dead_target = -1;
    c->steering_marker = 0;
    c->move_dir = {0.0f, 0.0f, 0.0f};
    self.Angle = 180.0f;
    self.Coo = {0.0f, 0.0f, 0.0f};
    self.State = char_code_idle;
    c->anim_frame = 0;
    c->anim_phase = 0.0f;
    self.style = 0;
    self.altered = 0;
    self.Rest = 0;
    // Has to precede the building below, which reads the kind, the models and weapon_shown from c.
    copy_type(c, t);

    char_create_shared_effects();
    if (c->kind != CHAR_KIND_NO_MODEL)
        char_build_render_objects(c);
    // Runs before the placing, so the room is looked up from the position as it stands after OPEN.
    run_open(c);
    if (scene.first_count > 0)
        place_in_room(c);

    // Taken after the placing, so that the previous and the current room start out equal.
    c->previous_room = c->room;
    self.actual = c->room;
    c->state_at_change = 0;
    c->nav_heading = 0.0f;
    self.snd_actual = room_second_candidate;
    c->added_at_change = -1;
    self.Added = -1;
    c->slot_index = slot;
    if (c->kind != CHAR_KIND_NO_MODEL)
        find_first_frames(c, t);
    // Matches no frame, so the first refresh uploads both slots.
    c->uploaded_a = c->uploaded_b = c->uploaded_counter = -1;
    return slot;
}

int32_t char_create_remote(const char *path, CharacterInstance *c)
{
    // The label is written on success alone; a failed creation leaves it as it was.
    const int32_t slot = char_create_instance(c, path, 0);
    if (slot >= 0)
        std::snprintf(c->label, sizeof c->label, "%s", "on Server");
    return slot;
}

int32_t char_create_counted(const char *path, CharacterInstance *c)
{
    return char_create_instance(c, path, 1);
}
