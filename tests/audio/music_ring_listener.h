// Listens to the music ring on the manual clock, for the music player tests.
// It renders the device's output in steps that never pass what the player's
// writer thread has written, so what comes out is exactly the player's block
// sequence, however the threads are scheduled.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/sound_device.h"
#include "audio/stream_ring.h"

class RingListener {
public:
    // Every frame rendered so far, interleaved left and right.
    std::vector<int16_t> out;

    // Waits until the writer has started the ring, renders its first half
    // (silence) and waits for the first block to be written.
    ::testing::AssertionResult start() {
        if (!wait_until([] {
                IDirectSoundBuffer *ring = music_ring.load();
                DWORD status = 0;
                return ring && SUCCEEDED(ring->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
            }))
            return ::testing::AssertionFailure() << "the ring never started playing";
        render(kRingFrames / 2);
        if (!wait_until([] { return music_ring_write_pos.load() != 0; }))
            return ::testing::AssertionFailure() << "the first block was never written";
        return ::testing::AssertionSuccess();
    }

    // Renders frames frames, each step only as far as the writer is ahead.
    ::testing::AssertionResult play(int frames) {
        while (frames > 0) {
            int32_t ahead = 0;
            if (!wait_until([&] { return (ahead = bytes_ahead()) >= 4; }))
                return ::testing::AssertionFailure() << "the writer stopped writing";
            int n = std::min({frames, ahead / 4, kStep});
            render(n);
            frames -= n;
        }
        return ::testing::AssertionSuccess();
    }

    // Waits until both threads are idle: the writer is more than half a ring
    // ahead, so it cannot write, and the next block is ready.
    ::testing::AssertionResult settle(const std::atomic<int32_t> &block_ready) {
        if (!wait_until([&] { return bytes_ahead() > 4 * kBlockBytes && block_ready.load() == 1; }))
            return ::testing::AssertionFailure() << "the threads never settled";
        return ::testing::AssertionSuccess();
    }

    // From settled threads, plays just far enough for the writer to write
    // one block and the worker to make one, and waits until they are idle.
    ::testing::AssertionResult let_one_block_through(const std::atomic<int32_t> &block_ready) {
        ::testing::AssertionResult settled = settle(block_ready);
        if (!settled)
            return settled;
        int32_t write_pos = music_ring_write_pos.load();
        ::testing::AssertionResult played = play((bytes_ahead() - 4 * kBlockBytes) / 4);
        if (!played)
            return played;
        if (!wait_until([&] { return music_ring_write_pos.load() != write_pos; }))
            return ::testing::AssertionFailure() << "the writer wrote nothing";
        return settle(block_ready);
    }

    // Renders whatever the ring holds (while the writer is paused).
    void play_freely(int frames) { render(frames); }

    // Written bytes between the play cursor and the write position.
    static int32_t bytes_ahead() {
        IDirectSoundBuffer *ring = music_ring.load();
        DWORD play = 0;
        if (!ring || FAILED(ring->GetCurrentPosition(&play, nullptr)))
            return 0;
        return (music_ring_write_pos.load() - (int32_t)play + kRingBytes) % kRingBytes;
    }

    // Polls cond every millisecond for up to ten seconds.
    template <class Cond>
    static bool wait_until(Cond cond) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static constexpr int kRingFrames = 28224;
    static constexpr int kRingBytes = kRingFrames * 4;
    static constexpr int kBlockFrames = 3528;
    static constexpr int kBlockBytes = kBlockFrames * 4;
    // The cleared ring plays once before the first block.
    static constexpr int kSilentFrames = kRingFrames;

private:
    static constexpr int kStep = 441;

    void render(int frames) {
        size_t at = out.size();
        out.resize(at + (size_t)frames * 2);
        dsound_render(snd_device, out.data() + at, frames);
    }
};
