// The natives of the character's own state: inventory and commands, state
// changes, attack modes and charges, targets and simple tests, random
// numbers and the type's sounds. The states are the host variables IDLE ..
// SURF, which a script may reassign. Script arguments are outside input: item
// numbers, object types and sound indices out of range read 0 and change
// nothing.
#include <cmath>

#include "audio/sound_effects.h"
#include "base/crt_rand.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "characters/character_speech.h"
#include "characters/character_type.h"
#include "scene/scene_record.h"
#include "world/game_sounds.h"
#include "world/wo_tags.h"

// Set by talk without copying the text, so it must not be used after the type's speech storage
// goes away. Null means there is no line to show.
const char *speech_line = nullptr;
// Set by talk from its second argument and zeroed by SetCommand.
int32_t speech_time = 0;

namespace {

constexpr float RECOIL_TIME = 35.0f;
constexpr int32_t GEM_CHARGES = 5;
constexpr float GEM_POWER_FRAMES = 150.0f;

// Returned unchecked: the natives below dereference it at once, so current_character must be set
// before a script runs.
CharacterInstance *self() { return current_character; }

// A bad index and an empty slot both give null, so callers need one check for either.
CharacterInstance *character_at(int32_t index)
{
    return index >= 0 && index < CHAR_MAX_LIVE ? character_instances[index] : nullptr;
}

// The character's hero (found by hero_in_environment), or null before one was found.
CharacterInstance *hero_of(const CharacterInstance *c) { return character_at(c->hero_index); }

// Owned item n (1..16), or null outside that range.
int32_t *owned_slot(CharacterInstance *c, int32_t n)
{
    // Items count from 1 while the array counts from 0: item 1 is owned[0] and item 16 is
    // owned[15].
    return n >= 1 && n <= CHAR_OWNED_FLAGS ? &c->owned[n - 1] : nullptr;
}

// The carried count of the OBJECTS type named `name`, or null for an unknown
// type or one beyond the counts a character keeps.
int32_t *carried_count(CharacterInstance *c, const char *name)
{
    if (!name)
        return nullptr;
    const int32_t type = game_find_object_type(name);
    return type >= 0 && type < CHAR_CARRIED_TYPES ? &c->carried[type] : nullptr;
}

// Moves the oldest entry first, since the reverse order would copy one room into all three. With
// actual 7 and history 5, 4, 3 the result is 7, 5, 4; actual itself stays.
void shift_room_history(CharacterThis &s)
{
    s.prev3 = s.prev2;
    s.prev2 = s.prev1;
    s.prev1 = s.actual;
}

bool room_valid(int32_t r) { return r >= 0 && r < scene.first_count && r < SCENE_MAX_OBJECTS && scene.first_set[r]; }

// side is a magnitude, 1 or 2 here, and the random draw picks its sign: remainders 51 to 99 keep
// it positive, 0 to 50 make it negative.
void start_recoil(int32_t side)
{
    self()->recoil_time = RECOIL_TIME;
    self()->recoil_side = crt_rand() % 100 > 50 ? side : -side;
}

// One HIT in gem mode turns every carried gem into charges.
void use_gems(CharacterInstance *c)
{
    int32_t *gems = carried_count(c, "GEM");
    if (!gems || *gems <= 0)
        return;
    // The count is saved before it is zeroed because both charge totals need it: 3 gems add 15
    // fireball and 15 thunder charges.
    const int32_t n = *gems;
    *gems = 0;
    c->fireball_charges += GEM_CHARGES * n;
    c->thunder_charges += GEM_CHARGES * n;
    // Overwrites the countdown instead of extending it, and the cast drops any fraction.
    c->effect_countdown = static_cast<int32_t>(GEM_POWER_FRAMES * DT);
}

}  // namespace

