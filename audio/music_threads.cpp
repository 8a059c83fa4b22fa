#include "audio/music_threads.h"

#include <initializer_list>

#include "audio/stream_ring.h"

bool music_ring_open() {
    snd_stream_buffer_create(MUSIC_RING_FRAMES);
    return music_ring.load() != nullptr;
}

void music_ring_close() { snd_stream_buffer_release(); }

void music_handshake_reset(const MusicHandshake &h) {
    // Flags left over from the previous run would start the worker at once,
    // while the writer is still filling the first block itself.
    h.stop_flag->store(0);
    h.block_ready->store(0);
    h.block_request->store(0);
    h.threads_exited->store(0);
    if (h.paused)
        h.paused->store(0);
    if (h.parked)
        h.parked->store(0);
}

static bool stopping(const MusicHandshake &h) { return h.stop_flag->load(std::memory_order_acquire) != 0; }

void music_pause_point(const MusicHandshake &h) {
    if (!h.paused || h.paused->load(std::memory_order_acquire) == 0)
        return;
    h.parked->fetch_add(1, std::memory_order_acq_rel);
    while (h.paused->load(std::memory_order_acquire) != 0 && !stopping(h))
        Sleep(1);
    h.parked->fetch_sub(1, std::memory_order_acq_rel);
}

void music_thread_sleep(const MusicHandshake &h, DWORD milliseconds) {
    music_pause_point(h);
    Sleep(milliseconds);
}

// Waits for the play cursor to reach offset bytes; false on stop.
static bool wait_for_cursor(const MusicHandshake &h, IDirectSoundBuffer *ring, DWORD offset) {
    for (;;) {
        if (stopping(h))
            return false;
        DWORD play = 0;
        if (FAILED(ring->GetCurrentPosition(&play, nullptr)) || play >= offset)
            return true;
        music_thread_sleep(h, 1);
    }
}

static bool wait_for_flag(const MusicHandshake &h, const std::atomic<int32_t> &flag) {
    for (;;) {
        if (stopping(h))
            return false;
        if (flag.load(std::memory_order_acquire) == 1)
            return true;
        music_thread_sleep(h, 1);
    }
}

// The same wait snd_stream_write makes before it copies a block, done here
// first so that it ends on the stop flag and parks on a pause; the write then
// finds its room at once.
static bool wait_for_room(const MusicHandshake &h, IDirectSoundBuffer *ring, int32_t bytes) {
    for (;;) {
        if (stopping(h))
            return false;
        DWORD play = 0;
        if (FAILED(ring->GetCurrentPosition(&play, nullptr)))
            return true;
        if (snd_stream_free_bytes(music_ring_write_pos.load(), (int32_t)play) >= MUSIC_RING_BLOCKS_AHEAD * bytes)
            return true;
        music_thread_sleep(h, 1);
    }
}

void music_writer_run(const MusicThreadJob &job) {
    const MusicHandshake &h = *job.handshake;
    IDirectSoundBuffer *ring = music_ring.load();
    if (ring) {
        job.fill_block();
        ring->Play(0, 0, DSBPLAY_LOOPING);
        music_ring_write_pos.store(0);
        // The first block goes to the ring's start once the cursor is half a
        // ring on, so the whole cleared ring (640 ms) plays before it.
        if (wait_for_cursor(h, ring, MUSIC_RING_BYTES / 2)) {
            h.block_ready->store(1, std::memory_order_release);
            while (wait_for_flag(h, *h.block_ready) && wait_for_room(h, ring, MUSIC_BLOCK_BYTES)) {
                snd_stream_write(job.block, MUSIC_BLOCK_BYTES);
                h.block_ready->store(0, std::memory_order_release);
                h.block_request->store(1, std::memory_order_release);
                music_thread_sleep(h, MUSIC_WRITER_REST_MS);
            }
        }
    }
    h.threads_exited->fetch_add(1, std::memory_order_acq_rel);
}

void music_worker_run(const MusicThreadJob &job) {
    const MusicHandshake &h = *job.handshake;
    while (!stopping(h)) {
        if (h.block_request->load(std::memory_order_acquire) == 1) {
            job.fill_block();
            h.block_request->store(0, std::memory_order_release);
            h.block_ready->store(1, std::memory_order_release);
        }
        music_thread_sleep(h, 1);
    }
    h.threads_exited->fetch_add(1, std::memory_order_acq_rel);
}

// Polls cond in 1 ms sleeps for at most bound milliseconds.
template <class Cond>
static bool wait_bounded(DWORD bound, Cond cond) {
    DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > bound)
            return false;
        Sleep(1);
    }
    return true;
}

static DWORD WINAPI writer_thread(LPVOID param) {
    music_writer_run(*static_cast<const MusicThreadJob *>(param));
    return 0;
}

static DWORD WINAPI worker_thread(LPVOID param) {
    music_worker_run(*static_cast<const MusicThreadJob *>(param));
    return 0;
}

bool music_threads_start(MusicThreads *threads, const MusicThreadJob *job) {
    LPVOID param = const_cast<MusicThreadJob *>(job);
    threads->writer = CreateThread(nullptr, 0, writer_thread, param, 0, nullptr);
    if (!threads->writer)
        return false;
    SetThreadPriority(threads->writer, THREAD_PRIORITY_HIGHEST);
    threads->count = 1;
    threads->worker = CreateThread(nullptr, 0, worker_thread, param, 0, nullptr);
    if (!threads->worker) {
        music_threads_stop(threads, *job->handshake);
        return false;
    }
    SetThreadPriority(threads->worker, THREAD_PRIORITY_HIGHEST);
    threads->count = 2;
    return true;
}

bool music_threads_stop(MusicThreads *threads, const MusicHandshake &h) {
    if (threads->count == 0)
        return true;
    h.stop_flag->store(1, std::memory_order_release);
    int32_t count = threads->count;
    if (!wait_bounded(MUSIC_THREAD_EXIT_BOUND_MS,
                      [&] { return h.threads_exited->load(std::memory_order_acquire) >= count; }))
        return false;
    // Past their exit count the threads only return; joining them makes
    // their end visible before anything they used is freed.
    for (HANDLE *handle : {&threads->writer, &threads->worker}) {
        if (*handle) {
            WaitForSingleObject(*handle, MUSIC_THREAD_EXIT_BOUND_MS);
            CloseHandle(*handle);
            *handle = nullptr;
        }
    }
    threads->count = 0;
    if (h.paused)
        h.paused->store(0);
    return true;
}

void music_threads_pause(const MusicThreads &threads, const MusicHandshake &h) {
    if (!h.paused || threads.count == 0)
        return;
    h.paused->store(1, std::memory_order_release);
    wait_bounded(MUSIC_THREAD_EXIT_BOUND_MS, [&] {
        return h.parked->load(std::memory_order_acquire) + h.threads_exited->load(std::memory_order_acquire) >=
               threads.count;
    });
}

void music_threads_resume(const MusicThreads &threads, const MusicHandshake &h) {
    if (!h.paused || threads.count == 0)
        return;
    h.paused->store(0, std::memory_order_release);
    // Until both have left their pause point, a new pause would count them
    // as parked while they are already on their way.
    wait_bounded(MUSIC_THREAD_EXIT_BOUND_MS, [&] { return h.parked->load(std::memory_order_acquire) == 0; });
    for (HANDLE handle : {threads.writer, threads.worker})
        if (handle)
            SetThreadPriority(handle, THREAD_PRIORITY_HIGHEST);
}
