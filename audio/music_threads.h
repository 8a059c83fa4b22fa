// The thread scheme both music players share: a writer thread that feeds the
// music ring one block at a time and a worker thread (the module mixer or the
// Ogg decoder) that makes the next block while the writer waits. The two hand
// the one block back and forth through a ready and a request flag; the main
// thread steers them only through the stop and pause flags.
//
// Every wait in the threads polls in 1 ms sleeps and ends on the stop flag, so
// a stop always gets both threads out. The sleeps are also the pause points:
// while the pause flag is set a thread parks there (the ring keeps looping
// what it holds), and it counts itself in `parked` so that a pause can wait
// until both threads have stopped touching the block and the ring.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// The flags of one player. Each player owns its globals; this names them.
struct MusicHandshake {
    std::atomic<int32_t> *stop_flag;
    std::atomic<int32_t> *block_ready;    // the block holds data the writer has not written
    std::atomic<int32_t> *block_request;  // the writer has taken the block and wants the next
    std::atomic<int32_t> *threads_exited;
    std::atomic<int32_t> *paused;         // null for a player without pause
    std::atomic<int32_t> *parked;         // threads parked at a pause point
};

// What the writer and the worker need: the flags, the routine that fills the
// block (3528 frames) and the block itself.
struct MusicThreadJob {
    const MusicHandshake *handshake;
    void (*fill_block)();
    const void *block;
};

constexpr DWORD MUSIC_WRITER_REST_MS = 70;     // below the 80 ms a block lasts
constexpr DWORD MUSIC_THREAD_EXIT_BOUND_MS = 5000;

// Creates the ring (28224 frames); false when the device could not make it.
bool music_ring_open();
// Releases the ring when there is one.
void music_ring_close();

// Clears the flags for a new run, before the threads are created.
void music_handshake_reset(const MusicHandshake &h);
// The writer's and the worker's whole run; each counts itself in
// threads_exited when it leaves.
void music_writer_run(const MusicThreadJob &job);
void music_worker_run(const MusicThreadJob &job);

// The two threads of a player. `count` is how many were started.
struct MusicThreads {
    HANDLE writer = nullptr;
    HANDLE worker = nullptr;
    int32_t count = 0;
};
// Starts the writer and the worker of job at the highest priority; job must
// live until they are stopped. When the second cannot be created the first is
// stopped again; false then, and nothing runs.
bool music_threads_start(MusicThreads *threads, const MusicThreadJob *job);
// Sets the stop flag and waits (bounded) until the threads have left. False
// when they did not leave in time: they then keep everything they use, and
// the caller must not free it.
bool music_threads_stop(MusicThreads *threads, const MusicHandshake &h);
// Sets the pause flag and waits (bounded) until every running thread is
// parked; clearing it lets them go on where they stopped.
void music_threads_pause(const MusicThreads &threads, const MusicHandshake &h);
void music_threads_resume(const MusicThreads &threads, const MusicHandshake &h);

// A thread's pause point and its sleep with a pause point before it.
void music_pause_point(const MusicHandshake &h);
void music_thread_sleep(const MusicHandshake &h, DWORD milliseconds);
