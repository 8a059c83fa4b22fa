// The music ring on the manual clock: creation, the block writes around the
// end of the ring, the wait for the play cursor, and lost buffers.
#include "audio/stream_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "audio/sound_device.h"

namespace {

// Sets up a device on the manual clock and the music ring on top of it, and takes them down in the
// reverse order, since the ring is a buffer of that device. The play cursor moves only when a test
// renders or sets it, so each test decides exactly how much of the ring is free.
class SoundStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dsound_set_backend(DS_BACKEND_MANUAL);
        ASSERT_TRUE(snd_init(nullptr));
        snd_stream_buffer_create(MUSIC_RING_FRAMES);
        ring = music_ring.load();
        ASSERT_NE(ring, nullptr);
    }
    void TearDown() override {
        snd_stream_buffer_release();
        EXPECT_EQ(music_ring.load(), nullptr);
        snd_shutdown();
        dsound_set_backend(DS_BACKEND_SDL);
    }

    // Copies the whole ring from byte 0, wherever the cursors are, so an index in the result is a
    // byte offset in the ring.
    std::vector<uint8_t> contents() {
        void *p1 = nullptr;
        DWORD n1 = 0;
        EXPECT_EQ(ring->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        std::vector<uint8_t> bytes((uint8_t *)p1, (uint8_t *)p1 + n1);
        ring->Unlock(p1, n1, nullptr, 0);
        return bytes;
    }

    // Consecutive bytes differ by 7 modulo 256, so shifted data shows up, and two blocks with
    // different seeds differ at every index.
    static std::vector<uint8_t> block_of(int32_t bytes, uint8_t seed) {
        std::vector<uint8_t> block((size_t)bytes);
        for (size_t i = 0; i < block.size(); i++)
            block[i] = (uint8_t)(seed + i * 7);
        return block;
    }

    // Writes on another thread, so that a write that waits (wrongly) can be
    // released by playing the ring instead of hanging the test. Returns whether
    // the write had to be released.
    bool write_without_waiting(const std::vector<uint8_t> &block, int32_t bytes) {
        // The launch policy forces a real thread. With the default policy the write could be
        // deferred, and the wait below would then never see it become ready.
        auto done = std::async(std::launch::async, [&] { snd_stream_write(block.data(), bytes); });
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return false;
        // The future's destructor blocks until the writer ends, so returning without releasing it
        // would hang here.
        release_waiting_writer(done);
        return true;
    }

    // Plays the ring and renders 1024 frames at a time until the writer finishes. Rendering is
    // what moves the cursor on the manual clock; playing alone would not free any space.
    void release_waiting_writer(std::future<void> &done) {
        ring->Play(0, 0, DSBPLAY_LOOPING);
        std::vector<int16_t> out(2 * 1024);
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            dsound_render(snd_device, out.data(), 1024);
        ring->Stop();
    }

    // Borrowed from music_ring and valid until TearDown calls snd_stream_buffer_release; tests
    // must not release it.
    IDirectSoundBuffer *ring = nullptr;
};

TEST_F(SoundStreamTest, CreationGivesASilentStoppedRing) {
    WAVEFORMATEX format = {};
    ASSERT_EQ(ring->GetFormat(&format, sizeof format, nullptr), DS_OK);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.wBitsPerSample, 16);
    std::vector<uint8_t> bytes = contents();
    ASSERT_EQ(bytes.size(), (size_t)MUSIC_RING_BYTES);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), MUSIC_RING_BYTES);
    // Starts at 1 so that the 0 checked below must have been written by GetStatus.
    DWORD status = 1;
    ring->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(music_ring_write_pos.load(), 0);
    // No volume control: music levels are the players' business.
    EXPECT_EQ(ring->SetVolume(-100), DSERR_CONTROLUNAVAIL);
}

