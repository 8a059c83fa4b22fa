// The character natives whose behaviour lands with the fight, navigation,
// steering and perception code. Until each lands it answers 0 here, so every
// row of the host table is callable from the start.
#include "characters/character_host.h"

namespace char_natives {

// The natives below leave their ScriptVariable parameter unnamed and read no global, so they can
// be called even while current_character is null.
int32_t go_to_opposite(ScriptVariable *) { return 0; }
int32_t goto_nextroom(ScriptVariable *) { return 0; }
int32_t goto_next_room(ScriptVariable *) { return 0; }
int32_t goto_next_room_wisp(ScriptVariable *) { return 0; }
int32_t goto_next_room_search(ScriptVariable *) { return 0; }
// The distance natives return int32_t, and 0 is a number a script can compare: a test for less
// than 5 holds and one for more than 5 fails.
int32_t distance_to_wo(ScriptVariable *) { return 0; }
int32_t adjust_orientation(ScriptVariable *) { return 0; }
int32_t distance_to_object(ScriptVariable *) { return 0; }
int32_t resume(ScriptVariable *) { return 0; }
int32_t update_moving_or_rest(ScriptVariable *) { return 0; }
int32_t close_to_other_bot(ScriptVariable *) { return 0; }
// Leaves self.Added as it was, so target_object answers the same before and after the call.
int32_t search_objects(ScriptVariable *) { return 0; }
int32_t side_move(ScriptVariable *) { return 0; }
int32_t rest_prevent_fall(ScriptVariable *) { return 0; }
int32_t hazard_move(ScriptVariable *) { return 0; }
int32_t test_throw_objects(ScriptVariable *) { return 0; }
int32_t ia_basic_stuffs(ScriptVariable *) { return 0; }
int32_t ia_basic_fight1(ScriptVariable *) { return 0; }
int32_t goto_target_place(ScriptVariable *) { return 0; }
// Stores nothing in self.target; get_destination still reflects the last set_destination.
int32_t target_place_hero(ScriptVariable *) { return 0; }
int32_t ennemi_direction(ScriptVariable *) { return 0; }
int32_t ennemi_hit_move_backward(ScriptVariable *) { return 0; }
int32_t ennemi_hit_move(ScriptVariable *) { return 0; }
// Answers without looking at self.Ennemi, so it can be 0 while target_ennemi gives 1 for the same
// character.
int32_t ennemi_close(ScriptVariable *) { return 0; }
int32_t friend_close(ScriptVariable *) { return 0; }
int32_t ennemi_close_wisp(ScriptVariable *) { return 0; }
int32_t under_attack(ScriptVariable *) { return 0; }
int32_t dead_near(ScriptVariable *) { return 0; }
int32_t goto_deadperson(ScriptVariable *) { return 0; }
int32_t distance_to_deadperson(ScriptVariable *) { return 0; }
int32_t ennemi_in_environment(ScriptVariable *) { return 0; }
// Writes no hero_index, so HeroGot, HeroCount and the other users of hero_of depend on the index
// the character already holds.
int32_t hero_in_environment(ScriptVariable *) { return 0; }
int32_t ennemi_in_environment_far(ScriptVariable *) { return 0; }
int32_t ennemi_close_near_death(ScriptVariable *) { return 0; }
int32_t distance_to_ennemi(ScriptVariable *) { return 0; }
int32_t distance_to_hero(ScriptVariable *) { return 0; }
int32_t test_collision_hero_random(ScriptVariable *) { return 0; }
int32_t test_collision_hero_random_context(ScriptVariable *) { return 0; }
int32_t test_collision_hero_final(ScriptVariable *) { return 0; }
int32_t test_collision_hero_final2(ScriptVariable *) { return 0; }
int32_t test_collision_hero(ScriptVariable *) { return 0; }
// Draws nothing from crt_rand, so a call does not shift the sequence that rand and the recoil
// natives use.
int32_t random_thunderbolt(ScriptVariable *) { return 0; }
int32_t random_thunderbolt_nopain(ScriptVariable *) { return 0; }
int32_t intuition(ScriptVariable *) { return 0; }
int32_t ia_wisp(ScriptVariable *) { return 0; }
int32_t damage_from_fog(ScriptVariable *) { return 0; }
int32_t follow_hero(ScriptVariable *) { return 0; }
int32_t circle_fireballs(ScriptVariable *) { return 0; }
// Touches no sound, so it does not change what is_sound_playing answers.
int32_t sound_stop(ScriptVariable *) { return 0; }

}  // namespace char_natives
