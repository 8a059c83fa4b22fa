// The character exchange block: the globals that describe the character whose
// script or native is running. The update (and the creation's OPEN run) loads
// them from the instance before the script runs; natives read and write them;
// the update stores the changed ones back. Several are host variables of the
// character programs (WO, NEXT_WO, Dir, DT), next to the state codes and the
// other script-visible values.
#pragma once
#include <cstdint>

#include "base/matrix.h"

// Host variables of character programs. The state codes are ordinary
// variables (a script may assign them); natives compare State with these.
extern int32_t char_code_idle, char_code_walk, char_code_hit, char_code_rest, char_code_death,
    char_code_jump, char_code_hurt, char_code_talk, char_code_surf;
extern int32_t char_code_misc[6];  // MISC1 .. MISC6 = 191 .. 196
// 1 on a MAGICCARPET level (set by the level load).
extern int32_t FLY;
// The running character's room and the room it heads for (-1 at start).
extern int32_t WO;
extern int32_t NEXT_WO;
extern Vec3 Dir;
// Time step of the running update (1.0 at start).
extern float DT;
extern float char_pi;

// The running character's heading (degrees) and position, the room it came
// from and its recent rooms (the instance's history), its navigation target
// and intermediate point, and the turn it has made towards them.
extern float char_heading;
extern Vec3 char_position;
extern int32_t char_prev_room;
extern int32_t *char_recent_rooms;
extern Vec3 char_target_point;
extern Vec3 char_subtarget_point;
extern float char_turn_total;

// Set by char_check_level_end: no hostile non-friend character is alive.
extern int32_t level_enemies_dead;

struct CharacterInstance;
// Loads the block for c as a run of its program expects it: current_character,
// char_heading, char_position = Coo, Dir = move_dir, NEXT_WO, the room
// history and the navigation points. WO is left to the caller.
void char_exchange_load(CharacterInstance *c);
