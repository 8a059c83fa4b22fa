// The presenter thread: copies presented frames into the window and swaps.
#include "platform/d3d9_presenter.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/d3d9_gl_lock.h"
#include "platform/d3d9_hooks.h"

struct D3D9Presenter {
    SDL_Window *window = nullptr;
    SDL_Window *helper = nullptr; // hidden: the device context's surface
    SDL_GLContext context = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable wake;   // a request or the stop
    std::condition_variable copied; // a request's copy issued, or the thread idle
    D3D9PresentRequest request = {};
    bool has_request = false; // handed over, its copy not yet issued
    bool busy = false;        // between taking a request and the end of its swap
    bool stop = false;
    bool window_gone = false; // the window was destroyed: frames are dropped
    GLsync copy_done = nullptr;        // after the last copy, for the device to wait on
    std::vector<GLsync> left_to_delete; // fences of frames not shown, deleted by the device
    // Frames handed over that are done with: swapped into the window, or
    // dropped since the window is gone.
    std::atomic<uint64_t> frames_done{0};
};

namespace {

// The started presenters, so that a window about to be destroyed can take
// every presenter off it first.
std::mutex started_lock;
std::vector<D3D9Presenter *> started;

// Test switch: the presenter copies and swaps without the GL lock.
std::atomic<bool> outside_gl_lock{false};

// Test switch: frames handed over wait, not copied, while it is on.
std::mutex hold_lock;
std::condition_variable hold_ended;
bool copies_held = false;

void wait_while_copies_held() {
    std::unique_lock<std::mutex> lock(hold_lock);
    hold_ended.wait(lock, [] { return !copies_held; });
}

// A scope of the presenter's GL work.
class PresenterGL : public D3D9GLScope {
public:
    PresenterGL() : D3D9GLScope(!outside_gl_lock.load()) {}
};

// Copies the frame into the window once the driver has drawn it: the wait
// is made with no lock held, so the game's thread goes on with the next frame
// meanwhile. Returns the fence after the copy (for the device, which deletes
// it) and sets `own` to a second one, which the presenter waits on before the
// swap.
GLsync copy_to_window(GLuint *read_framebuffer, int *interval, const D3D9PresentRequest &r, GLsync *own) {
    d3d9_gl_wait_fence(r.drawn);
    const PresenterGL gl;
    glDeleteSync(r.drawn);
    if (!*read_framebuffer)
        glGenFramebuffers(1, read_framebuffer);
    if (r.interval != *interval && d3d9_gl_set_swap_interval(r.interval) == 0)
        *interval = r.interval;
    d3d9_copy_to_window(*read_framebuffer, r.renderbuffer, r.width, r.height, r.window_width, r.window_height);
    GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    *own = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    return done;
}

// Shows the copied frame once the driver has done the copy (waited for
// outside the lock: a swap on a window system waits for every frame the
// driver has queued, and would keep the game's thread out of GL meanwhile),
// and lets go of the window.
void swap_and_let_go(D3D9Presenter *p, GLsync own) {
    d3d9_gl_wait_fence(own);
    const PresenterGL gl;
    glDeleteSync(own);
    d3d9_gl_swap(p->window);
    d3d9_gl_make_current(p->window, nullptr);
}

// The window is current here only while a frame is copied and swapped, so a
// later device on the same window can make its context current there.
void run(D3D9Presenter *p) {
    GLuint read_framebuffer = 0;
    int interval = -1; // the window keeps its swap interval between frames
    for (;;) {
        D3D9PresentRequest r;
        bool window_gone;
        {
            std::unique_lock<std::mutex> lock(p->mutex);
            p->wake.wait(lock, [p] { return p->stop || p->has_request; });
            if (!p->has_request)
                break;
            r = p->request;
            window_gone = p->window_gone;
            p->busy = true;
        }
        wait_while_copies_held();
        bool current = false;
        if (!window_gone) {
            const PresenterGL gl;
            current = d3d9_gl_make_current(p->window, p->context) == 0;
        }
        GLsync done = nullptr, own = nullptr;
        if (current)
            done = copy_to_window(&read_framebuffer, &interval, r, &own);
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            if (!current)
                p->left_to_delete.push_back(r.drawn);
            if (p->copy_done)
                p->left_to_delete.push_back(p->copy_done);
            p->copy_done = done;
            p->has_request = false;
        }
        p->copied.notify_all();
        if (current)
            swap_and_let_go(p, own);
        p->frames_done.fetch_add(1, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            p->busy = false;
        }
        p->copied.notify_all();
    }
    bool window_gone;
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        window_gone = p->window_gone;
    }
    // The framebuffer is the thread context's own; without the window it goes
    // with the context.
    const PresenterGL gl;
    if (read_framebuffer && !window_gone && d3d9_gl_make_current(p->window, p->context) == 0) {
        glDeleteFramebuffers(1, &read_framebuffer);
        glFinish();
        d3d9_gl_make_current(p->window, nullptr);
    }
}

// Deletes, with the device context current, the fences the thread left.
void delete_fences(std::vector<GLsync> &fences) {
    for (GLsync f : fences)
        glDeleteSync(f);
    fences.clear();
}

void free_parts(D3D9Presenter *p) {
    const D3D9GLScope gl;
    if (p->context)
        d3d9_gl_delete_context(p->context);
    if (p->helper)
        SDL_DestroyWindow(p->helper);
    delete p;
}

