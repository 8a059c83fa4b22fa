/*
 * Holds the single copy of the exchange block that the running character's script and the natives
 * share, and fills it from an instance. Apart from the room history, the values are copied, so
 * changing them here does not change the instance until they are stored back.
 */
#include "characters/character_exchange.h"

#include "script/script.h"

#include "characters/character_instance.h"

int32_t char_code_idle = CHAR_IDLE, char_code_walk = CHAR_WALK, char_code_hit = CHAR_HIT,
        char_code_rest = CHAR_REST, char_code_death = CHAR_DEATH, char_code_jump = CHAR_JUMP,
        char_code_hurt = CHAR_HURT, char_code_talk = CHAR_TALK, char_code_surf = CHAR_SURF;
int32_t char_code_misc[6] = {191, 192, 193, 194, 195, 196};
int32_t FLY = 0;
int32_t WO = -1;
int32_t NEXT_WO = -1;
Vec3 Dir = {0.0f, 0.0f, 0.0f};
float DT = 1.0f;
float char_pi = 3.1415927f;

float char_heading = 0.0f;
Vec3 char_position = {0.0f, 0.0f, 0.0f};
int32_t char_prev_room = -1;
int32_t *char_recent_rooms = nullptr;
Vec3 char_target_point = {0.0f, 0.0f, 0.0f};
Vec3 char_subtarget_point = {0.0f, 0.0f, 0.0f};
float char_turn_total = 0.0f;

int32_t level_enemies_dead = 0;

// WO, DT and FLY are not touched. An Angle of -370 gives a char_heading of -10, not 350, so code
// that needs a heading from 0 to 359 must wrap it.
void char_exchange_load(CharacterInstance *c)
{
    current_character = c;
    // The whole-degree remainder of Angle over 360, keeping Angle's sign.
    char_heading = static_cast<float>(script_float_to_int(c->self.Angle) % 360);
    char_position = c->self.Coo;
    Dir = c->move_dir;
    NEXT_WO = c->next_room;
    char_prev_room = c->previous_room;
    // A pointer into the instance, not a copy: a write through it changes c's history at once, and
    // it dangles once c is deleted.
    char_recent_rooms = c->recent_rooms;
    char_target_point = c->nav_point;
    char_subtarget_point = c->nav_target;
    char_turn_total = c->nav_heading;
}