// Each case places the write position, writes one block and compares the whole ring with its
// earlier contents plus that block, so a stray byte anywhere fails. A lock that fails once is
// retried after a restore; after two failures the block is dropped, but the write position still
// advances by its size. The last case puts 4 bytes at the end and 8 at the start, leaving the
// position at 8.
TEST_F(SoundStreamTest, BlocksLandAtTheWritePositionAroundTheEnd) {
    struct Case {
        const char *what;
        int32_t write_pos, bytes, lost_locks;
        int32_t next_pos;
        bool written;
    } cases[] = {
        {"ends exactly at the end", MUSIC_RING_BYTES - MUSIC_BLOCK_BYTES, MUSIC_BLOCK_BYTES, 0, 0, true},
        {"crosses the end", 105000, MUSIC_BLOCK_BYTES, 0, 105000 + MUSIC_BLOCK_BYTES - MUSIC_RING_BYTES, true},
        {"at the start", 0, MUSIC_BLOCK_BYTES, 0, MUSIC_BLOCK_BYTES, true},
        {"lost once, restored", 3 * MUSIC_BLOCK_BYTES, MUSIC_BLOCK_BYTES, 1, 4 * MUSIC_BLOCK_BYTES, true},
        {"lost twice, dropped", 5 * MUSIC_BLOCK_BYTES, MUSIC_BLOCK_BYTES, 2, 6 * MUSIC_BLOCK_BYTES, false},
        {"odd size crossing", MUSIC_RING_BYTES - 4, 12, 0, 8, true},
    };
    uint8_t seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> before = contents();
        // The play cursor sits on the write position: the whole ring is free.
        music_ring_write_pos.store(c.write_pos);
        ASSERT_EQ(ring->SetCurrentPosition((DWORD)c.write_pos), DS_OK);
        // This has to come after contents(), which locks the ring itself and would use up one of
        // the planned failures.
        dsound_fail_next_locks(ring, c.lost_locks);
        std::vector<uint8_t> block = block_of(c.bytes, seed++);
        EXPECT_FALSE(write_without_waiting(block, c.bytes));
        EXPECT_EQ(music_ring_write_pos.load(), c.next_pos);
        std::vector<uint8_t> expected = before;
        // A dropped block leaves the expected contents as they were.
        if (c.written)
            for (int32_t i = 0; i < c.bytes; i++)
                expected[(size_t)((c.write_pos + i) % MUSIC_RING_BYTES)] = block[(size_t)i];
        EXPECT_TRUE(contents() == expected);
    }
}

TEST_F(SoundStreamTest, AnEmptyBlockNeitherWaitsNorMoves) {
    // With 4 bytes free, a write that checked for space before checking its size would wait, and
    // the helper would return true.
    music_ring_write_pos.store(1000);
    ASSERT_EQ(ring->SetCurrentPosition(1004), DS_OK);  // only 4 bytes free
    std::vector<uint8_t> block(16, 0xaa);
    EXPECT_FALSE(write_without_waiting(block, 0));
    EXPECT_EQ(music_ring_write_pos.load(), 1000);
    std::vector<uint8_t> bytes = contents();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), MUSIC_RING_BYTES);
}

