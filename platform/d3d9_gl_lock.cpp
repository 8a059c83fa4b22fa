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
// (epoxy_glClear for glClear). With the checks on, the pointer of every
// function the layer calls is pointed at a function that checks the caller
// holds the lock and then calls the driver's own entry point.

void check_call(const char *function) {
    if (t_depth == 0 && !t_fence_wait)
        rule_broken("called outside the GL lock", function);
}

template <auto Slot> struct CheckedCall;
template <class R, class... A, R (**Slot)(A...)> struct CheckedCall<Slot> {
    static inline R (*driver)(A...) = nullptr;
    static inline const char *name = "";
    static R call(A... args) {
        check_call(name);
        return driver(args...);
    }
    static void install(const char *function) {
        name = function;
        driver = reinterpret_cast<R (*)(A...)>(SDL_GL_GetProcAddress(function));
        if (driver)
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
void d3d9_gl_wait_fence(GLsync fence) {
    if (!fence)
        return;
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
