#include "audio/stream_ring.h"

#include <algorithm>
#include <cstring>

#include "audio/sound_device.h"

std::atomic<IDirectSoundBuffer *> music_ring{nullptr};
std::atomic<int32_t> music_ring_write_pos{0};

void snd_stream_buffer_release() {
    IDirectSoundBuffer *ring = music_ring.exchange(nullptr);
    if (ring)
        ring->Release();
}

static void clear_ring(IDirectSoundBuffer *ring) {
    void *region = nullptr, *region2 = nullptr;
    DWORD length = 0, length2 = 0;
    if (FAILED(ring->Lock(0, 0, &region, &length, &region2, &length2, DSBLOCK_ENTIREBUFFER)))
        return;
    std::memset(region, 0, length);
    if (region2)
        std::memset(region2, 0, length2);
    ring->Unlock(region, length, region2, length2);
}

void snd_stream_buffer_create(int32_t frames) {
    // A ring left behind by a player that did not release it would play on
    // beside the new one.
    snd_stream_buffer_release();
    music_ring_write_pos.store(0);
    if (frames <= 0 || frames > (int32_t)(DSBSIZE_MAX / 4))
        return;
    IDirectSoundBuffer *ring =
        snd_create_pcm_buffer(2, 44100, frames * 4, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC);
    if (!ring)
        return;
    clear_ring(ring);
    music_ring.store(ring);
}

int32_t snd_stream_free_bytes(int32_t write_pos, int32_t play_pos) {
    return write_pos < play_pos ? play_pos - write_pos : play_pos - write_pos + MUSIC_RING_BYTES;
}

static void wait_for_room(IDirectSoundBuffer *ring, int32_t write_pos, int32_t bytes) {
    for (;;) {
        DWORD play = 0;
        if (FAILED(ring->GetCurrentPosition(&play, nullptr)))
            return;
        if (snd_stream_free_bytes(write_pos, (int32_t)play) >= MUSIC_RING_BLOCKS_AHEAD * bytes)
            return;
        Sleep(1);
    }
}

static HRESULT lock_block(IDirectSoundBuffer *ring, int32_t pos, int32_t bytes, void **p1, DWORD *n1, void **p2,
                          DWORD *n2) {
    HRESULT hr = ring->Lock((DWORD)pos, (DWORD)bytes, p1, n1, p2, n2, 0);
    if (hr == DSERR_BUFFERLOST) {
        ring->Restore();
        hr = ring->Lock((DWORD)pos, (DWORD)bytes, p1, n1, p2, n2, 0);
    }
    return hr;
}

void snd_stream_write(const void *block, int32_t bytes) {
    IDirectSoundBuffer *ring = music_ring.load();
    // A block larger than a quarter of the ring could never find room.
    if (!ring || !block || bytes < 0 || bytes > MUSIC_RING_BYTES / MUSIC_RING_BLOCKS_AHEAD)
        return;
    int32_t pos = music_ring_write_pos.load();
    if (bytes != 0)
        wait_for_room(ring, pos, bytes);
    void *region = nullptr, *region2 = nullptr;
    DWORD length = 0, length2 = 0;
    if (SUCCEEDED(lock_block(ring, pos, bytes, &region, &length, &region2, &length2))) {
        const uint8_t *src = static_cast<const uint8_t *>(block);
        std::memcpy(region, src, length);
        if (region2)
            std::memcpy(region2, src + length, std::min<DWORD>((DWORD)bytes - length, length2));
        ring->Unlock(region, length, region2, length2);
    }
    music_ring_write_pos.store((pos + bytes) % MUSIC_RING_BYTES);
}

// Clears bytes bytes of the ring from pos on, wrapping at its end.
static void clear_range(IDirectSoundBuffer *ring, int32_t pos, int32_t bytes) {
    void *region = nullptr, *region2 = nullptr;
    DWORD length = 0, length2 = 0;
    if (bytes <= 0 || FAILED(lock_block(ring, pos, bytes, &region, &length, &region2, &length2)))
        return;
    std::memset(region, 0, length);
    if (region2)
        std::memset(region2, 0, length2);
    ring->Unlock(region, length, region2, length2);
}

void snd_stream_play_out(DWORD milliseconds) {
    IDirectSoundBuffer *ring = music_ring.load();
    DWORD play = 0;
    if (!ring || FAILED(ring->GetCurrentPosition(&play, nullptr))) {
        Sleep(milliseconds);
        return;
    }
    // The writer stays less than a ring ahead, so the written part is what
    // lies between the cursor and the write position.
    int32_t unplayed = MUSIC_RING_BYTES - snd_stream_free_bytes(music_ring_write_pos.load(), (int32_t)play);
    if (unplayed == MUSIC_RING_BYTES)
        unplayed = 0;
    clear_range(ring, music_ring_write_pos.load(), MUSIC_RING_BYTES - unplayed);
    int32_t played = 0;
    bool stopped = false;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        DWORD now = play;
        if (!stopped && SUCCEEDED(ring->GetCurrentPosition(&now, nullptr))) {
            // What has just played is cleared behind the cursor, so that even
            // a late poll cannot let the loop bring it back; once the written
            // part has played, the ring stops.
            int32_t advance = ((int32_t)now - (int32_t)play + MUSIC_RING_BYTES) % MUSIC_RING_BYTES;
            clear_range(ring, (int32_t)play, advance);
            played += advance;
            play = now;
            if (played >= unplayed) {
                ring->Stop();
                stopped = true;
            }
        }
        Sleep(1);
    }
}
