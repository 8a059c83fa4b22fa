// The presenter: a thread of the Direct3D 9 layer that shows finished frames.
// It owns a second GL context (sharing objects with the device's) current on
// the device window, copies each presented back buffer into the window and
// swaps. The device's own context is current on a hidden helper window, so the
// game's thread goes on with the next frame while the GL driver still draws
// and shows the last one: a software rasteriser waits for a frame to be done
// before it copies or shows it, and that wait no longer stops the game.
//
// The presenter keeps the layer's rule for threads (platform/d3d9_gl_lock.h):
// it waits for the frame's fence with no lock held, then copies under the GL
// lock, waits for the copy's fence, and swaps under the lock. A device call
// that waits for the presenter (a hand-over while the frame before is not yet
// copied, a Reset or release waiting for it to finish) lets go of the lock
// while it waits.
//
// The device draws into three back-buffer renderbuffers in turn (a flip chain
// of two back buffers and one front buffer), so the next frame never draws
// into the one being copied.
//
// Not for use outside platform/d3d9_*.cpp, but for
// d3d9_presenter_window_destroyed, which the window layer calls.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>

struct SDL_Window;
struct D3D9Presenter;

// One frame to show: the renderbuffer holding it (top row first), its size,
// the window's drawable size, the fence after its last draw and the swap
// interval (0: immediate, 1: wait for the vertical blank).
struct D3D9PresentRequest {
    GLuint renderbuffer;
    int width, height;
    int window_width, window_height;
    GLsync drawn;
    int interval;
};

// Copies a renderbuffer kept top row first into the current context's window,
// whose bottom row comes first, scaled to the window's size (scissor off and
// every colour channel written); the read framebuffer is the caller's.
void d3d9_copy_to_window(GLuint read_framebuffer, GLuint renderbuffer, int width, int height, int window_width,
                         int window_height);

// Makes a presenter for `window` with its hidden helper window, on which the
// device makes its context (null when the helper cannot be made: the device
// then shows frames itself).
D3D9Presenter *d3d9_presenter_new(SDL_Window *window);
// With the device context current on the helper: makes the presenter's own
// context, sharing objects with it, and starts the thread. On false the
// caller frees the presenter.
bool d3d9_presenter_start(D3D9Presenter *p, void *device_context);
// Frees a presenter that was not started, or was stopped and whose device
// context has been deleted: the helper window goes last.
void d3d9_presenter_free(D3D9Presenter *p);
// Stops the thread after the frames handed over and deletes its context. The
// device context stays current on the helper, so the device's objects can be
// deleted even when its window no longer exists.
void d3d9_presenter_stop(D3D9Presenter *p, void *device_context);
// Called before `window` is destroyed: a presenter on it finishes the frame
// handed over and drops every later one, never touching the window again.
void d3d9_presenter_window_destroyed(SDL_Window *window);
// Whether the presenter's window was destroyed (false without a presenter).
bool d3d9_presenter_window_gone(D3D9Presenter *p);
// The window the device context is made current on while the presenter runs.
SDL_Window *d3d9_presenter_surface(const D3D9Presenter *p);
// Hands a frame over once the previous one has been copied (its copy issued
// to the driver); the presenter deletes the request's fence. Returns the
// fence after that copy, or 0: the device makes the driver wait for it before
// drawing into that renderbuffer again. The functions below that wait for
// the presenter let go of the caller's GL lock while they wait.
GLsync d3d9_presenter_show(D3D9Presenter *p, const D3D9PresentRequest &request);
// Waits until the frame handed over last has been copied and returns the
// fence after that copy (or 0), for a back buffer drawn on again at once.
GLsync d3d9_presenter_take_copied(D3D9Presenter *p);
// Returns when every frame handed over has been copied and swapped.
void d3d9_presenter_wait_idle(D3D9Presenter *p);
// The frames handed over that are done with, in the order handed over:
// swapped into the window, or dropped because the window is gone (0 without
// a presenter).
uint64_t d3d9_presenter_frames_done(const D3D9Presenter *p);
