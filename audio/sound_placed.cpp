// A sound placed in the world, heard by a listener at an eye looking at a
// target: the volume falls with the distance and the pan follows the side.
#include <cmath>

#include "audio/sound_effects.h"

void snd_play_placed(SoundHandle *sound, const float eye[3], const float target[3], float x, float y, float z) {
    float dx = x - eye[0], dy = y - eye[1], dz = z - eye[2];
    float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(dist < 40.0f))
        return;
    float volume = 1.0f - std::fmax(dist - 8.0f, 0.0f) * 0.03125f;
    // Side vector: the look direction crossed with the vertical axis.
    float fx = target[0] - eye[0], fz = target[2] - eye[2];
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
    if (snd_is_playing(sound))
        return;
    snd_set_pan(sound, (1.0f - (sx * dx + sz * dz)) * 0.5f);
    snd_set_volume(sound, volume);
    snd_play(sound, 0);
}
