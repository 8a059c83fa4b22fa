// The character natives whose behaviour lands with the movement, control,
// fight, navigation, steering, state and perception code. Until each lands it
// answers 0 here, so every row of the host table is callable from the start.
#include "characters/character_host.h"

namespace char_natives {

int32_t rand(ScriptVariable *) { return 0; }
int32_t sit_on_chair(ScriptVariable *) { return 0; }
int32_t state_idle(ScriptVariable *) { return 0; }
int32_t state_idle_or_rest(ScriptVariable *) { return 0; }
int32_t state_wait(ScriptVariable *) { return 0; }
int32_t state_walk(ScriptVariable *) { return 0; }
int32_t state_surf(ScriptVariable *) { return 0; }
int32_t state_hit(ScriptVariable *) { return 0; }
int32_t state_rest(ScriptVariable *) { return 0; }
int32_t state_jump(ScriptVariable *) { return 0; }
int32_t step(ScriptVariable *) { return 0; }
int32_t sidestep(ScriptVariable *) { return 0; }
int32_t go_up(ScriptVariable *) { return 0; }
int32_t go_down(ScriptVariable *) { return 0; }
int32_t wo_add_in_room(ScriptVariable *) { return 0; }
int32_t rotation(ScriptVariable *) { return 0; }
int32_t rotation_update(ScriptVariable *) { return 0; }
int32_t best_move(ScriptVariable *) { return 0; }
int32_t inside_wo(ScriptVariable *) { return 0; }
int32_t goto_object(ScriptVariable *) { return 0; }
int32_t new_room(ScriptVariable *) { return 0; }
int32_t move(ScriptVariable *) { return 0; }
int32_t target_object(ScriptVariable *) { return 0; }
int32_t set_destination(ScriptVariable *) { return 0; }
int32_t get_destination(ScriptVariable *) { return 0; }
int32_t destination_reached(ScriptVariable *) { return 0; }
int32_t hit_move(ScriptVariable *) { return 0; }
int32_t hit_move_backward(ScriptVariable *) { return 0; }
int32_t ennemi_attack(ScriptVariable *) { return 0; }
int32_t target_ennemi(ScriptVariable *) { return 0; }
int32_t goto_ennemi(ScriptVariable *) { return 0; }
int32_t goto_hero(ScriptVariable *) { return 0; }
int32_t check_life_points(ScriptVariable *) { return 0; }
int32_t run_script_object_closer(ScriptVariable *) { return 0; }
int32_t influenced_by_wisp(ScriptVariable *) { return 0; }
int32_t set_influence(ScriptVariable *) { return 0; }
int32_t Asked(ScriptVariable *) { return 0; }
int32_t Command(ScriptVariable *) { return 0; }
int32_t Has(ScriptVariable *) { return 0; }
int32_t Commanding(ScriptVariable *) { return 0; }
int32_t SetCommand(ScriptVariable *) { return 0; }
int32_t SetOwned(ScriptVariable *) { return 0; }
int32_t HeroGot(ScriptVariable *) { return 0; }
int32_t CostForHero(ScriptVariable *) { return 0; }
int32_t HeroAddLife(ScriptVariable *) { return 0; }
int32_t Uncommand(ScriptVariable *) { return 0; }
int32_t HeroCount(ScriptVariable *) { return 0; }
int32_t ObjectCount(ScriptVariable *) { return 0; }
int32_t ObjectSetCount(ScriptVariable *) { return 0; }
int32_t Step(ScriptVariable *) { return 0; }
int32_t BackStep(ScriptVariable *) { return 0; }
int32_t LeftStep(ScriptVariable *) { return 0; }
int32_t RightStep(ScriptVariable *) { return 0; }
int32_t Left(ScriptVariable *) { return 0; }
int32_t Right(ScriptVariable *) { return 0; }
int32_t Action(ScriptVariable *) { return 0; }
int32_t Action2(ScriptVariable *) { return 0; }
int32_t Potions(ScriptVariable *) { return 0; }
int32_t Weapon1(ScriptVariable *) { return 0; }
int32_t Weapon2(ScriptVariable *) { return 0; }
int32_t Weapon3(ScriptVariable *) { return 0; }
int32_t Weapon4(ScriptVariable *) { return 0; }
int32_t Weapon5(ScriptVariable *) { return 0; }
int32_t Weapon6(ScriptVariable *) { return 0; }
int32_t Weapon7(ScriptVariable *) { return 0; }
int32_t Weapon8(ScriptVariable *) { return 0; }
int32_t Weapon9(ScriptVariable *) { return 0; }
int32_t change_weapon(ScriptVariable *) { return 0; }
int32_t test_config(ScriptVariable *) { return 0; }
int32_t talk(ScriptVariable *) { return 0; }
int32_t nb_fireballs(ScriptVariable *) { return 0; }
int32_t nb_thunders(ScriptVariable *) { return 0; }
int32_t set_number_fireballs(ScriptVariable *) { return 0; }
int32_t set_number_thunders(ScriptVariable *) { return 0; }
int32_t add_number_fireballs(ScriptVariable *) { return 0; }
int32_t add_number_thunders(ScriptVariable *) { return 0; }
int32_t mode_normal(ScriptVariable *) { return 0; }
int32_t mode_fireballs(ScriptVariable *) { return 0; }
int32_t mode_meteors(ScriptVariable *) { return 0; }
int32_t mode_thunders(ScriptVariable *) { return 0; }
int32_t sound_play(ScriptVariable *) { return 0; }
int32_t sound_loop(ScriptVariable *) { return 0; }
int32_t is_sound_playing(ScriptVariable *) { return 0; }

}  // namespace char_natives
