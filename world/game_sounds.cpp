/*
 * Plays the game's sound cues through one gate, game_audible_sound, which turns a cue that cannot
 * be played into a null handle that the callers skip.
 */
#include "world/game_sounds.h"

#include "audio/sound_effects.h"
#include "gamedata/game_definitions.h"
#include "world/camera.h"

int32_t sound_on = 0;

namespace {

void play_cue(SoundHandle *sound)
{
    if (sound)
        snd_play(sound, 0);
}

}  // namespace

SoundHandle *game_audible_sound(SoundHandle *const *table, int32_t number)
{
    // The range test must precede the table read; a number of -1, for instance, gives null.
    if (sound_on == 0 || number < 0 || number >= GAME_SOUND_COUNT)
        return nullptr;
    return table[number];
}

void game_play_sound_action()
{
    play_cue(game_audible_sound(sound_handles, sound_type_action));
}

void game_play_sound_destroy()
{
    SoundHandle *sound = game_audible_sound(sound_alt_handles, sound_type_destroy);
    // With sound off both lookups give null, so the fallback stays silent too.
    play_cue(sound ? sound : game_audible_sound(sound_handles, sound_type_destroy));
}

void game_play_sound_move()
{
    play_cue(game_audible_sound(sound_handles, sound_type_move));
}

void snd_play_at_point(float x, float y, float z)
{
    if (SoundHandle *blood = game_audible_sound(sound_handles, sound_blood_index))
        snd_play_placed(blood, camera_position, view_target, x, y, z);
}
