// Processes a test starts beside itself: another program, or this test program
// again running other tests of its own, each with variables added to the
// test's environment, and a free loopback port for the games they play. Every
// wait is bounded; a child still running when its object goes is killed.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A free TCP port on 127.0.0.1 for this run, 0 when none could be had: bound
// and let go at once, for a server that the test starts next.
int test_free_port();

class TestChild {
public:
    using Clock = std::chrono::steady_clock;

    struct Start {
        std::string program;
        std::vector<std::string> args;   // after the program's own name
        std::vector<std::string> env;    // "NAME=value", over the test's own
        std::string dir;                 // the working folder; empty: the test's
        std::string output;              // the file for stdout and stderr; empty: the test's
    };

    explicit TestChild(const Start &start);
    ~TestChild();
    TestChild(const TestChild &) = delete;
    TestChild &operator=(const TestChild &) = delete;

    bool started() const { return pid_ > 0; }
    // True once the child has ended; never waits for it.
    bool ended();
    // Polls until the condition holds or the child has ended; false at the
    // limit, and at the end unless the condition holds then.
    template <typename Condition> bool wait_for(Condition condition, Clock::time_point limit)
    {
        while (Clock::now() < limit) {
            if (condition())
                return true;
            if (ended())
                return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // True once the child has ended within the limit; at the limit it is
    // killed, and false.
    bool wait_end(Clock::time_point limit);
    // Kills the child if it still runs, and waits for it.
    void kill_now();
    // Sends the signal to the child if it still runs; never waits.
    void send_signal(int signal_number);
    bool exited_with_zero() const;
    // What the child wrote to its output file so far.
    std::string output() const;

private:
    std::string output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// This test program again, running only the tests that the gtest filter
// selects, with the variables added.
TestChild::Start test_self_start(const std::string &filter, const std::vector<std::string> &env);
