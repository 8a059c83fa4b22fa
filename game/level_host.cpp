/*
 * Gives a level script its view of the game: one table ties script names to engine variables by
 * address and to the native functions a script may call. The sound natives look their number up
 * again on every call and do nothing when the lookup gives null, so a script holds no sound handle
 * between calls.
 */
#include "game/level_host.h"

#include <algorithm>

#include "audio/sound_effects.h"
#include "base/crt_rand.h"
#include "gamedata/game_definitions.h"
#include "world/camera.h"
#include "world/game_sounds.h"

int32_t period = 1;
int32_t viewed_room = -1;
int32_t level_script_this_word;

// Two sections, each closed by its own end row: variables first, natives second. A new row belongs
// in the section of its kind, before that section's end row.
const ScriptSymbol level_host_symbols[] = {
    {SCRIPT_HOST_INT, "period", &period, nullptr, nullptr, nullptr},
    {SCRIPT_HOST_FLOAT, "Camera.x", nullptr, &camera_position[0], nullptr, nullptr},
    {SCRIPT_HOST_FLOAT, "Camera.y", nullptr, &camera_position[1], nullptr, nullptr},
    {SCRIPT_HOST_FLOAT, "Camera.z", nullptr, &camera_position[2], nullptr, nullptr},
    {SCRIPT_HOST_INT, "iWorldObject", &viewed_room, nullptr, nullptr, nullptr},
    {SCRIPT_HOST_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    {SCRIPT_HOST_NATIVE, "int soundplay(int snd)", nullptr, nullptr, level_natives::soundplay, nullptr},
    {SCRIPT_HOST_NATIVE, "int soundstop(int snd)", nullptr, nullptr, level_natives::soundstop, nullptr},
    {SCRIPT_HOST_NATIVE, "int soundloop(int snd)", nullptr, nullptr, level_natives::soundloop, nullptr},
    {SCRIPT_HOST_NATIVE, "int soundvolume(int snd,int volume)", nullptr, nullptr, level_natives::soundvolume, nullptr},
    {SCRIPT_HOST_NATIVE, "int rand(int nb)", nullptr, nullptr, level_natives::rand, nullptr},
    {SCRIPT_HOST_END, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ScriptThisMember level_host_members[] = {{SCRIPT_HOST_END, nullptr}};

const KeywordDescriptor level_script_keywords[] = {
    {KW_PROGRAM, "PROG", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_OF_TABLE, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

namespace {

// Shared by soundplay and soundloop, which differ in the loop flag alone. The volume is set at
// each start, so a level set earlier with soundvolume does not carry over to the next play.
void play_at_full_volume(int32_t number, int32_t loop)
{
    if (SoundHandle *sound = game_audible_sound(sound_handles, number)) {
        snd_play(sound, loop);
        snd_set_volume(sound, 1.0f);
    }
}

}  // namespace

namespace level_natives {

int32_t soundplay(ScriptVariable *args)
{
    play_at_full_volume(args[0].int_value, 0);
    return 0;
}

int32_t soundloop(ScriptVariable *args)
{
    play_at_full_volume(args[0].int_value, 1);
    return 0;
}

int32_t soundstop(ScriptVariable *args)
{
    if (SoundHandle *sound = game_audible_sound(sound_handles, args[0].int_value))
        snd_stop(sound);
    return 0;
}

// The script gives a percentage: 50 becomes 0.5, 250 becomes 2.5 and is held to 1, -10 is held to
// 0.
int32_t soundvolume(ScriptVariable *args)
{
    // Held to 0..1: past full volume the volume law would ask the buffer for
    // more than it can give.
    if (SoundHandle *sound = game_audible_sound(sound_handles, args[0].int_value))
        snd_set_volume(sound, std::clamp(static_cast<float>(args[1].int_value) * 0.01f, 0.0f, 1.0f));
    return 0;
}

int32_t rand(ScriptVariable *args)
{
    int32_t nb = args[0].int_value;
    // Keeps the remainder below from dividing by zero. With nb = 6 a draw of 20 gives 2.
    if (nb == 0)
        return 0;
    return crt_rand() % nb;
}

}  // namespace level_natives
