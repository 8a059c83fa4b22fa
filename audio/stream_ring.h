// The music ring: one looping stereo 16-bit 44100 Hz buffer on the sound
// device, into which the running music player's writer thread copies blocks of
// 3528 frames a little behind the play cursor. Only one player runs at a time;
// it creates the ring when it starts and releases it when it stops.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/dsound.h"

constexpr int32_t MUSIC_RING_FRAMES = 28224;
constexpr int32_t MUSIC_RING_BYTES = MUSIC_RING_FRAMES * 4;    // 112896, 640 ms
constexpr int32_t MUSIC_BLOCK_FRAMES = 3528;
constexpr int32_t MUSIC_BLOCK_BYTES = MUSIC_BLOCK_FRAMES * 4;  // 14112, 80 ms
constexpr int32_t MUSIC_RING_BLOCKS_AHEAD = 4;                 // a write waits for 4 blocks free

// Null before the first start, after a failed creation and after release. Set
// by the thread that starts or stops a player, read by its writer thread.
extern std::atomic<IDirectSoundBuffer *> music_ring;
// Byte offset of the next block, 0 .. MUSIC_RING_BYTES - 1.
extern std::atomic<int32_t> music_ring_write_pos;

// Creates the ring of frames stereo frames on snd_device, cleared to silence,
// not playing, with the write position at 0. On failure music_ring stays null.
void snd_stream_buffer_create(int32_t frames);
// Releases the ring when there is one and sets it to null.
void snd_stream_buffer_release();
// Copies one block of bytes bytes into the ring at the write position, first
// waiting (1 ms sleeps) until the play cursor is 4 blocks ahead of it, and
// advances the position, even when the ring could not be locked. Does nothing
// without a ring.
void snd_stream_write(const void *block, int32_t bytes);
// Free bytes between the write position and the play cursor; equal positions
// count as the whole ring free.
int32_t snd_stream_free_bytes(int32_t write_pos, int32_t play_pos);
// Lets a ring whose writer has ended play out for milliseconds: the blocks
// written and not yet played are still heard, while everything past them,
// blocks heard before that the loop would bring back, is cleared to silence
// first, what plays is cleared behind the cursor, and the ring stops as soon
// as the written part has played. Without a ring it only waits.
void snd_stream_play_out(DWORD milliseconds);
