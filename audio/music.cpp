#include "audio/music.h"

#include "audio/modplay.h"
#include "audio/module_file.h"
#include "audio/music_threads.h"
#include "audio/oggstream.h"
#include "audio/stream_ring.h"
#include "base/log.h"

std::atomic<int32_t> music_playing{0};
std::atomic<int32_t> music_stop_flag{0};
std::atomic<int32_t> music_block_ready{0};
std::atomic<int32_t> music_block_request{0};
std::atomic<int32_t> music_threads_exited{0};
std::atomic<int32_t> music_paused{0};
std::atomic<int32_t> music_threads_parked{0};
HANDLE music_writer_thread_handle = nullptr;
HANDLE music_mixer_thread_handle = nullptr;

static const MusicHandshake music_handshake = {&music_stop_flag,      &music_block_ready, &music_block_request,
                                               &music_threads_exited, &music_paused,      &music_threads_parked};
static MusicThreads music_threads;
static MusicThreadJob music_job;

// The stop waits this long after the threads have left, so that the blocks
// already written play out, before it releases everything.
constexpr DWORD MUSIC_STOP_SETTLE_MS = 500;

static void mix_next_block() { music_mix_block(MUSIC_BLOCK_FRAMES); }

void music_start() {
    // A second start would make a second pair of threads on one player; an
    // Ogg stream's threads still write the ring a new one would replace.
    if (music_threads.count != 0 || oggstream_playing)
        return;
    modplay_player_start();
    music_playing.store(0);
    if (!music_ring_open()) {
        modplay_player_stop();
        return;
    }
    music_handshake_reset(music_handshake);
    music_playing.store(1);
    music_job = {&music_handshake, mix_next_block, music_output_block};
    if (!music_threads_start(&music_threads, &music_job)) {
        if (music_threads.count == 0) {
            music_playing.store(0);
            music_ring_close();
            modplay_player_stop();
        }
        return;
    }
    music_writer_thread_handle = music_threads.writer;
    music_mixer_thread_handle = music_threads.worker;
}

void music_stop() {
    bool ran = music_threads.count != 0;
    // Threads that did not leave in time keep the songs, the buffers and the
    // ring; the music then counts as playing and a later stop tries again.
    if (!music_threads_stop(&music_threads, music_handshake)) {
        log_message("music", "the music threads did not stop within %u ms; their songs stay loaded until they do",
                    unsigned(MUSIC_THREAD_EXIT_BOUND_MS));
        return;
    }
    music_writer_thread_handle = nullptr;
    music_mixer_thread_handle = nullptr;
    if (ran)
        snd_stream_play_out(MUSIC_STOP_SETTLE_MS);
    if (music_loaded == 1)
        music_free_modules();
    modplay_player_stop();
    music_ring_close();
    music_playing.store(0);
}

bool music_songs_in_use() {
    if (music_threads.count == 0)
        return false;
    // The threads of a stop that timed out may have left since: that stop
    // can be finished now.
    if (music_stop_flag.load() != 0 && music_threads_exited.load() >= music_threads.count)
        music_stop();
    return music_threads.count != 0;
}

void music_pause() { music_threads_pause(music_threads, music_handshake); }

void music_resume() { music_threads_resume(music_threads, music_handshake); }

void music_set_fade(int32_t mode) { music_fade_mode.store(mode); }

void music_set_level(float level) {
    music_level_cap.store(level);
    music_fade_mode.store(5);
}

void music_select(int32_t index) { music_selected.store(index); }

void music_set_option(int32_t value) { music_repeat.store(value); }