namespace char_natives {

// ---- Inventory and commands ----

int32_t SetOwned(ScriptVariable *args)
{
    if (int32_t *slot = owned_slot(self(), args[0].int_value))
        *slot = args[1].int_value;
    return 0;
}

int32_t Has(ScriptVariable *args)
{
    const int32_t *slot = owned_slot(self(), args[0].int_value);
    return slot ? *slot : 0;
}

int32_t HeroGot(ScriptVariable *args)
{
    CharacterInstance *hero = hero_of(self());
    if (!hero)
        return 0;
    if (int32_t *slot = owned_slot(hero, args[0].int_value))
        *slot = 1;
    // The caller's command is cleared even when the item number is out of range, but not when
    // there is no hero.
    self()->command = 0;
    return 0;
}

int32_t ObjectSetCount(ScriptVariable *args)
{
    if (int32_t *count = carried_count(self(), args[0].data))
        *count = args[1].int_value;
    return 0;
}

int32_t ObjectCount(ScriptVariable *args)
{
    const int32_t *count = carried_count(self(), args[0].data);
    return count ? *count : 0;
}

int32_t HeroCount(ScriptVariable *args)
{
    CharacterInstance *hero = hero_of(self());
    const int32_t *count = hero ? carried_count(hero, args[0].data) : nullptr;
    return count ? *count : 0;
}

int32_t CostForHero(ScriptVariable *args)
{
    CharacterInstance *hero = hero_of(self());
    // Subtracts with no lower limit, so a script has to compare HeroCount with the price first: a
    // count of 3 and a cost of 5 leave -2.
    if (int32_t *count = hero ? carried_count(hero, args[0].data) : nullptr)
        *count -= args[1].int_value;
    return 0;
}

int32_t HeroAddLife(ScriptVariable *args)
{
    CharacterInstance *hero = hero_of(self());
    if (!hero)
        return 0;
    // The sum is capped at the hero's max_life: life 90 plus 20 with a maximum of 100 gives 100.
    // There is no lower limit for a negative argument.
    hero->self.Vie = std::fmin(hero->self.Vie + static_cast<float>(args[0].int_value), hero->max_life);
    self()->command = 0;
    return 0;
}

int32_t SetCommand(ScriptVariable *args)
{
    CharacterInstance *commanded = character_at(self()->commanded);
    if (!commanded)
        return 0;
    // Answers the request, so Commanding gives 0 again until asked returns to 1.
    commanded->asked = 0;
    commanded->command = args[0].int_value;
    speech_time = 0;
    return 0;
}

int32_t Commanding(ScriptVariable *)
{
    const CharacterInstance *commanded = character_at(self()->commanded);
    return commanded && commanded->asked == 1 ? 1 : 0;
}

int32_t Command(ScriptVariable *) { return self()->command; }

int32_t Uncommand(ScriptVariable *)
{
    self()->command = 0;
    return 0;
}

int32_t Asked(ScriptVariable *) { return self()->asked; }

// ---- State changes ----

int32_t state_idle(ScriptVariable *)
{
    shift_room_history(self()->self);
    self()->self.State = char_code_idle;
    return 0;
}

int32_t state_walk(ScriptVariable *)
{
    CharacterThis &s = self()->self;
    shift_room_history(s);
    // Hurt is not interrupted by walking, but the flight test comes last and replaces whatever
    // state the player has.
    if (s.State != char_code_hurt)
        s.State = char_code_walk;
    if (FLY != 0 && self()->kind == CHAR_KIND_PLAYER)
        s.State = char_code_surf;
    return 0;
}

int32_t state_surf(ScriptVariable *)
{
    shift_room_history(self()->self);
    self()->self.State = char_code_surf;
    return 0;
}

int32_t state_jump(ScriptVariable *)
{
    if (self()->self.State != char_code_hurt)
        self()->self.State = char_code_jump;
    return 0;
}

int32_t state_rest(ScriptVariable *)
{
    CharacterThis &s = self()->self;
    // Rebuilds the history from the current and next room instead of shifting it, as the other
    // state changes do.
    s.prev1 = NEXT_WO;
    s.prev2 = WO;
    s.prev3 = -1;
    s.State = char_code_rest;
    return 0;
}

int32_t state_idle_or_rest(ScriptVariable *)
{
    CharacterThis &s = self()->self;
    shift_room_history(s);
    // The history has already shifted by now, but a hurt character keeps its state and gains no
    // fatigue.
    if (s.State == char_code_hurt)
        return 0;
    s.State = char_code_idle;
    // Fatigue counts the idle calls. With Rest 2 and Fatigue 0, two calls stay idle and the third
    // rests and restarts the count.
    if (s.Fatigue >= s.Rest) {
        s.Fatigue = 0;
        s.State = char_code_rest;
    } else {
        s.Fatigue++;
    }
    return 0;
}

int32_t state_wait(ScriptVariable *)
{
    CharacterInstance *c = self();
    // The marker works once: it keeps NEXT_WO in the history for this wait and is then cleared, so
    // the next wait sets all three entries to -1.
    if (c->steering_marker == 666) {
        c->self.prev1 = NEXT_WO;
        c->steering_marker = 0;
    } else {
        c->self.prev1 = -1;
    }
    c->self.prev2 = c->self.prev3 = -1;
    return 0;
}

int32_t state_hit(ScriptVariable *)
{
    CharacterInstance *c = self();
    CharacterThis &s = c->self;
    // A hit in progress is not restarted. Repeated calls therefore neither advance the pose nor
    // spend gems until State has changed.
    if (s.State == char_code_hit || s.State == char_code_hurt)
        return 0;
    switch (s.Mode) {
    case 0:
        // Steps through the poses in turn, 0, 1, 2, 0 with three of them; the test avoids a modulo
        // by zero when there are none.
        s.style = c->attack_poses >= 1 ? (s.style + 1) % c->attack_poses : 0;
        break;
    case 1:
    case 2:
        s.style = 0;
        break;
    case 3:
        s.style = 0;
        c->attacking = 1;
        break;
    case 4:
        s.style = 0;
        use_gems(c);
        break;
    default:
        // An unknown mode leaves both State and style as they were.
        return 0;
    }
    s.State = char_code_hit;
    return 0;
}

int32_t talk(ScriptVariable *args)
{
    CharacterInstance *c = self();
    const int32_t n = args[0].int_value;
    const CharacterType *t = c->type;
    // The index must pass both the type's own count and the array's capacity. A bad one gives a
    // null line, yet the time and the talk state are still set.
    speech_line = t && n >= 0 && n < t->speech_count && n < CHAR_SPEECH_TEXTS ? t->speech[n] : nullptr;
    speech_time = args[1].int_value;
    c->self.State = char_code_talk;
    return 0;
}

int32_t check_life_points(ScriptVariable *args)
{
    CharacterThis &s = self()->self;
    // More than a test: when life is below the argument, the room history is also wiped.
    if (s.Vie >= static_cast<float>(args[0].int_value))
        return 1;
    s.prev1 = s.prev2 = s.prev3 = -1;
    return 0;
}

int32_t go_down(ScriptVariable *args)
{
    // Height grows downwards, so going down adds to y; an argument of 25 moves the character by
    // 1.0.
    self()->self.Coo.y += args[0].float_value * 0.04f;
    return 0;
}

int32_t go_up(ScriptVariable *args)
{
    self()->self.Coo.y -= args[0].float_value * 0.04f;
    return 0;
}

int32_t hit_move(ScriptVariable *)
{
    start_recoil(1);
    return 0;
}

int32_t hit_move_backward(ScriptVariable *)
{
    start_recoil(2);
    return 0;
}

// ---- Attack modes and charges ----

int32_t mode_normal(ScriptVariable *)
{
    self()->self.Mode = 0;
    return 0;
}

int32_t mode_fireballs(ScriptVariable *)
{
    self()->self.Mode = 1;
    return 0;
}

int32_t mode_thunders(ScriptVariable *)
{
    self()->self.Mode = 2;
    return 0;
}

int32_t mode_meteors(ScriptVariable *)
{
    self()->self.Mode = 3;
    return 0;
}

int32_t add_number_fireballs(ScriptVariable *args)
{
    self()->fireball_charges += args[0].int_value;
    return 0;
}

int32_t add_number_thunders(ScriptVariable *args)
{
    self()->thunder_charges += args[0].int_value;
    return 0;
}

int32_t set_number_fireballs(ScriptVariable *args)
{
    self()->fireball_charges = args[0].int_value;
    return 0;
}

int32_t set_number_thunders(ScriptVariable *args)
{
    self()->thunder_charges = args[0].int_value;
    return 0;
}

int32_t nb_fireballs(ScriptVariable *) { return self()->fireball_charges; }
int32_t nb_thunders(ScriptVariable *) { return self()->thunder_charges; }

// ---- Targets, destination and simple tests ----

int32_t target_ennemi(ScriptVariable *) { return self()->self.Ennemi != -1 ? 1 : 0; }
int32_t target_object(ScriptVariable *) { return self()->self.Added != -1 ? 1 : 0; }

int32_t ennemi_attack(ScriptVariable *)
{
    const CharacterInstance *e = character_at(self()->self.Ennemi);
    return e && e->self.State == char_code_hit ? 1 : 0;
}

int32_t get_destination(ScriptVariable *) { return self()->self.target >= 0 ? 1 : 0; }

int32_t set_destination(ScriptVariable *args)
{
    self()->self.target = args[0].int_value;
    return 0;
}

int32_t destination_reached(ScriptVariable *)
{
    const int32_t target = self()->self.target;
    // The sign test keeps an unset target of -1 from matching a WO of -1.
    return target >= 0 && target == WO ? 1 : 0;
}

int32_t inside_wo(ScriptVariable *args)
{
    const int32_t r = args[0].int_value;
    if (!room_valid(r))
        return 0;
    const float *b = scene.first_set[r]->box;
    const Vec3 &p = self()->self.Coo;
    const float cx = (b[0] + b[1]) * 0.5f, cz = (b[4] + b[5]) * 0.5f;
    // True in the middle half of the box on each axis, edges excluded, whatever the height: for x
    // from 0 to 8 the centre is 4 and x must lie between 2 and 6.
    return std::fabs(p.x - cx) < 0.25f * std::fabs(b[1] - b[0]) && std::fabs(p.z - cz) < 0.25f * std::fabs(b[5] - b[4])
               ? 1
               : 0;
}

int32_t wo_add_in_room(ScriptVariable *)
{
    const int32_t count = scene.second_count < SCENE_MAX_OBJECTS ? scene.second_count : SCENE_MAX_OBJECTS;
    for (int32_t i = 0; i < count; i++)
        if (scene.second_set[i] && scene.second_set[i]->zone == WO)
            return 1;
    return 0;
}

// The declared signature fills no second argument, so the value is always 0.
int32_t set_influence(ScriptVariable *)
{
    self()->self.altered = 0;
    return 0;
}

int32_t influenced_by_wisp(ScriptVariable *) { return self()->self.altered; }
int32_t test_config(ScriptVariable *) { return level_config; }

int32_t rand(ScriptVariable *args)
{
    const int32_t range = args[0].int_value;
    // A range of 6 gives 0 to 5; zero or less gives 0 without dividing or drawing a number.
    return range > 0 ? crt_rand() % range : 0;
}

int32_t best_move(ScriptVariable *) { return 0; }

int32_t is_sound_playing(ScriptVariable *args)
{
    const int32_t n = args[0].int_value;
    const CharacterType *t = self()->type;
    // The index is checked before sounds is read, and an empty sound entry never reaches the audio
    // call.
    if (!sound_on || n < 0 || n >= CHAR_SOUNDS || !t || !t->sounds[n])
        return 0;
    return snd_is_playing(t->sounds[n]) ? 1 : 0;
}

}  // namespace char_natives
