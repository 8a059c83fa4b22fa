/*
 * Drives effect buffers through buffer8, skipping handles without one, and converts pan and volume
 * factors to DirectSound units on the way.
 */
#include "audio/sound_effects.h"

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

// 0 gives -10000, 0.5 gives 0 and 1 gives 10000; nothing is clamped, so x must stay within 0..1.
int32_t snd_pan_units(float x) {
    return (int32_t)((double)x * 20000.0 - 10000.0);
}

// 0.25 gives 0.75 * -10000 = -7500, which is -75 dB.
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
