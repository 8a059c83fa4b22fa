// STAND-INS, to be deleted when their owners land: the navigation, steering
// and perception functions of the AI files, and the world-object, fireball
// and network calls of the game flow that movement, the control natives and
// the attacks use. Each records its calls (or does the least its callers
// need) so that tests can see them; callers keep the names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.h"

struct CharacterInstance;

// Every recorded call, in order ("wo_collect 3", "wo_apply_push_2 1 ...").
extern std::vector<std::string> hero_standin_calls;
// Clears the recording, the fireball list and the previous mouse x.
void hero_standins_reset();

// ---- AI (room graph, steering, perception) ----
// -1 when a equals b, b is not a valid room, b has no neighbours or a is a
// direct neighbour of b; else the last neighbour of b that is also one of a.
int32_t ai_room_between(int32_t a, int32_t b);
// Whether rooms a and b are the same or neighbours.
int32_t ai_rooms_adjacent(int32_t a, int32_t b);
int32_t ai_next_room_reached();
int32_t ai_side_step_around_hero();
int32_t ai_side_step_around_target();
int32_t ai_nearest_wo_with_key(int32_t wo);
void char_play_type_sound(CharacterInstance *c, int32_t sound);

// ---- World objects ----
// The current character collects object i: the last object moves into slot i.
void wo_collect(int32_t i);
void wo_pick_up(int32_t i, CharacterInstance *character);
void wo_apply_push(int32_t i, const float push[3], const float point[3]);
void wo_apply_push_2(int32_t i, const float push[3], const float point[3]);

// ---- Fireballs ----
// Appends a fireball of the caster (null: no caster) to `fireballs`, using
// one charge.
void game_fireball_add(CharacterInstance *caster, const float position[3], const float direction[3]);
// Whether a fireball of the list that may hit character_instances[character]
// lies within 2.0 of (x, y, z).
bool game_fireball_hits_character(float x, float y, float z, int32_t character);

// ---- Frame loop ----
extern int32_t mouse_x_previous;

// ---- Network senders (they send nothing below two players) ----
void netgame_send_update_thunders(int32_t slot, const float start[3], const float end[3]);
void netgame_send_update_fireballs(int32_t slot, const float start[3], const float direction[3]);
void netgame_send_instant_push_move(int32_t object, const float push[3], const float point[3]);
void netgame_send_object_update_kind3(int32_t slot, int32_t object);
void netgame_send_pushmove(int32_t slot, int32_t object, const float vector[3]);

// ---- Speech box (the HUD shows speech_line while speech_time runs) ----
extern const char *speech_line;
extern int32_t speech_time;
