// The Direct3D layer's rule for threads: never two threads inside the GL
// driver at once, even on two contexts that share objects.
//
// Mesa's software rasteriser (llvmpipe) is not thread-safe across contexts:
// before a copy, a read-back, an upload or a swap it asks every context of
// the screen whether one still uses the resource, walking each context's
// scene lists under a lock that the thread owning the context does not take
// while it links and frees their blocks. A presenter copying a frame while
// the game's thread draws the next one follows a freed pointer now and then.
//
// So every entry into GL work made by the layer (the device's calls, the
// presenter's copy and swap, and SDL's calls that reach the driver: making a
// context current, swapping, making and deleting contexts and GL windows) is
// made inside a D3D9GLScope, which holds the process's one GL lock. The one
// exception is a wait on a fence (d3d9_gl_wait_fence): the driver then takes
// only the fence's own mutex and the shared sync-object table's, and reads
// nothing of any context's scenes, so the presenter waits for a frame to be
// drawn without keeping the game's thread out of GL. A thread that must wait
// for another one while inside a scope lets go of the lock for the wait
// (D3D9GLReleased), since the other thread may need GL to finish.
//
// Not for use outside platform/, but for a program that also draws with GL
// contexts of its own (a benchmark's peer).
#pragma once
#include <epoxy/gl.h>

struct SDL_Window;

// Holds the GL lock from construction to destruction. Scopes nest on one
// thread: only the outermost takes and lets go of the lock.
class D3D9GLScope {
public:
    D3D9GLScope();
    // take_lock false counts the thread as inside GL without taking the lock:
    // only the test switch that breaks the rule on purpose asks for it.
    explicit D3D9GLScope(bool take_lock);
    ~D3D9GLScope();
    D3D9GLScope(const D3D9GLScope &) = delete;
    D3D9GLScope &operator=(const D3D9GLScope &) = delete;
};

// Lets go of the lock this thread holds (at any depth of scopes) for its
// life, and takes it again after; nothing when the thread holds none.
class D3D9GLReleased {
public:
    D3D9GLReleased();
    ~D3D9GLReleased();
    D3D9GLReleased(const D3D9GLReleased &) = delete;
    D3D9GLReleased &operator=(const D3D9GLReleased &) = delete;

private:
    int depth_;
    bool locked_;
};

// Whether this thread is inside a scope.
bool d3d9_gl_held();

// Waits until `fence` is signalled with the lock let go, on whatever context
// is current on this thread (it shares the fence's objects). The fence stays
// the caller's to delete. The process's first wait polls the fence under the
// lock first: libepoxy's first call of a function calls into the driver.
void d3d9_gl_wait_fence(GLsync fence);

// SDL's calls that reach the GL driver, each inside a scope of its own.
int d3d9_gl_make_current(SDL_Window *window, void *context);
void *d3d9_gl_create_context(SDL_Window *window, bool share_with_current);
void d3d9_gl_delete_context(void *context);
void d3d9_gl_swap(SDL_Window *window);
int d3d9_gl_set_swap_interval(int interval);

// The checks of the rule, for test runs: from the first call on, when the
// environment names BRIMHOLT_GL_CHECKS (any value but "0"), the layer counts
// the threads inside scopes and ends the process with a message on stderr
// when a second thread is inside one while another is, and every GL
// function the program calls (the build reads the list from every folder of
// sources, with the functions libepoxy calls when it finds a function's entry
// point at its first call) ends it when it is called outside a scope, a fence
// wait's own call aside. Called when a device is made, with its context
// current; true when the checks are on.
bool d3d9_gl_checks_start();
bool d3d9_gl_checks_on();