void forget_started(D3D9Presenter *p) {
    std::lock_guard<std::mutex> guard(started_lock);
    for (size_t i = 0; i < started.size(); i++)
        if (started[i] == p) {
            started.erase(started.begin() + (std::ptrdiff_t)i);
            break;
        }
}

} // namespace

void d3d9_copy_to_window(GLuint read_framebuffer, GLuint renderbuffer, int width, int height, int window_width,
                         int window_height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const bool same = width == window_width && height == window_height;
    glBlitFramebuffer(0, 0, width, height, 0, window_height, window_width, 0, GL_COLOR_BUFFER_BIT,
                      same ? GL_NEAREST : GL_LINEAR);
    // Detached, so the renderbuffer may be deleted once this is done.
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
}

D3D9Presenter *d3d9_presenter_new(SDL_Window *window) {
    // Hidden, and made with the GL attributes in force, so the device window's
    // contexts can be current on it.
    SDL_Window *helper;
    {
        const D3D9GLScope gl;
        helper = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }
    if (!helper)
        return nullptr;
    D3D9Presenter *p = new D3D9Presenter();
    p->window = window;
    p->helper = helper;
    return p;
}

bool d3d9_presenter_start(D3D9Presenter *p, void *device_context) {
    p->context = d3d9_gl_create_context(p->helper, true);
    // Making the context made it current; the device's goes back on the helper.
    if (!p->context || d3d9_gl_make_current(p->helper, device_context) != 0)
        return false;
    p->thread = std::thread(run, p);
    // The list's lock is never taken inside GL: a thread that holds it may
    // wait for a presenter, which needs GL.
    const D3D9GLReleased released;
    std::lock_guard<std::mutex> guard(started_lock);
    started.push_back(p);
    return true;
}

void d3d9_presenter_free(D3D9Presenter *p) {
    if (p)
        free_parts(p);
}

void d3d9_presenter_stop(D3D9Presenter *p, void *device_context) {
    if (!p)
        return;
    {
        // The thread may need GL to finish its frame.
        const D3D9GLReleased released;
        forget_started(p);
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            p->stop = true;
        }
        p->wake.notify_all();
        if (p->thread.joinable())
            p->thread.join();
    }
    // The device context stays on the helper, which outlives it, so the
    // device's objects are deleted whether or not its window still exists.
    const D3D9GLScope gl;
    d3d9_gl_make_current(p->helper, device_context);
    if (p->copy_done)
        glDeleteSync(p->copy_done);
    p->copy_done = nullptr;
    delete_fences(p->left_to_delete);
    if (p->context)
        d3d9_gl_delete_context(p->context);
    p->context = nullptr;
}

void d3d9_presenter_window_destroyed(SDL_Window *window) {
    // The presenter may need GL to finish the frame it shows.
    const D3D9GLReleased released;
    std::lock_guard<std::mutex> guard(started_lock);
    for (D3D9Presenter *p : started) {
        if (p->window != window)
            continue;
        // The frame handed over last is copied and swapped before the window
        // goes; later frames are dropped.
        std::unique_lock<std::mutex> lock(p->mutex);
        p->copied.wait(lock, [p] { return !p->has_request && !p->busy; });
        p->window_gone = true;
    }
}

bool d3d9_presenter_window_gone(D3D9Presenter *p) {
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->window_gone;
}

SDL_Window *d3d9_presenter_surface(const D3D9Presenter *p) { return p ? p->helper : nullptr; }

GLsync d3d9_presenter_show(D3D9Presenter *p, const D3D9PresentRequest &request) {
    std::vector<GLsync> left;
    GLsync done;
    {
        // The frame before may still wait to be copied, which takes GL. The
        // lock is taken again once the presenter's mutex is let go.
        const D3D9GLReleased released;
        std::unique_lock<std::mutex> lock(p->mutex);
        p->copied.wait(lock, [p] { return !p->has_request; });
        left.swap(p->left_to_delete);
        done = p->copy_done;
        p->copy_done = nullptr;
        p->request = request;
        p->has_request = true;
    }
    p->wake.notify_one();
    delete_fences(left);
    return done;
}

GLsync d3d9_presenter_take_copied(D3D9Presenter *p) {
    const D3D9GLReleased released;
    std::unique_lock<std::mutex> lock(p->mutex);
    p->copied.wait(lock, [p] { return !p->has_request; });
    GLsync done = p->copy_done;
    p->copy_done = nullptr;
    return done;
}

void d3d9_presenter_wait_idle(D3D9Presenter *p) {
    if (!p)
        return;
    const D3D9GLReleased released;
    std::unique_lock<std::mutex> lock(p->mutex);
    p->copied.wait(lock, [p] { return !p->has_request && !p->busy; });
}

uint64_t d3d9_presenter_frames_done(const D3D9Presenter *p) {
    return p ? p->frames_done.load(std::memory_order_acquire) : 0;
}

void d3d9_set_presenter_outside_gl_lock(bool outside) { outside_gl_lock = outside; }

void d3d9_hold_presenter_copies(bool hold) {
    {
        std::lock_guard<std::mutex> lock(hold_lock);
        copies_held = hold;
    }
    hold_ended.notify_all();
}
