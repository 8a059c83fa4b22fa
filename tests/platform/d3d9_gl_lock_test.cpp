// The Direct3D layer's rule for threads and its checks: a thread that waits
// for another while holding the GL lock lets it in, and with the checks on (as
// in every test) a GL call outside the lock or a second thread inside GL ends
// the program at once instead of crashing the driver now and then; the calls
// into the driver that libepoxy makes at a function's first call are made
// under the lock too, with the checks or without.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/d3d9_gl_lock.h"
#include "tests/platform/d3d9_test_fixture.h"

namespace {

// A device of its own, which turns the checks on, with its context current.
struct CheckedDevice {
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9 *dev = nullptr;

    CheckedDevice() {
        HWND hwnd = d3d9_test_window("gl lock", 16, 16);
        D3DPRESENT_PARAMETERS pp = d3d9_test_params(hwnd, 16, 16, D3DFMT_UNKNOWN);
        if (d3d && hwnd)
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev);
        if (dev)
            d3d9_make_current(dev);
    }
    ~CheckedDevice() {
        if (dev)
            dev->Release();
        if (d3d)
            d3d->Release();
    }
};

void wait_for(const std::atomic<bool> &flag) {
    while (!flag)
        std::this_thread::yield();
}

// The presenter's waits: a device call waiting for the presenter lets go of
// the lock, so the presenter can finish its frame, and holds it again, as
// deep in scopes as before, once the wait is over.
TEST(D3D9GLLock, AWaitForAnotherThreadLetsItIntoGL) {
    const D3D9GLScope outer;
    {
        const D3D9GLScope inner;
        std::atomic<bool> other_was_inside{false};
        std::thread other([&] {
            const D3D9GLScope gl;
            other_was_inside = true;
        });
        {
            const D3D9GLReleased released;
            EXPECT_FALSE(d3d9_gl_held());
            other.join();
        }
        EXPECT_TRUE(other_was_inside);
        EXPECT_TRUE(d3d9_gl_held());
    }
    EXPECT_TRUE(d3d9_gl_held());
}

// A GL call made with no scope around it.
void call_outside_the_lock() {
    CheckedDevice d;
    glFlush();
}

// A second thread into GL without the lock while the first is inside, as the
// presenter did before it took the lock.
void enter_beside_another_thread() {
    CheckedDevice d;
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        const D3D9GLScope gl;
        inside = true;
        wait_for(done);
    });
    wait_for(inside);
    {
        const D3D9GLScope unlocked(false);
        done = true;
    }
    holder.join();
}

// glGetString as libepoxy calls it, through its pointer: counted when the
// calling thread is outside the lock.
const GLubyte *(*driver_get_string)(GLenum) = nullptr;
std::atomic<int> get_string_outside{0};

const GLubyte *counted_get_string(GLenum name) {
    if (!d3d9_gl_held())
        get_string_outside++;
    return driver_get_string(name);
}

// In a process that has called no GL function yet, as a player's game at its
// start, with or without the checks: a device shows one frame through its
// presenter, whose first wait for a frame is the process's first call of
// glClientWaitSync, and is released. libepoxy's first call of a function asks
// the driver for the context's version (glGetString) before it finds the
// function. Ends the process, with status 0 when no glGetString was called
// outside the lock.
[[noreturn]] void show_a_first_frame(bool checks) {
    setenv("BRIMHOLT_GL_CHECKS", checks ? "1" : "0", 1);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    HWND hwnd = d3d9_test_window("first frame", 16, 16);
    driver_get_string = reinterpret_cast<const GLubyte *(*)(GLenum)>(SDL_GL_GetProcAddress("glGetString"));
    epoxy_glGetString = counted_get_string;
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(hwnd, 16, 16, D3DFMT_UNKNOWN);
    IDirect3DDevice9 *dev = nullptr;
    if (!d3d || !hwnd || !driver_get_string ||
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev) != D3D_OK) {
        std::fprintf(stderr, "no device\n");
        std::_Exit(2);
    }
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    dev->Release();
    d3d->Release();
    std::fprintf(stderr, "glGetString called %d times outside the GL lock\n", get_string_outside.load());
    std::fflush(stderr);
    std::_Exit(get_string_outside == 0 ? 0 : 1);
}

} // namespace

// Both breaches end the program with the broken rule's words.
TEST(D3D9GLLockDeathTest, ABreachOfTheRuleEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(call_outside_the_lock(), "glFlush called outside the GL lock");
    EXPECT_DEATH(enter_beside_another_thread(), "two threads inside GL at once");
}

// The presenter's first wait for a frame calls into the driver only under the
// lock, in a player's build as with the checks, which see every call libepoxy
// makes into the driver where the player's build makes it.
TEST(D3D9GLLockDeathTest, TheFirstWaitForAFrameCallsIntoTheDriverOnlyUnderTheLock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool checks : {false, true}) {
        SCOPED_TRACE(checks ? "with the checks" : "a player's build, without the checks");
        EXPECT_EXIT(show_a_first_frame(checks), ::testing::ExitedWithCode(0), "called 0 times outside");
    }
}
