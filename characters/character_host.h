// The character programs' two host tables: the host variables and natives
// (character_script_symbols) and the THIS member table (character_this_fields)
// over the first 35 words of the running CharacterInstance. A program links
// against the rows in this order, so rows are never added, moved or removed:
// a native's behaviour changes in place.
#pragma once
#include <cstdint>

#include "script/script.h"

// 25 host variables, an end row, 145 native rows (ten functions bound under
// two names), an end row.
extern const ScriptSymbol character_script_symbols[];
// 35 members and an end row.
extern const ScriptThisMember character_this_fields[];

// The natives, one function per distinct native. Each acts on
// current_character and the exchange block and reads its arguments from the
// argument records.
namespace char_natives {
// 135 natives are declared here; with ten of them bound under two names they fill the 145 native
// rows. The order of the declarations is free, since the table rows alone decide what a program
// links to, and declaring a function does not give scripts a way to call it. Inside this namespace
// the name hides the C library's rand, so code here that wants the library function must write
// ::rand.
int32_t rand(ScriptVariable *args);
int32_t sit_on_chair(ScriptVariable *args);
// State codes are variables that a script may assign, so State has to be compared with
// char_code_idle and its fellows. A test against the constant CHAR_IDLE would go wrong once a
// script has changed the value.
int32_t state_idle(ScriptVariable *args);
int32_t state_idle_or_rest(ScriptVariable *args);
int32_t state_wait(ScriptVariable *args);
int32_t state_walk(ScriptVariable *args);
int32_t state_surf(ScriptVariable *args);
int32_t state_hit(ScriptVariable *args);
int32_t state_rest(ScriptVariable *args);
int32_t state_jump(ScriptVariable *args);
// Not the same function as Step further down. The names differ only in case, and a mix-up still
// compiles because both have the same signature.
int32_t step(ScriptVariable *args);
int32_t sidestep(ScriptVariable *args);
int32_t go_up(ScriptVariable *args);
int32_t go_down(ScriptVariable *args);
int32_t go_to_opposite(ScriptVariable *args);
// WO is not among the values char_exchange_load sets. It must be set before a script that uses it
// runs, or it still holds the room of the character handled before.
int32_t wo_add_in_room(ScriptVariable *args);
// While a script runs, char_heading and the instance's Angle are separate values: the first was
// reduced to whole degrees within one turn at load, the second was not. Changing one does not
// change the other.
int32_t rotation(ScriptVariable *args);
int32_t rotation_update(ScriptVariable *args);
int32_t best_move(ScriptVariable *args);
// One underscore separates this name from goto_next_room. They are two functions, each needing its
// own definition, not one function bound under two names.
int32_t goto_nextroom(ScriptVariable *args);
int32_t goto_next_room(ScriptVariable *args);
int32_t goto_next_room_wisp(ScriptVariable *args);
int32_t goto_next_room_search(ScriptVariable *args);
// The int32_t return cannot carry a fraction, so a script that compares the distance sees whole
// numbers. The same holds for the other distance_to_ natives.
int32_t distance_to_wo(ScriptVariable *args);
int32_t inside_wo(ScriptVariable *args);
int32_t adjust_orientation(ScriptVariable *args);
int32_t distance_to_object(ScriptVariable *args);
int32_t goto_object(ScriptVariable *args);
int32_t resume(ScriptVariable *args);
int32_t update_moving_or_rest(ScriptVariable *args);
int32_t close_to_other_bot(ScriptVariable *args);
int32_t new_room(ScriptVariable *args);
int32_t search_objects(ScriptVariable *args);
// Coo was copied into char_position when the block was loaded, so the two can differ during a run.
// Code that needs the position must choose between them on purpose.
int32_t move(ScriptVariable *args);
int32_t side_move(ScriptVariable *args);
int32_t target_object(ScriptVariable *args);
int32_t rest_prevent_fall(ScriptVariable *args);
int32_t hazard_move(ScriptVariable *args);
int32_t test_throw_objects(ScriptVariable *args);
int32_t ia_basic_stuffs(ScriptVariable *args);
int32_t ia_basic_fight1(ScriptVariable *args);
int32_t goto_target_place(ScriptVariable *args);
int32_t target_place_hero(ScriptVariable *args);
int32_t set_destination(ScriptVariable *args);
int32_t get_destination(ScriptVariable *args);
int32_t destination_reached(ScriptVariable *args);
int32_t hit_move(ScriptVariable *args);
int32_t hit_move_backward(ScriptVariable *args);
// An enemy is named by the slot in Ennemi, with -1 for none, so the value has to be tested before
// it indexes character_instances.
int32_t ennemi_attack(ScriptVariable *args);
int32_t ennemi_direction(ScriptVariable *args);
int32_t ennemi_hit_move_backward(ScriptVariable *args);
int32_t ennemi_hit_move(ScriptVariable *args);
int32_t ennemi_close(ScriptVariable *args);
int32_t friend_close(ScriptVariable *args);
int32_t ennemi_close_wisp(ScriptVariable *args);
int32_t under_attack(ScriptVariable *args);
int32_t dead_near(ScriptVariable *args);
int32_t goto_deadperson(ScriptVariable *args);
int32_t distance_to_deadperson(ScriptVariable *args);
int32_t ennemi_in_environment(ScriptVariable *args);
int32_t hero_in_environment(ScriptVariable *args);
// This and the next two return float, while the other natives return int32_t. A call through a
// function pointer must use the matching type, as the language leaves a call through the wrong one
// undefined.
float ennemi_x(ScriptVariable *args);
float ennemi_y(ScriptVariable *args);
float ennemi_z(ScriptVariable *args);
int32_t ennemi_in_environment_far(ScriptVariable *args);
int32_t ennemi_close_near_death(ScriptVariable *args);
int32_t target_ennemi(ScriptVariable *args);
int32_t goto_ennemi(ScriptVariable *args);
int32_t distance_to_ennemi(ScriptVariable *args);
int32_t goto_hero(ScriptVariable *args);
int32_t distance_to_hero(ScriptVariable *args);
// Vie is a float and 0 counts as dead, so a test for life has to be Vie > 0, as in
// char_check_level_end. A life of 0.5 is still alive but becomes 0 when truncated to an integer.
int32_t check_life_points(ScriptVariable *args);
int32_t run_script_object_closer(ScriptVariable *args);
int32_t test_collision_hero_random(ScriptVariable *args);
int32_t test_collision_hero_random_context(ScriptVariable *args);
int32_t test_collision_hero_final(ScriptVariable *args);
int32_t test_collision_hero_final2(ScriptVariable *args);
int32_t test_collision_hero(ScriptVariable *args);
int32_t random_thunderbolt(ScriptVariable *args);
int32_t random_thunderbolt_nopain(ScriptVariable *args);
int32_t intuition(ScriptVariable *args);
int32_t ia_wisp(ScriptVariable *args);
int32_t influenced_by_wisp(ScriptVariable *args);
int32_t set_influence(ScriptVariable *args);
int32_t Asked(ScriptVariable *args);
int32_t Command(ScriptVariable *args);
int32_t Has(ScriptVariable *args);
int32_t Commanding(ScriptVariable *args);
int32_t SetCommand(ScriptVariable *args);
int32_t SetOwned(ScriptVariable *args);
int32_t HeroGot(ScriptVariable *args);
int32_t CostForHero(ScriptVariable *args);
int32_t HeroAddLife(ScriptVariable *args);
int32_t Uncommand(ScriptVariable *args);
int32_t HeroCount(ScriptVariable *args);
int32_t ObjectCount(ScriptVariable *args);
int32_t ObjectSetCount(ScriptVariable *args);
int32_t Step(ScriptVariable *args);
int32_t BackStep(ScriptVariable *args);
int32_t LeftStep(ScriptVariable *args);
int32_t RightStep(ScriptVariable *args);
int32_t Left(ScriptVariable *args);
int32_t Right(ScriptVariable *args);
int32_t Action(ScriptVariable *args);
int32_t Action2(ScriptVariable *args);
int32_t Potions(ScriptVariable *args);
int32_t Weapon1(ScriptVariable *args);
int32_t Weapon2(ScriptVariable *args);
int32_t Weapon3(ScriptVariable *args);
int32_t Weapon4(ScriptVariable *args);
int32_t Weapon5(ScriptVariable *args);
int32_t Weapon6(ScriptVariable *args);
int32_t Weapon7(ScriptVariable *args);
int32_t Weapon8(ScriptVariable *args);
int32_t Weapon9(ScriptVariable *args);
int32_t damage_from_fog(ScriptVariable *args);
int32_t change_weapon(ScriptVariable *args);
int32_t test_config(ScriptVariable *args);
int32_t talk(ScriptVariable *args);
int32_t follow_hero(ScriptVariable *args);
int32_t nb_fireballs(ScriptVariable *args);
int32_t nb_thunders(ScriptVariable *args);
int32_t circle_fireballs(ScriptVariable *args);
int32_t set_number_fireballs(ScriptVariable *args);
int32_t set_number_thunders(ScriptVariable *args);
int32_t add_number_fireballs(ScriptVariable *args);
int32_t add_number_thunders(ScriptVariable *args);
// The four mode natives are not declared in the order of the Mode numbers: meteors stand before
// thunders here, while Mode uses 2 for thunders and 3 for meteors.
int32_t mode_normal(ScriptVariable *args);
int32_t mode_fireballs(ScriptVariable *args);
int32_t mode_meteors(ScriptVariable *args);
int32_t mode_thunders(ScriptVariable *args);
int32_t sound_play(ScriptVariable *args);
int32_t sound_stop(ScriptVariable *args);
int32_t sound_loop(ScriptVariable *args);
int32_t is_sound_playing(ScriptVariable *args);
}  // namespace char_natives
