// Timing and threads.
//
// Threads are real system threads. Windows can stop another thread anywhere;
// here suspension and termination take effect at the target's next pause
// point (Sleep, or win32_thread_checkpoint), which is where the game's worker
// threads spend their waits. A suspended thread blocks there until resumed; a
// terminated one unwinds from there and ends.
#include "platform/win32.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct ThreadState {
    std::mutex lock;
    std::condition_variable changed;
    int suspend_count = 0;
    bool terminate = false;
    bool finished = false;
    DWORD exit_code = 0;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID param = nullptr;
};

// Thrown inside a thread that ends itself (ExitThread) or is terminated;
// caught by the thread's own entry below and never seen by game code.
struct ThreadExit {
    DWORD code;
};

thread_local std::shared_ptr<ThreadState> current_thread;

void finish(ThreadState &t, DWORD code)
{
    std::lock_guard<std::mutex> guard(t.lock);
    t.finished = true;
    t.exit_code = code;
    t.changed.notify_all();
}

void thread_entry(std::shared_ptr<ThreadState> t)
{
    current_thread = t;
    DWORD code = 0;
    try {
        win32_thread_checkpoint();
        code = t->start(t->param);
    } catch (const ThreadExit &e) {
        code = e.code;
    }
    finish(*t, code);
}

} // namespace

struct Win32ThreadObject : Win32Object {
    std::shared_ptr<ThreadState> state;
};

namespace {
ThreadState *thread_of(HANDLE h)
{
    if (!h || h->kind != 1)
        return nullptr;
    return static_cast<Win32ThreadObject *>(h)->state.get();
}
} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER *count)
{
    if (!count)
        return FALSE;
    count->QuadPart = static_cast<LONGLONG>(SDL_GetPerformanceCounter());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency)
{
    if (!frequency)
        return FALSE;
    frequency->QuadPart = static_cast<LONGLONG>(SDL_GetPerformanceFrequency());
    return TRUE;
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(SDL_GetTicks());
}

void win32_thread_checkpoint()
{
    ThreadState *t = current_thread.get();
    if (!t)
        return;
    std::unique_lock<std::mutex> guard(t->lock);
    t->changed.wait(guard, [t] { return t->suspend_count <= 0 || t->terminate; });
    if (t->terminate) {
        const DWORD code = t->exit_code;
        guard.unlock();
        throw ThreadExit{code};
    }
}

void Sleep(DWORD milliseconds)
{
    win32_thread_checkpoint();
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    win32_thread_checkpoint();
}

HANDLE CreateThread(void *, size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags, LPDWORD thread_id)
{
    if (!start)
        return nullptr;
    auto object = new Win32ThreadObject;
    object->kind = 1;
    object->state = std::make_shared<ThreadState>();
    object->state->start = start;
    object->state->param = param;
    object->state->suspend_count = (flags & CREATE_SUSPENDED) ? 1 : 0;
    static std::atomic<DWORD> next_id{1};
    if (thread_id)
        *thread_id = next_id++;
    std::thread(thread_entry, object->state).detach();
    return object;
}

// Scheduling priorities are left to the system: raising them needs privileges
// a game should not ask for, and the music threads keep ahead by polling.
BOOL SetThreadPriority(HANDLE thread, int)
{
    return thread_of(thread) ? TRUE : FALSE;
}

DWORD SuspendThread(HANDLE thread)
{
    ThreadState *t = thread_of(thread);
    if (!t)
        return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> guard(t->lock);
    return static_cast<DWORD>(t->suspend_count++);
}

DWORD ResumeThread(HANDLE thread)
{
    ThreadState *t = thread_of(thread);
    if (!t)
        return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> guard(t->lock);
    const int previous = t->suspend_count;
    if (t->suspend_count > 0)
        --t->suspend_count;
    t->changed.notify_all();
    return static_cast<DWORD>(previous);
}

BOOL TerminateThread(HANDLE thread, DWORD exit_code)
{
    ThreadState *t = thread_of(thread);
    if (!t)
        return FALSE;
    std::lock_guard<std::mutex> guard(t->lock);
    if (!t->finished) {
        t->terminate = true;
        t->exit_code = exit_code;
    }
    t->changed.notify_all();
    return TRUE;
}

void ExitThread(DWORD exit_code)
{
    throw ThreadExit{exit_code};
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    ThreadState *t = thread_of(handle);
    if (!t)
        return WAIT_OBJECT_0;
    std::unique_lock<std::mutex> guard(t->lock);
    if (milliseconds == INFINITE) {
        t->changed.wait(guard, [t] { return t->finished; });
        return WAIT_OBJECT_0;
    }
    const bool done = t->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [t] { return t->finished; });
    return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// The thread itself runs on; it owns its state through its own reference.
BOOL CloseHandle(HANDLE handle)
{
    if (!handle)
        return FALSE;
    if (handle->kind == 1)
        delete static_cast<Win32ThreadObject *>(handle);
    return TRUE;
}
