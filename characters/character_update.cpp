/*
 * Runs one character for one frame: char_update decides whether it runs at all and with what time
 * step, then takes it through damage, lights, floor, script, animation, blows and death. Its
 * navigation values are first copied from the instance into shared globals (Dir, WO, NEXT_WO and
 * several char_ variables), and write_back stores the results at the end. Those globals hold one
 * character at a time, so updates must not be nested or interleaved. The animation helpers run
 * after the script and so act on the state it left.
 */
#include "characters/character_update.h"

#include <cmath>

#include "base/app_state.h"
#include "base/log.h"
#include "base/vec3.h"
#include "characters/character_attacks.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_lights.h"
#include "characters/character_model.h"
#include "characters/character_movement.h"
#include "characters/character_rooms.h"
#include "characters/character_type.h"
#include "scene/scene_record.h"
#include "script/script.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/wo_pickables.h"
#include "world/wo_tags.h"
#include "world/world_network.h"

namespace {

constexpr float ACTIVITY_FACTOR = 1.5f;
// The fade is the death clock times 0.005, so it reaches 1 when the clock reaches 200.
constexpr float DEATH_CLOCK_LIMIT = 200.0f;

// The range tests must come before the table read, since a room number can be negative or past the
// end.
bool room_valid(int32_t r)
{
    return r >= 0 && r < scene.first_count && r < SCENE_MAX_OBJECTS && scene.first_set[r];
}

// One update in three, with a tripled step.
bool reduced_rate(CharacterInstance *c, int32_t *step)
{
    c->throttle_counter = (c->throttle_counter + 1) % 3;
    if (c->throttle_counter != 0)
        return false;
    *step = 3;
    return true;
}

// A network game, hosted or joined, whoever else is in it: a host alone in
// its game plays it as one that players may join at any moment.
bool network_game() { return game_network_mode != 0; }

// Whether the character runs this frame, and with which step.
bool choose_rate(CharacterInstance *c, int32_t *step)
{
    *step = 1;
    // The room test also protects the scene.first_set read below: a player gets this far even
    // without a valid room.
    if (network_game() || !room_valid(c->room) || c->kind == CHAR_KIND_NO_MODEL)
        return true;
    // With a view distance of 40, near means within 60.
    const bool near = vec3::distance(c->self.Coo, vec3::from(camera_position)) <= ACTIVITY_FACTOR * view_far_distance;
    // The view's visibility of the frame: `mark` holds the marks of the
    // character updated last, `drawn` the frame's copy of the view's marks.
    if (!scene.first_set[c->room]->drawn) {
        // Out of sight, a sleeper or a distant character stands still altogether; a near one still
        // runs at the reduced rate.
        if (c->sleeper || !near)
            return false;
        return reduced_rate(c, step);
    }
    if (near) {
        c->throttle_counter = 0;
        return true;
    }
    return reduced_rate(c, step);
}

// The remainder keeps the sign of the angle: 725 gives 5, but -370 gives -10.
float loaded_heading(const CharacterInstance *c)
{
    return static_cast<float>(script_float_to_int(c->self.Angle) % 360);
}

int32_t rest_state(const CharacterInstance *c)
{
    return FLY && c->kind == CHAR_KIND_PLAYER ? CHAR_SURF : CHAR_IDLE;
}

// The attack variant's entry of a per-animation table, or -1 for an unknown
// variant.
int32_t attack_entry(const CharacterInstance *c)
{
    switch (c->self.style) {
    case 0: return COUNT_ATTACK;
    case 1: return COUNT_SNDATTACK;
    case 2: return COUNT_THDATTACK;
    default: return -1;
    }
}

void restart(CharacterInstance *c, int32_t state)
{
    c->anim_frame = 0;
    c->anim_phase = 0.0f;
    c->self.State = state;
}

// Each pass moves on by one frame at most, because the phase restarts at 0 and drops what is left
// over. With 0.4 added per pass, the third pass reaches 1.2 and steps the frame. An attack makes
// twice its anim_speeds entry in passes, so an entry of 3 gives 6; an unknown variant gets 2.
void advance_clock(CharacterInstance *c)
{
    int32_t n = 1;
    if (c->self.State == CHAR_HIT) {
        const int32_t e = attack_entry(c);
        if (e >= 0)
            n = c->anim_speeds[e];
        n *= 2;
    }
    for (int32_t k = 0; k < n; k++) {
        c->anim_phase += DT * c->anim_speed;
        if (c->anim_phase > 1.0f) {
            c->anim_frame++;
            c->anim_phase = 0.0f;
        }
    }
}

void end_animations(CharacterInstance *c)
{
    CharacterThis &s = c->self;
    switch (s.State) {
    case CHAR_HIT: {
        // An attack variant without a length never ends by itself.
        const int32_t e = attack_entry(c);
        if (e >= 0 && c->anim_frame >= c->frame_counts[e]) {
            s.Mode = 0;
            restart(c, rest_state(c));
        }
        break;
    }
    case CHAR_JUMP:
        if (c->anim_frame >= c->frame_counts[COUNT_JUMP])
            restart(c, rest_state(c));
        break;
    case CHAR_HURT:
        if (c->anim_frame >= c->frame_counts[COUNT_HURT]) {
            restart(c, rest_state(c));
            // Recording the new state here keeps the next char_update from seeing a change and
            // overwriting added_at_change.
            c->state_at_change = s.State;
            c->state_before_hurt = -1;
        }
        break;
    case CHAR_TALK:
        if (c->anim_frame > c->frame_counts[COUNT_TALK])
            s.State = CHAR_IDLE;
        break;
    default:
        break;
    }
}

// Index 0 holds the newest position, so the shift runs from the end to avoid overwriting entries
// not yet moved. A negative count switches recording off.
void record_history(CharacterInstance *c)
{
    if (c->history_count < 0)
        return;
    for (int i = CHAR_HISTORY - 1; i > 0; i--)
        c->position_history[i] = c->position_history[i - 1];
    c->position_history[0] = c->self.Coo;
    c->history_count = c->history_count + 1 < CHAR_HISTORY ? c->history_count + 1 : CHAR_HISTORY;
}

// Larger y is lower. With the lowest floor at 10, a character dies beyond 14; by day, sinking
// below the cloud level is enough.
void check_falls(CharacterInstance *c)
{
    const float y = c->self.Coo.y;
    if (level_clouds && !level_night && y > level_y_clouds)
        c->self.Vie = -1.0f;
    if (y > level_lowest_floor + 4.0f)
        c->self.Vie = -1.0f;
}

// Runs once per death, because the caller tests for CHAR_DEATH, which is set here first. The
// marker must be tested for a negative value before its low bit, since that bit is also set in -1.
void die(CharacterInstance *c)
{
    c->self.State = CHAR_DEATH;
    char_spawn_death_copy(c);
    c->anim_frame = 0;
    c->anim_phase = 0.0f;
    c->weapon_shown = 0;
    if (c->program && c->program->close)
        char_run_script(c, c->program->close);
    char_drop_carried(c);
    // A character not spawned from a marker (-1) is no FINAL target.
    if (c->final_marker >= 0 && (c->final_marker & 1))
        targets_reached++;
}

void rest_and_surf_loops(CharacterInstance *c)
{
    CharacterThis &s = c->self;
    if (s.State == CHAR_REST && c->anim_frame > c->frame_counts[COUNT_STAND]) {
        restart(c, CHAR_IDLE);
        s.Fatigue = 0;
    } else if (s.State == CHAR_SURF && c->anim_frame > c->frame_counts[COUNT_SURF]) {
        restart(c, CHAR_SURF);
        s.Fatigue = 0;
    }
}

void load_block(CharacterInstance *c)
{
    char_subtarget_point = c->nav_target;
    char_target_point = c->nav_point;
    NEXT_WO = c->next_room;
    char_recent_rooms = c->recent_rooms;
    char_prev_room = c->previous_room;
    WO = c->room;
    char_find_room_at_position(c->self.Coo);
    c->self.snd_actual = room_second_candidate;
    // The search may have moved WO to another room; the instance then follows and remembers the
    // room it left.
    if (WO != c->room) {
        c->previous_room = c->room;
        c->room = WO;
        // The saved room marks belong to the room left: recompute them here.
        c->zone_marks_stale = 1;
    }
}

void write_back(CharacterInstance *c)
{
    c->move_dir = Dir;
    c->next_room = NEXT_WO;
    c->nav_point = char_target_point;
    c->nav_target = char_subtarget_point;
    c->nav_heading = char_turn_total;
}

}  // namespace

