// The one GL lock of the process, the waits made outside it, and the checks
// that tests run to catch a thread inside GL without it.
#include "platform/d3d9_gl_lock.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex gl_lock;
thread_local int t_depth = 0;          // scopes this thread is inside
thread_local bool t_locked = false;    // its outermost scope took the lock
thread_local bool t_counted = false;   // it is counted among the threads inside
thread_local bool t_fence_wait = false; // in d3d9_gl_wait_fence's own call

std::atomic<bool> checks{false};
std::atomic<bool> fence_wait_found{false}; // glClientWaitSync called once, under the lock
std::atomic<int> threads_inside{0};

[[noreturn]] void rule_broken(const char *what, const char *function) {
    std::fprintf(stderr, "Direct3D layer: %s%s%s\n", function ? function : "", function ? " " : "", what);
    std::fflush(stderr);
    std::abort();
}

void count_in() {
    if (!checks.load(std::memory_order_relaxed))
        return;
    t_counted = true;
    if (threads_inside.fetch_add(1) != 0)
        rule_broken("two threads inside GL at once", nullptr);
}

void count_out() {
    if (!t_counted)
        return;
    t_counted = false;
    threads_inside.fetch_sub(1);
}

void enter(bool take_lock) {
    if (take_lock)
        gl_lock.lock();
    t_locked = take_lock;
    count_in();
}

void leave() {
    count_out();
    if (t_locked)
        gl_lock.unlock();
    t_locked = false;
}

// ---- The checked GL functions ------------------------------------------------
//
// libepoxy calls each GL function through a pointer of its own
// (epoxy_glClear for glClear), which at first points at its resolver: the
// function's first call finds the driver's entry point, asking the driver on
// the way (the current context's version through glGetString), and points the
// pointer at it. With the checks on, the pointer of every function the
// program calls is pointed at a function that checks the caller holds the
// lock and then calls what libepoxy would call: its resolver the first time, so
// that the calls into the driver it makes then are checked too, where a build
// without the checks makes them; the entry point the resolver found after.

// The function a fence wait calls outside the lock; only its own call is, not
// a call it makes into the driver on the way.
const char *const fence_wait_function = "glClientWaitSync";

void check_call(const char *function) {
    if (t_depth == 0 && !(t_fence_wait && std::strcmp(function, fence_wait_function) == 0))
        rule_broken("called outside the GL lock", function);
}

template <auto Slot> struct CheckedCall;
template <class R, class... A, R (**Slot)(A...)> struct CheckedCall<Slot> {
    static inline R (*epoxy)(A...) = nullptr;              // libepoxy's pointer as the checks found it
    static inline std::atomic<R (*)(A...)> found{nullptr}; // the entry point it has found
    static inline const char *name = "";

    // The pointer is libepoxy's own again for the first call: its resolver finds
    // the entry point only through it. Calls are made one thread at a time
    // (under the lock, or a fence wait whose function was found under it).
    static R first_call(A... args) {
        struct CheckAgain {
            ~CheckAgain() {
                found.store(*Slot, std::memory_order_release);
                *Slot = &call;
            }
        } after;
        *Slot = epoxy;
        return epoxy(args...);
    }
    static R call(A... args) {
        check_call(name);
        if (R (*entry)(A...) = found.load(std::memory_order_acquire))
            return entry(args...);
        return first_call(args...);
    }
    static void install(const char *function) {
        name = function;
        epoxy = *Slot;
        *Slot = &call;
    }
};

void install_checked_calls() {
#define D3D9_GL_FUNCTION(function) CheckedCall<&function>::install(#function);
#include "platform/d3d9_gl_functions.inc"
#undef D3D9_GL_FUNCTION
}

} // namespace

D3D9GLScope::D3D9GLScope() : D3D9GLScope(true) {}

D3D9GLScope::D3D9GLScope(bool take_lock) {
    if (t_depth++ == 0)
        enter(take_lock);
}

D3D9GLScope::~D3D9GLScope() {
    if (--t_depth == 0)
        leave();
}

D3D9GLReleased::D3D9GLReleased() : depth_(t_depth), locked_(t_locked) {
    if (depth_ == 0)
        return;
    leave();
    t_depth = 0;
}

D3D9GLReleased::~D3D9GLReleased() {
    if (depth_ == 0)
        return;
    enter(locked_);
    t_depth = depth_;
}

bool d3d9_gl_held() { return t_depth > 0; }

// In Mesa (22.3, llvmpipe) glClientWaitSync looks the sync object up in the
// shared table under the table's mutex, takes a reference to its fence under
// the object's mutex and waits on the fence's own condition variable until
// the rasteriser has signalled it; the current context is read only for its
// screen, and no context's scene is touched. No flush is asked for: flushing
// the current context would change its scenes.
//
// The wait's first call in the process is made under the lock, and only polls
// the fence: libepoxy finds glClientWaitSync's entry point at its first call,
// and asks the driver for the current context's version on the way, a call
// into the driver like any other. Every later call goes straight to the
// entry point.
void d3d9_gl_wait_fence(GLsync fence) {
    if (!fence)
        return;
    if (!fence_wait_found.load(std::memory_order_acquire)) {
        const D3D9GLScope gl;
        glClientWaitSync(fence, 0, 0);
        fence_wait_found.store(true, std::memory_order_release);
    }
    const D3D9GLReleased released;
    t_fence_wait = true;
    const GLuint64 second = 1000000000ull;
    while (glClientWaitSync(fence, 0, second) == GL_TIMEOUT_EXPIRED) {
    }
    t_fence_wait = false;
}

int d3d9_gl_make_current(SDL_Window *window, void *context) {
    const D3D9GLScope gl;
    return SDL_GL_MakeCurrent(window, (SDL_GLContext)context);
}

void *d3d9_gl_create_context(SDL_Window *window, bool share_with_current) {
    const D3D9GLScope gl;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share_with_current ? 1 : 0);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    return context;
}

void d3d9_gl_delete_context(void *context) {
    const D3D9GLScope gl;
    SDL_GL_DeleteContext((SDL_GLContext)context);
}

void d3d9_gl_swap(SDL_Window *window) {
    const D3D9GLScope gl;
    SDL_GL_SwapWindow(window);
}

int d3d9_gl_set_swap_interval(int interval) {
    const D3D9GLScope gl;
    return SDL_GL_SetSwapInterval(interval);
}

bool d3d9_gl_checks_start() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char *asked = std::getenv("BRIMHOLT_GL_CHECKS");
        if (!asked || std::strcmp(asked, "0") == 0)
            return;
        install_checked_calls();
        checks = true;
        // The caller is inside a scope already: it counts from now.
        if (t_depth > 0)
            count_in();
    });
    return checks;
}

bool d3d9_gl_checks_on() { return checks; }
