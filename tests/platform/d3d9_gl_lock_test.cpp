// The Direct3D layer's rule for threads and its checks: a thread that waits
// for another while holding the GL lock lets it in, and with the checks on (as
// in every test) a GL call outside the lock or a second thread inside GL ends
// the program at once instead of crashing the driver now and then.
#include <gtest/gtest.h>

#include <atomic>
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

} // namespace

// Both breaches end the program with the broken rule's words.
TEST(D3D9GLLockDeathTest, ABreachOfTheRuleEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(call_outside_the_lock(), "glFlush called outside the GL lock");
    EXPECT_DEATH(enter_beside_another_thread(), "two threads inside GL at once");
}