// The server queues a drop for every player and itself, a client sends it to
// the server; only a single-player game spawns the items at once.
void char_drop_carried(CharacterInstance *c)
{
    if (network_game()) {
        world_send_hooks().send_add_woa_from_bot(c->slot_index, game_network_mode > 0 ? -1 : 0);
        return;
    }
    for (int32_t type = 0; type < CHAR_CARRIED_TYPES; type++)
        for (int32_t k = 0; k < c->carried[type]; k++)
            wo_spawn_pickable(type, &c->self.Coo.x, 1);
}

void char_run_script(CharacterInstance *c, ScriptFunction *function)
{
    if (!function)
        return;
    script_set_instruction_limit(CHAR_SCRIPT_BUDGET);
    script_run_function(function, &c->self);
    // The flag sits on the type, so many instances sharing one faulty script give a single
    // message.
    if (script_instruction_limit_reached() && c->type && !c->type->reported_stuck) {
        c->type->reported_stuck = 1;
        log_message("characters", "a script of %s ran too long and was stopped for this frame",
                    c->name ? c->name : "a character");
    }
    script_set_instruction_limit(0);
}

void char_update(CharacterInstance *c)
{
    CharacterThis &s = c->self;
    c->updated = 0;
    if (c->kind != CHAR_KIND_PLAYER && !room_valid(c->room))
        return;
    // These resets come before the rate choice, so they also apply on frames the character sits
    // out.
    s.Ennemi = -1;
    c->dead_target = -1;
    s.Speed = walk_speed;
    c->seated = 0;
    int32_t step = 1;
    if (!choose_rate(c, &step))
        return;
    c->updated = 1;
    // A character run one frame in three gets three frames' time, so its timers keep pace with the
    // others.
    DT = static_cast<float>(step) * frame_time;

    if (c->effect_countdown > 0)
        c->effect_countdown--;
    char_turn_total = c->nav_heading;
    current_character = c;
    if (c->state_at_change != s.State) {
        c->state_at_change = s.State;
        c->added_at_change = s.Added;
    }
    char_heading = loaded_heading(c);
    char_position = s.Coo;
    if (s.State != CHAR_HIT)
        c->attacking = 0;
    // Kept to detect, after damage and script have run, whether either changed the state.
    const int32_t state_at_start = s.State;

    if (s.State == CHAR_HIT && c->anim_frame >= 3 && c->attack_done == 0)
        char_attack_launch(c);
    load_block(c);
    // Damage is tested from a point 1.5 above the character's position; the real position is put
    // back afterwards.
    char_position = {s.Coo.x, s.Coo.y - 1.5f, s.Coo.z};
    char_take_damage(c, char_position);
    const int32_t zone = char_zone_of(c);
    char_choose_lights(c, zone);
    char_position = s.Coo;
    // load_block may have changed previous_room after copying it, so the global is loaded again.
    char_prev_room = c->previous_room;
    NEXT_WO = c->next_room;
    if (level_magic_carpet && (c->kind == 0 || c->kind == 2)) {
        // The lean fades by a tenth per update, 1 to 0.9 to 0.81, whatever the time step.
        s.Bend *= 0.9f;
        s.BendNoise *= 0.9f;
    } else {
        s.Bend = s.BendNoise = 0.0f;
    }
    char_mark_rooms(c, zone);
    if (s.Vie > 0.0f)
        char_follow_floor(c);
    Dir = c->move_dir;
    if (c->hurt_timer > 0.0f)
        c->hurt_timer -= DT;
    if (s.Vie > 0.0f && c->program)
        char_run_script(c, c->program->loop);

    // Pushes the character back on each update spent in the first hurt frame. The step is
    // frame_time, not DT, so it is not tripled at the reduced rate.
    if (s.State == CHAR_HURT && c->anim_frame < 1) {
        char_move(-frame_time);
        char_move(-frame_time);
    }
    record_history(c);
    // A new state starts its animation from the first frame, and clearing attack_done lets a new
    // attack launch.
    if (s.State != state_at_start) {
        c->anim_frame = 0;
        c->anim_phase = 0.0f;
        c->attack_done = 0;
    }
    if (s.State == CHAR_HIT)
        char_pick_melee_target();
    advance_clock(c);
    end_animations(c);
    // An attack with a commanded character only flags that one as asked; without one, it strikes
    // by itself from frame 4. If end_animations has just ended the attack, neither happens.
    if (s.State == CHAR_HIT && c->commanded >= 0 && c->commanded < CHAR_MAX_LIVE &&
        character_instances[c->commanded])
        character_instances[c->commanded]->asked = 1;
    if (s.State == CHAR_HIT && c->anim_frame > 3 && c->commanded < 0)
        char_melee_blows(c);
    // Comes after the script, so a fatal fall overrides any life the script has set, and the death
    // steps below follow in the same update.
    check_falls(c);
    if (s.Vie < 0.0f) {
        if (c->death_time < DEATH_CLOCK_LIMIT)
            c->death_time += DT;
        c->death_fade = c->death_time * 0.005f;
    }
    if (s.Vie <= 0.0f && s.State != CHAR_DEATH)
        die(c);
    rest_and_surf_loops(c);
    if (c->kind != CHAR_KIND_NO_MODEL)
        char_select_keyframes(c);
    write_back(c);
}
