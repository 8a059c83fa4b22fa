// The presenter thread: copies presented frames into the window and swaps.
#include "platform/d3d9_presenter.h"

#include <SDL2/SDL.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
};

namespace {

// The started presenters, so that a window about to be destroyed can take
// every presenter off it first.
std::mutex started_lock;
std::vector<D3D9Presenter *> started;

// Copies the frame into the window once its last draw is done.
void copy_to_window(GLuint read_framebuffer, const D3D9PresentRequest &r) {
    glWaitSync(r.drawn, 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(r.drawn);
    d3d9_copy_to_window(read_framebuffer, r.renderbuffer, r.width, r.height, r.window_width, r.window_height);
}

// The window is current here only while a frame is copied and swapped, so a
// later device on the same window can make its context current there.
void run(D3D9Presenter *p) {
    GLuint read_framebuffer = 0;
    int interval = -1; // the window keeps its swap interval between frames
    std::unique_lock<std::mutex> lock(p->mutex);
    for (;;) {
        p->wake.wait(lock, [p] { return p->stop || p->has_request; });
        if (!p->has_request)
            break;
        const D3D9PresentRequest r = p->request;
        const bool window_gone = p->window_gone;
        p->busy = true;
        lock.unlock();
        GLsync done = nullptr;
        const bool current = !window_gone && SDL_GL_MakeCurrent(p->window, p->context) == 0;
        if (current) {
            if (!read_framebuffer)
                glGenFramebuffers(1, &read_framebuffer);
            if (r.interval != interval && SDL_GL_SetSwapInterval(r.interval) == 0)
                interval = r.interval;
            copy_to_window(read_framebuffer, r);
            done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            glFlush();
        }
        lock.lock();
        if (!current)
            p->left_to_delete.push_back(r.drawn);
        if (p->copy_done)
            p->left_to_delete.push_back(p->copy_done);
        p->copy_done = done;
        p->has_request = false;
        p->copied.notify_all();
        lock.unlock();
        if (current) {
            SDL_GL_SwapWindow(p->window);
            SDL_GL_MakeCurrent(p->window, nullptr);
        }
        lock.lock();
        p->busy = false;
        p->copied.notify_all();
    }
    const bool window_gone = p->window_gone;
    lock.unlock();
    // The framebuffer is the thread context's own; without the window it goes
    // with the context.
    if (read_framebuffer && !window_gone && SDL_GL_MakeCurrent(p->window, p->context) == 0) {
        glDeleteFramebuffers(1, &read_framebuffer);
        glFinish();
        SDL_GL_MakeCurrent(p->window, nullptr);
    }
}

// Deletes, with the device context current, the fences the thread left.
void delete_left_fences(D3D9Presenter *p) {
    for (GLsync f : p->left_to_delete)
        glDeleteSync(f);
    p->left_to_delete.clear();
}

void free_parts(D3D9Presenter *p) {
    if (p->context)
        SDL_GL_DeleteContext(p->context);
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
    SDL_Window *helper = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!helper)
        return nullptr;
    D3D9Presenter *p = new D3D9Presenter();
    p->window = window;
    p->helper = helper;
    return p;
}

bool d3d9_presenter_start(D3D9Presenter *p, void *device_context) {
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    p->context = SDL_GL_CreateContext(p->helper);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Making the context made it current; the device's goes back on the helper.
    if (!p->context || SDL_GL_MakeCurrent(p->helper, (SDL_GLContext)device_context) != 0)
        return false;
    p->thread = std::thread(run, p);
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
    forget_started(p);
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        p->stop = true;
    }
    p->wake.notify_all();
    if (p->thread.joinable())
        p->thread.join();
    // The device context stays on the helper, which outlives it, so the
    // device's objects are deleted whether or not its window still exists.
    SDL_GL_MakeCurrent(p->helper, (SDL_GLContext)device_context);
    if (p->copy_done)
        glDeleteSync(p->copy_done);
    p->copy_done = nullptr;
    delete_left_fences(p);
    if (p->context)
        SDL_GL_DeleteContext(p->context);
    p->context = nullptr;
}

void d3d9_presenter_window_destroyed(SDL_Window *window) {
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
    std::unique_lock<std::mutex> lock(p->mutex);
    p->copied.wait(lock, [p] { return !p->has_request; });
    delete_left_fences(p);
    GLsync done = p->copy_done;
    p->copy_done = nullptr;
    p->request = request;
    p->has_request = true;
    lock.unlock();
    p->wake.notify_one();
    return done;
}

GLsync d3d9_presenter_take_copied(D3D9Presenter *p) {
    std::unique_lock<std::mutex> lock(p->mutex);
    p->copied.wait(lock, [p] { return !p->has_request; });
    GLsync done = p->copy_done;
    p->copy_done = nullptr;
    return done;
}

void d3d9_presenter_wait_idle(D3D9Presenter *p) {
    if (!p)
        return;
    std::unique_lock<std::mutex> lock(p->mutex);
    p->copied.wait(lock, [p] { return !p->has_request && !p->busy; });
}
