/*
 * Opens the DirectSound device and keeps a fixed table of slots for the effect buffers made on it.
 * snd_init clears the table and then opens the device; after that a handle is created, filled and
 * finally released or freed. snd_slot_used and snd_slot_handles share one index, which the handle
 * also carries, so all three must change together. snd_shutdown walks the same table to find the
 * handles that are left.
 */
#include "audio/sound_device.h"

#include <algorithm>
#include <cstring>
#include <iterator>

IDirectSound8 *snd_device = nullptr;
int32_t snd_ready = 0;
int32_t snd_slot_used[SND_SLOT_COUNT];
SoundHandle *snd_slot_handles[SND_SLOT_COUNT];
int32_t snd_output_rate = 44100;

static BOOL CALLBACK count_device(GUID *guid, LPCSTR description, LPCSTR module, LPVOID context) {
    (void)description;
    (void)module;
    // The primary driver's entry comes without a GUID and is not a device.
    if (guid)
        (*static_cast<int *>(context))++;
    // TRUE keeps the enumeration going; FALSE would end the count at the first entry.
    return TRUE;
}

bool snd_device_open(HWND window) {
    int count = 0;
    DirectSoundEnumerateA(count_device, &count);
    if (count == 0)
        return false;
    IDirectSound8 *device = nullptr;
    if (FAILED(DirectSoundCreate8(nullptr, &device, nullptr)))
        return false;
    snd_device = device;
    if (SUCCEEDED(snd_device->SetCooperativeLevel(window, DSSCL_PRIORITY)))
        return true;
    // snd_device is already set here, so this both drops the reference and puts the pointer back
    // to null.
    snd_device_release();
    return false;
}

void snd_device_release() {
    if (snd_device) {
        snd_device->Release();
        snd_device = nullptr;
    }
}

// The table is cleared without freeing anything, so handles from an earlier run must be gone
// first, or they are lost to snd_shutdown.
bool snd_init(HWND window) {
    std::fill(std::begin(snd_slot_used), std::end(snd_slot_used), 0);
    std::fill(std::begin(snd_slot_handles), std::end(snd_slot_handles), nullptr);
    snd_ready = 0;
    if (!snd_device_open(window))
        return false;
    snd_ready = 1;
    return true;
}

IDirectSoundBuffer *snd_create_pcm_buffer(int32_t channels, int32_t rate, int32_t bytes, DWORD flags) {
    if (!snd_device || bytes <= 0)
        return nullptr;
    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (WORD)channels;
    format.nSamplesPerSec = (DWORD)rate;
    // Two bytes per sample: at 44100 Hz, mono gives 88200 bytes a second and a block of 2, stereo
    // 176400 and a block of 4.
    format.nAvgBytesPerSec = (DWORD)(rate * channels * 2);
    format.nBlockAlign = (WORD)(channels * 2);
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = DSBUFFERDESC_SIZE;
    desc.dwFlags = flags;
    desc.dwBufferBytes = (DWORD)bytes;
    desc.dwReserved = 0;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    IDirectSoundBuffer *buffer = nullptr;
    if (FAILED(snd_device->CreateSoundBuffer(&desc, &buffer, nullptr)))
        return nullptr;
    return buffer;
}

// Sets both pointers or neither, so testing buffer8 alone tells whether the handle has a buffer.
static void make_effect_buffer(SoundHandle *handle, int32_t bytes) {
    IDirectSoundBuffer *buffer = snd_create_pcm_buffer(
        1, snd_output_rate, bytes, DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME);
    if (!buffer)
        return;
    void *buffer8 = nullptr;
    if (FAILED(buffer->QueryInterface(IID_IDirectSoundBuffer8, &buffer8))) {
        buffer->Release();
        return;
    }
    handle->buffer = buffer;
    handle->buffer8 = static_cast<IDirectSoundBuffer8 *>(buffer8);
}

// The scan takes the lowest free slot: with 0 to 4 taken and 2 freed again, the next handle gets
// 2.
SoundHandle *snd_create_buffer(int32_t bytes) {
    int slot = 0;
    while (slot < SND_SLOT_COUNT && snd_slot_used[slot] == 1)
        slot++;
    if (slot == SND_SLOT_COUNT)
        return nullptr;
    snd_slot_used[slot] = 1;
    SoundHandle *handle = new SoundHandle;
    snd_slot_handles[slot] = handle;
    make_effect_buffer(handle, bytes);
    handle->slot = slot;
    return handle;
}

void snd_fill_buffer(SoundHandle *handle, const void *samples, int32_t bytes) {
    if (!handle || !handle->buffer8 || !samples || bytes <= 0)
        return;
    void *region = nullptr, *region2 = nullptr;
    DWORD length = 0, length2 = 0;
    if (FAILED(handle->buffer8->Lock(0, (DWORD)bytes, &region, &length, &region2, &length2, 0)))
        return;
    // A lock from offset 0 that fits the buffer does not wrap, so the first region takes all the
    // samples.
    std::memcpy(region, samples, std::min<size_t>(length, (size_t)bytes));
    handle->buffer8->Unlock(region, length, region2, length2);
}

static void free_slot(SoundHandle *handle) {
    // The range check leaves the table alone for a handle still at its default slot of -1.
    if (handle->slot >= 0 && handle->slot < SND_SLOT_COUNT) {
        snd_slot_used[handle->slot] = 0;
        if (snd_slot_handles[handle->slot] == handle)
            snd_slot_handles[handle->slot] = nullptr;
    }
}

// QueryInterface added a reference of its own, so each pointer needs its own Release.
static void release_buffers(SoundHandle *handle) {
    if (handle->buffer8)
        handle->buffer8->Release();
    if (handle->buffer)
        handle->buffer->Release();
    handle->buffer8 = nullptr;
    handle->buffer = nullptr;
}

void snd_release(SoundHandle *handle) {
    if (!handle)
        return;
    release_buffers(handle);
    free_slot(handle);
    delete handle;
}

void snd_free(SoundHandle *handle) {
    if (!handle)
        return;
    free_slot(handle);
    release_buffers(handle);
    delete handle;
}

void snd_shutdown() {
    for (int i = 0; i < SND_SLOT_COUNT; i++)
        if (snd_slot_used[i] == 1 && snd_slot_handles[i])
            snd_free(snd_slot_handles[i]);
    // The device goes last because releasing it destroys its buffers, which the handles must still
    // be able to release.
    snd_device_release();
    snd_ready = 0;
}