TEST_F(SoundStreamTest, FreeSpaceRunsFromTheWritePositionToThePlayCursor) {
    // Free space is the play position minus the write position, wrapped around the ring: 500 -
    // 1000 gives the ring size less 500. Equal positions count as an entirely free ring and not as
    // a full one, which is why a first write at 0 goes through without waiting.
    struct Case {
        int32_t write_pos, play_pos, free;
    } cases[] = {
        {0, 0, MUSIC_RING_BYTES},
        {0, 56448, 56448},
        {1000, 500, MUSIC_RING_BYTES - 500},
        {MUSIC_RING_BYTES - 4, 0, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(snd_stream_free_bytes(c.write_pos, c.play_pos), c.free);
}

TEST_F(SoundStreamTest, AWriteWaitsUntilThePlayCursorIsHalfARingAhead) {
    music_ring_write_pos.store(0);
    // Only 4000 bytes are free, well short of the half ring the writer waits for.
    ASSERT_EQ(ring->SetCurrentPosition(4000), DS_OK);
    std::vector<uint8_t> block = block_of(MUSIC_BLOCK_BYTES, 9);
    // Atomic because the writer's thread sets it. It records where the cursor stood once the write
    // had returned.
    std::atomic<DWORD> cursor_at_write{0};
    auto done = std::async(std::launch::async, [&] {
        snd_stream_write(block.data(), MUSIC_BLOCK_BYTES);
        DWORD play = 0;
        ring->GetCurrentPosition(&play, nullptr);
        cursor_at_write = play;
    });
    // Nothing moves the cursor yet, so the writer must still be waiting.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(music_ring_write_pos.load(), 0);
    // Move the cursor in steps of 4096 bytes until it is half a ring past the
    // write position, then hold it there.
    ring->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<int16_t> out(2 * 1024);
    DWORD play = 4000;
    // Each render moves the cursor by 1024 frames of 4 bytes. After 12 steps it is at 4000 + 49152
    // = 53152, still short of half a ring; the 13th takes it to 57248 and ends the loop.
    while (play < (DWORD)(MUSIC_RING_BLOCKS_AHEAD * MUSIC_BLOCK_BYTES)) {
        dsound_render(snd_device, out.data(), 1024);
        ring->GetCurrentPosition(&play, nullptr);
    }
    ring->Stop();
    // The cursor is now stopped, so a writer that wanted more than half a ring would never return
    // from here.
    done.wait();
    EXPECT_EQ(cursor_at_write.load(), 4000u + 13u * 4096u);
    EXPECT_EQ(music_ring_write_pos.load(), MUSIC_BLOCK_BYTES);
    std::vector<uint8_t> bytes = contents();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin()));
}

TEST_F(SoundStreamTest, ThePlayingRingSoundsItsBlocks) {
    // Left samples rise from 1000 and right samples fall from -1001, so swapped channels, a shift
    // or a change of level would all show in the output.
    std::vector<int16_t> frames(MUSIC_BLOCK_FRAMES * 2);
    for (size_t i = 0; i < frames.size(); i++)
        frames[i] = (int16_t)(i % 2 ? -1000 - (int)i : 1000 + (int)i);
    ASSERT_FALSE(write_without_waiting(std::vector<uint8_t>((uint8_t *)frames.data(),
                                                            (uint8_t *)frames.data() + MUSIC_BLOCK_BYTES),
                                       MUSIC_BLOCK_BYTES));
    // The cursor is set to the start of the ring, where the block was written, so the first
    // rendered frame is the block's first.
    ASSERT_EQ(ring->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<int16_t> out(frames.size());
    dsound_render(snd_device, out.data(), MUSIC_BLOCK_FRAMES);
    // The match is exact: at the device's own rate and full level the ring passes through the
    // mixer unchanged.
    EXPECT_EQ(out, frames);
}

// Does not use the fixture, whose SetUp insists on a working device. Here snd_init fails, no ring
// is created, and the stream calls must still return.
TEST(SoundStreamNoDevice, WithoutARingNothingIsPolledOrWritten) {
    dsound_set_backend(DS_BACKEND_NONE);
    EXPECT_FALSE(snd_init(nullptr));
    snd_stream_buffer_create(MUSIC_RING_FRAMES);
    EXPECT_EQ(music_ring.load(), nullptr);
    std::vector<uint8_t> block(MUSIC_BLOCK_BYTES, 1);
    // Would wait forever on a ring that never plays.
    auto done = std::async(std::launch::async, [&] { snd_stream_write(block.data(), MUSIC_BLOCK_BYTES); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    snd_stream_buffer_release();
    snd_shutdown();
    // The backend setting is global, so it is put back for the tests that follow.
    dsound_set_backend(DS_BACKEND_SDL);
}

}  // namespace
