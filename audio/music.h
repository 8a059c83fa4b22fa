// The module player's threads and its control: a writer thread that feeds the
// music ring and a mixer thread that renders the next block meanwhile, started
// and stopped by the game flow around a level's music, paused and resumed as
// the window loses and regains activation. The control operations store one
// atomic value each, which the mixer reads once per tick.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// 1 from the end of music_start to the end of music_stop.
extern std::atomic<int32_t> music_playing;
extern std::atomic<int32_t> music_stop_flag;
// The mixed block waits to be written.
extern std::atomic<int32_t> music_block_ready;
// The writer has taken the block and wants the next one.
extern std::atomic<int32_t> music_block_request;
extern std::atomic<int32_t> music_threads_exited;
// Set by music_pause: the threads park at their next sleep.
extern std::atomic<int32_t> music_paused;
extern std::atomic<int32_t> music_threads_parked;
extern HANDLE music_writer_thread_handle;
extern HANDLE music_mixer_thread_handle;

// Prepares the player for music_current and starts its threads. Does nothing
// while the threads run or an Ogg stream holds the ring; when the ring or a
// thread cannot be made, nothing plays and music_playing stays 0.
void music_start();
// Ends the threads and frees the player and every loaded song. Returns at once
// when no threads run (the songs are still freed). Threads that do not leave
// within MUSIC_THREAD_EXIT_BOUND_MS keep everything they use, the songs among
// it, and a later stop tries again.
void music_stop();
// True while the player's threads run and so read the song list: then nothing
// may change it. Threads left over from a stop that timed out and that have
// left since have that stop finished first (the songs are freed).
bool music_songs_in_use();
// Parks both threads at their next sleep (the ring keeps looping what it
// holds); music_resume lets them go on where they stopped.
void music_pause();
void music_resume();
// 1 fade out, 2 fade in, 3 level 0 at once, 4 level 1 at once.
void music_set_fade(int32_t mode);
// Caps the level and stops a running fade.
void music_set_level(float level);
// Switches to the loaded song index after the mixer's next tick; the playing
// song's own index restarts it.
void music_select(int32_t index);
// 1: a finished song restarts instead of moving on to the next loaded song.
void music_set_option(int32_t value);
