// The blood sound placed in the world: the one sound effect that reads the
// game flow's listener and sound table, kept apart so that a program that only
// plays sounds does not need the game.
#include <cmath>

#include "audio/sound_effects.h"
#include "audio/sound_game_state.h"

void snd_play_at_point(float x, float y, float z) {
    if (sound_on == 0 || sound_blood_index < 0 || sound_blood_index >= GAME_SOUND_COUNT)
        return;
    SoundHandle *blood = sound_handles[sound_blood_index];
    if (!blood)
        return;
    float dx = x - camera_position[0], dy = y - camera_position[1], dz = z - camera_position[2];
    float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(dist < 40.0f))
        return;
    float volume = 1.0f - std::fmax(dist - 8.0f, 0.0f) * 0.03125f;
    // Side vector: the look direction crossed with the vertical axis.
    float fx = view_target[0] - camera_position[0], fz = view_target[2] - camera_position[2];
    float sx = -fz, sz = fx;
    float side_length = std::sqrt(sx * sx + sz * sz);
    if (side_length > 0.0f) {
        sx /= side_length;
        sz /= side_length;
    }
    if (dist > 0.0f) {
        dx /= dist;
        dz /= dist;
    }
    if (snd_is_playing(blood))
        return;
    snd_set_pan(blood, (1.0f - (sx * dx + sz * dz)) * 0.5f);
    snd_set_volume(blood, volume);
    snd_play(blood, 0);
}
