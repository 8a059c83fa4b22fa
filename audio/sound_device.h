// The sound device and the sound-effect slots: one DirectSound device for the
// whole program, and up to 512 effect buffers (mono, 16-bit, 44100 Hz) behind
// SoundHandle records. Everything here runs on the main thread; the music
// players only borrow snd_device to create their ring.
#pragma once
#include <cstdint>

#include "platform/dsound.h"

constexpr int SND_SLOT_COUNT = 512;

struct SoundHandle {
    int32_t slot = -1;                       // index in the slot table
    IDirectSoundBuffer *buffer = nullptr;    // the buffer as created; null when creation failed
    IDirectSoundBuffer8 *buffer8 = nullptr;  // the same buffer, the interface everything goes through
};

extern IDirectSound8 *snd_device;     // null until opened and after release
extern int32_t snd_ready;             // 1 after a successful snd_init
extern int32_t snd_slot_used[SND_SLOT_COUNT];
extern SoundHandle *snd_slot_handles[SND_SLOT_COUNT];
extern int32_t snd_output_rate;       // 44100, the rate of every effect buffer

// Clears the slot table and opens the device for the window. False when no
// device could be opened: the game then runs without sound.
bool snd_init(HWND window);
bool snd_device_open(HWND window);
void snd_device_release();
// A 16-bit PCM buffer of the device with the channels, rate, size in bytes and
// creation flags; null without a device, for 0 bytes or when creation fails.
IDirectSoundBuffer *snd_create_pcm_buffer(int32_t channels, int32_t rate, int32_t bytes, DWORD flags);

// A new effect buffer of bytes bytes in the first free slot. Null when all 512
// slots are taken. When the device cannot make the buffer (no device, 0 bytes)
// the handle still takes its slot but holds no buffer, and every operation on
// it does nothing.
SoundHandle *snd_create_buffer(int32_t bytes);
// Copies bytes bytes of samples into the start of the buffer.
void snd_fill_buffer(SoundHandle *handle, const void *samples, int32_t bytes);
// Releases buffer8, then buffer, frees the slot and deletes the handle.
void snd_release(SoundHandle *handle);
// Frees the slot, then releases buffer8 and buffer and deletes the handle.
void snd_free(SoundHandle *handle);
// Frees every handle still in a used slot and releases the device.
void snd_shutdown();
