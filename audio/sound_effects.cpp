#include "audio/sound_effects.h"

#include <cmath>

#include "audio/sound_game_state.h"

int32_t snd_play(SoundHandle *handle, int32_t loop) {
    if (snd_ready != 1 || !handle || !handle->buffer8)
        return 0;
    handle->buffer8->Stop();
    return handle->buffer8->Play(0, 0, loop ? (DWORD)DSBPLAY_LOOPING : 0u);
}

void snd_stop(SoundHandle *handle) {
    if (handle && handle->buffer8)
        handle->buffer8->Stop();
}

int32_t snd_pan_units(float x) {
    return (int32_t)((double)x * 20000.0 - 10000.0);
}

int32_t snd_volume_units(float x) {
    return (int32_t)((1.0 - (double)x) * -10000.0);
}

void snd_set_pan(SoundHandle *handle, float x) {
    if (handle && handle->buffer8)
        handle->buffer8->SetPan(snd_pan_units(x));
}

void snd_set_volume(SoundHandle *handle, float x) {
    if (handle && handle->buffer8)
        handle->buffer8->SetVolume(snd_volume_units(x));
}

int32_t snd_is_playing(SoundHandle *handle) {
    if (!handle || !handle->buffer8)
        return 0;
    DWORD status = 0;
    if (FAILED(handle->buffer8->GetStatus(&status)))
        return 0;
    return (int32_t)(status & DSBSTATUS_PLAYING);
}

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
